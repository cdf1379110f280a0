#pragma once
// The configuration document: host table, settings and the shared text routines.
#include "platform/Clock.h"
#include "platform/Types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {
class IniText;
}

enum ResultStatus {
    STATUS_PENDING = -1,
    STATUS_SCHEDULE_OFF = 0,
    STATUS_PASS = 1,
    STATUS_FAIL = 2,
    STATUS_BANDWIDTH = 4,
};

enum ViewId {
    VIEW_PING_LIST = 0,
    VIEW_FAILED_REQUESTS = 1,
    VIEW_STATISTICS = 2,
    VIEW_REALTIME_GRAPH = 3,
    VIEW_NETWORK_TRAFFIC = 4,
    VIEW_BANDWIDTH = 5,
    VIEW_ALERT = 6,
    VIEW_FAILED_TRACE = 7,
    VIEW_EDIT_PING_INFO = 8,
    VIEW_TELNET = 9,
    VIEW_TRACE_ROUTE = 10,
    VIEW_WHOIS = 11,
    VIEW_FINGER = 12,
    VIEW_IP_CONFIG = 13,
    VIEW_NETWORK_CONNECTIONS = 14,
    VIEW_IP_STATISTICS = 15,
    VIEW_PORT_SCAN = 16,
    VIEW_SMS_TEXT = 17,
    VIEW_COUNT = 18,
};

constexpr int kMaxHosts = 50;
constexpr int kServiceCount = 15;
constexpr int kScheduleDays = 7;

// Running sums of the passed round-trip times since the last load: all the mean and the
// standard deviation need, in constant space however long monitoring runs.
struct RttSums {
    std::int64_t n = 0;
    std::int64_t sum = 0;
    std::int64_t sumSquares = 0;
    void Add(std::int32_t x)
    {
        const std::int64_t v = static_cast<std::uint32_t>(x);
        ++n;
        sum += v;
        sumSquares += v * v;
    }
    // The sum of (x - mean)^2 over every entry.
    double SquaredDeviation(std::int64_t mean) const
    {
        return static_cast<double>(sumSquares - 2 * mean * sum + n * mean * mean);
    }
    // "Std Dev" for an integer mean: empty below two entries, else the root of the squared
    // deviation over n - 1, cut toward zero.
    std::string StdDevText(std::int64_t mean) const;
};

class CHostRecord {
public:
    CHostRecord();
    void Reset();

    std::string m_strIPAddress;
    std::string m_strName;
    std::string m_strRTT;
    std::string m_strStartTime;
    std::string m_strEndTime;
    std::string m_strPriority;
    std::string m_strFailCount;
    std::string m_strComment;
    std::string m_strLastStatus;
    std::string m_strServiceStatus;
    std::string m_strAlertSent;
    std::string m_strServiceAlertSent;
    std::string m_strExcluded;
    std::string m_strSoundPass;
    std::string m_strSoundFail;
    std::string m_strEMailAddress;
    std::string m_strRunCmd;
    std::string m_strPagerID;
    std::string m_strCellPhoneID;
    std::string m_strMinRTTDate;
    std::string m_strMaxRTTDate;
    std::string m_strMinRTT;
    std::string m_strMaxRTT;
    std::string m_strServiceFlags;
    std::string m_strFailedServices;

    std::int32_t m_nResults = 0;
    std::int32_t m_nPasses = 0;
    std::int64_t m_nTotalRTT = 0;
    std::int32_t m_nPeriodPasses = 0;
    std::int32_t m_nPeriodFails = 0;
    std::int64_t m_nPeriodTotalRTT = 0;
    std::int32_t m_nPeriodMinRTT = 10000;
    std::int32_t m_nPeriodMaxRTT = -1;

    // The passed round-trip times since the last load, as running sums.
    RttSums m_rttSums;
};

class CConfigSettings {
public:
    void Clear();

    std::string m_strHostName, m_strTimeInterval, m_strUnits, m_strRetry, m_strTimeOut, m_strLogEntry,
        m_strTimeSpan, m_strResetTime, m_strMaxHops, m_strMaxSize, m_strPlotIP, m_strAppVersion, m_strSound,
        m_strEMail, m_strSMSText, m_strRunProgram, m_strPager, m_strRemote, m_strWebServer, m_strAutoStart,
        m_strWhoIs, m_strContinuousLoop, m_strAutoPrint, m_strTraceroute, m_strCheckService,
        m_strCheckBandwidth, m_strNotifyEveryFail, m_strResetFailCount, m_strFreqTimeInterval,
        m_strOverwriteLog, m_strMailServer, m_strFrom, m_strWebPortNum, m_strWhoIsServer, m_strTimeServer,
        m_strPagerServer, m_strPagerDial, m_strPagerPassword, m_strWebPageOnly, m_strModemInit,
        m_strBaudRate, m_strCommPort, m_strNoParity, m_strLogFileDir, m_strSchedCurrent;
    std::array<std::string, kServiceCount> m_strPort, m_strService;
    std::array<std::string, kScheduleDays> m_strSchedUse, m_strSchedFilename, m_strSchedLoadTime;
};

// One "Configuration" key: its name, default and field. The table is in the writer's order.
struct SettingKey {
    const char* key;
    const char* def;
    std::string CConfigSettings::*member;
};
const std::vector<SettingKey>& ScalarSettingKeys();

// A host line is the address, "~", the name ("^" when empty) and the tail of the other fields
// ("~N~8~17~High"). The bytes that address and name may take together in a line with this
// tail, within what the reader keeps of a value; 0 when the tail leaves none.
size_t HostLineRoom(std::string_view tail);
// The longest tail the host editor gives a host.
inline constexpr std::string_view kWidestHostLineTail = "~N~23~23~Normal";

// A switch is on only when it is exactly "Y".
inline bool IsOn(const std::string& v) { return v == "Y"; }

class CMainDoc;

// Something that shows the document and wants to hear of its updates.
class IDocumentView {
public:
    virtual ~IDocumentView() = default;
    virtual void OnUpdate(IDocumentView* sender, LPARAM hint) = 0;
    // What every open gives each view; a view that builds itself at its first one treats
    // the later ones as it likes.
    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0); }
};

// The one lock of the host table: the run-time fields are read as snapshots and written
// under it, and open, new and save swap a table built apart in under it.
std::mutex& HostTableLock();

class CMainDoc {
public:
    CMainDoc();
    virtual ~CMainDoc();

    // Framework-style document life.
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(const std::string& path);
    virtual BOOL OnSaveDocument(const std::string& path);
    virtual void DeleteContents();
    void ResetAll();
    void FreeRttHistory();

    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

    void AddView(IDocumentView* view);
    void RemoveView(IDocumentView* view);
    void UpdateAllViews(IDocumentView* sender, LPARAM hint = 0);
    // Each view's initial update, as after every open.
    void SendInitialUpdate();

    // The file.
    void LoadConfiguration();
    void LoadConfiguration(const plat::IniText& ini);
    // A host table in its reset state, and its swap into the document under the host lock.
    using HostTable = std::array<CHostRecord, kMaxHosts>;
    static std::unique_ptr<HostTable> FreshHostTable();
    void SwapHostTable(HostTable& table, int hostCount);
    // The text up to the host header goes on, less what the open names there (sections and
    // keys again, keys in another section); notSaved, when given, gets what the save's notice
    // says of the lines it drops (hosts the load left, lines and sections it does not read).
    // existingText is the file's text as decoded once (plat::DecodeIniBytes), as the load read it.
    BOOL SaveSettings(plat::IniText& ini, const std::string& existingText, std::string* notSaved = nullptr);
    // namesCut, when given, gets the hosts of the table whose names the line cannot hold whole:
    // cut now, or cut by the load and not changed since.
    void SaveHosts(plat::IniText& ini, std::vector<std::string>* namesCut = nullptr);

    // Text routines.
    static std::string FormatDate(const plat::LocalTime& t);
    static std::string FormatTime(const plat::LocalTime& t, bool withSeconds);
    static std::string GetDateTimeString(bool withSeconds);
    static std::string Spaces(int n);
    // LogFileDir/base_MMDD.log, or LogFileDir/base.log when OverwriteLog is "Y".
    std::string DailyLogPath(const std::string& base) const;

    // Page builder (separate source).
    BOOL GenerateWebPage(const std::string& base);

    std::array<CHostRecord, kMaxHosts> m_hosts;
    CConfigSettings m_settings;
    int m_nHostCount = 0;
    int m_nCurrentView = 0;
    std::string m_strPrintFontName = "Courier New";
    int m_nPrintFontSize = 18;
    int m_nSetupStartPage = 0;
    int m_nPeriodMinutes = 0;
    double m_dOutgoingKB = 0;
    double m_dIncomingKB = 0;
    // Serial framing chosen by NoParity at load: true is 8 data bits without parity.
    bool m_bEightBitsNoParity = true;
    // Hosts a save cannot keep, which it tells: addresses that the host editor's commit found
    // below the first empty row.
    int m_nHostsAfterGap = 0;
    // What the load left unused of the file, as the open tells it ("" for nothing), and what
    // the last open told.
    std::string m_strNotRead;
    std::string m_strNotReadTold;
    // Hosts whose names the load cut to fit their line, as the load left them (address, name):
    // the save finds them in the table it writes, wherever the editor has moved them since.
    std::vector<std::pair<std::string, std::string>> m_namesCutAtLoad;

private:
    std::vector<IDocumentView*> m_views;
    bool m_bReloadingSave = false;
    BOOL m_bModified = FALSE;
};

extern CMainDoc* g_pMainDoc;
// Gates every log and image save: set once monitoring has run since the document was opened.
extern std::atomic<bool> g_bMonitoringStarted;
