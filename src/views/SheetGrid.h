#pragma once
// What the program's editing sheets share (the host sheet, the schedule sheet): the sheet font,
// a push-button and a spin cell type registered once, a masked editor made on demand, hour
// cells that spin round the clock, file columns whose button opens a file picker, and the
// common answers to the grid's notifications. UI thread only.
#include "grid/CellGrid.h"

#include <map>
#include <string>
#include <vector>

// The label of hour h (0..23): "12:00AM", " 1:00AM" ... "11:00PM".
const char* HourLabel(int h);
// The hour a text names by its leading integer; outside 0..23 (or none) it is 0.
int HourFromText(const std::string& text);
// A pasted hour: a whole number 0..23 (a fraction of zeros allowed, as "9.000000") or one of
// the labels, with or without its leading blank. false for anything else.
bool ParseHourEntry(const std::string& text, int& hour);
// Quotes a path holding a blank so the command splitter gives it back whole.
std::string QuotePathForCommand(const std::string& path);

class CSheetGrid : public CCellGrid {
    Q_OBJECT
public:
    explicit CSheetGrid(QWidget* parent = nullptr);

    // A column whose push button picks a file.
    struct FileColumn {
        std::string filter;         // "Sound Files (*.wav)"
        std::string defaultSuffix;  // "wav", or empty
        bool quoteBlanks = false;   // the path is a command: a blank gets it quoted
    };

    // Registers the push-button and spin types (the first call only; later calls keep the
    // indices, since every registration takes a new slot).
    void RegisterCellTypes();
    int ButtonType() const { return m_nButtonType; }
    int SpinType() const { return m_nSpinType; }
    // SansFont(14, 400), made the sheet's default.
    void MakeSheetFont();
    CFont& SheetFont() { return m_sheetFont; }
    // The masked editor, a child of the sheet made at the first call.
    CMaskCellEdit* MaskEdit();
    bool HasMaskEdit() const { return m_pMaskEdit != nullptr; }

    // Hour columns: clicks on the spin's halves step the hour and wrap round the clock.
    void SetHourColumns(std::vector<int> cols) { m_hourColumns = std::move(cols); }
    bool IsHourColumn(int col) const;
    void SetFileColumn(int col, FileColumn fc) { m_fileColumns[col] = std::move(fc); }
    bool IsFileColumn(int col) const { return m_fileColumns.count(col) != 0; }
    // An hour cell: spin type, style 8, right-aligned, number h and label of h.
    void MakeHourCell(CGridCell& cell, int h) const;
    // A file cell: push-button type, left-aligned, the text.
    void MakeFileCell(CGridCell& cell, const std::string& text) const;
    // Widens each column to its heading and, for the columns given, to every value they can
    // hold (their cells, each hour of an hour column, each choice of a drop list), as the
    // sheet draws them; no column narrows.
    void FitColumnsToTexts(const std::vector<int>& fixedColumns);

    // The grid's notifications both sheets answer alike.
    int AllowColumnResize(int col) override { return col != 0; }
    int AllowTopHeadingResize() override { return 0; }
    int AllowViewScroll(int, long, int, long) override { return 1; }
    void CellDoubleClick(int col, long row, RECT* rc, POINT* pt, BOOL processed) override;
    void TopHeadingDoubleClick(int col, long row, RECT* rc, POINT* pt, BOOL processed) override;
    void SideHeadingDoubleClick(int col, long row, RECT* rc, POINT* pt, BOOL processed) override;
    void KeyPressed(UINT* key, BOOL processed) override;
    void CharTyped(UINT* key, BOOL processed) override;
    int CellTypeEvent(int typeIndex, int col, long row, int code, LPARAM param) override;
    COLORREF GetDefaultBackColor(int section) override;

protected:
    // After Delete dropped a cell: a sheet puts back the cell's kind with an empty value.
    virtual void RestoreEmptyCell(int col, long row) {}
    // A file chosen for a file column (already quoted when the column asks); true stores it.
    virtual bool AcceptChosenFile(int col, long row, const std::string& text) { return true; }

private:
    void BrowseForFile(int col, long row);

    CButtonCellType m_buttonType;
    CSpinCellType m_spinType;
    int m_nButtonType = -1;
    int m_nSpinType = -1;
    CFont m_sheetFont;
    CMaskCellEdit* m_pMaskEdit = nullptr;  // a child of the sheet
    std::vector<int> m_hourColumns;
    std::map<int, FileColumn> m_fileColumns;
};
