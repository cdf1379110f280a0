/*
 * Fills a weekday sheet from the document's schedule settings, with one Put method per column, and
 * hands the cells' texts back through StoredText. SetupGrid lays out the columns and then calls
 * FillRows, which reloads the values without touching the headings. The grid never writes to the
 * document: whoever reads StoredText has to store the result. Row r stands for index r of the
 * schedule arrays in the settings.
 */
#include "setup/ScheduleGrid.h"

#include "monitor/MainDoc.h"

#include <QLocale>

namespace {

constexpr int kCheckBoxType = 2;

struct ColumnSpec {
    const char* heading;
    int width;
};
// Indexed by Column, so the order must follow that enum.
const ColumnSpec kSpecs[CScheduleGrid::kColumns] = {{"", 20}, {"Day", 82}, {"Configuration File name", 162}, {"Load Time", 74}};

} // namespace

CScheduleGrid::CScheduleGrid(CMainDoc* doc, QWidget* parent) : CSheetGrid(parent), m_pDoc(doc)
{
    SetHourColumns({COL_TIME});
    SetFileColumn(COL_FILE, {"Tolvane Files (*.tln)", "tln", false});
}

void CScheduleGrid::SetupGrid()
{
    MakeSheetFont();
    SetColumnCount(kColumns, FALSE);
    SetRowCount(kRows, FALSE);
    SetTopHeadingHeight(16);
    SetTopHeadingRowHeight(-1, 16);
    SetSideHeadingWidth(0);
    SetDefaultRowHeight(22);
    SetUniformRowHeight(TRUE);
    SetDefaultColumnWidth(50);
    SetLockedColumns(0);
    for (int c = 0; c < kColumns; ++c) {
        SetColumnWidth(c, kSpecs[c].width);
        SetCellText(c, -1, kSpecs[c].heading);
        SetCellAlignment(c, -1, GA_LEFT | GA_VCENTER);
    }
    FillRows();
}

void CScheduleGrid::FillRows()
{
    RegisterCellTypes();
    // Stands in when m_pDoc is null, so the rows then show default settings.
    const CConfigSettings empty;
    const CConfigSettings& s = m_pDoc ? m_pDoc->m_settings : empty;
    for (int r = 0; r < kRows; ++r) {
        const size_t d = static_cast<size_t>(r);
        PutUse(r, s.m_strSchedUse[d] == "Y");
        PutDay(r);
        PutFile(r, s.m_strSchedFilename[d]);
        PutTime(r, s.m_strSchedLoadTime[d]);
    }
    FitColumnsToTexts({COL_USE, COL_DAY, COL_TIME});
    RedrawAll();
}

void CScheduleGrid::PutUse(int r, bool on)
{
    CGridCell use;
    use.SetCellType(kCheckBoxType);
    use.SetLabel("");
    // The box's state is this text; CSchedulePge::Commit reads "1" back as in use.
    use.SetText(on ? "1" : "0");
    SetCell(COL_USE, r, &use);
}

void CScheduleGrid::PutDay(int r)
{
    CGridCell day;
    day.SetText(QLocale::system().dayName(r + 1, QLocale::LongFormat).toUtf8().constData());  // 1 is Monday
    SetCell(COL_DAY, r, &day);
}

void CScheduleGrid::PutFile(int r, const std::string& name)
{
    CGridCell file;
    MakeFileCell(file, name);
    SetCell(COL_FILE, r, &file);
}

void CScheduleGrid::PutTime(int r, const std::string& hour)
{
    CGridCell time;
    MakeHourCell(time, HourFromText(hour));
    SetCell(COL_TIME, r, &time);
}

// Goes through the Put methods so that the cell keeps its type: the box gets "0", not an empty
// text.
void CScheduleGrid::RestoreEmptyCell(int col, long row)
{
    const int r = static_cast<int>(row);
    switch (col) {
    case COL_USE: PutUse(r, false); break;
    case COL_DAY: PutDay(r); break;
    case COL_FILE: PutFile(r, ""); break;
    case COL_TIME: PutTime(r, ""); break;
    default: break;
    }
}

int CScheduleGrid::BeginCellEdit(int, long, QWidget**) { return 0; }

std::string CScheduleGrid::StoredText(int col, long row)
{
    CGridCell cell;
    GetCellData(col, row, &cell);
    // A std::string cannot be built from a null pointer.
    return cell.GetTextPtr() ? cell.GetTextPtr() : "";
}
