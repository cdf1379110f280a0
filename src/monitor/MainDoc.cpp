#include "monitor/MainDoc.h"

#include "monitor/AppLinks.h"
#include "monitor/UnattendedFailure.h"

#include "platform/AppPaths.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/IniFile.h"
#include "platform/Notifier.h"
#include "platform/StatusPanes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <set>

CMainDoc* g_pMainDoc = nullptr;
std::atomic<bool> g_bMonitoringStarted {false};

namespace {

const char* const kHostSection = "IPAddress";
const char* const kConfigSection = "Configuration";

struct HostKey {
    const char* section;
    const char* prefix;
    std::string CHostRecord::*member;
};

const HostKey kHostKeys[] = {
    {"SoundPass", "SP", &CHostRecord::m_strSoundPass},
    {"SoundFail", "SF", &CHostRecord::m_strSoundFail},
    {"E-Mail", "EM", &CHostRecord::m_strEMailAddress},
    {"RunCmd", "RC", &CHostRecord::m_strRunCmd},
    {"PagerID", "PA", &CHostRecord::m_strPagerID},
    {"CellPhoneID", "CP", &CHostRecord::m_strCellPhoneID},
    {"PortScan", "PS", &CHostRecord::m_strServiceFlags},
};

const char* const kFixedServices[10] = {"FTP", "Telnet", "SMTP", "WhoIs", "DNS", "Finger", "HTTP", "POP3", "NNTP", "SNPP"};

// The text before the first ".", or the whole text.
std::string BeforeDot(const std::string& s)
{
    size_t p = s.find('.');
    return p == std::string::npos ? s : s.substr(0, p);
}

std::string JoinList(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string CountedText(size_t n, const char* one, const char* many)
{
    return plat::Format("%d ", static_cast<int>(n)) + (n == 1 ? one : many);
}
const char* IsOrAre(size_t n) { return n == 1 ? " is" : " are"; }

// Adds a sentence to a notice's text, a blank between.
void AddSentence(std::string& text, const std::string& sentence)
{
    if (!sentence.empty())
        text += (text.empty() ? "" : " ") + sentence;
}

// A line of a file that its load leaves unread, as the notices name it.
struct UnreadLine {
    size_t begin = 0;      // where it starts in the file's text
    size_t next = 0;       // where the line after it starts
    std::string mention;   // "IP003 (10.0.0.4)", "[E-Mail] EM000=ops@example.com", "line 9 (; old)"
    bool comment = false;  // never meant to be read: the open does not name it
};

// A section the load does not read as such: one that repeats a name it reads (only the first
// of a name is read), one of a name it does not know, or the first of a host key section,
// which a save without hosts does not write again.
struct SectionBlock {
    enum Kind { Repeats, Unknown, HostKeys };
    Kind kind = Repeats;
    size_t begin = 0, end = 0;  // from its header to the next header or the text's end
    size_t line = 0;
    std::string header;
    std::vector<UnreadLine> lines;  // a repeated or unknown section's
    size_t held = 0;                // lines that hold something
};

// What the load of a file reads and what it leaves: the open names what will not be used,
// the save every line it drops.
struct FileUse {
    int hostsRead = 0;    // IP000 on without a gap, at most kMaxHosts
    int missing = 0;      // the first number not found after them and those past the slots
    std::vector<UnreadLine> pastSlots, afterGap;
    // Lines of the first host section that no number reads: another spelling, a key again,
    // no key at all.
    std::vector<UnreadLine> hostLinesNotRead;
    // Settings and host keys the load reads, again on a line below the one it reads.
    std::vector<UnreadLine> keysAgain;
    // Keys the load reads in another section than the one they stand in.
    std::vector<UnreadLine> wrongSection;
    // Lines the load does not read either, but which nobody expects in force: comments, keys
    // it does not know, keys of hosts the file does not hold, host lines without a value.
    std::vector<UnreadLine> other;
    std::vector<SectionBlock> sections;
};

std::string JoinUnread(const std::vector<UnreadLine>& lines)
{
    std::vector<std::string> items;
    for (const UnreadLine& l : lines)
        items.push_back(l.mention);
    return JoinList(items);
}

// The lines of those lists that start at or after offset (with after false: before it), in the
// file's order.
std::vector<UnreadLine> UnreadOn(std::initializer_list<const std::vector<UnreadLine>*> lists, size_t offset, bool after)
{
    std::vector<UnreadLine> out;
    for (const auto* lines : lists)
        std::copy_if(lines->begin(), lines->end(), std::back_inserter(out),
                     [&](const UnreadLine& l) { return (l.begin >= offset) == after; });
    std::sort(out.begin(), out.end(), [](const UnreadLine& a, const UnreadLine& b) { return a.begin < b.begin; });
    return out;
}

// "The [E-Mail] section at line 9 repeats one above and is not read: ...", naming its lines.
std::string SectionText(const SectionBlock& s, const std::string& what, const std::vector<UnreadLine>& lines)
{
    return "The " + s.header + plat::Format(" section at line %d", static_cast<int>(s.line)) + what +
           (lines.empty() ? "." : ": " + JoinUnread(lines) + ".");
}

// "3 lines after the [IPAddress] header are not saved, as the load does not read them: ...".
std::string LinesNotSavedText(const std::vector<UnreadLine>& lines, const char* where)
{
    if (lines.empty())
        return std::string();
    return CountedText(lines.size(), "line", "lines") + where + IsOrAre(lines.size()) +
           " not saved, as the load does not read " + (lines.size() == 1 ? "it: " : "them: ") + JoinUnread(lines) + ".";
}

// The hosts the load leaves at the end of the host list (as the open and the save say it).
std::string HostsLeftText(const FileUse& use, const char* verb)
{
    std::string text;
    if (!use.pastSlots.empty())
        AddSentence(text, CountedText(use.pastSlots.size(), "host", "hosts") + plat::Format(" past the first %d", kMaxHosts) +
            IsOrAre(use.pastSlots.size()) + verb + JoinUnread(use.pastSlots) +
            plat::Format("; the host list holds at most %d hosts.", kMaxHosts));
    if (!use.afterGap.empty())
        AddSentence(text, CountedText(use.afterGap.size(), "host", "hosts") + plat::Format(" after the gap at IP%.3d", use.missing) +
            IsOrAre(use.afterGap.size()) + verb + JoinUnread(use.afterGap) + "; the host list ends at the first missing line.");
    return text;
}

// What an open names: every line the load will not use that someone may count on.
std::string NotReadText(const FileUse& use)
{
    std::string text = HostsLeftText(use, " not monitored: ");
    const size_t odd = use.hostLinesNotRead.size(), again = use.keysAgain.size(), astray = use.wrongSection.size();
    if (odd > 0)
        AddSentence(text, CountedText(odd, "host line", "host lines") + IsOrAre(odd) + " not read: " + JoinUnread(use.hostLinesNotRead) +
            "; the host list reads the first line of each key IP000, IP001 and on.");
    if (again > 0)
        AddSentence(text, CountedText(again, "line repeats a key above it and", "lines repeat a key above them and") + IsOrAre(again) +
            " not read: " + JoinUnread(use.keysAgain) + ".");
    if (astray > 0)
        AddSentence(text, CountedText(astray, "line", "lines") + IsOrAre(astray) + " in the wrong section and" + IsOrAre(astray) +
            " not read: " + JoinUnread(use.wrongSection) + ".");
    for (const SectionBlock& r : use.sections) {
        if (r.kind != SectionBlock::Repeats)
            continue;
        std::vector<UnreadLine> named;
        std::copy_if(r.lines.begin(), r.lines.end(), std::back_inserter(named), [](const UnreadLine& l) { return !l.comment; });
        AddSentence(text, SectionText(r, " repeats one above and is not read", named));
    }
    return text;
}

// What a save names of the lines it drops: every repeated section and every line the open
// names, wherever they stand, and from offset on (the host header's line end) everything
// else that it does not write back; hostsSaved, whether it writes host key sections.
std::string NotSavedText(const FileUse& use, size_t offset, bool hostHeader, bool hostsSaved)
{
    std::string text;
    for (const SectionBlock& s : use.sections) {
        if (s.kind == SectionBlock::Repeats)
            AddSentence(text, SectionText(s, " repeats one above and is not saved", s.lines));
        else if (s.begin < offset)
            continue;
        else if (s.kind == SectionBlock::Unknown)
            AddSentence(text, SectionText(s, " after the host list is not saved, as a save writes only the host sections after it",
                                          s.lines));
        else if (s.held == 0 && !hostsSaved)
            AddSentence(text, SectionText(s, " holds no line and is not saved", {}));
    }
    AddSentence(text, LinesNotSavedText(UnreadOn({&use.keysAgain, &use.wrongSection}, offset, false),
                                        hostHeader ? " above the [IPAddress] header" : ""));
    AddSentence(text, LinesNotSavedText(UnreadOn({&use.hostLinesNotRead, &use.keysAgain, &use.wrongSection, &use.other}, offset, true),
                                        " after the [IPAddress] header"));
    return text;
}

// What a save leaves out, as its notice says it; empty when nothing. gapRow counts from 1.
std::string LeftOutText(int afterGap, int gapRow, const FileUse& use)
{
    std::string text;
    if (afterGap > 0)
        text = CountedText(static_cast<size_t>(afterGap), "host", "hosts") + plat::Format(" after row %d", gapRow) +
               IsOrAre(static_cast<size_t>(afterGap)) + " not saved: the host list ends at the first empty address.";
    AddSentence(text, HostsLeftText(use, " not saved: "));
    return text;
}

// The text up to offset (the host header's line end) without what the open names above it:
// sections and keys again, keys in another section. Kept, they would be named at every open.
std::string TextKept(const std::string& text, const FileUse& use, size_t offset)
{
    std::vector<std::pair<size_t, size_t>> cut;
    for (const SectionBlock& s : use.sections)
        if (s.kind == SectionBlock::Repeats && s.begin < offset)
            cut.emplace_back(s.begin, std::min(s.end, offset));
    for (const UnreadLine& l : UnreadOn({&use.keysAgain, &use.wrongSection}, offset, false))
        cut.emplace_back(l.begin, l.next);
    std::sort(cut.begin(), cut.end());
    std::string kept;
    size_t from = 0;
    for (const auto& [begin, end] : cut) {
        kept.append(text, from, begin - from);
        from = end;
    }
    return kept.append(text, from, offset - from);
}

// "1 (10.0.0.1)": how the notices name a host; row counts from 0.
std::string HostMention(int row, const std::string& address) { return plat::Format("%d (", row + 1) + address + ")"; }

void NoteNameCut(std::vector<std::string>& cut, int row, const std::string& address)
{
    std::string mention = HostMention(row, address);
    if (std::find(cut.begin(), cut.end(), mention) == cut.end())
        cut.push_back(std::move(mention));
}

// The names a save cut, as its notice says them; empty when none.
std::string NamesCutText(const std::vector<std::string>& namesCut)
{
    if (namesCut.empty())
        return std::string();
    return (namesCut.size() == 1 ? "The name of host " : "The names of hosts ") + JoinList(namesCut) +
           (namesCut.size() == 1 ? " is" : " are") +
           plat::Format(" cut: a host line holds at most %d bytes.", static_cast<int>(plat::kProfileValueMax));
}

// Nobody may be there to answer when the daily reset saves or the schedule opens.
void OpenOrSaveFailed(const std::string& path, const std::string& text)
{
    ReportAskedFailure(cause::Config(path), text, "Tolvane", plat::MB_ICONERROR);
}

std::string StripTrailingSeparator(std::string dir)
{
    if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/') && dir.size() > 1)
        dir.pop_back();
    return dir;
}

// The fields after the name, as the line holds them.
std::string HostLineTail(const std::string& excluded, const std::string& start, const std::string& end,
                         const std::string& priority)
{
    return "~" + excluded + "~" + start + "~" + end + "~" + priority;
}

// The six fields of a host line, split at every "~": fields missing at the end are empty,
// fields after the sixth are ignored.
void SplitHostLine(const std::string& line, std::string (&fields)[6])
{
    size_t start = 0;
    for (std::string& field : fields) {
        if (start == std::string::npos) {
            field.clear();
            continue;
        }
        const size_t tilde = line.find('~', start);
        field = line.substr(start, tilde == std::string::npos ? std::string::npos : tilde - start);
        start = tilde == std::string::npos ? tilde : tilde + 1;
    }
}

// The number of a key spelt as the load reads it, prefix and "%.3d" ("IP004"); -1 for any
// other spelling ("IP04", "IP0004").
int NumberOfKey(const std::string& key, const std::string& prefix)
{
    if (key.size() < prefix.size() + 3 || key.size() > prefix.size() + 9 || !plat::IEquals(key.substr(0, prefix.size()), prefix))
        return -1;
    int n = 0;
    for (size_t c = prefix.size(); c < key.size(); ++c) {
        if (key[c] < '0' || key[c] > '9')
            return -1;
        n = n * 10 + (key[c] - '0');
    }
    return plat::IEquals(key, prefix + plat::Format("%.3d", n)) ? n : -1;
}

// A key of the "Configuration" section that the load reads.
bool IsSettingKey(const std::string& key)
{
    static const std::set<std::string> keys = [] {
        std::set<std::string> all;
        for (const SettingKey& k : ScalarSettingKeys())
            all.insert(plat::ToLower(k.key));
        for (int d = 0; d < kScheduleDays; ++d)
            for (const char* f : {"SchedUse%.2d", "SchedFilename%.2d", "SchedLoadTime%.2d"})
                all.insert(plat::ToLower(plat::Format(f, d)));
        for (int p = 0; p < kServiceCount; ++p)
            for (const char* f : {"Port%.2d", "Service%.2d"})
                all.insert(plat::ToLower(plat::Format(f, p)));
        return all;
    }();
    return keys.count(plat::ToLower(key)) != 0;
}

const HostKey* PerHostSection(const std::string& section)
{
    for (const HostKey& k : kHostKeys)
        if (plat::IEquals(section, k.section))
            return &k;
    return nullptr;
}

// A value as a notice shows it: enough to find the line by.
std::string ShownValue(const std::string& text)
{
    constexpr size_t kShownBytes = 40;
    return text.size() > kShownBytes ? plat::Utf8Truncate(text, kShownBytes) + "..." : text;
}

// "IP003 (10.0.0.4)": a host line by its key and address.
std::string HostLineMention(const std::string& key, const std::string& value)
{
    const std::string v = plat::Utf8Truncate(value, plat::kProfileValueMax);
    return key + " (" + v.substr(0, v.find('~')) + ")";
}

// "MailServer=mx.example.com"; the pager password by its key alone (the pane shows the text).
std::string KeyMention(const std::string& key, const std::string& value)
{
    return plat::IEquals(key, "PagerPassword") ? key : key + "=" + ShownValue(value);
}

// The section whose key this is, for a key the load reads: a setting, a host line or a host
// key of any number; nullptr for any other key.
const char* SectionOfKey(const std::string& key)
{
    if (IsSettingKey(key))
        return kConfigSection;
    if (NumberOfKey(key, "IP") >= 0)
        return kHostSection;
    for (const HostKey& k : kHostKeys)
        if (NumberOfKey(key, k.prefix) >= 0)
            return k.section;
    return nullptr;
}

FileUse FileUseOf(const plat::IniText& ini)
{
    FileUse use;
    int i = 0;
    while (i < kMaxHosts && !ini.Get(kHostSection, plat::Format("IP%.3d", i), "").empty())
        ++i;
    use.hostsRead = i;
    int past = 0;
    while (i == kMaxHosts && !ini.Get(kHostSection, plat::Format("IP%.3d", i + past), "").empty())
        ++past;
    use.missing = i + past;

    bool headerSeen = false;
    SectionBlock* block = nullptr;  // the section the lines stand in, when it is one of use.sections
    for (const plat::IniLine& l : ini.Lines()) {
        const bool hosts = plat::IEquals(l.section, kHostSection), settings = plat::IEquals(l.section, kConfigSection);
        const HostKey* perHost = PerHostSection(l.section);
        if (l.kind == plat::IniLine::Header) {
            if (block)
                block->end = l.begin;
            block = nullptr;
            headerSeen = true;
            const bool known = hosts || settings || perHost;
            if (!known || !l.firstSection || perHost) {
                const auto kind = !known ? SectionBlock::Unknown : !l.firstSection ? SectionBlock::Repeats : SectionBlock::HostKeys;
                // A pointer to the last one only: the next header moves on from it before another is added.
                use.sections.push_back(SectionBlock {kind, l.begin, ini.Text().size(), l.number, "[" + l.section + "]", {}, 0});
                block = &use.sections.back();
            }
            continue;
        }
        // Lines before the first header are never read; a save keeps them.
        if (l.kind == plat::IniLine::Blank || !headerSeen)
            continue;
        const bool key = l.kind == plat::IniLine::Key;
        const char* owner = key ? SectionOfKey(l.key) : nullptr;
        const bool elsewhere = owner && !plat::IEquals(owner, l.section);
        UnreadLine u;
        u.begin = l.begin;
        u.next = l.next;
        if (key) {
            u.mention = hosts && !elsewhere && !l.value.empty() ? HostLineMention(l.key, l.value) : KeyMention(l.key, l.value);
        } else {
            u.mention = plat::Format("line %d (", static_cast<int>(l.number)) + ShownValue(l.content) + ")";
            u.comment = l.content[0] == ';' || l.content[0] == '#';
        }
        if (block && block->kind != SectionBlock::HostKeys) {
            block->lines.push_back(u);
            continue;
        }
        if (block)
            ++block->held;
        UnreadLine placed = u;
        placed.mention = "[" + l.section + "] " + u.mention;
        if (elsewhere) {
            placed.mention += " (a key of [" + std::string(owner) + "])";
            use.wrongSection.push_back(placed);
        } else if (hosts) {
            const int n = key ? NumberOfKey(l.key, "IP") : -1;
            if (n >= 0 && l.read && !l.value.empty()) {
                if (n >= use.hostsRead)
                    (n < use.missing ? use.pastSlots : use.afterGap).push_back(u);
            } else if (u.comment || (key && l.value.empty())) {
                // An empty host line holds no host.
                use.other.push_back(placed);
            } else {
                use.hostLinesNotRead.push_back(u);
            }
        } else if (settings) {
            if (!key || !IsSettingKey(l.key))
                use.other.push_back(placed);
            else if (!l.read)
                use.keysAgain.push_back(placed);
        } else {
            // Keys of hosts the load does not read (none, or one after a gap) are not read either.
            const int n = key ? NumberOfKey(l.key, perHost->prefix) : -1;
            if (n < 0 || n >= use.hostsRead)
                use.other.push_back(placed);
            else if (!l.read)
                use.keysAgain.push_back(placed);
        }
    }
    return use;
}

} // namespace

size_t HostLineRoom(std::string_view tail)
{
    return tail.size() + 1 < plat::kProfileValueMax ? plat::kProfileValueMax - 1 - tail.size() : 0;
}

const std::vector<SettingKey>& ScalarSettingKeys()
{
    using S = CConfigSettings;
    static const std::vector<SettingKey> keys = {
        {"HostName", "", &S::m_strHostName},
        {"TimeInterval", "15 Seconds", &S::m_strTimeInterval},
        {"Units", "KB", &S::m_strUnits},
        {"Retry", "3", &S::m_strRetry},
        {"TimeOut", "500", &S::m_strTimeOut},
        {"LogEntry", "50", &S::m_strLogEntry},
        {"TimeSpan", "", &S::m_strTimeSpan},
        {"ResetTime", "", &S::m_strResetTime},
        {"MaxHops", "32", &S::m_strMaxHops},
        {"MaxSize", "100", &S::m_strMaxSize},
        {"PlotIP", "1", &S::m_strPlotIP},
        {"AppVersion", "", &S::m_strAppVersion},
        {"Sound", "N", &S::m_strSound},
        {"EMail", "N", &S::m_strEMail},
        {"SMSText", "N", &S::m_strSMSText},
        {"RunProgram", "N", &S::m_strRunProgram},
        {"Pager", "N", &S::m_strPager},
        {"Remote", "N", &S::m_strRemote},
        {"WebServer", "N", &S::m_strWebServer},
        {"AutoStart", "N", &S::m_strAutoStart},
        {"WhoIs", "N", &S::m_strWhoIs},
        {"ContinuousLoop", "N", &S::m_strContinuousLoop},
        {"FreqTimeInterval", "", &S::m_strFreqTimeInterval},
        {"AutoPrint", "N", &S::m_strAutoPrint},
        {"Traceroute", "N", &S::m_strTraceroute},
        {"CheckService", "N", &S::m_strCheckService},
        {"CheckBandwidth", "N", &S::m_strCheckBandwidth},
        {"NotifyEveryFail", "N", &S::m_strNotifyEveryFail},
        {"ResetFailCount", "N", &S::m_strResetFailCount},
        {"OverwriteLog", "N", &S::m_strOverwriteLog},
        {"MailServer", "", &S::m_strMailServer},
        {"From", "", &S::m_strFrom},
        {"WebPortNum", "", &S::m_strWebPortNum},
        {"WhoIsServer", "", &S::m_strWhoIsServer},
        {"TimeServer", "", &S::m_strTimeServer},
        {"PagerServer", "", &S::m_strPagerServer},
        {"PagerDial", "", &S::m_strPagerDial},
        {"PagerPassword", "", &S::m_strPagerPassword},
        {"WebPageOnly", "N", &S::m_strWebPageOnly},
        {"ModemInit", "", &S::m_strModemInit},
        {"BaudRate", "", &S::m_strBaudRate},
        {"CommPort", "2", &S::m_strCommPort},
        {"NoParity", "Y", &S::m_strNoParity},
        {"LogFileDir", "", &S::m_strLogFileDir},
        {"SchedCurrent", "", &S::m_strSchedCurrent},
    };
    return keys;
}

CHostRecord::CHostRecord() { Reset(); }

void CHostRecord::Reset()
{
    for (std::string* s : {&m_strIPAddress, &m_strName, &m_strRTT, &m_strStartTime, &m_strEndTime, &m_strPriority,
                           &m_strFailCount, &m_strComment, &m_strLastStatus, &m_strServiceStatus, &m_strAlertSent,
                           &m_strServiceAlertSent, &m_strExcluded, &m_strSoundPass, &m_strSoundFail,
                           &m_strEMailAddress, &m_strRunCmd, &m_strPagerID, &m_strCellPhoneID, &m_strMinRTTDate,
                           &m_strMaxRTTDate, &m_strServiceFlags, &m_strFailedServices})
        s->clear();
    m_strMinRTT = "10000";
    m_strMaxRTT = "-1";
    m_nResults = m_nPasses = 0;
    m_nTotalRTT = 0;
    m_nPeriodPasses = m_nPeriodFails = 0;
    m_nPeriodTotalRTT = 0;
    m_nPeriodMinRTT = 10000;
    m_nPeriodMaxRTT = -1;
    m_rttSums = RttSums {};
}

std::string RttSums::StdDevText(std::int64_t mean) const
{
    if (n < 2)
        return std::string();
    const double d = SquaredDeviation(mean);
    return plat::Format("%d", static_cast<int>(std::sqrt(std::max(d, 0.0) / static_cast<double>(n - 1))));
}

std::mutex& HostTableLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<CMainDoc::HostTable> CMainDoc::FreshHostTable() { return std::make_unique<HostTable>(); }

void CMainDoc::SwapHostTable(HostTable& table, int hostCount)
{
    std::lock_guard lock(HostTableLock());
    m_hosts.swap(table);
    m_nHostCount = hostCount;
}

void CConfigSettings::Clear() { *this = CConfigSettings(); }

CMainDoc::CMainDoc() = default;

CMainDoc::~CMainDoc()
{
    if (g_pMainDoc == this)
        g_pMainDoc = nullptr;
}

void CMainDoc::FreeRttHistory()
{
    // Running sums: nothing to free one by one, so nothing needs dispatching meanwhile.
    std::lock_guard lock(HostTableLock());
    for (auto& h : m_hosts)
        h.m_rttSums = RttSums {};
}

void CMainDoc::ResetAll()
{
    // Built apart and swapped in whole: no reader sees a table half reset.
    auto fresh = FreshHostTable();
    SwapHostTable(*fresh, m_nHostCount);
    m_settings.Clear();
}

void CMainDoc::DeleteContents()
{
    m_nHostCount = 0;
    m_nHostsAfterGap = 0;
    m_strNotRead.clear();
    m_namesCutAtLoad.clear();
    ResetAll();
}

BOOL CMainDoc::OnNewDocument()
{
    // The table is never reset under a live worker.
    if (IMonitorControl* m = Monitor(); m && !m->StopAndWait())
        return FALSE;
    // The views write their logs of the hosts that go while the log directory is still theirs.
    if (g_bMonitoringStarted.load()) {
        UpdateAllViews(nullptr, 0);
        g_bMonitoringStarted = false;
    }
    DeleteContents();
    SetModifiedFlag(FALSE);
    g_pMainDoc = this;
    // No view keeps the previous hosts: the ping list would ping rows the table no longer has.
    SendInitialUpdate();
    return TRUE;
}

BOOL CMainDoc::OnOpenDocument(const std::string& path)
{
    if (IMonitorControl* m = Monitor(); m && !m->StopAndWait()) {
        OpenOrSaveFailed(path, "Cannot open the file " + path + ".\nMonitoring did not stop.");
        return FALSE;
    }

    std::string text, error;
    if (!plat::ReadWholeFile(path, text, &error)) {
        OpenOrSaveFailed(path, "Cannot open the file " + path + ".\n" + error);
        return FALSE;
    }
    // A file with neither of the sections the load reads (random bytes, UTF-16 without its
    // mark, another program's settings) would open as an empty configuration and replace the
    // one in use without a word. An empty file is a configuration of defaults.
    plat::IniText ini(std::move(text));
    if (ini.Text().find_first_not_of(" \t\r\n") != std::string::npos && !ini.HasSection(kConfigSection) &&
        !ini.HasSection(kHostSection)) {
        OpenOrSaveFailed(path, "Cannot open the file " + path +
                                   ".\nIt is not a Tolvane configuration: it has no [Configuration] section.");
        return FALSE;
    }
    DeleteContents();
    SetModifiedFlag(FALSE);
    plat::SetConfigPath(plat::AbsolutePath(path));
    LoadConfiguration(ini);

    if (g_bMonitoringStarted.load()) {
        UpdateAllViews(nullptr, 0);
        g_bMonitoringStarted = false;
    }
    // Whether or not monitoring ran: no view keeps the previous file's rows.
    SendInitialUpdate();
    ResetStatusPanes();
    g_pMainDoc = this;
    // Once, after the panes are reset; a save's reload leaves it to the save, which tells it
    // only when it differs from what the open told.
    if (!m_bReloadingSave) {
        if (!m_strNotRead.empty())
            ReportNotice("open:not read", m_strNotRead, "Tolvane", plat::MB_OK | plat::MB_ICONWARNING);
        m_strNotReadTold = m_strNotRead;
    }
    return TRUE;
}

void CMainDoc::LoadConfiguration()
{
    std::string text;
    plat::ReadWholeFile(plat::ConfigPath(), text);
    LoadConfiguration(plat::IniText(std::move(text)));
}

void CMainDoc::LoadConfiguration(const plat::IniText& ini)
{
    auto table = FreshHostTable();
    m_namesCutAtLoad.clear();
    int i = 0;
    for (; i < kMaxHosts; ++i) {
        const std::string line = ini.Get(kHostSection, plat::Format("IP%.3d", i), "", std::string::npos);
        if (line.empty())
            break;
        std::string fields[6];
        SplitHostLine(line, fields);
        bool nameCut = false;
        if (line.size() > plat::kProfileValueMax) {
            // The reader keeps its bound, but a long name gives way rather than the fields after it,
            // down to nothing for an address that leaves it no room (the save writes such a line).
            const size_t room = HostLineRoom(HostLineTail(fields[2], fields[3], fields[4], fields[5]));
            if (fields[0].size() + fields[1].size() > room) {
                if (room > 0 && fields[0].size() <= plat::kProfileValueMax) {
                    const std::string before = fields[1];
                    fields[1] = plat::Utf8Truncate(fields[1], room > fields[0].size() ? room - fields[0].size() : 0);
                    nameCut = fields[1] != before && before != "^";
                } else {
                    SplitHostLine(plat::Utf8Truncate(line, plat::kProfileValueMax), fields);
                    nameCut = true;
                }
            }
        }
        CHostRecord& h = (*table)[static_cast<size_t>(i)];
        h.m_strIPAddress = fields[0];
        h.m_strName = fields[1] == "^" ? std::string() : fields[1];
        h.m_strExcluded = fields[2];
        h.m_strStartTime = fields[3];
        h.m_strEndTime = fields[4];
        h.m_strPriority = fields[5];
        for (const HostKey& k : kHostKeys)
            h.*k.member = ini.Get(k.section, plat::Format("%s%.3d", k.prefix, i), "");
        if (nameCut)
            m_namesCutAtLoad.emplace_back(h.m_strIPAddress, h.m_strName);
    }
    SwapHostTable(*table, i);
    // Hosts past the slots or after a gap in the numbering, sections that come again, lines of
    // keys the numbering does not read: none is used, and the open says so.
    m_strNotRead = NotReadText(FileUseOf(ini));

    CConfigSettings& s = m_settings;
    for (const SettingKey& k : ScalarSettingKeys())
        s.*k.member = ini.Get(kConfigSection, k.key, k.def);
    for (int d = 0; d < kScheduleDays; ++d) {
        s.m_strSchedUse[d] = ini.Get(kConfigSection, plat::Format("SchedUse%.2d", d), "N");
        s.m_strSchedFilename[d] = ini.Get(kConfigSection, plat::Format("SchedFilename%.2d", d), "");
        s.m_strSchedLoadTime[d] = ini.Get(kConfigSection, plat::Format("SchedLoadTime%.2d", d), "");
    }
    for (int p = 0; p < kServiceCount; ++p) {
        s.m_strPort[p] = ini.Get(kConfigSection, plat::Format("Port%.2d", p), "");
        s.m_strService[p] = ini.Get(kConfigSection, plat::Format("Service%.2d", p), "");
    }

    m_bEightBitsNoParity = !s.m_strNoParity.empty() && s.m_strNoParity[0] == 'Y';
    if (s.m_strSchedCurrent != "N")
        s.m_strSchedCurrent = "Y";
    for (auto& use : s.m_strSchedUse)
        if (use.empty())
            use = "N";
    for (int p = 0; p < 10; ++p)
        s.m_strService[p] = kFixedServices[p];
    // Paths keep their case: lower-casing would name another directory here.
    if (s.m_strLogFileDir.empty())
        s.m_strLogFileDir = plat::ProgramDirectory();
    else
        s.m_strLogFileDir = StripTrailingSeparator(s.m_strLogFileDir);
    m_nPeriodMinutes = s.m_strTimeSpan.rfind("24", 0) == 0 ? 60 : s.m_strTimeSpan.rfind("12", 0) == 0 ? 30 : 15;
    s.m_strPagerPassword = plat::Trim(s.m_strPagerPassword);
    s.m_strModemInit = plat::Trim(s.m_strModemInit);
    s.m_strBaudRate = plat::Trim(s.m_strBaudRate);
}

BOOL CMainDoc::SaveSettings(plat::IniText& ini, const std::string& existingText, std::string* notSaved)
{
    // Lines split as the reader splits them: a CR inside a value hides no header.
    const plat::IniText probe = plat::IniText::FromDecoded(existingText);
    const size_t headerEnd = probe.SectionHeaderEnd(kHostSection);
    // The header's line is kept with its line end: cut before it, a header line that is the
    // file's first and holds a CR would read as CR-ended lines, and the save would write them.
    const size_t kept = headerEnd == std::string::npos ? existingText.size() : probe.LineNext(headerEnd);
    const FileUse use = FileUseOf(probe);
    if (notSaved) {
        *notSaved = LeftOutText(m_nHostsAfterGap, m_nHostCount + 1, use);
        AddSentence(*notSaved, NotSavedText(use, kept, headerEnd != std::string::npos, m_nHostCount > 0));
    }
    ini = plat::IniText::FromDecoded(TextKept(existingText, use, kept), existingText);
    const CConfigSettings& s = m_settings;
    for (const SettingKey& k : ScalarSettingKeys())
        ini.Set(kConfigSection, k.key, s.*k.member);
    for (int d = 0; d < kScheduleDays; ++d) {
        ini.Set(kConfigSection, plat::Format("SchedUse%.2d", d), s.m_strSchedUse[d]);
        ini.Set(kConfigSection, plat::Format("SchedFilename%.2d", d), s.m_strSchedFilename[d]);
        ini.Set(kConfigSection, plat::Format("SchedLoadTime%.2d", d), BeforeDot(s.m_strSchedLoadTime[d]));
    }
    for (int p = 0; p < kServiceCount; ++p) {
        ini.Set(kConfigSection, plat::Format("Port%.2d", p), s.m_strPort[p]);
        ini.Set(kConfigSection, plat::Format("Service%.2d", p), s.m_strService[p]);
    }
    return TRUE;
}

void CMainDoc::SaveHosts(plat::IniText& ini, std::vector<std::string>* namesCut)
{
    for (int i = 0; i < m_nHostCount && i < kMaxHosts; ++i) {
        CHostRecord& h = m_hosts[static_cast<size_t>(i)];
        const std::string tail =
            HostLineTail(h.m_strExcluded, BeforeDot(h.m_strStartTime), BeforeDot(h.m_strEndTime), h.m_strPriority);
        // The reader keeps kProfileValueMax bytes of the line: a name that would push the fields
        // after it past them is shortened instead, or goes where the address leaves it no room
        // (the reader takes that line whole).
        const size_t room = HostLineRoom(tail);
        const size_t nameRoom = h.m_strIPAddress.size() < room ? room - h.m_strIPAddress.size() : 0;
        // The host editor stores "^" for an empty name, as the file does: no name to cut.
        const std::string wanted = h.m_strName == "^" ? std::string() : h.m_strName;
        std::string name = plat::Utf8Truncate(wanted, nameRoom);
        const bool cutAtLoad = std::find(m_namesCutAtLoad.begin(), m_namesCutAtLoad.end(),
                                         std::make_pair(h.m_strIPAddress, wanted)) != m_namesCutAtLoad.end();
        if (namesCut && (name.size() < wanted.size() || cutAtLoad))
            NoteNameCut(*namesCut, i, h.m_strIPAddress);
        // "^" stands for an empty name where the line has room for it; at the very limit the
        // empty field says the same to the reader, and the fields after it stay whole.
        if (name.empty() && nameRoom > 0)
            name = "^";
        const std::string line = h.m_strIPAddress + "~" + name + tail;
        ini.Set(kHostSection, plat::Format("IP%.3d", i), line);
        if (h.m_strServiceFlags.find('Y') == std::string::npos)
            h.m_strServiceFlags.clear();
        for (const HostKey& k : kHostKeys)
            ini.Set(k.section, plat::Format("%s%.3d", k.prefix, i), h.*k.member);
    }
}

BOOL CMainDoc::OnSaveDocument(const std::string& path)
{
    std::string error;
    auto failed = [&path](const std::string& why) {
        OpenOrSaveFailed(path, "Save Failed - " + why);
        return FALSE;
    };
    // Stop first: the commit and the rewrite must not race the worker.
    if (IMonitorControl* m = Monitor(); m && !m->StopAndWait())
        return failed("monitoring did not stop");
    // The sheet goes first: a refused edit writes nothing, not even a new name's copy.
    bool committed = true;
    m_nHostsAfterGap = 0;
    HostGridCommits().ForEach([&](IHostGridCommit& c) { committed = c.CommitHostGrid(*this) && committed; });
    if (!committed)
        return FALSE;

    // A new name starts as a copy of the current file, so its untouched lines keep their places.
    const std::string current = plat::ConfigPath();
    if (!plat::FileExists(path) && !current.empty() && plat::FileExists(current) &&
        !plat::CopyFile(current, path, &error, plat::Durability::Fsync))
        return failed(error);

    std::string existing;
    if (plat::FileExists(path) && !plat::ReadWholeFile(path, existing, &error))
        return failed(error);
    existing = plat::DecodeIniBytes(std::move(existing));
    plat::IniText ini;
    std::string notice;
    SaveSettings(ini, existing, &notice);
    std::vector<std::string> namesCut;
    SaveHosts(ini, &namesCut);
    AddSentence(notice, NamesCutText(namesCut));
    // A new file is private to its owner (it holds the pager password); it reaches the disk
    // before the save counts as done.
    if (!plat::WriteFileAtomic(path, plat::EncodeIniText(ini.Text()), plat::kNewFileMode, &error, plat::Durability::Fsync))
        return failed(error);
    plat::SetConfigPath(plat::AbsolutePath(path));
    m_bReloadingSave = true;
    const BOOL reloaded = OnOpenDocument(path);
    m_bReloadingSave = false;
    if (!reloaded)
        return failed(path + ": the saved file could not be loaded again");
    // What the saved file keeps unread, when the open did not tell it so (another file saved
    // over, or lines that moved).
    if (m_strNotRead != m_strNotReadTold)
        AddSentence(notice, m_strNotRead);
    m_strNotReadTold = m_strNotRead;
    if (Monitor())
        UpdateAllViews(nullptr, 0);
    // After the reload, which resets the message pane; the daily reset's save must not wait.
    if (!notice.empty())
        ReportNotice("save:hosts left out", notice, "Tolvane", plat::MB_OK | plat::MB_ICONWARNING);
    return TRUE;
}

void CMainDoc::AddView(IDocumentView* view)
{
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void CMainDoc::RemoveView(IDocumentView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CMainDoc::SendInitialUpdate()
{
    auto views = m_views;  // a view may add or remove views while it updates
    for (IDocumentView* v : views)
        if (std::find(m_views.begin(), m_views.end(), v) != m_views.end())
            v->OnInitialUpdate();
}

void CMainDoc::UpdateAllViews(IDocumentView* sender, LPARAM hint)
{
    auto views = m_views;  // a view may add or remove views while it updates
    for (IDocumentView* v : views)
        if (v != sender && std::find(m_views.begin(), m_views.end(), v) != m_views.end())
            v->OnUpdate(sender, hint);
}

std::string CMainDoc::FormatDate(const plat::LocalTime& t)
{
    return plat::Format("%.2d/%.2d/%d", t.month, t.day, t.year);
}

std::string CMainDoc::FormatTime(const plat::LocalTime& t, bool withSeconds)
{
    const char* suffix = t.hour < 12 ? "AM" : "PM";
    int hour = t.hour > 12 ? t.hour - 12 : t.hour;
    if (hour == 0)
        hour = 12;
    return withSeconds ? plat::Format("%.2d:%.2d:%.2d %s", hour, t.minute, t.second, suffix)
                       : plat::Format("%.2d:%.2d %s", hour, t.minute, suffix);
}

std::string CMainDoc::GetDateTimeString(bool withSeconds)
{
    plat::LocalTime now = plat::Clock().Now();
    return FormatDate(now) + " " + FormatTime(now, withSeconds);
}

std::string CMainDoc::Spaces(int n)
{
    if (n <= 0)
        return std::string();
    return std::string(static_cast<size_t>(std::min(n, 255)), ' ');
}

std::string CMainDoc::DailyLogPath(const std::string& base) const
{
    const std::string& dir = m_settings.m_strLogFileDir;
    if (IsOn(m_settings.m_strOverwriteLog))
        return plat::JoinPath(dir, base + ".log");
    std::string date = GetDateTimeString(false);
    return plat::JoinPath(dir, base + "_" + date.substr(0, 2) + date.substr(3, 2) + ".log");
}
