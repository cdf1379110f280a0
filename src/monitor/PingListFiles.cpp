/*
 * Turns ping list rows and host counters into an HTML page, a text snapshot and comma-separated
 * logs, and sends queries to web clients seen lately. Page and snapshot text is built in memory
 * first and handed over whole, so a failed write is reported without a half-made result. Graph
 * samples collect in a buffer that is emptied only once the log has taken them, or when monitoring
 * has not started. Client addresses go from the server status queue into a small ring, and from
 * there, while still recent, into the queue of a worker thread that does the network calls.
 */
#include "monitor/PingListFiles.h"

#include "monitor/UnattendedFailure.h"
#include "net/HttpClient.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "platform/TextCells.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FileErrorText(int err) { return std::strerror(err); }

} // namespace

// ---------------------------------------------------------------- page and snapshot

const char* const kListPageTail = "</table>\n</font>\n</center>\n";

// Opens the center, font and table elements that kListPageTail closes, so the two must change
// together. Both arguments go in unescaped: headings is expected to be ready markup.
std::string ListPageHead(const std::string& dateTime, const std::string& headings)
{
    std::string page;
    page += "<center>\n";
    page += "<font size=2 face=\"Courier New\"  color=#000000>\n";
    page += "<p><b>Last Update:</b>&nbsp" + dateTime + "<br>\n";
    page += "</p>\n";
    page += "<table border=7 cellpadding=5 cellspacing=5 style=\"font-size:8pt; color:#000000; font-family:Courier "
            "New;\">\n";
    page += "<tr align=center>\n";
    page += headings + "<tr>\n";
    return page;
}

std::string BuildPingListPage(const std::vector<PingListRow>& rows, const std::string& dateTime)
{
    std::string page = ListPageHead(dateTime, "<th>Status<th>IP Address<th>Name<th>RTT(ms)<th>Fails<th>Comments");
    for (const PingListRow& row : rows) {
        switch (row.image) {
        case 1: page += "<td><img src=\"grnpass.gif\" alt=\"Pass\">"; break;
        case 2: page += "<td><img src=\"redfail.gif\" alt=\"Fail\">"; break;
        default: page += "<td>    "; break;
        }
        // The cell is fitted to its column width before escaping. The other way round, the width
        // would count the characters of entities such as &amp; and could split one.
        for (size_t c = 0; c < row.columns.size(); ++c)
            page += "<td>" + plat::HtmlEscape(plat::FixedCell(row.columns[c], kPingListWidths[c]));
        page += "<tr>\n";
    }
    return page + kListPageTail;
}

std::string BuildPingListSnapshot(const std::vector<PingListRow>& rows)
{
    std::string text;
    for (const PingListRow& row : rows) {
        for (size_t c = 0; c < row.columns.size(); ++c)
            text += plat::FixedCell(row.columns[c], kPingListWidths[c]);
        text += "\r\n";
    }
    return text;
}

std::string PingListPagePath() { return plat::JoinPath(plat::ProgramDirectory(), "pinglist.htm"); }

bool WriteListPage(const std::string& name, const std::string& page, CMainDoc* doc,
                   std::initializer_list<const char*> serverPages)
{
    const std::string path = plat::JoinPath(plat::ProgramDirectory(), name);
    if (!plat::WriteFileAtomic(path, page)) {
        ReportFailure(cause::Page(path), UnableToOpen(path, errno), "Tolvane", plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    // Reached only after the page is on disk, since the server's pages are built from it. A null
    // doc simply means no server pages.
    if (doc && IsOn(doc->m_settings.m_strWebServer))
        for (const char* server : serverPages)
            doc->GenerateWebPage(server);
    return true;
}

bool WritePingListPage(const std::vector<PingListRow>& rows, CMainDoc* doc)
{
    return WriteListPage("pinglist.htm", BuildPingListPage(rows, CMainDoc::GetDateTimeString(true)), doc, {"default"});
}

bool SavePingListSnapshot(const std::vector<PingListRow>& rows, const std::string& path, bool showMessage)
{
    if (!g_bMonitoringStarted.load())
        return false;
    // Replaced whole: a failed write leaves the earlier snapshot as it was.
    if (!plat::WriteFileAtomic(path, BuildPingListSnapshot(rows))) {
        ReportFailure(cause::Log(path), OpenFailure(path, errno));
        return false;
    }
    if (showMessage)
        plat::MessageBox("Save Completed - " + path);
    return true;
}

// ---------------------------------------------------------------- graph.log

const char* const CGraphLog::kHeader = "Date,Time,IPAddress,IPName,MinRTT,MaxRTT,PassCnt,FailCnt,TotalRTT,MeanRTT\n";

std::string CGraphLog::FormatStamp(const plat::LocalTime& t)
{
    return plat::Format("%.2d/%.2d/%d,%.2d:%.2d", t.month, t.day, t.year, t.hour, t.minute);
}

// The mean is a whole number with the fraction dropped: a total of 250 ms over 3 passes gives 83.
// Without passes it is -1, which also avoids a division by zero.
std::string CGraphLog::FormatLine(const std::string& stamp, const CHostRecord& h)
{
    std::string mean = h.m_nPeriodPasses > 0
                           ? plat::Format("%d", static_cast<int>(h.m_nPeriodTotalRTT / h.m_nPeriodPasses))
                           : std::string("-1");
    return stamp + "," + h.m_strIPAddress + "," + h.m_strName + "," +
           plat::Format("%d,%d,%d,%d,%lld,%s", h.m_nPeriodMinRTT, h.m_nPeriodMaxRTT, h.m_nPeriodPasses,
                        h.m_nPeriodFails, static_cast<long long>(h.m_nPeriodTotalRTT), mean.c_str());
}

// The first line that is neither empty nor a header decides the result; if its stamp does not
// parse, later lines are not tried.
bool CGraphLog::FirstDataStamp(const std::string& text, std::time_t& when)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (line.empty() || line.compare(0, 5, "Date,") == 0)
            continue;
        int mo, d, y, hh, mi;
        char c1, c2, c3, c4;
        // Nine conversions must succeed, five numbers and four separators, and the separators are
        // then compared one by one. "03/05/2024,14:07" passes; the rest of the line after the
        // minutes is ignored.
        if (std::sscanf(line.c_str(), "%2d%c%2d%c%4d%c%2d%c%2d", &mo, &c1, &d, &c2, &y, &c3, &hh, &c4, &mi) != 9 ||
            c1 != '/' || c2 != '/' || c3 != ',' || c4 != ':')
            return false;
        std::tm tm {};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = hh;
        tm.tm_min = mi;
        // A negative value lets mktime work out whether daylight saving time applied, as the stamp
        // does not record it.
        tm.tm_isdst = -1;
        when = std::mktime(&tm);
        return when != static_cast<std::time_t>(-1);
    }
    return false;
}

void CGraphLog::Sample(CMainDoc& doc)
{
    // The stamp marks where the period began: with 15 minutes, a sample taken at 14:15 is stamped
    // 14:00.
    const std::time_t start = plat::Clock().Epoch() - static_cast<std::time_t>(doc.m_nPeriodMinutes) * 60;
    const std::string stamp = FormatStamp(plat::ToLocal(start));
    if (m_samples.size() >= static_cast<size_t>(kMaxSamples))
        m_samples.pop_front();  // the file has been unwritable for a long time: the oldest goes
    m_samples.emplace_back();
    auto& lines = m_samples.back();
    for (int i = 0; i < kHosts; ++i) {
        CHostRecord& h = doc.m_hosts[static_cast<size_t>(i)];
        if (h.m_strIPAddress.empty())
            continue;
        // Lines are stored under the host's own index, so hosts without an address leave an empty
        // string that Write skips. The line must be formatted before the counters below are
        // cleared.
        lines[static_cast<size_t>(i)] = FormatLine(stamp, h);
        h.m_nPeriodTotalRTT = 0;
        h.m_nPeriodPasses = 0;
        h.m_nPeriodFails = 0;
        // The minimum restarts high and the maximum low, so that real round-trip times can replace
        // both. If nothing does, FormatLine prints 10000 and -1 as they stand.
        h.m_nPeriodMinRTT = 10000;
        h.m_nPeriodMaxRTT = -1;
    }
    // The result can be ignored: after a failed write the samples stay buffered and go out with
    // the next one that succeeds.
    Write(doc);
}

bool CGraphLog::Write(const CMainDoc& doc)
{
    if (!g_bMonitoringStarted.load()) {
        Free();
        return false;
    }
    const std::string path = doc.DailyLogPath("graph");

    std::string lines;
    // Host is the outer loop, so two samples of hosts 0 and 2 come out as 0, 0, 2, 2, each host's
    // lines oldest first.
    for (int i = 0; i < kHosts; ++i)
        for (const auto& sample : m_samples)
            if (!sample[static_cast<size_t>(i)].empty())
                lines += sample[static_cast<size_t>(i)] + "\n";

    if (!WriteStampedLog(path, kHeader, lines, IsOn(doc.m_settings.m_strOverwriteLog)))
        return false;
    // Freed only after success; clearing earlier would lose the samples on a failure, and not
    // clearing would write them twice.
    Free();
    return true;
}

bool WriteStampedLog(const std::string& path, const std::string& header, const std::string& lines, bool overwrite)
{
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    bool restart = false;
    if (exists && overwrite) {
        // Overwrite mode keeps one day: a log whose first line is a day old starts again.
        std::string head;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            // Only the start of the log is needed: the graph header takes 74 bytes, so the first
            // stamp lies well within this buffer.
            char buf[512];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                head.assign(buf, static_cast<size_t>(n));
            ::close(fd);
        }
        std::time_t first;
        // Age is taken from the first stamp in the log, not from the file's times. A head without
        // a readable stamp leaves restart false, and the lines are appended.
        if (CGraphLog::FirstDataStamp(head, first) && plat::Clock().Epoch() - first >= 24 * 3600)
            restart = true;
    }

    if (restart) {
        std::string error;
        if (!plat::WriteFileAtomic(path, header + lines, 0644, &error)) {
            ReportFailure(cause::Log(path), "Error: " + FileErrorText(errno) + "\r\n");
            return false;
        }
        return true;
    }

    // Whole or not at all: the lines stay buffered after a failure, so nothing that got in
    // part-way may stay in the file, or the retry would write it twice.
    if (!plat::AppendToFile(path, lines, nullptr, 0644, header)) {
        ReportFailure(cause::Log(path), "Error: " + FileErrorText(errno) + "\r\n");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- clients and peers

void CRecentClients::Seen(const std::string& address, std::time_t now)
{
    in_addr a;
    if (address.empty() || address.size() > 15 || ::inet_pton(AF_INET, address.c_str(), &a) != 1)
        return;
    // A refresh changes only the time and does not move the turn, so the slot replaced next is the
    // one filled longest ago, not the one least recently seen.
    for (Slot& s : m_slots) {
        if (s.address == address) {
            s.seen = now;
            return;
        }
    }
    // After the third slot the turn wraps, so a fourth new address replaces the one in slot 0.
    if (m_nNextClientSlot >= kSlots || m_nNextClientSlot < 0)
        m_nNextClientSlot = 0;
    m_slots[static_cast<size_t>(m_nNextClientSlot)] = Slot {address, now};
    ++m_nNextClientSlot;
}

std::vector<std::string> CRecentClients::Recent(std::time_t now) const
{
    std::vector<std::string> out;
    // Division drops the seconds: 359 s counts as 5 minutes and is still recent, 360 s counts as 6
    // and is not.
    for (const Slot& s : m_slots)
        if (!s.address.empty() && (now - s.seen) / 60 <= kRecentMinutes)
            out.push_back(s.address);
    return out;
}

size_t TakeServerStatus(CServerStatusQueue& queue, CRecentClients& clients, std::time_t now,
                        std::vector<ServerStatusEntry>* taken)
{
    std::deque<ServerStatusEntry> all = queue.TakeAll();
    for (ServerStatusEntry& e : all) {
        // The address must be read before the entry is moved into taken below.
        if (!e.clientAddress.empty())
            clients.Seen(e.clientAddress, now);
        if (taken)
            taken->push_back(std::move(e));
    }
    // Moving entries out leaves the deque's length unchanged, so this is still the number taken.
    return all.size();
}

int QueryPeer(const std::string& address, int port, plat::WakeFd* wake)
{
    if (!CUT_WSClient::IsDottedAddress(address))
        return 100;
    CHttpClient client;
    client.SetAbortWake(wake);
    client.ClearSendHeaders();
    client.SetPort(port);
    client.SetConnectTimeOut(5);
    client.SetReplyTimeOut(5);
    return client.GetUrl(address + "/remotetl.shtml");
}

CPeerNotifier::CPeerNotifier(PeerQueryFn query, int waitMs) : m_query(std::move(query)), m_waitMs(waitMs)
{
    if (!m_query)
        m_query = [](const std::string& address, plat::WakeFd& wake) { QueryPeer(address, kPeerPort, &wake); };
}

// The worker uses the queue, the lock and the query, so it is stopped before those members are
// destroyed.
CPeerNotifier::~CPeerNotifier() { Stop(10000); }

LRESULT CPeerNotifier::Notify(const CConfigSettings& settings, const CRecentClients& clients, std::time_t now)
{
    if (!IsOn(settings.m_strWebServer) || !IsOn(settings.m_strRemote))
        return 0;
    const std::vector<std::string> recent = clients.Recent(now);
    if (recent.empty())
        return 0;
    {
        // Only waiting addresses are compared. One whose query is under way has already left the
        // queue and can be queued again. The busy flag is set under the same lock, so Busy reports
        // true as soon as Notify returns.
        std::lock_guard lock(m_lock);
        for (const std::string& a : recent)
            if (std::find(m_queue.begin(), m_queue.end(), a) == m_queue.end())
                m_queue.push_back(a);
        m_busy = true;
    }
    // One worker serves every hand-over: it drains the queue, then waits for the next.
    if (!m_worker.Alive())
        m_worker.Start([this](plat::Worker& w) { Run(w); });
    // Wakes a worker that has drained its queue and sits in WaitKick.
    m_worker.Kick();
    return 0;
}

void CPeerNotifier::Run(plat::Worker& w)
{
    do {
        while (!w.StopRequested()) {
            std::string address;
            {
                std::lock_guard lock(m_lock);
                if (m_queue.empty()) {
                    // Cleared under the lock that found the queue empty, so an address added by
                    // Notify cannot slip in between and be left with the flag false.
                    m_busy = false;
                    break;
                }
                address = m_queue.front();
                m_queue.pop_front();
            }
            // Called without the lock, on a copy of the address: a slow peer then holds up neither
            // Notify nor Busy.
            m_query(address, w.Wake());
            {
                std::lock_guard lock(m_lock);
                ++m_queried;
            }
            // The pause after each peer; Stop and closing end it.
            w.Wake().WaitSignalled(m_waitMs);
        }
    } while (w.WaitKick(-1));
    // After a stop, addresses not yet queried are dropped, so a worker started later does not
    // begin with old ones.
    std::lock_guard lock(m_lock);
    m_queue.clear();
    m_busy = false;
}

bool CPeerNotifier::Stop(int timeoutMs)
{
    m_worker.RequestStop();
    return m_worker.Join(timeoutMs);
}

bool CPeerNotifier::Busy() const
{
    std::lock_guard lock(m_lock);
    return m_busy;
}

int CPeerNotifier::Queried() const
{
    std::lock_guard lock(m_lock);
    return m_queried;
}
