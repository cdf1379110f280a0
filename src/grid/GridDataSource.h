#pragma once
// Where grid cells live. A data source stores cell property bags by column and
// row (negative numbers are heading cells) and may veto cursor moves and edits.
#include "platform/Types.h"

#include <string>

class CGridCell;
class CGridDataSource;
class QWidget;

// What a data source needs from the grid it serves; the grid implements it, and
// tests stand in for it.
class IGridServices {
public:
    virtual ~IGridServices() = default;
    virtual int GetColumnCount() = 0;
    virtual long GetRowCount() = 0;
    virtual int CompareCells(CGridCell* a, CGridCell* b, int flags) = 0;
    // The grid column showing source column srcCol of ds, or -1.
    virtual int FindColumnBySourceIndex(CGridDataSource* ds, int srcCol) = 0;
    // Adds delta to the source column index of every column of ds whose index is at or above fromSrcCol.
    virtual void ShiftSourceColumns(CGridDataSource* ds, int fromSrcCol, int delta) = 0;
};

enum GridFindFlags : int {
    GFF_PARTIAL = 1,
    GFF_NOCASE = 2,
    GFF_BACKWARDS = 4,
    GFF_ALONG_ROWS = 8,
};

class CGridDataSource {
public:
    CGridDataSource() = default;
    virtual ~CGridDataSource() = default;
    CGridDataSource(const CGridDataSource&) = delete;
    CGridDataSource& operator=(const CGridDataSource&) = delete;

    virtual int InsertRow(long row);
    virtual int InsertColumn(int col);
    virtual int DeleteRow(long row);
    virtual int DeleteColumn(int col);
    virtual int DeleteCell(int col, long row);
    virtual int DeleteAll();
    virtual int GetCell(int col, long row, CGridCell* cell);
    virtual int SetCell(int col, long row, CGridCell* cell);
    virtual int FindFirst(std::string* text, int* col, long* row, int flags);
    virtual int FindNext(std::string* text, int* col, long* row, int flags);
    virtual int Sort(int* keyCols, int keyCount, int flags);
    virtual int SortByColumn(int col, int flags);
    virtual int OnPastLastRow(long rowCount, long rowsPast, void** result);
    virtual void OnCurrentRowChanged(long oldRow, long newRow);
    virtual void OnCurrentColumnChanged(int oldCol, int newCol);
    virtual int AllowCursorMove(int oldCol, long oldRow, int newCol, long newRow);
    virtual int AllowEdit(int col, long row, QWidget** editor);
    virtual int AllowEditKey(int col, long row, QWidget* editor, UINT* key);
    virtual int AllowEndEdit(int col, long row, QWidget* editor, const char* text, BOOL cancelled);
    virtual int AllowContinueEdit(int col, long row, int* newCol, long* newRow);
    virtual int FindTextToLeft(int* col, long row);

    void SetGrid(IGridServices* grid) { m_pGrid = grid; }
    IGridServices* GetGrid() const { return m_pGrid; }
    void SetId(int id) { m_nId = id; }
    int GetId() const { return m_nId; }

protected:
    IGridServices* m_pGrid = nullptr;
    int m_nId = -1;
};

// Cells kept in memory: doubly linked rows, each a doubly linked list of cell
// nodes, reached by walking a cursor from where it stands.
class CMemoryDataSource : public CGridDataSource {
public:
    CMemoryDataSource() = default;
    explicit CMemoryDataSource(IGridServices* grid) { m_pGrid = grid; }
    ~CMemoryDataSource() override;

    int InsertRow(long row) override;
    int InsertColumn(int col) override;
    int DeleteRow(long row) override;
    int DeleteColumn(int col) override;
    int DeleteCell(int col, long row) override;
    int DeleteAll() override;
    int GetCell(int col, long row, CGridCell* cell) override;
    int SetCell(int col, long row, CGridCell* cell) override;
    int FindFirst(std::string* text, int* col, long* row, int flags) override;
    int FindNext(std::string* text, int* col, long* row, int flags) override;
    int Sort(int* keyCols, int keyCount, int flags) override;
    int SortByColumn(int col, int flags) override;
    int FindTextToLeft(int* col, long row) override;

private:
    struct CellNode {
        CGridCell* cell = nullptr;
        CellNode* next = nullptr;
        CellNode* prev = nullptr;
    };
    struct RowNode {
        CellNode* col0 = nullptr;
        RowNode* next = nullptr;
        RowNode* prev = nullptr;
    };

    bool GotoRow(long row);
    bool GotoColumn(int col);
    void RestartColumn();
    RowNode* FirstRow() const;
    static CellNode* NodeAt(RowNode* row, int col);
    static void FreeRowCells(RowNode* row);
    bool CellMatches(const std::string& text, int col, long row, int flags);

    long m_nCurRow = 0;
    RowNode* m_pCurRow = nullptr;
    int m_nCurCol = 0;
    CellNode* m_pCurCell = nullptr;
    int m_nFindCol = 0;
    long m_nFindRow = 0;
};
