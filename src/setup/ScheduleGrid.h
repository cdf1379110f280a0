#pragma once
// The Schedule page's sheet: one row per weekday, Monday first, with the in-use box, the day's
// name, the configuration file (its button picks one) and the hour it loads at. UI thread.
#include "views/SheetGrid.h"

class CMainDoc;

class CScheduleGrid : public CSheetGrid {
    Q_OBJECT
public:
    static constexpr int kRows = 7;
    static constexpr int kColumns = 4;
    enum Column { COL_USE = 0, COL_DAY = 1, COL_FILE = 2, COL_TIME = 3 };

    explicit CScheduleGrid(CMainDoc* doc, QWidget* parent = nullptr);

    void SetupGrid() override;
    void FillRows();
    // Nothing is edited as text here: the box, the button and the spin act on their own.
    int BeginCellEdit(int col, long row, QWidget** editor) override;
    // The stored text of a cell (empty without one).
    std::string StoredText(int col, long row);

protected:
    // Delete empties a value and keeps the cell's kind; a day keeps its name.
    void RestoreEmptyCell(int col, long row) override;

private:
    void PutUse(int row, bool on);
    void PutDay(int row);
    void PutFile(int row, const std::string& name);
    void PutTime(int row, const std::string& hour);
    CMainDoc* m_pDoc;
};
