#pragma once
// What the ping list writes and whom it tells: the "pinglist.htm" table, the list snapshot,
// graph.log, the monitoring pages in their order, the three recent web clients and the
// queries to remote peers after an alert. Plain code: the ping list view hands its rows in.
#include "monitor/MainDoc.h"
#include "net/ServerStatus.h"
#include "platform/Types.h"

#include <array>
#include <ctime>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Worker.h"

#include <mutex>


// One row of the ping list as the files see it: its status image and its five columns
// (address, name, round-trip time, fails, comment).
struct PingListRow {
    int image = 0;  // 0 none, 1 pass, 2 fail
    std::array<std::string, 5> columns;
};

// Widths of the five columns in the page and the snapshot.
constexpr std::array<int, 5> kPingListWidths = {16, 25, 5, 6, 25};

// --- "pinglist.htm" and the snapshot log

// The frame of the list pages ("pinglist.htm", "pingfail.htm"): the update line and the table
// with its heading cells (e.g. "<th>Status<th>IP Address"); the rows go between head and tail.
std::string ListPageHead(const std::string& dateTime, const std::string& headings);
extern const char* const kListPageTail;

// A list page written whole as name in the program directory ("Unable to open <path>" and false
// when it cannot be); then, with a document whose WebServer is "Y", the server's pages built
// from it (serverPages, in order).
bool WriteListPage(const std::string& name, const std::string& page, CMainDoc* doc,
                   std::initializer_list<const char*> serverPages);

std::string BuildPingListPage(const std::vector<PingListRow>& rows, const std::string& dateTime);
// Each row's five fixed cells joined, each line ended by CR LF.
std::string BuildPingListSnapshot(const std::vector<PingListRow>& rows);
// The program directory's "pinglist.htm".
std::string PingListPagePath();

// WriteWebPage: writes "pinglist.htm" (message "Unable to open <path>" and false when it
// cannot be written); then, with a document whose WebServer is "Y", builds the "default" page.
bool WritePingListPage(const std::vector<PingListRow>& rows, CMainDoc* doc);

// SaveToFile: nothing before monitoring has run since the document was opened; "Open Failure"
// when the file cannot be written; "Save Completed - <path>" when showMessage.
bool SavePingListSnapshot(const std::vector<PingListRow>& rows, const std::string& path, bool showMessage);

// --- graph.log

class CGraphLog {
public:
    static constexpr int kHosts = kMaxHosts;
    static constexpr int kMaxSamples = 110;
    static const char* const kHeader;

    // OnGraphSample: one line per host with an address from its period counters, stamped
    // with the period's start (now - periodMinutes), then the counters restart; then Write.
    void Sample(CMainDoc& doc);
    // WriteGraphLog: appends every buffered line to the document's graph log, grouped by
    // host; the header only when the file is new. Nothing is written before monitoring has
    // run (the buffer is dropped then). The lines stay buffered when the file cannot be written.
    bool Write(const CMainDoc& doc);
    // FreeGraphLines.
    void Free() { m_samples.clear(); }
    int GetSampleCount() const { return static_cast<int>(m_samples.size()); }

    // "%m/%d/%Y,%H:%M" of a local time.
    static std::string FormatStamp(const plat::LocalTime& t);
    // One data line without its LF.
    static std::string FormatLine(const std::string& stamp, const CHostRecord& host);
    // The local time of the first data line's stamp of a graph log text, false when it has none.
    static bool FirstDataStamp(const std::string& text, std::time_t& when);

private:
    // Oldest first; each sample holds one line per host index (empty: host not configured).
    std::deque<std::array<std::string, kHosts>> m_samples;
};

// The writer of the stamped logs (graph.log, bandwdth.log): appends lines (each ended by LF),
// the header only in a new file; in overwrite mode a log whose first data line is 24 h old
// starts again. A failure is reported once per cause; false then, and nothing was written.
bool WriteStampedLog(const std::string& path, const std::string& header, const std::string& lines, bool overwrite);

// --- recent web clients and remote peers

class CRecentClients {
public:
    static constexpr int kSlots = 3;
    // A client counts as recent for this many whole minutes after its last request.
    static constexpr int kRecentMinutes = 5;
    struct Slot {
        std::string address;
        std::time_t seen = 0;
    };

    // The slot holding address is refreshed; a new address takes the next slot in turn.
    // Only dotted IPv4 addresses are taken.
    void Seen(const std::string& address, std::time_t now);
    // Addresses of the slots in order whose last request lies at most kRecentMinutes whole minutes back.
    std::vector<std::string> Recent(std::time_t now) const;
    const std::array<Slot, kSlots>& Slots() const { return m_slots; }
    int NextSlot() const { return m_nNextClientSlot; }

private:
    std::array<Slot, kSlots> m_slots;
    int m_nNextClientSlot = 0;
};

// OnServerStatus: takes every waiting status entry, oldest first (one message stands for all
// that waited); an entry the server made for a request it answered brings its client into the
// ring. The number taken; the entries themselves go to *taken when given.
size_t TakeServerStatus(CServerStatusQueue& queue, CRecentClients& clients, std::time_t now,
                        std::vector<ServerStatusEntry>* taken = nullptr);

// QueryPeer: an HTTP GET of "/remotetl.shtml" from the peer's web server on port 8330,
// connect and reply bounded by 5 s each and cut short by wake. The reply and errors are not
// used; the result code is returned for the curious.
constexpr int kPeerPort = 8330;
int QueryPeer(const std::string& address, int port = kPeerPort, plat::WakeFd* wake = nullptr);

using PeerQueryFn = std::function<void(const std::string& address, plat::WakeFd& wake)>;

// OnNotifyPeers: with WebServer and Remote "Y", each recent client in slot order is queried,
// each followed by a wait of waitMs, on a worker of its own: the UI thread only hands the
// addresses over. An address already waiting for its query is not queued twice.
class CPeerNotifier {
public:
    explicit CPeerNotifier(PeerQueryFn query = nullptr, int waitMs = 2000);
    ~CPeerNotifier();  // stops the queries and joins
    CPeerNotifier(const CPeerNotifier&) = delete;
    CPeerNotifier& operator=(const CPeerNotifier&) = delete;

    // Returns at once; 0 as the message's result.
    LRESULT Notify(const CConfigSettings& settings, const CRecentClients& clients, std::time_t now);
    // Ends the queries (the one under way is cut short); true once the worker has ended.
    bool Stop(int timeoutMs);
    bool Busy() const;
    int Queried() const;

private:
    void Run(plat::Worker& w);

    PeerQueryFn m_query;
    int m_waitMs;
    mutable std::mutex m_lock;
    std::deque<std::string> m_queue;  // guarded by m_lock
    bool m_busy = false;              // guarded by m_lock
    int m_queried = 0;                // guarded by m_lock
    plat::Worker m_worker;
};
