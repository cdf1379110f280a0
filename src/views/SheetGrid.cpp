/*
 * Supplies the shared behaviour of editing sheets: hour cells that step round the clock, button
 * cells that pick a file, and conversions between hours, texts and quoted paths. Cell events
 * arrive in CellTypeEvent, which rewrites an hour cell on the spot or, for a file column, runs the
 * dialog and stores the path once the sheet has accepted it. Hour and file cells carry type
 * indices that RegisterCellTypes fills in, so it has to run before such cells are made. Column
 * roles come from the hour list and the file map, which a sheet sets up beforehand.
 */
#include "views/SheetGrid.h"

#include "platform/FileDialogs.h"
#include "platform/Fonts.h"
#include "platform/Process.h"

#include <QFileInfo>

#include <algorithm>
#include <cctype>

namespace {

const char* const kHourLabels[24] = {"12:00AM", " 1:00AM", " 2:00AM", " 3:00AM", " 4:00AM", " 5:00AM",
                                     " 6:00AM", " 7:00AM", " 8:00AM", " 9:00AM", "10:00AM", "11:00AM",
                                     "12:00PM", " 1:00PM", " 2:00PM", " 3:00PM", " 4:00PM", " 5:00PM",
                                     " 6:00PM", " 7:00PM", " 8:00PM", " 9:00PM", "10:00PM", "11:00PM"};

constexpr UINT kDeleteKey = 46;
constexpr short kHourStyle = 8;

} // namespace

// An hour outside 0..23 gets the label of hour 0, "12:00AM", so the table is never read out of
// bounds.
const char* HourLabel(int h) { return kHourLabels[(h >= 0 && h < 24) ? h : 0]; }

// Parsing stops at the first character that is no digit and ignores what follows: "9.000000" gives
// 9, but "1:00PM" gives 1. Labels are understood by ParseHourEntry, not here.
int HourFromText(const std::string& text)
{
    // The leading integer by hand: no locale, no overflow.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long v = 0;
    bool digits = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        digits = true;
        v = v * 10 + (text[i] - '0');
        // Leaving as soon as the value passes 24 keeps v below 250 however many digits follow, so
        // it cannot overflow. 24 itself gets through and is turned into 0 after the loop.
        if (v > 24)
            return 0;
    }
    if (!digits || negative || v > 23)
        return 0;
    return static_cast<int>(v);
}

bool ParseHourEntry(const std::string& text, int& hour)
{
    // Labels are tried first because the number rule below would stop at the colon and refuse
    // them. "1:00AM" matches through the copy without its leading blank.
    for (int h = 0; h < 24; ++h) {
        const std::string label = kHourLabels[h];
        if (text == label || (label[0] == ' ' && text == label.substr(1))) {
            hour = h;
            return true;
        }
    }
    size_t i = 0;
    int v = 0;
    // At most two digits are taken. In "100" the third digit is left over, is not a point, and the
    // entry is refused; "9.000000" leaves ".000000", which passes. On a refusal hour is left
    // unwritten.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i < 2; ++i)
        v = v * 10 + (text[i] - '0');
    if (i == 0 || v > 23)
        return false;
    if (i < text.size()) {
        if (text[i] != '.')
            return false;
        for (size_t k = i + 1; k < text.size(); ++k)
            if (text[k] != '0')
                return false;
    }
    hour = v;
    return true;
}

std::string QuotePathForCommand(const std::string& path)
{
    // Only a blank, a tab or a quote calls for quoting; any other path, the empty one included,
    // goes back unchanged.
    if (path.find_first_of(" \t\"") == std::string::npos)
        return path;
    // Three quotes in a row are one literal quote to the splitter.
    std::string q = "\"";
    for (char c : path) {
        if (c == '"')
            q += "\"\"\"";
        else
            q += c;
    }
    return q + "\"";
}

CSheetGrid::CSheetGrid(QWidget* parent) : CCellGrid(parent) {}

void CSheetGrid::RegisterCellTypes()
{
    // An index of -1 means not registered yet; the type objects are members, so the grid is given
    // pointers into this sheet.
    if (m_nButtonType < 0)
        m_nButtonType = AddCellType(&m_buttonType);
    if (m_nSpinType < 0)
        m_nSpinType = AddCellType(&m_spinType);
}

void CSheetGrid::MakeSheetFont()
{
    m_sheetFont.SetQFont(plat::SansFont(14, 400));
    SetDefaultFont(&m_sheetFont);
}

CMaskCellEdit* CSheetGrid::MaskEdit()
{
    if (!m_pMaskEdit) {
        m_pMaskEdit = new CMaskCellEdit(this);
        m_pMaskEdit->setObjectName(QStringLiteral("125"));
        m_pMaskEdit->SetEditGrid(this);
        m_pMaskEdit->setGeometry(0, 0, 0, 0);
        m_pMaskEdit->hide();
    }
    return m_pMaskEdit;
}

bool CSheetGrid::IsHourColumn(int col) const
{
    return std::find(m_hourColumns.begin(), m_hourColumns.end(), col) != m_hourColumns.end();
}

// Number and label are set together so that they agree: the number is what stepping starts from,
// the label is the clock text. Pass h within 0..23, since outside it the label falls back to
// "12:00AM" while the number stays h.
void CSheetGrid::MakeHourCell(CGridCell& cell, int h) const
{
    cell.SetCellType(m_nSpinType);
    cell.SetCellTypeStyle(kHourStyle);
    cell.SetAlignment(GA_RIGHT | GA_VCENTER);
    cell.SetNumber(h);
    cell.SetLabel(HourLabel(h));
}

void CSheetGrid::MakeFileCell(CGridCell& cell, const std::string& text) const
{
    cell.SetCellType(m_nButtonType);
    cell.SetAlignment(GA_LEFT | GA_VCENTER);
    cell.SetText(text.c_str());
}

// One cell object is reused for all measuring, and fit() raises width to whatever that cell needs
// at the moment. The sheet itself is changed only by SetColumnWidth at the end of each column.
void CSheetGrid::FitColumnsToTexts(const std::vector<int>& fixedColumns)
{
    CDC dc(font());
    CGridCell cell;
    int width = 0;
    const auto fit = [&] {
        SIZE best {0, 0};
        GetCellType(cell.GetCellType())->GetBestSize(&dc, &best, &cell);
        width = std::max(width, static_cast<int>(best.cx) + 2);  // as the grid's best fit
    };
    for (int c = 0; c < GetColumnCount(); ++c) {
        // Starting from the present width is what keeps a column from narrowing.
        width = GetColumnWidth(c);
        GetCell(c, -1, &cell);
        // A heading joined with others is not measured, as its text is not this column's alone.
        if (!cell.IsPropertySet(GCP_JOIN))
            fit();
        if (std::find(fixedColumns.begin(), fixedColumns.end(), c) != fixedColumns.end()) {
            for (long r = 0; r < GetRowCount(); ++r) {
                GetCell(c, r, &cell);
                fit();
            }
            if (IsHourColumn(c)) {
                for (int h = 0; h < 24; ++h) {
                    MakeHourCell(cell, h);
                    fit();
                }
            } else if (dynamic_cast<CDropListCellType*>(GetCellType(cell.GetCellType())) && cell.GetLabelPtr()) {
                // The cell still holds the last one read, so the last row's choices stand for the
                // column. They are copied first because SetText below changes that cell. For
                // "A\nBB" the loop measures "A" from 0 to 1, then "BB" from 2 to 4, and ends at 5.
                const std::string choices = cell.GetLabelPtr();
                for (size_t at = 0; at < choices.size();) {
                    const size_t lf = std::min(choices.find('\n', at), choices.size());
                    cell.SetText(choices.substr(at, lf - at).c_str());
                    fit();
                    at = lf + 1;
                }
            }
        }
        if (width != GetColumnWidth(c))
            SetColumnWidth(c, width);
    }
}

void CSheetGrid::CellDoubleClick(int, long, RECT*, POINT*, BOOL processed)
{
    // A button's or a spin's own double click is theirs.
    if (!processed)
        StartEditCurrent();
}

void CSheetGrid::TopHeadingDoubleClick(int col, long row, RECT*, POINT*, BOOL)
{
    // BeginCellEdit refuses headings: they keep their texts.
    StartEdit(col, row, 0);
}

void CSheetGrid::SideHeadingDoubleClick(int col, long row, RECT* rc, POINT* pt, BOOL processed)
{
    TopHeadingDoubleClick(col, row, rc, pt, processed);
}

// A heading, or a cell DeleteCell reports non-zero for, is left as it is. Otherwise the sheet's
// RestoreEmptyCell gets the chance to give the emptied cell its kind back before the redraw.
void CSheetGrid::KeyPressed(UINT* key, BOOL)
{
    if (!key || *key != kDeleteKey)
        return;
    const int col = GetCurrentColumn();
    const long row = GetCurrentRow();
    if (col < 0 || row < 0 || DeleteCell(col, row) != 0)
        return;
    RestoreEmptyCell(col, row);
    RedrawAll();
}

void CSheetGrid::CharTyped(UINT* key, BOOL processed)
{
    // Codes below 32 and 127 are control characters, which must not open the editor with
    // themselves as text.
    if (!processed && key && *key >= 32 && *key != 127)
        StartEditCurrentWithChar(*key);
}

int CSheetGrid::CellTypeEvent(int, int col, long row, int code, LPARAM)
{
    // Hour columns are dealt with first and return, so the button branch is not reached for them.
    // Up from 23 gives 24 and wraps to 0; down from 0 gives -1 and wraps to 23. A cell without
    // text counts as 0, and other event codes rewrite the hour unchanged.
    if (IsHourColumn(col)) {
        CGridCell cell;
        GetCellData(col, row, &cell);
        int h = HourFromText(cell.GetTextPtr() ? cell.GetTextPtr() : "");
        if (code == CTE_SPIN_UP)
            ++h;
        else if (code == CTE_SPIN_DOWN)
            --h;
        if (h > 23)
            h = 0;
        if (h < 0)
            h = 23;
        MakeHourCell(cell, h);
        SetCell(col, row, &cell);
        RedrawCell(col, row);
        return 1;
    }
    if (code == CTE_BUTTON_PRESSED) {
        if (IsFileColumn(col))
            BrowseForFile(col, row);
        RedrawAll();
    }
    return 1;
}

void CSheetGrid::BrowseForFile(int col, long row)
{
    // Call this for file columns only: at() throws for a column without an entry.
    const FileColumn& fc = m_fileColumns.at(col);
    CGridCell cell;
    GetCellData(col, row, &cell);
    std::string current = cell.GetTextPtr() ? cell.GetTextPtr() : "";
    // A command cell may hold arguments after the program, so only its first part serves to find
    // the starting folder. Choosing a file replaces the whole text, arguments included.
    if (fc.quoteBlanks && !current.empty()) {
        const auto parts = plat::SplitCommand(current);
        current = parts.empty() ? std::string() : parts.front();
    }
    plat::OpenFileRequest req;
    req.filter = fc.filter;
    req.defaultSuffix = fc.defaultSuffix;
    req.start = current.empty() ? std::string() : QFileInfo(QString::fromStdString(current)).absolutePath().toStdString();
    req.title = "Open";
    req.parent = this;
    std::string path;
    if (!plat::OpenFileDialog(req, path))
        return;  // cancelled: the cell stays
    const std::string text = fc.quoteBlanks ? QuotePathForCommand(path) : path;
    if (!AcceptChosenFile(col, row, text))
        return;
    // The cell is read afresh after the dialog and AcceptChosenFile, so the new text goes into the
    // cell as it stands now.
    GetCellData(col, row, &cell);
    MakeFileCell(cell, text);
    SetCell(col, row, &cell);
}

COLORREF CSheetGrid::GetDefaultBackColor(int) { return RGB(255, 255, 255); }
