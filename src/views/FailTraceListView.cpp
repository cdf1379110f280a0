/*
 * Lists failed trace hops together with an owner and a location cut out of whois replies.
 * CollectTraceFailures copies the last trace's hops, Collect decides for a failed hop whether a
 * query is needed, and AddEntry turns the outcome into a row and a sort key. The keys in m_keys
 * run beside the rows and are reached through the row's item data, so both are emptied or trimmed
 * together. The row limit comes from the document once the link has joined it, and a list past
 * that limit is flushed to the log before another row goes in.
 */
#include "views/FailTraceListView.h"

#include "listview/RowImages.h"
#include "monitor/FailPingListView.h"
#include "monitor/ListReports.h"
#include "monitor/PingListFiles.h"
#include "monitor/UnattendedFailure.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/LineEnds.h"
#include "platform/Notifier.h"
#include "platform/TextCells.h"
#include "platform/SocketClient.h"
#include "tools/ToolTargets.h"
#include "tools/TraceRoute.h"


#include <algorithm>
#include <array>

CFailTraceListView* g_pFailTraceListView = nullptr;
bool g_bFailTraceSortAscending = false;

// In column order like kColumnDefs, but for the lines written to the log or a file, not for the
// screen.
const int CFailTraceListView::kFieldWidths[kColumns] = {16, 25, 25, 23};

namespace {

constexpr size_t kKeyText = 25;

struct ColumnDef {
    const char* title;
    int width;
};
const ColumnDef kColumnDefs[CFailTraceListView::kColumns] = {
    {"IP Address", 135}, {"Registrant", 155}, {"Location", 125}, {"Date", 155}};

// The reply from "Registrant" + 12 on (the word, and the two characters after it); empty
// when the reply ends before that.
bool AfterRegistrant(const std::string& reply, std::string& rest)
{
    const size_t p = reply.find("Registrant");
    if (p == std::string::npos)
        return false;
    // Twelve is the 10 letters of the word plus two more, as in "Registrant:" and a line feed. The
    // size test is needed because substr throws when its start lies past the end.
    rest = p + 12 < reply.size() ? reply.substr(p + 12) : std::string();
    return true;
}

// text after its first line feed; all of it when it has none.
std::string AfterLine(const std::string& text)
{
    const size_t lf = text.find('\n');
    return lf == std::string::npos ? text : text.substr(lf + 1);
}

} // namespace

// The parsers below count characters and line feeds. With CR LF left in, the skip of 12 after
// "Registrant:" would stop on the LF, and the location would be looked for one line too early.
std::string NormalizeReply(const std::string& reply)
{
    std::string out;
    out.reserve(reply.size());
    for (const std::string& line : plat::LinesOf(reply)) {
        out += line;
        out += '\n';
    }
    // A last line without its end stays without one: the location needs the end of its line.
    if (!out.empty() && !plat::IsLineEnd(static_cast<unsigned char>(reply.back())))
        out.pop_back();
    return out;
}

// Takes the text up to the character before the first "(". When the rest is "Acme Inc (ACME)", the
// bracket is at 9 and the first 8 bytes give "Acme Inc". Without a bracket the registrant stays
// empty but the result is still true, so Collect keeps that answer too.
bool ParseRegistrant(const std::string& reply, std::string& registrant)
{
    std::string t;
    registrant.clear();
    if (!AfterRegistrant(reply, t))
        return false;
    const size_t paren = t.find('(');
    // A bracket at 0 must be left out: 0 - 1 wraps to npos and substr would return the whole text.
    if (paren != std::string::npos && paren > 0)
        registrant = t.substr(0, paren - 1);
    return true;
}

// Works on the third line of the rest and drops its last word. If that line is "  Springfield, IL
// 62701", the cut at the last blank leaves "  Springfield, IL" and the trim gives "Springfield,
// IL". A line without a blank gives nothing.
std::string ParseLocation(const std::string& reply)
{
    std::string t;
    if (!AfterRegistrant(reply, t))
        return "";
    t = AfterLine(AfterLine(t));
    // AfterLine returns its text unchanged when there is no line feed, so a reply that ends too
    // early also arrives here and gives no location.
    const size_t lf = t.find('\n');
    if (lf == std::string::npos)
        return "";
    t = t.substr(0, lf + 1);
    const size_t blank = t.rfind(' ');
    if (blank == std::string::npos)
        return "";
    t = t.substr(0, blank);
    const size_t first = t.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : t.substr(first);
}

// The tests run from cheap to costly: an answer already held, an unknown address, a name that is
// itself an address (shown as the registrant), no means of asking, and only then a query.
// Whichever branch is taken, a failed hop is handed to add exactly once, so the rows keep the
// order of the hops.
void TraceFailureCollector::Collect(const std::vector<TraceHopCells>& hops)
{
    struct Answer {
        std::string key, registrant, location;
    };
    std::vector<Answer> cache;
    cache.reserve(kCacheEntries);
    for (const TraceHopCells& hop : hops) {
        if (hop.fail.empty())
            continue;
        const std::string& name = hop.name;
        auto hit = std::find_if(cache.begin(), cache.end(), [&](const Answer& a) { return a.key == name; });
        if (hit != cache.end()) {
            add(hop.address, hit->registrant, hit->location);
        } else if (hop.address == "NA") {
            add("NA", "", "");
        } else if (CUT_WSClient::IsDottedAddress(name)) {
            add(hop.address, name, "");
        } else if (!whoIsOn || !ask || name.empty()) {
            add(hop.address, "", "");
        } else {
            ++queries;
            const std::string reply = NormalizeReply(ask(name));
            std::string registrant;
            // Nothing is cached here, so a later hop with the same name asks again instead of
            // inheriting an empty answer.
            if (!ParseRegistrant(reply, registrant)) {
                add(hop.address, "", "");
                continue;
            }
            const std::string location = ParseLocation(reply);
            // Past the cap an answer is still used for its own hop, but no longer remembered.
            if (static_cast<int>(cache.size()) < kCacheEntries)
                cache.push_back({name, registrant, location});
            add(hop.address, registrant, location);
        }
    }
}

// ---------------------------------------------------------------- the view

const std::string& FailTraceKey::Field(int col) const
{
    switch (col) {
    case 0: return m_szAddress;
    case 1: return m_szRegistrant;
    case 2: return m_szLocation;
    default: return m_szDate;
    }
}

CFailTraceListView::CFailTraceListView(CMainDoc* doc, QWidget* parent)
    : CListViewEx(parent), m_arrowUp(SortArrow(true)), m_arrowDown(SortArrow(false)), m_docLink(this, doc)
{
    setObjectName("CFailTraceListView");
    m_collectorReg = TraceFailureCollectors().Add(this);
}

CFailTraceListView::~CFailTraceListView()
{
    if (g_pFailTraceListView == this)
        g_pFailTraceListView = nullptr;
}

CMainDoc* CFailTraceListView::Doc() const { return m_docLink.Doc(); }

void CFailTraceListView::OnInitialUpdate()
{
    if (!m_bFirstUpdate)
        return;
    OnUpdate(nullptr, 0);
    m_bFirstUpdate = FALSE;
    // The limit is read after the join because OnUpdate, called above, takes it only from a joined
    // document.
    CMainDoc* doc = m_docLink.Join();
    m_nLogEntry = LogEntryLimit(doc);
    SetUpListPrinter(m_printer, this, doc, "Traceroute Fails");
    LoadRowImages(m_smallImages, m_stateImages);
    SetImageList(&m_smallImages, LVSIL_SMALL);
    SetImageList(&m_stateImages, LVSIL_STATE);
    for (int c = 0; c < kColumns; ++c)
        InsertColumn(c, kColumnDefs[c].title, LVCFMT_LEFT, kColumnDefs[c].width);
    SetColumnSamples({AddressSamples(), {}, {}, DateTimeSamples()});
    g_pFailTraceListView = this;
}

// Rereading the limit lets a changed setting take effect without reopening the view. The rows are
// then flushed as well, so an update normally leaves the list empty.
void CFailTraceListView::OnUpdate(IDocumentView*, LPARAM)
{
    if (CMainDoc* doc = m_docLink.Joined())
        m_nLogEntry = LogEntryLimit(doc);
    FlushToLog();
}

std::string CFailTraceListView::MakeAddressKey(const std::string& text)
{
    if (text.size() < 7)
        return "000.000.000.000";
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= text.size() && parts.size() < 4) {
        size_t dot = text.find('.', pos);
        std::string part = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        if (!part.empty())
            parts.push_back(part);
        if (dot == std::string::npos)
            break;
        pos = dot + 1;
    }
    std::string key;
    for (size_t i = 0; i < 4; ++i) {
        const std::string padded = "00" + (i < parts.size() ? parts[i] : std::string());
        key += padded.size() > 3 ? padded.substr(padded.size() - 3) : padded;
    }
    return plat::Utf8Truncate(key, kKeyText);
}

std::string CFailTraceListView::MakeDateKey(const std::string& dateTime) { return CFailPingListView::DateKey(dateTime); }

void CFailTraceListView::CollectTraceFailures()
{
    if (!g_pTraceListView)
        return;
    const CTraceListView& trace = *g_pTraceListView;
    const int count = trace.GetItemCount();
    // The cells are copied before the first query, because messages are pumped while a query runs
    // and the trace list may change meanwhile.
    std::vector<TraceHopCells> hops;
    // The start is clamped to the row count, so a trace list that has since become shorter gives
    // no hops rather than rows that do not exist.
    for (int r = std::min(trace.FirstRowOfLastTrace(), count); r < count; ++r)
        hops.push_back({trace.GetItemText(r, 1), trace.GetItemText(r, 2), trace.GetItemText(r, 4)});
    CMainDoc* doc = Doc();
    TraceFailureCollector collector;
    collector.whoIsOn = doc && IsOn(doc->m_settings.m_strWhoIs);
    if (IWhoIsQuery* whois = WhoIsQueries().First())
        collector.ask = [whois](const std::string& name) {
            g_strWhoIsName = name;
            // Cleared first, so that a query which stores nothing does not pass off the previous
            // reply as its own.
            g_strWhoIsResult.clear();
            whois->QueryWhoIs();
            return g_strWhoIsResult;
        };
    collector.add = [this](const std::string& ip, const std::string& registrant, const std::string& location) {
        AddEntry(ip, registrant, location);
    };
    collector.Collect(hops);
}

// The limit is tested before the insert, so the list may hold one row more than it: with a limit
// of 100 the 102nd entry finds 101 rows and flushes them first. The cleaned texts go into both the
// cells and the keys, so sorting goes by what is shown.
void CFailTraceListView::AddEntry(const std::string& ipIn, const std::string& registrantIn,
                                  const std::string& locationIn)
{
    const std::string ip = CleanCell(ipIn), registrant = CleanCell(registrantIn), location = CleanCell(locationIn);
    const std::string date = CMainDoc::GetDateTimeString(true);
    if (m_nRows > m_nLogEntry) {
        FlushToLog();
        // A log that cannot take the rows does not lift the bound: the oldest go.
        if (m_nRows > m_nLogEntry) {
            // Rows and keys are trimmed in one call to keep them in step, and the row count is
            // then read back from the list.
            m_nDropped += DropOldestRows(*this, m_keys, m_nLogEntry);
            m_nRows = GetItemCount();
            ReportDroppedRows(LogPath(), m_nDropped);
        }
    }
    const int row = InsertItem(m_nRows, ip, 2);
    SetItemText(row, 1, registrant);
    SetItemText(row, 2, location);
    SetItemText(row, 3, date);
    FitRowTexts(row);
    EnsureVisible(row, FALSE);
    FailTraceKey key;
    key.m_szAddress = MakeAddressKey(ip);
    key.m_szRegistrant = plat::Utf8Truncate(registrant, kKeyText);
    key.m_szLocation = plat::Utf8Truncate(location, kKeyText);
    key.m_szDate = MakeDateKey(date);
    m_keys.push_back(std::move(key));
    // The row stores the index of its key. Key looks it up there and not by the row's position,
    // and returns null if the index is past the keys.
    SetItemData(row, static_cast<LPARAM>(m_keys.size() - 1));
    ++m_nRows;
}

const FailTraceKey* CFailTraceListView::Key(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    const size_t i = static_cast<size_t>(GetItemData(row));
    return i < m_keys.size() ? &m_keys[i] : nullptr;
}

std::string CFailTraceListView::LogPath() const { return ListLogPath(Doc(), "tracfail"); }

// The leading :: picks the free function; without it the name would find this member.
std::string CFailTraceListView::FixedWidthRow(int row) const { return ::FixedWidthRow(*this, row, kFieldWidths); }

bool CFailTraceListView::WriteRows(const std::string& path, bool append)
{
    return WriteListRows(g_bMonitoringStarted.load(), path, FixedWidthRows(*this, kFieldWidths), append,
                         m_bSaveMessage);
}

void CFailTraceListView::FlushToLog()
{
    m_bSaveMessage = FALSE;
    // Read once, so the attempt to write and the decision to clear rest on the same answer. While
    // monitoring is off, the rows are discarded without being written.
    const bool ran = g_bMonitoringStarted.load();
    const bool written = ran && WriteRows(LogPath(), true);
    m_bSaveMessage = TRUE;
    // As the event list: the rows go once they are in the log; a log that cannot take them
    // keeps them for the next flush.
    if (!ran || written) {
        DeleteAllItems();
        m_keys.clear();
        m_nRows = 0;
        m_nDropped = 0;
    }
}

void CFailTraceListView::SaveToFile(const std::string& path)
{
    WriteRows(path, false);
    m_bSaveMessage = TRUE;
}

void CFailTraceListView::PrintList() { PrintReportList(m_printer, this); }

void CFailTraceListView::OnFilePrint() { FrameworkPrintList(m_printer, this, ListPrintChoice::HookOrDialog); }

void CFailTraceListView::OnFilePrintPreview() { FrameworkPreviewList(m_printer, this, false); }

void CFailTraceListView::OnColumnClick(int col)
{
    // The sort column belongs to the view, but the direction is a process-wide variable and
    // outlives it.
    SortByHeaderClick(*this, col, kColumns, m_nSortColumn, g_bFailTraceSortAscending, m_keys, m_arrowUp, m_arrowDown);
}
