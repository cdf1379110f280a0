/*
 * Builds the Setup pages as Qt widgets at fixed places and moves values between them and the
 * document's CConfigSettings. Make runs a page's Init once; it creates the controls, loads the
 * settings and, except on the schedule page, ends with Commit. Commit reads the controls, replaces
 * certain values that are out of range or unlisted, and writes straight into the document, with no
 * copy to go back to. On a page not yet made it does nothing, so that page's settings stay as they
 * are. The document must not be null, since Init and Commit dereference it.
 */
#include "setup/SetupPages.h"

#include "controls/FileEditControl.h"
#include "controls/TextFit.h"
#include "controls/UpDownEdit.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "platform/AppPaths.h"
#include "platform/Format.h"
#include "platform/QtText.h"
#include "setup/ScheduleGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QResizeEvent>
#include <QToolButton>

#include <cstdlib>

namespace {

using plat::Q;
using plat::S;
// Control ids double as Qt object names, as decimal text; COptionPge::Check finds its boxes by
// them.
std::string Id(int id) { return std::to_string(id); }

// The box is a sibling of the fields drawn inside it, not their parent, so coordinates are the
// page's. Made first, it lies below them.
QGroupBox* Group(QWidget* page, const char* title, int x, int y, int w, int h)
{
    auto* g = new QGroupBox(title, page);
    g->setGeometry(x, y, w, h);
    return g;
}

QComboBox* Combo(QWidget* page, int id, int x, int y, int w)
{
    auto* c = new QComboBox(page);
    c->setObjectName(Q(Id(id)));
    c->setEditable(true);
    // Typed text is never added as an item, nor completed: the commit checks it.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    c->setGeometry(x, y, w, 22);
    return c;
}

void Fill(QComboBox* c, std::initializer_list<const char*> items)
{
    // clear() empties the edit text and the first item added becomes the current one, so the text
    // is saved and put back. This lets Init set a stored value before the list is filled, as
    // COptionPge does with its frequency.
    const QString text = c->currentText();
    c->clear();
    for (const char* i : items)
        c->addItem(QString::fromLatin1(i));
    c->setEditText(text);
}

QLineEdit* Edit(QWidget* page, int id, int x, int y, int w, int limit, bool digits = false)
{
    auto* e = new QLineEdit(page);
    e->setObjectName(Q(Id(id)));
    e->setGeometry(x, y, w, 22);
    LimitTyping(e, limit, digits);
    return e;
}

// One up-down id has to name two buttons: 1094 gives "1094up" and "1094down". Commit checks the
// range again from the text.
CUpDownEdit* UpDown(QWidget* page, int editId, int upDownId, int x, int y, int w, int lo, int hi)
{
    auto* e = new CUpDownEdit(page);
    e->setObjectName(Q(Id(editId)));
    e->UpButton()->setObjectName(Q(Id(upDownId) + "up"));
    e->DownButton()->setObjectName(Q(Id(upDownId) + "down"));
    e->setProperty("upDownId", upDownId);
    e->SetRange(lo, hi);
    e->setGeometry(x, y, w, 22);
    return e;
}

std::string Text(const QLineEdit* e) { return S(e->text()); }
std::string Text(const QComboBox* c) { return S(c->currentText()); }
const char* YesNo(bool on) { return on ? "Y" : "N"; }

} // namespace

// Returns the text itself, not the number parsed from it: "07" in 1..12 comes back as "07". The
// limits are inclusive. The fall-back is not checked, so callers must pass a valid one.
std::string RangeChecked(const std::string& text, long lo, long hi, const std::string& fallback)
{
    const long v = plat::ParseLong(text);
    return v >= lo && v <= hi ? text : fallback;
}

std::string ListChecked(const QComboBox* combo, const std::string& text, const std::string& fallback)
{
    // Every item begins with an empty text, so without this test an emptied field would become the
    // first item instead of the fall-back.
    if (text.empty())
        return fallback;
    // The first match in list order wins: "1" among the time intervals gives "15 Seconds", which
    // stands before "1 Minute". The result is the item's full text, in the item's own case.
    const int i = combo->findText(Q(text), Qt::MatchStartsWith);
    return i >= 0 ? S(combo->itemText(i)) : fallback;
}

std::string FirstCharacters(const std::string& text, int n)
{
    // Counted in code points: some characters take two QChars, and cutting the QString itself
    // could split such a pair. A text of n or fewer comes back just as it was passed in.
    const QList<uint> chars = Q(text).toUcs4();
    if (chars.size() <= n)
        return text;
    return S(QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), n));
}

// ---------------------------------------------------------------- page base

CSetupPage::CSetupPage(CMainDoc* doc, QWidget* parent) : QWidget(parent), m_pDoc(doc) {}

void CSetupPage::Make()
{
    if (m_bMade)
        return;
    // Set before Init, because Init may end with Commit, and Commit returns at once while IsMade
    // is false.
    m_bMade = true;
    Init();
    // The page's places hold unless a text needs more room in this font.
    setMinimumSize(minimumSize().expandedTo(FitTextsInPlace(this) + QSize(8, 8)));
    // Children made after the page was shown stay hidden until shown themselves.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
}

QLabel* CSetupPage::Label(const QString& text, int x, int y, int w, int h)
{
    auto* l = new QLabel(text, this);
    l->setGeometry(x, y, w, h);
    return l;
}

// ---------------------------------------------------------------- General

CGeneralPge::CGeneralPge(CMainDoc* doc, QWidget* parent) : CSetupPage(doc, parent) { setObjectName("109"); }

QWidget* CGeneralPge::FirstField() const { return m_pHostName; }

// Needed before parsing: "3,000" would be read as 3, below the time-out's minimum, and 500 would
// replace it. One removal is enough for the ranges checked here, which end at 3000. When the
// locale's separator is itself the comma, the second step is skipped.
std::string CGeneralPge::StripSeparator(const std::string& text)
{
    std::string t = text;
    const size_t comma = t.find(',');
    if (comma != std::string::npos)
        t.erase(comma, 1);
    const std::string group = S(QLocale().groupSeparator());
    if (!group.empty() && group != ",") {
        const size_t at = t.find(group);
        if (at != std::string::npos)
            t.erase(at, group.size());
    }
    return t;
}

// Copies the settings into the members, shows them with ToControls, then calls Commit. Commit
// begins by reading the controls back, so without ToControls first the members would be
// overwritten from blank fields. Stored values that fail a check are thus replaced in the document
// as soon as the page is made.
void CGeneralPge::Init()
{
    Group(this, " Ping", 8, 4, 424, 212);
    Group(this, "Plot", 8, 222, 280, 104);
    Group(this, "Bandwidth", 296, 222, 136, 104);
    const int lx = 20, fx = 130;
    Label("Host Name :", lx, 24, 108);
    m_pHostName = Edit(this, 1061, fx, 24, 150, 15);
    Label("Time Interval :", lx, 50, 108);
    m_pTimeInterval = Combo(this, 1091, fx, 50, 150);
    Label("Retry Attempts :", lx, 76, 108);
    m_pRetry = UpDown(this, 1062, 1094, fx, 76, 80, 1, 10);
    Label("Time Out (ms) :", lx, 102, 108);
    m_pTimeOut = UpDown(this, 1063, 1095, fx, 102, 80, 100, 3000);
    Label("Max Log Entry :", lx, 128, 108);
    m_pLogEntry = UpDown(this, 1064, 1096, fx, 128, 80, 5, 250);
    Label("Max Hops :", lx, 154, 108);
    m_pMaxHops = UpDown(this, 1065, 1097, fx, 154, 80, 5, 50);
    Label("Log File Path :", lx, 182, 108);
    m_pLogPath = new CFileEditControl(this);
    m_pLogPath->setObjectName("901");
    m_pLogPath->setGeometry(fx, 182, 290, 22);
    m_pLogPath->AttachChildren();

    Label("Time Span  :", lx, 242, 108);
    m_pTimeSpan = Combo(this, 1092, fx, 242, 100);
    Label("Reset Time :", lx, 268, 108);
    m_pResetHour = UpDown(this, 1066, 1098, fx, 268, 56, 1, 12);
    m_pHalfDay = Combo(this, 1093, fx + 62, 268, 56);
    Label("Number of IP's :", lx, 294, 108);
    m_pPlotIP = UpDown(this, 1067, 1099, fx, 294, 56, 1, 10);

    Label("Size :", 306, 242, 40);
    m_pSize = UpDown(this, 1068, 1100, 350, 242, 72, 1, 1000);
    Label("Units :", 306, 268, 40);
    m_pUnits = Combo(this, 1101, 350, 268, 72);

    const CConfigSettings& s = Doc()->m_settings;
    m_strHostName = s.m_strHostName;
    m_strTimeInterval = s.m_strTimeInterval;
    m_strUnits = s.m_strUnits;
    m_strRetry = s.m_strRetry;
    m_strTimeOut = s.m_strTimeOut;
    m_strLogEntry = s.m_strLogEntry;
    m_strTimeSpan = s.m_strTimeSpan;
    m_strMaxHops = s.m_strMaxHops;
    m_strMaxSize = s.m_strMaxSize;
    m_strPlotIP = s.m_strPlotIP;
    const std::string& reset = s.m_strResetTime;
    // Splits the stored time: "7AM" gives "7" and "AM". The search starts at index 1, so something
    // must stand before "AM"; any other text, an empty one too, counts as PM.
    m_strHalfDay = reset.size() > 1 && reset.find("AM", 1) != std::string::npos ? "AM" : "PM";
    m_strResetHour = plat::Format("%d", static_cast<int>(plat::ParseLong(reset)));

    Fill(m_pTimeInterval, {"5 Seconds", "15 Seconds", "45 Seconds", "1 Minute", "5 Minutes", "10 Minutes", "15 Minutes",
                           "30 Minutes", "1 Hour"});
    Fill(m_pTimeSpan, {"6 Hours", "12 Hours", "24 Hours"});
    Fill(m_pHalfDay, {"AM", "PM"});
    Fill(m_pUnits, {"KB", "MB", "GB"});
    m_pLogPath->setEnabled(true);
    // The log path skips the members: it goes straight to its control here and straight back in
    // Commit.
    m_pLogPath->SetPathText(s.m_strLogFileDir);
    ToControls();
    Commit();
}

void CGeneralPge::ToControls()
{
    m_pHostName->setText(Q(m_strHostName));
    m_pTimeInterval->setEditText(Q(m_strTimeInterval));
    m_pUnits->setEditText(Q(m_strUnits));
    m_pRetry->setText(Q(m_strRetry));
    m_pTimeOut->setText(Q(m_strTimeOut));
    m_pLogEntry->setText(Q(m_strLogEntry));
    m_pTimeSpan->setEditText(Q(m_strTimeSpan));
    m_pResetHour->setText(Q(m_strResetHour));
    m_pMaxHops->setText(Q(m_strMaxHops));
    m_pSize->setText(Q(m_strMaxSize));
    m_pHalfDay->setEditText(Q(m_strHalfDay));
    m_pPlotIP->setText(Q(m_strPlotIP));
}

void CGeneralPge::FromControls()
{
    m_strHostName = Text(m_pHostName);
    m_strTimeInterval = Text(m_pTimeInterval);
    m_strUnits = Text(m_pUnits);
    m_strRetry = Text(m_pRetry);
    m_strTimeOut = Text(m_pTimeOut);
    m_strLogEntry = Text(m_pLogEntry);
    m_strTimeSpan = Text(m_pTimeSpan);
    m_strResetHour = Text(m_pResetHour);
    m_strMaxHops = Text(m_pMaxHops);
    m_strMaxSize = Text(m_pSize);
    m_strHalfDay = Text(m_pHalfDay);
    m_strPlotIP = Text(m_pPlotIP);
}

// Checks the members, not the controls, then shows the results through ToControls, so a retry
// count of 11 turns into 3 in the field as well as in the settings.
void CGeneralPge::Commit()
{
    if (!IsMade())
        return;
    FromControls();
    if (m_strHostName.empty())
        m_strHostName = "Local";
    m_strTimeInterval = ListChecked(m_pTimeInterval, m_strTimeInterval, "15 Seconds");
    m_strUnits = ListChecked(m_pUnits, m_strUnits, "KB");
    m_strRetry = RangeChecked(m_strRetry, 1, 10, "3");
    // Of the up-down ranges, just the time-out (to 3000) and the size (to 1000) reach four digits,
    // so these two lose their separator first: "1,000" is stored as "1000".
    m_strTimeOut = RangeChecked(StripSeparator(m_strTimeOut), 100, 3000, "500");
    m_strLogEntry = RangeChecked(m_strLogEntry, 5, 250, "50");
    m_strMaxHops = RangeChecked(m_strMaxHops, 5, 50, "32");
    m_strMaxSize = RangeChecked(StripSeparator(m_strMaxSize), 1, 1000, "100");
    m_strPlotIP = RangeChecked(m_strPlotIP, 1, 10, "1");
    m_strTimeSpan = ListChecked(m_pTimeSpan, m_strTimeSpan, "6 Hours");
    m_strHalfDay = ListChecked(m_pHalfDay, m_strHalfDay, "AM");
    // The hour as its number: the daily reset compares the start of the text with "7AM".
    m_strResetHour = RangeChecked(m_strResetHour, 1, 12, "12");
    // RangeChecked keeps the text as typed, so "07" passes and has to be parsed and printed again
    // to give "7", stored below as "7AM" or "7PM".
    m_strResetHour = plat::Format("%d", static_cast<int>(plat::ParseLong(m_strResetHour)));
    CConfigSettings& s = Doc()->m_settings;
    s.m_strLogFileDir = m_pLogPath->GetPathText();
    ToControls();
    s.m_strHostName = m_strHostName;
    s.m_strTimeInterval = m_strTimeInterval;
    s.m_strUnits = m_strUnits;
    s.m_strRetry = m_strRetry;
    s.m_strTimeOut = m_strTimeOut;
    s.m_strLogEntry = m_strLogEntry;
    s.m_strResetTime = m_strResetHour + m_strHalfDay;
    s.m_strTimeSpan = m_strTimeSpan;
    s.m_strMaxHops = m_strMaxHops;
    s.m_strMaxSize = m_strMaxSize;
    s.m_strPlotIP = m_strPlotIP;
}

// ---------------------------------------------------------------- Option

namespace {

// One check box and its setting. The pointer to member lets Init load and Commit store the flags
// by looping over the tables, so a new flag needs just a row, with an id not yet used on the page.
struct OptionFlag {
    int id;
    const char* text;
    std::string CConfigSettings::*setting;
    int x, y;
};

// In the order of the page's fields (and of its tab stops).
const OptionFlag kNotify[] = {
    {1011, "Play Sound", &CConfigSettings::m_strSound, 20, 24},
    {1013, "Run Program", &CConfigSettings::m_strRunProgram, 20, 46},
    {1023, "Pager (Modem)", &CConfigSettings::m_strSMSText, 20, 68},
    {1014, "Pager (Network)", &CConfigSettings::m_strPager, 20, 90},
    {1012, "E-Mail", &CConfigSettings::m_strEMail, 150, 24},
    {1015, "Remote TL", &CConfigSettings::m_strRemote, 150, 46},
    {1021, "Web Server", &CConfigSettings::m_strWebServer, 150, 68},
    {1018, "Notify on every failure", &CConfigSettings::m_strNotifyEveryFail, 20, 140},
    {1123, "Reset failure count on pass", &CConfigSettings::m_strResetFailCount, 20, 162},
};
// Separate from kNotify because Init makes the ping-frequency controls between the two, and
// creation order is Qt's default tab order.
const OptionFlag kConfiguration[] = {
    {1016, "Auto Start", &CConfigSettings::m_strAutoStart, 256, 140},
    {1022, "Service Ports", &CConfigSettings::m_strCheckService, 256, 162},
    {1017, "Who Is?", &CConfigSettings::m_strWhoIs, 256, 184},
    {1019, "Auto Print", &CConfigSettings::m_strAutoPrint, 256, 206},
    {1025, "Bandwidth", &CConfigSettings::m_strCheckBandwidth, 256, 228},
    {1024, "Overwrite daily log files", &CConfigSettings::m_strOverwriteLog, 256, 250},
    {1020, "Trace route on fail", &CConfigSettings::m_strTraceroute, 256, 272},
};

} // namespace

COptionPge::COptionPge(CMainDoc* doc, QWidget* parent) : CSetupPage(doc, parent) { setObjectName("112"); }

// Null until Init has made the boxes. Commit uses the result without a test, which holds because
// Init makes a box for every row of both tables.
QCheckBox* COptionPge::Check(int id) const { return findChild<QCheckBox*>(Q(Id(id)), Qt::FindDirectChildrenOnly); }

QWidget* COptionPge::FirstField() const { return Check(1011); }

void COptionPge::Init()
{
    Group(this, " Notification", 8, 4, 240, 116);
    Group(this, " Conditional Resets", 8, 122, 240, 66);
    Group(this, "Ping Frequency", 8, 194, 240, 100);
    Group(this, "Configuration", 254, 4 + 116, 178, 174);
    const CConfigSettings& s = Doc()->m_settings;
    auto make = [this, &s](const OptionFlag& f) {
        auto* b = new QCheckBox(QString::fromLatin1(f.text), this);
        b->setObjectName(Q(Id(f.id)));
        // "Notify on every failure" at (20, 140) gets width 224, "Play Sound" at (20, 24) gets
        // 140: higher up, a second column starts at x 150 and a wide box would run into it.
        b->setGeometry(f.x, f.y, f.x < 150 && f.y >= 140 ? 224 : 140, 20);
        b->setChecked(IsOn(s.*f.setting));
    };
    for (const OptionFlag& f : kNotify)
        make(f);
    m_pContinuous = new QRadioButton("Continuous", this);
    m_pContinuous->setObjectName("1031");
    m_pContinuous->setGeometry(20, 214, 200, 20);
    m_pInterval = new QRadioButton("Interval", this);
    m_pInterval->setObjectName("1032");
    m_pInterval->setGeometry(20, 238, 200, 20);
    Label("Once every", 40, 264, 70);
    m_pFrequency = Combo(this, 1091, 112, 264, 60);
    Label("minutes", 178, 264, 60);
    for (const OptionFlag& f : kConfiguration)
        make(f);
    // The clicked signal comes from the user, not from setChecked, so choosing the stored mode
    // below does not run the slots, and OnInterval does not replace the stored frequency with 10.
    connect(m_pContinuous, &QRadioButton::clicked, this, &COptionPge::OnContinuous);
    connect(m_pInterval, &QRadioButton::clicked, this, &COptionPge::OnInterval);

    (IsOn(s.m_strContinuousLoop) ? m_pContinuous : m_pInterval)->setChecked(true);
    m_pFrequency->setEditText(Q(s.m_strFreqTimeInterval));
    Fill(m_pFrequency, {"5", "10", "15", "20", "30", "60"});
    Commit();
}

void COptionPge::Commit()
{
    if (!IsMade())
        return;
    CConfigSettings& s = Doc()->m_settings;
    for (const OptionFlag& f : kNotify)
        s.*f.setting = YesNo(Check(f.id)->isChecked());
    for (const OptionFlag& f : kConfiguration)
        s.*f.setting = YesNo(Check(f.id)->isChecked());
    const bool continuous = m_pContinuous->isChecked();
    s.m_strContinuousLoop = YesNo(continuous);
    // Matched by its beginning: "3" becomes "30", while "45" or an empty field becomes "10".
    std::string freq = ListChecked(m_pFrequency, Text(m_pFrequency), "10");
    // Continuous mode has no interval, so the field and the setting both go blank, even though
    // ListChecked has just supplied a value.
    if (continuous)
        freq.clear();
    m_pFrequency->setEditText(Q(freq));
    s.m_strFreqTimeInterval = freq;
}

void COptionPge::OnContinuous()
{
    if (!m_pContinuous->isChecked())
        return;
    m_pFrequency->setEditText(QString());
    m_pFrequency->setEnabled(false);
}

void COptionPge::OnInterval()
{
    if (!m_pInterval->isChecked())
        return;
    // The frequency from before a switch to Continuous is not remembered, so the field starts
    // again at 10.
    m_pFrequency->setEditText("10");
    m_pFrequency->setEnabled(true);
}

// ---------------------------------------------------------------- Server

namespace {

// Row i goes with m_edits[i] in Init and Commit, so the table and the order of the fields in
// CServerPge::Init must change together; otherwise a field would load and store another field's
// setting.
struct ServerField {
    int id;
    std::string CConfigSettings::*setting;
    int limit;
};
// Mail, from, web port, whois, time, pager server, dial number.
const ServerField kServerFields[7] = {
    {1061, &CConfigSettings::m_strMailServer, 30}, {1063, &CConfigSettings::m_strFrom, 60},
    {1067, &CConfigSettings::m_strWebPortNum, 6},  {1065, &CConfigSettings::m_strWhoIsServer, 30},
    {1069, &CConfigSettings::m_strTimeServer, 30}, {1066, &CConfigSettings::m_strPagerServer, 30},
    {1062, &CConfigSettings::m_strPagerDial, 30},
};
constexpr int kServerCut = 60;

} // namespace

CServerPge::CServerPge(CMainDoc* doc, QWidget* parent) : CSetupPage(doc, parent) { setObjectName("110"); }

QWidget* CServerPge::FirstField() const { return m_edits[0]; }

void CServerPge::Init()
{
    Group(this, " E-Mail (SMTP)", 8, 4, 424, 50);
    Group(this, " Web (HTTP)", 8, 58, 424, 50);
    Group(this, " Who Is", 8, 112, 210, 50);
    Group(this, " Time", 222, 112, 210, 50);
    Group(this, " Pager (Network - SNPP)", 8, 166, 424, 50);
    Group(this, " Pager (Modem - TAP Protocol)", 8, 220, 424, 100);
    Label("Name :", 16, 26, 44);
    m_edits[0] = Edit(this, 1061, 60, 26, 160, 30);
    Label("From :", 228, 26, 40);
    m_edits[1] = Edit(this, 1063, 268, 26, 156, 60);
    Label("Port #:", 16, 80, 44);
    m_edits[2] = Edit(this, 1067, 60, 80, 70, 6);
    Label("IP Address :", 228, 80, 76);
    // Read-only and outside m_edits, so Commit never writes it to the settings.
    m_pAddress = new QLineEdit(this);
    m_pAddress->setObjectName("1068");
    m_pAddress->setReadOnly(true);
    m_pAddress->setGeometry(304, 80, 120, 22);
    Label("Name :", 16, 134, 44);
    m_edits[3] = Edit(this, 1065, 60, 134, 150, 30);
    Label("Name :", 230, 134, 44);
    m_edits[4] = Edit(this, 1069, 274, 134, 150, 30);
    Label("Name :", 16, 188, 44);
    m_edits[5] = Edit(this, 1066, 60, 188, 200, 30);
    Label("Dial # :", 16, 242, 44);
    m_edits[6] = Edit(this, 1062, 60, 242, 200, 30);
    Label("Comm Port# :", 16, 272, 80);
    m_pCommPort = Combo(this, 1091, 100, 272, 60);
    m_p8N1 = new QRadioButton("1200, 8, N, 1", this);
    m_p8N1->setObjectName("1031");
    m_p8N1->setGeometry(280, 242, 140, 20);
    m_p7E1 = new QRadioButton("1200, 7, E, 1", this);
    m_p7E1->setObjectName("1032");
    m_p7E1->setGeometry(280, 268, 140, 20);

    const CConfigSettings& s = Doc()->m_settings;
    for (size_t i = 0; i < m_edits.size(); ++i)
        m_edits[i]->setText(Q(s.*kServerFields[i].setting));
    m_pCommPort->setEditText(Q(s.m_strCommPort));
    (IsOn(s.m_strNoParity) ? m_p8N1 : m_p7E1)->setChecked(true);
    // Has to come before Commit, which looks the port up among these items: in an empty list
    // nothing would match and "2" would replace any stored port. Fill keeps the text set above.
    Fill(m_pCommPort, {"1", "2", "3", "4"});
    Commit();
    // Shown only: no lookup here, the ping list view keeps it.
    m_pAddress->setText(g_pPingListView ? Q(g_pPingListView->m_szLocalAddress) : QString());
}

void CServerPge::Commit()
{
    if (!IsMade())
        return;
    CConfigSettings& s = Doc()->m_settings;
    for (size_t i = 0; i < m_edits.size(); ++i) {
        const std::string t = FirstCharacters(Text(m_edits[i]), kServerCut);
        m_edits[i]->setText(Q(t));
        s.*kServerFields[i].setting = t;
    }
    const std::string port = ListChecked(m_pCommPort, FirstCharacters(Text(m_pCommPort), kServerCut), "2");
    m_pCommPort->setEditText(Q(port));
    s.m_strCommPort = port;
    // One flag holds the choice between the two buttons: "Y" for 8N1, otherwise "N".
    s.m_strNoParity = YesNo(m_p8N1->isChecked());
}

// ---------------------------------------------------------------- Port

namespace {
const char* const kFixedServices[10] = {"1. FTP", "2. Telnet", "3. SMTP", "4. WhoIs", "5. DNS",
                                        "6. Finger", "7. HTTP", "8. POP3", "9. NNTP", "10. SNPP"};
}

CPortScanPge::CPortScanPge(CMainDoc* doc, QWidget* parent) : CSetupPage(doc, parent) { setObjectName("113"); }

QWidget* CPortScanPge::FirstField() const { return m_ports[0]; }

// Ports 0 to 9 belong to the fixed services, 10 to 14 to the five whose names can be typed. The
// settings' m_strPort and m_strService use the same indexes.
void CPortScanPge::Init()
{
    Group(this, "Common", 8, 4, 200, 316);
    Group(this, "Specific", 216, 4, 216, 176);
    Label("Service:", 20, 22, 90);
    Label("TCP Port #:", 116, 22, 80);
    Label("Service:", 228, 22, 90);
    Label("TCP Port #:", 340, 22, 80);
    for (int i = 0; i < 10; ++i) {
        const int y = 44 + i * 27;
        Label(QString::fromLatin1(kFixedServices[i]), 20, y, 90);
        m_ports[static_cast<size_t>(i)] = Edit(this, 1061 + i, 116, y, 80, 0, true);
    }
    for (int i = 0; i < 5; ++i) {
        const int y = 44 + i * 27;
        Label(QString("%1.").arg(11 + i), 228, y, 24);
        // Name and port ids alternate: the first row has 1071 and 1072, the last 1079 and 1080.
        m_names[static_cast<size_t>(i)] = Edit(this, 1071 + 2 * i, 252, y, 84, 20);
        m_ports[static_cast<size_t>(10 + i)] = Edit(this, 1072 + 2 * i, 340, y, 80, 0, true);
    }
    const CConfigSettings& s = Doc()->m_settings;
    for (size_t i = 0; i < m_ports.size(); ++i)
        m_ports[i]->setText(Q(s.m_strPort[i]));
    for (size_t i = 0; i < m_names.size(); ++i)
        m_names[i]->setText(Q(s.m_strService[10 + i]));
    Commit();
}

// A port of 70000 is saved as "1" while its field still shows 70000. Names are saved as typed, at
// indexes 10 to 14; the service entries below 10 are not touched.
void CPortScanPge::Commit()
{
    if (!IsMade())
        return;
    CConfigSettings& s = Doc()->m_settings;
    // The fields keep what was typed; only the settings get the fall-back.
    for (size_t i = 0; i < m_ports.size(); ++i)
        s.m_strPort[i] = RangeChecked(Text(m_ports[i]), 1, 64999, "1");
    for (size_t i = 0; i < m_names.size(); ++i)
        s.m_strService[10 + i] = Text(m_names[i]);
}

// ---------------------------------------------------------------- Schedule

CSchedulePge::CSchedulePge(CMainDoc* doc, QWidget* parent) : CSetupPage(doc, parent) { setObjectName("115"); }

CSchedulePge::~CSchedulePge() = default;

QWidget* CSchedulePge::FirstField() const { return m_pCurrent; }

// Ends without a Commit, unlike the other pages, so making this page does not rewrite the
// settings.
void CSchedulePge::Init()
{
    m_pCurrent = new QCheckBox("Use current configuration file for each day:", this);
    m_pCurrent->setObjectName("1011");
    m_pCurrent->setGeometry(14, 20, 400, 20);
    m_pPath = new QLabel(this);
    m_pPath->setObjectName("1048");
    m_pPath->setGeometry(34, 48, 390, 60);
    m_pPath->setWordWrap(true);
    // Keeps a path with characters such as & or < from being taken for rich text.
    m_pPath->setTextFormat(Qt::PlainText);
    m_pPath->setText(Q(plat::ConfigPath()));
    m_pGrid = new CScheduleGrid(Doc(), this);
    constexpr DWORD kChildVisibleBorder = 0x40000000 | 0x10000000 | 0x00800000;
    // RECT takes right and bottom edges, where resizeEvent passes width and height; both give the
    // same area. On a page of 440 by 340 the edges are 433 and 297, the size 426 by 167. The
    // std::max calls keep at least one pixel each way on a very small page.
    m_pGrid->CreateGrid(kChildVisibleBorder, RECT {7, 130, std::max(width() - 7, 8), std::max(height() - 43, 131)}, this, 133);
    m_pGrid->setObjectName("133");
    m_pCurrent->setChecked(IsOn(Doc()->m_settings.m_strSchedCurrent));
    m_pGrid->GotoCell(0, 0);
}

void CSchedulePge::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Null until Init, and the page can be resized before it is made.
    if (m_pGrid) {
        m_pGrid->setGeometry(7, 130, std::max(width() - 14, 1), std::max(height() - 130 - 43, 1));
        m_pGrid->LayoutChildren();
    }
}

// Takes the schedule from the cells' stored texts. File and time are copied as they stand; the
// in-use cell counts as on just when its text parses to 1, so an empty one gives "N".
void CSchedulePge::Commit()
{
    if (!IsMade())
        return;
    CConfigSettings& s = Doc()->m_settings;
    for (int r = 0; r < CScheduleGrid::kRows; ++r) {
        const size_t d = static_cast<size_t>(r);
        s.m_strSchedUse[d] = plat::ParseLong(m_pGrid->StoredText(CScheduleGrid::COL_USE, r)) == 1 ? "Y" : "N";
        s.m_strSchedFilename[d] = m_pGrid->StoredText(CScheduleGrid::COL_FILE, r);
        s.m_strSchedLoadTime[d] = m_pGrid->StoredText(CScheduleGrid::COL_TIME, r);
    }
    s.m_strSchedCurrent = YesNo(m_pCurrent->isChecked());
}
