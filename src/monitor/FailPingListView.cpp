/*
 * Shows pass and fail events as rows of a bounded list and moves them into a daily log. AddEntry
 * stores each event twice, as cell texts and as a record of sort keys, and the row's item data
 * joins the two. FlushToLog writes the rows and empties both stores, on a document update, on a
 * clear or when the bound is passed. OnInitialUpdate has to come before the first entry, since it
 * reads the bound and creates the columns. The log, a saved file and the web page are built from
 * the cells, not from the keys.
 */
#include "monitor/FailPingListView.h"

#include "listview/RowImages.h"
#include "monitor/CycleParts.h"
#include "monitor/ListReports.h"
#include "monitor/PingListFiles.h"
#include "monitor/UnattendedFailure.h"

#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "platform/TextCells.h"


#include <algorithm>

CFailPingListView* g_pFailPingListView = nullptr;
bool g_bFailListSortAscending = false;

const int CFailPingListView::kFieldWidths[kColumns] = {16, 25, 23, 6, 5, 25};

namespace {

// Names or comments that differ only after this many bytes compare as equal in a sort.
constexpr size_t kKeyText = 25;

struct ColumnDef {
    const char* title;
    int format;
    int width;
};
const ColumnDef kColumnDefs[CFailPingListView::kColumns] = {
    {"IP Address", LVCFMT_LEFT, 135}, {"Name", LVCFMT_LEFT, 125}, {"Date", LVCFMT_LEFT, 160},
    {"Priority", LVCFMT_LEFT, 75},    {"Fail", LVCFMT_RIGHT, 60}, {"Comments", LVCFMT_LEFT, 85},
};

} // namespace

const std::string& FailEntryKey::Field(int col) const
{
    switch (col) {
    case 0: return m_szAddress;
    case 1: return m_szName;
    case 2: return m_szDate;
    case 3: return m_szPriority;
    case 4: return m_szFail;
    default: return m_szComments;
    }
}

CFailPingListView::CFailPingListView(CMainDoc* doc, QWidget* parent)
    : CListViewEx(parent), m_arrowUp(SortArrow(true)), m_arrowDown(SortArrow(false)), m_docLink(this, doc)
{
    // The ping list's page pass ends with this list's page.
    m_pageWriter = cycle::PageWriters().Add(this, PAGE_ORDER_FAIL_LIST);
}

CFailPingListView::~CFailPingListView()
{
    // A view made later may own the pointer by now, and then it must stay.
    if (g_pFailPingListView == this)
        g_pFailPingListView = nullptr;
}

CMainDoc* CFailPingListView::Doc() const { return m_docLink.Doc(); }

void CFailPingListView::OnInitialUpdate()
{
    // The document sends this to its joined views at each new or opened file; a second run would
    // insert the columns again.
    if (!m_bFirstUpdate)
        return;
    // The framework's own first update.
    OnUpdate(nullptr, 0);
    m_bFirstUpdate = FALSE;

    // The document flushes the list when it opens another file after monitoring has run.
    CMainDoc* doc = m_docLink.Join();
    // Read here only: a new LogEntry takes effect at the next start.
    m_nLogEntry = LogEntryLimit(doc);

    SetUpListPrinter(m_printer, this, doc, "Request Pass/Fail");

    LoadRowImages(m_images, m_stateImages);
    SetImageList(&m_images, LVSIL_SMALL);
    SetImageList(&m_stateImages, LVSIL_STATE);

    for (int c = 0; c < kColumns; ++c)
        InsertColumn(c, kColumnDefs[c].title, kColumnDefs[c].format, kColumnDefs[c].width);
    SetColumnSamples({AddressSamples(), {}, DateTimeSamples(), {"High", "Normal", "Low", "Zero"}, {"X"}, {}});

    g_pFailPingListView = this;
}

// For a new or opened document this runs while g_bMonitoringStarted is still set; the document
// lowers the flag afterwards, so the rows reach the log instead of just being emptied.
void CFailPingListView::OnUpdate(IDocumentView* sender, LPARAM hint) { FlushToLog(); }

std::string CFailPingListView::AddressKey(const std::string& ipAddress, int status)
{
    std::string key;
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        std::string part;
        if (pos != std::string::npos && pos <= ipAddress.size()) {
            size_t dot = ipAddress.find('.', pos);
            part = ipAddress.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
            pos = dot == std::string::npos ? std::string::npos : dot + 1;
        }
        // The last three characters stay: "4" gives "004" and "192" gives "192", while a missing
        // part adds only "00".
        std::string padded = "00" + part;
        key += padded.size() > 3 ? padded.substr(padded.size() - 3) : padded;
    }
    key += plat::Format("%d", status);
    return plat::Utf8Truncate(key, kKeyText);
}

// Puts the largest unit first, so comparing bytes orders by time: "01/31/2024 09:05:07 PM" gives
// "20240131210507". Fields beyond the end of a short text count as 0.
std::string CFailPingListView::DateKey(const std::string& dateTime)
{
    auto num = [&](size_t pos, size_t len) -> int {
        if (pos >= dateTime.size())
            return 0;
        return static_cast<int>(plat::ParseLong(dateTime.substr(pos, len)));
    };
    const int month = num(0, 2), day = num(3, 2), year = num(6, 4);
    int hour = num(11, 2);
    const int minute = num(14, 2), second = num(17, 2);
    // A text under 22 characters counts as having no suffix, and its hour stays as read.
    const std::string suffix = dateTime.size() >= 22 ? dateTime.substr(20, 2) : std::string();
    if (suffix == "PM" && hour != 12)
        hour += 12;
    else if (suffix == "AM" && hour == 12)
        hour = 0;
    return plat::Utf8Truncate(plat::Format("%.4d%.2d%.2d%.2d%.2d%.2d", year, month, day, hour, minute, second),
                              kKeyText);
}

void CFailPingListView::AddEntry(int status, const std::string& date, const std::string& ipAddress,
                                 const std::string& name, const std::string& comments, const std::string& priority)
{
    // Tested before the insert, so the list can hold one row more than the bound: with 50, the
    // 52nd entry finds 51 rows and flushes them.
    if (m_nRows > m_nLogEntry) {
        FlushToLog();
        // A log that cannot take the rows does not lift the bound: the oldest go.
        if (m_nRows > m_nLogEntry) {
            // Age comes from the keys' insertion order, so a sorted list loses its oldest events
            // too: with 51 rows and a bound of 50, the row of key 0 goes and the other indexes
            // move down by one.
            m_nDropped += DropOldestRows(*this, m_keys, m_nLogEntry);
            m_nRows = GetItemCount();
            ReportDroppedRows(LogPath(), m_nDropped);
        }
    }
    // The status is also the row's image number, which WriteWebPage reads back to choose between
    // pass and fail.
    const int row = InsertItem(m_nRows, ipAddress, status);
    SetItemText(row, 1, name);
    SetItemText(row, 2, date);
    SetItemText(row, 3, priority);
    SetItemText(row, 4, status == STATUS_FAIL ? "X" : "");
    SetItemText(row, 5, comments);
    FitRowTexts(row);

    FailEntryKey key;
    key.m_szAddress = AddressKey(ipAddress, status);
    key.m_szName = plat::Utf8Truncate(name, kKeyText);
    key.m_szDate = DateKey(date);
    key.m_szPriority = plat::Utf8Truncate(priority, kKeyText);
    key.m_szFail = std::string(status == STATUS_FAIL ? "X" : "");
    key.m_szComments = plat::Utf8Truncate(comments, kKeyText);
    m_keys.push_back(std::move(key));
    // A sort moves rows but leaves m_keys alone, so the row needs the key's index; its position
    // would not do.
    SetItemData(row, static_cast<LPARAM>(m_keys.size() - 1));

    EnsureVisible(row, FALSE);
    ++m_nRows;
}

std::string CFailPingListView::LogPath() const { return ListLogPath(Doc(), "pingfail"); }

void CFailPingListView::FlushToLog()
{
    // Before monitoring has run a flush only empties the list. Otherwise the rows go only
    // once they are in the log: a failed append keeps them for the next flush, and it
    // writes all or nothing, so that flush does not repeat rows that got in part-way.
    // Nothing lets events in between reading the rows and clearing them.
    const bool ran = g_bMonitoringStarted.load();
    if (!ran || WriteListRows(ran, LogPath(), RowsText(), true, false)) {
        DeleteAllItems();
        // The keys go together with the rows, so the next entry's index starts at 0 again.
        m_keys.clear();
        m_nRows = 0;
        m_nDropped = 0;
    }
}

// The rows stay in the list. Before monitoring has run, nothing is written and no message appears.
void CFailPingListView::SaveToFile(const std::string& path)
{
    WriteListRows(g_bMonitoringStarted.load(), path, RowsText(), false, true);
}

// The comments are the alert notes, which only grow: the last column goes whole.
std::string CFailPingListView::FixedWidthRow(int row) const
{
    return ::FixedWidthRow(*this, row, kFieldWidths, LastCell::Whole);
}

std::string CFailPingListView::RowsText() const { return FixedWidthRows(*this, kFieldWidths, LastCell::Whole); }

void CFailPingListView::WriteWebPage()
{
    std::string page = ListPageHead(CMainDoc::GetDateTimeString(true),
                                    "<th>#<th>Status<th>IP Address<th>Name<th>Date<th>Priority<th>Fail<th>Comments");
    // From the bottom up, so an unsorted list has its newest event on top; the numbers stay those
    // of the list, so three rows read 3, 2, 1.
    for (int r = GetItemCount() - 1; r >= 0; --r) {
        page += plat::Format("<td>%3d", r + 1);
        switch (GetItemImage(r)) {
        case 0: page += "<td>    "; break;
        case 1: page += "<td><img src=\"grnpass.gif\" alt=\"Pass\">"; break;
        default: page += "<td><img src=\"redfail.gif\" alt=\"Fail\">"; break;
        }
        page += ListPageCells(*this, r, kFieldWidths, LastCell::Whole) + "<tr>\n";
    }
    page += kListPageTail;
    WriteListPage("pingfail.htm", page, Doc(), {"fails", "remotetl"});
}

void CFailPingListView::SetPrinterDocument() { SetListPrinterDocument(m_printer); }

void CFailPingListView::PrintList() { PrintReportList(m_printer, this); }

void CFailPingListView::OnFilePrint() { FrameworkPrintList(m_printer, this, ListPrintChoice::Dialog); }

void CFailPingListView::OnFilePrintPreview() { FrameworkPreviewList(m_printer, this, false); }

void CFailPingListView::OnColumnClick(int col)
{
    // The keys are compared, not the cells, so dates sort by time. The direction is process-wide
    // and outlasts the view, unlike the sort column.
    SortByHeaderClick(*this, col, kColumns, m_nSortColumn, g_bFailListSortAscending, m_keys, m_arrowUp, m_arrowDown);
}
