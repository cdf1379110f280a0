/*
 * Edits the host table in a sheet: a row per host slot, with its address, name, hours, priority,
 * files and recipients, then a check box per service. FillRows loads the document's records, and
 * PutValue gives a value the cell type of its column. Typed text passes EndCellEdit, a chosen file
 * AcceptChosenFile and a paste PasteChecked; all three rely on CheckEntry, whose empty result
 * means accepted. Address and name share the space of one saved line, so typing and pasting also
 * check them as a pair. PrintCells prints a range with a header and a page number.
 */
#include "views/HostListGrid.h"

#include "monitor/MainDoc.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "platform/SocketClient.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

int g_nHostGridRow = 0;

namespace {

struct ColumnSpec {
    const char* heading;
    int width;
};

// Covers the columns before the service ports. Inside the class the plain name kColumns is the
// column count, so the methods reach this table as ::kColumns.
const ColumnSpec kColumns[12] = {{"", 20},           {"IP Address", 105}, {"Name", 120},       {"Start Time", 85},
                                 {"End Time", 85},   {"Priority", 85},    {"Sound Pass", 105}, {"Sound Fail", 105},
                                 {"Run", 100},       {"E-Mail", 110},     {"Pager ID (Network)", 95},
                                 {"Pager ID (Modem)", 95}};

const char* const kPriorities = "High\nNormal\nLow\nZero\n";
constexpr int kCheckBoxType = 2;
constexpr int kDropListType = 1;
constexpr int kTopHeadingHeight = 16;
constexpr int kRowHeight = 22;
constexpr int kColumnWidth = 90;
constexpr int kLockedColumns = 2;

bool IsBoxColumn(int col) { return col == CHostListGrid::COL_MONITOR || col >= CHostListGrid::kFirstService; }

// An empty priority is allowed, and the case must match: "high" is refused.
bool IsPriority(const std::string& v) { return v.empty() || v == "High" || v == "Normal" || v == "Low" || v == "Zero"; }

// A cell without text may give a null pointer, from which a std::string must not be built.
std::string Text(const CGridCell& cell) { return cell.GetTextPtr() ? cell.GetTextPtr() : ""; }

} // namespace

CHostListGrid::CHostListGrid(QWidget* parent) : CSheetGrid(parent)
{
    SetHourColumns({COL_START, COL_END});
    SetFileColumn(COL_SOUND_PASS, {"Sound Files (*.wav)", "wav", false});
    SetFileColumn(COL_SOUND_FAIL, {"Sound Files (*.wav)", "wav", false});
    // No suffix: one glued onto a program's path would name another file.
    SetFileColumn(COL_RUN, {"Run Files (*)", "", true});
}


void CHostListGrid::SetupGrid()
{
    MaskEdit();
    MakeSheetFont();
    RegisterCellTypes();
    SetColumnCount(kColumns, FALSE);
    SetRowCount(kRows, FALSE);
    SetTopHeadingHeight(kTopHeadingHeight);
    SetTopHeadingRowHeight(-1, kTopHeadingHeight);
    SetSideHeadingWidth(0);
    SetDefaultRowHeight(kRowHeight);
    SetUniformRowHeight(TRUE);
    SetDefaultColumnWidth(kColumnWidth);
    for (int c = 0; c < kColumns; ++c) {
        if (c < kFirstService) {
            SetColumnWidth(c, ::kColumns[c].width);
            SetCellText(c, -1, ::kColumns[c].heading);
            SetCellAlignment(c, -1, GA_LEFT | GA_VCENTER);
        } else {
            SetColumnWidth(c, c <= 20 ? 85 : 115);
            SetCellAlignment(c, -1, GA_CENTER | GA_VCENTER);
        }
    }
    // The service columns share one joined heading; the names of the services are in the labels of
    // their check boxes.
    JoinCells(kFirstService, -1, kColumns - 1, -1);
    SetCellText(kFirstService, -1, "Service Ports");
    SetLockedColumns(kLockedColumns);
    FillRows();
}

// Builds a fresh cell and replaces the old one whole, so type, label and alignment are right
// whatever was there before. FillRows, a paste and the restoring of a cut cell all go through
// here.
void CHostListGrid::PutValue(int col, long row, const std::string& value)
{
    CGridCell cell;
    if (IsBoxColumn(col)) {
        cell.SetCellType(kCheckBoxType);
        if (col >= kFirstService) {
            const CMainDoc* doc = Doc();
            const std::string name = doc ? doc->m_settings.m_strService[static_cast<size_t>(col - kFirstService)] : "";
            // Services are numbered from 1, so the first service column is labelled "1." and its
            // name. Without a document the name is empty.
            cell.SetLabel(plat::Format("%.d. %s", col - kFirstService + 1, name.c_str()).c_str());
        } else {
            cell.SetLabel("");
        }
        // Any value but "1" leaves the box unchecked, an empty one included.
        cell.SetText(value == "1" ? "1" : "0");
    } else if (IsHourColumn(col)) {
        MakeHourCell(cell, HourFromText(value));
    } else if (col == COL_PRIORITY) {
        cell.SetCellType(kDropListType);
        cell.SetLabel(kPriorities);
        cell.SetText(value.c_str());
    } else if (IsFileColumn(col)) {
        MakeFileCell(cell, value);
    } else {
        if (col == COL_PAGER || col == COL_CELLPHONE)
            cell.SetAlignment(GA_LEFT | GA_VCENTER);
        cell.SetText(value.c_str());
    }
    SetCell(col, row, &cell);
}

void CHostListGrid::FillRows()
{
    RegisterCellTypes();
    CMainDoc* doc = Doc();
    static const CHostRecord kEmpty;
    for (long r = 0; r < kRows; ++r) {
        const CHostRecord& h = doc ? doc->m_hosts[static_cast<size_t>(r)] : kEmpty;
        // The record stores exclusion while the box shows monitoring, so the sense is turned
        // round: only "N" checks it.
        PutValue(COL_MONITOR, r, h.m_strExcluded == "N" ? "1" : "0");
        PutValue(COL_ADDRESS, r, h.m_strIPAddress);
        PutValue(COL_NAME, r, h.m_strName);
        PutValue(COL_START, r, h.m_strStartTime);
        PutValue(COL_END, r, h.m_strEndTime);
        PutValue(COL_PRIORITY, r, h.m_strPriority);
        PutValue(COL_SOUND_PASS, r, h.m_strSoundPass);
        PutValue(COL_SOUND_FAIL, r, h.m_strSoundFail);
        PutValue(COL_RUN, r, h.m_strRunCmd);
        PutValue(COL_EMAIL, r, h.m_strEMailAddress);
        PutValue(COL_PAGER, r, h.m_strPagerID);
        PutValue(COL_CELLPHONE, r, h.m_strCellPhoneID);
        // Every row starts from 15 cleared flags: a short flag text leaves the rest unchecked.
        std::vector<std::string> flags(kServiceCount, "N");
        size_t start = 0;
        // Splits the flags at "~": "Y~N~Y" checks the first and third service. The start may equal
        // the size, because after a closing "~" substr still gives a valid empty field, which
        // counts as unchecked. Flags past the last service are ignored.
        for (int i = 0; i < kServiceCount && start <= h.m_strServiceFlags.size(); ++i) {
            const size_t tilde = h.m_strServiceFlags.find('~', start);
            flags[static_cast<size_t>(i)] = h.m_strServiceFlags.substr(start, tilde == std::string::npos ? std::string::npos : tilde - start);
            if (tilde == std::string::npos)
                break;
            start = tilde + 1;
        }
        for (int i = 0; i < kServiceCount; ++i)
            PutValue(kFirstService + i, r, flags[static_cast<size_t>(i)] == "Y" ? "1" : "0");
    }
    // The free-text columns keep their widths; the others show every value they can hold.
    std::vector<int> fixed = {COL_MONITOR, COL_START, COL_END, COL_PRIORITY};
    for (int c = kFirstService; c < kColumns; ++c)
        fixed.push_back(c);
    FitColumnsToTexts(fixed);
    RedrawAll();
}

std::string CHostListGrid::StoredText(int col, long row)
{
    CGridCell cell;
    GetCellData(col, row, &cell);
    return Text(cell);
}

// Accepts an empty text, a dotted address, or a host name of letters, digits, "-", "_" and "."
// with at least one letter. "srv-2.lan" passes; "my host" fails on the blank, and "12-34" fails
// for want of a letter.
bool CHostListGrid::IsAddressEntry(const std::string& v)
{
    if (v.empty() || CUT_WSClient::IsDottedAddress(v))
        return true;
    bool letter = false;
    for (unsigned char c : v) {
        if (std::isalpha(c))
            letter = true;
        else if (!std::isdigit(c) && c != '-' && c != '_' && c != '.')
            return false;
    }
    return letter;
}

std::string CHostListGrid::HeadingOf(int col)
{
    if (col >= kFirstService)
        return "Service Ports";
    // The monitor box has no heading text of its own.
    return col == COL_MONITOR ? "Monitored" : ::kColumns[col].heading;
}

// Judges a value by its column alone and returns the message to show, or an empty text when it is
// accepted. The size and line-break test comes first and holds for all columns. What depends on
// the rest of the row is left to CheckHostLine.
std::string CHostListGrid::CheckEntry(int col, const std::string& v)
{
    const std::string invalid = "Error - Invalid entry : " + HeadingOf(col);
    if (v.size() > static_cast<size_t>(kMaxEntry) || v.find_first_of("\r\n") != std::string::npos)
        return invalid;
    // "~" separates the fields of a host line.
    if ((col == COL_ADDRESS || col == COL_NAME || col == COL_PRIORITY) && v.find('~') != std::string::npos)
        return invalid;
    if (col == COL_ADDRESS && !IsAddressEntry(v))
        return "Error - Invalid IP address";
    int h = 0;
    if (IsHourColumn(col) && !ParseHourEntry(v, h))
        return invalid;
    if (IsBoxColumn(col) && v != "0" && v != "1")
        return invalid;
    if (col == COL_PRIORITY && !IsPriority(v))
        return invalid;
    return std::string();
}

// The room is what remains for address and name together when the other fields are at their
// widest. If it were 100, an address of 15 bytes would leave 85 for the name. The column only
// decides which of the two the message blames.
std::string CHostListGrid::CheckHostLine(int col, const std::string& address, const std::string& name)
{
    // Whatever the row's other fields become, the line keeps them.
    const size_t room = HostLineRoom(kWidestHostLineTail);
    const size_t nameSize = name.empty() ? 1 : name.size();  // an empty name is saved as "^"
    if (address.size() + nameSize <= room)
        return std::string();
    // The sizes are unsigned; std::min keeps the difference at 0 when the other text alone exceeds
    // the room, where it would otherwise wrap to a huge number.
    if (col == COL_NAME)
        return "Error - Name too long : at most " + std::to_string(room - std::min(address.size(), room)) +
               " bytes with this IP address";
    return "Error - IP address too long : at most " + std::to_string(room - std::min(nameSize, room)) +
           " bytes with this name";
}

// Adds the pair check for address and name, taking the other half from the sheet. It runs only
// after the value has passed by itself, so the first reason found is the one shown.
std::string CHostListGrid::CheckEntryAt(int col, long row, const std::string& value)
{
    std::string why = CheckEntry(col, value);
    if (why.empty() && col == COL_ADDRESS)
        why = CheckHostLine(col, value, StoredText(COL_NAME, row));
    else if (why.empty() && col == COL_NAME)
        why = CheckHostLine(col, StoredText(COL_ADDRESS, row), value);
    return why;
}

// Overwritten by each fetch, so the global holds the row of the last cell fetched.
void CHostListGrid::CellFetched(int, long row, CGridCell*) { g_nHostGridRow = static_cast<int>(row); }

// Returning 0 refuses the edit, which keeps the headings and the columns that work by clicks from
// opening an editor. The monitor box and cells with an input mask are given the mask editor.
int CHostListGrid::BeginCellEdit(int col, long row, QWidget** editor)
{
    if (row < 0)
        return 0;
    // Hours and priority act on clicks.
    if (col == COL_START || col == COL_END || col == COL_PRIORITY)
        return 0;
    CGridCell cell;
    GetCell(col, row, &cell);
    if (editor && (col == COL_MONITOR || cell.IsPropertySet(GCP_INPUTMASK)))
        *editor = MaskEdit();
    return 1;
}

// Returning 0 turns the entry down after the message, and 1 lets the edit end. A cancelled edit is
// not checked, since its text is not kept; a null text is checked as an empty one.
int CHostListGrid::EndCellEdit(int col, long row, QWidget*, const char* text, BOOL cancelled)
{
    if (cancelled || row < 0)
        return 1;
    const std::string why = CheckEntryAt(col, row, text ? text : "");
    if (why.empty())
        return 1;
    plat::MessageBox(why, "Tolvane", plat::MB_OK | plat::MB_ICONWARNING);
    return 0;
}

// An empty value still gets the cell type of its column, so a cut service box comes back as an
// unchecked box and not as a bare cell.
void CHostListGrid::RestoreEmptyCell(int col, long row) { PutValue(col, row, ""); }

// CheckEntry is enough here, because files do not share the room that address and name compete
// for.
bool CHostListGrid::AcceptChosenFile(int col, long, const std::string& text)
{
    const std::string why = CheckEntry(col, text);
    if (why.empty())
        return true;
    plat::MessageBox(why, "Tolvane", plat::MB_OK | plat::MB_ICONWARNING);
    return false;
}

int CHostListGrid::Copy() { return CCellGrid::Copy(); }

int CHostListGrid::Cut()
{
    const int col = GetCurrentColumn();
    const long row = GetCurrentRow();
    // Column 0 and the headings cannot be cut. Here and in the paste, 0 means done and 1 means
    // nothing was done.
    if (col < 1 || row < 0)
        return 1;
    if (CCellGrid::Cut() != 0)
        return 1;
    RestoreEmptyCell(col, row);
    RedrawAll();
    return 0;
}

int CHostListGrid::Paste()
{
    // An open edit has to end before the paste writes cells. If its text is refused, the paste is
    // dropped and the focus goes back to the editor.
    if (CommitEdit() == 0) {
        RefocusEditLater();
        return 1;
    }
    QClipboard* cb = QGuiApplication::clipboard();
    const QMimeData* md = cb ? cb->mimeData() : nullptr;
    if (!md || !md->hasText())
        return 1;
    return PasteChecked(md->text().toUtf8().toStdString());
}

// Works in two passes: all fields are checked before the first cell is written, so a refused paste
// leaves the sheet as it was. Fields that would fall outside the sheet are dropped at the start
// and are not checked.
int CHostListGrid::PasteChecked(const std::string& text)
{
    const int cc = GetCurrentColumn();
    const long cr = GetCurrentRow();
    if (cc < 0 || cr < 0)
        return 1;
    struct Entry {
        int col;
        long row;
        std::string value;
    };
    std::vector<Entry> entries;
    SplitPasteText(text, cc, cr, [&](int c, long r, const std::string& field) {
        if (c < kColumns && r < kRows)
            entries.push_back({c, r, field});
    });
    // Each row's host line as the paste leaves it; a name pasted with its address is the one
    // blamed.
    struct Line {
        std::string address, name;
        bool namePasted = false;
    };
    // Holds the address and name as they will stand after the paste, with a half that was not
    // pasted taken from the sheet. Checking a new address against the old name could refuse a pair
    // that fits.
    std::map<long, Line> lines;
    for (const Entry& e : entries) {
        if (e.col != COL_ADDRESS && e.col != COL_NAME)
            continue;
        auto [it, fresh] = lines.try_emplace(e.row);
        if (fresh)
            it->second = Line {StoredText(COL_ADDRESS, e.row), StoredText(COL_NAME, e.row)};
        (e.col == COL_ADDRESS ? it->second.address : it->second.name) = e.value;
        it->second.namePasted = it->second.namePasted || e.col == COL_NAME;
    }
    for (Entry& e : entries) {
        std::string why = CheckEntry(e.col, e.value);
        // The pair is checked at one column only: the name if the paste holds one for this row,
        // otherwise the address.
        if (why.empty() && lines.count(e.row) && e.col == (lines[e.row].namePasted ? COL_NAME : COL_ADDRESS))
            why = CheckHostLine(e.col, lines[e.row].address, lines[e.row].name);
        if (!why.empty()) {
            plat::MessageBox(why, "Tolvane", plat::MB_OK | plat::MB_ICONWARNING);
            return 1;
        }
        int h = 0;
        // Replaces an accepted hour entry with its plain number before PutValue reads it through
        // HourFromText.
        if (IsHourColumn(e.col) && ParseHourEntry(e.value, h))
            e.value = std::to_string(h);
    }
    // The new selection runs from the current cell to the furthest field with text. Empty fields
    // are written too, but do not widen it.
    int maxC = cc;
    long maxR = cr;
    for (const Entry& e : entries) {
        PutValue(e.col, e.row, e.value);
        if (!e.value.empty()) {
            maxC = std::max(maxC, e.col);
            maxR = std::max(maxR, e.row);
        }
    }
    ClearSelection();
    SelectRange(cc, cr, maxC, maxR);
    RedrawAll();
    return 0;
}

// Returns FALSE only for a range within one column or one row, before any dialog opens. A
// cancelled dialog or a document that does not start returns TRUE, as a finished print does.
BOOL CHostListGrid::PrintCells(int col1, long row1, int col2, long row2)
{
    if (col1 == col2 || row1 == row2)
        return FALSE;
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    const bool chosen = m_printDialog ? m_printDialog(printer, this) : [&] {
        QPrintDialog dlg(&printer, this);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
        return dlg.exec() == QDialog::Accepted;
    }();
    if (!chosen)
        return TRUE;
    const int lastCol = GetColumnCount() - 1;
    const long lastRow = GetRowCount() - 1;
    // A bound outside the sheet is moved to the edge on its side, so -1 for both ends means the
    // whole width or height.
    if (col1 < 0 || col1 > lastCol)
        col1 = 0;
    if (row1 < 0 || row1 > lastRow)
        row1 = 0;
    if (col2 < 0 || col2 > lastCol)
        col2 = lastCol;
    if (row2 < 0 || row2 > lastRow)
        row2 = lastRow;
    // A range given backwards is put in order: columns 3 to 1 and rows 9 to 2 print as 1 to 3 and
    // 2 to 9.
    if (col1 > col2)
        std::swap(col1, col2);
    if (row1 > row2)
        std::swap(row1, row2);
    // Set before the device context starts drawing, so that the first page is landscape too.
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName("Tolvane");
    CDC dc(&printer);
    if (!dc.IsDrawing())
        return TRUE;  // the document did not start: nothing printed, nothing shown
    const int pages = PrintInit(&dc, col1, row1, col2, row2);
    for (int p = 1; p <= pages; ++p) {
        // The first page is there once drawing starts; a new page before it would leave a blank
        // sheet.
        if (p > 1)
            printer.newPage();
        PrintPage(&dc, p);
        PrintHeaderLine(&dc, printer, p);
    }
    dc.Detach();
    return TRUE;
}

void CHostListGrid::PrintHeaderLine(CDC* dc, QPrinter& printer, int page)
{
    QFont qf(QStringLiteral("monospace"));
    qf.setStyleHint(QFont::Monospace);
    // Converts 12 points to device pixels: at 600 dots per inch, 12 * 600 / 72 gives 100. The
    // lower bound of 1 keeps the size valid at very low resolutions.
    qf.setPixelSize(std::max(1, 12 * printer.logicalDpiY() / 72));
    qf.setWeight(QFont::Light);
    CFont font(qf);
    CFont* old = dc->SelectObject(&font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(0, 0, 0));

    long top = 0, bottom = 0;
    GetPrintOption(GPO_TOP_MARGIN, &top);
    GetPrintOption(GPO_BOTTOM_MARGIN, &bottom);
    const int width = printer.width();
    const int height = printer.height();
    // Lines sit in the top and bottom margins; across they go by the page's edges.
    const int pxPerMmY = std::max(1, height / std::max(1, printer.heightMM()));
    const int topPx = static_cast<int>(top) * pxPerMmY;
    const int bottomPx = static_cast<int>(bottom) * pxPerMmY;

    const CMainDoc* doc = Doc();
    const std::string host = plat::Format(" Host Name: %s ", doc ? doc->m_settings.m_strHostName.c_str() : "");
    enum Place { LEFT, RIGHT, CENTRE };
    // Centres a line vertically in its margin: in one of 230 pixels, a text 120 high starts 55
    // below the margin's top. The lower variant moves down 100 pixels, which sets the host name
    // below the centred title. Text on the right ends 20 pixels before the page edge.
    auto line = [&](const std::string& text, Place place, bool inBottom, bool lower) {
        const SIZE ext = dc->GetTextExtent(text);
        int x = 0;
        if (place == RIGHT)
            x = width - ext.cx - 20;
        else if (place == CENTRE)
            x = width / 2 - ext.cx / 2;
        int y = inBottom ? height - bottomPx + (bottomPx - ext.cy) / 2 : (topPx - ext.cy) / 2;
        if (lower)
            y += 100;
        dc->TextOut(x, y, text);
    };
    line(host, LEFT, false, true);
    line("Tolvane", CENTRE, false, false);
    line(host, RIGHT, false, true);
    line(plat::Format("Page: %d", page), CENTRE, true, false);
    // The font is a local object, so the previous one is selected again before it goes out of
    // scope.
    dc->SelectObject(old);
}
