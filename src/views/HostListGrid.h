#pragma once
// The host sheet: one row per host slot of the document, 27 columns (the monitor box, address,
// name, hours, priority, alert targets and the fifteen service boxes). It is filled from the
// document and keeps the operator's edits until the host editor copies them out at a save.
// Every entry is checked where it comes in (typed, pasted): a refused one changes nothing.
// UI thread only.
#include "views/SheetGrid.h"

#include <functional>
#include <string>

class CMainDoc;
class QPrinter;

// The row of the cell the host sheet fetched last (-1 for a heading).
extern int g_nHostGridRow;

class CHostListGrid : public CSheetGrid {
    Q_OBJECT
public:
    static constexpr int kRows = 50;
    static constexpr int kColumns = 27;
    static constexpr int kFirstService = 12;
    enum Column { COL_MONITOR = 0, COL_ADDRESS = 1, COL_NAME = 2, COL_START = 3, COL_END = 4, COL_PRIORITY = 5,
                  COL_SOUND_PASS = 6, COL_SOUND_FAIL = 7, COL_RUN = 8, COL_EMAIL = 9, COL_PAGER = 10,
                  COL_CELLPHONE = 11 };
    static constexpr int kMaxEntry = 254;  // what the configuration file reads back

    explicit CHostListGrid(QWidget* parent = nullptr);

    void SetupGrid() override;
    // Rows 0..49 from host slots 0..49.
    void FillRows();
    void SetDocument(CMainDoc* doc) { m_pDoc = doc; }

    // The refusal text for value in col, empty when it is taken.
    std::string CheckEntry(int col, const std::string& value);
    // The same for value in (col, row), with the row's host line checked too.
    std::string CheckEntryAt(int col, long row, const std::string& value);
    // The refusal text, for the column entered (address or name), when a host line of address
    // and name could pass what the file reads back with the widest hours and priority; empty
    // when it fits.
    static std::string CheckHostLine(int col, const std::string& address, const std::string& name);
    // Column 1's rule: a dotted IPv4 address, a host name or nothing.
    static bool IsAddressEntry(const std::string& value);
    // Stores value in (col, row) as the column's kind (an hour as its number and label).
    void PutValue(int col, long row, const std::string& value);
    // The stored text of a cell (empty without one).
    std::string StoredText(int col, long row);

    void CellFetched(int col, long row, CGridCell* cell) override;
    int BeginCellEdit(int col, long row, QWidget** editor) override;
    int EndCellEdit(int col, long row, QWidget* editor, const char* text, BOOL cancelled) override;

    // The clipboard: Cut and Delete empty a value and keep its kind; a paste is checked whole
    // and written whole or refused whole. 0 on success.
    int Cut();
    int Copy();
    int Paste();
    int PasteChecked(const std::string& text);

    // The whole print job over the block; FALSE only for an empty block.
    BOOL PrintCells(int col1, long row1, int col2, long row2);
    void PrintHeaderLine(CDC* dc, QPrinter& printer, int page);
    // Asks for the printer; false when cancelled. Tests print to PDF without a window.
    std::function<bool(QPrinter& printer, QWidget* owner)> m_printDialog;

protected:
    void RestoreEmptyCell(int col, long row) override;
    bool AcceptChosenFile(int col, long row, const std::string& text) override;

private:
    CMainDoc* Doc() const { return m_pDoc; }
    std::string HeadingOf(int col);

    CMainDoc* m_pDoc = nullptr;
};
