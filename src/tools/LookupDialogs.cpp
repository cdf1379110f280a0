/*
 * Runs DNS and daytime lookups from two dialogs, keeping the dialog painting while a worker does
 * the network part. Each dialog copies between its edits and its strings with UpdateData, disables
 * its child widgets during a lookup and enables them again after. m_bBusy keeps a second lookup
 * from starting inside the pumping of the first, and m_bClosed, set by reject, makes a lookup in
 * progress end without showing a result. The time dialog resolves the name, connects, reads one
 * reply, parses it and may set the clock, stopping at the first step that fails.
 */
#include "tools/LookupDialogs.h"

#include "controls/TextFit.h"
#include "monitor/MainDoc.h"
#include "platform/Clock.h"
#include "platform/Fonts.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "platform/QtText.h"
#include "platform/UtErr.h"
#include "tools/ToolTargets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr int kJoinMs = 3000;

using plat::Dlu;
using plat::Q;
using plat::S;

// OK and Cancel below the Lookup button.
void AddOkCancel(QDialog& dlg)
{
    auto* ok = new QPushButton("OK", &dlg);
    auto* cancel = new QPushButton("Cancel", &dlg);
    ok->setGeometry(Dlu(214, 26, 50, 14));
    cancel->setGeometry(Dlu(214, 42, 50, 14));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
}

// The dialog's places, widened where a text needs more room in this font; the dialog grows
// round them.
void FitToTexts(QDialog& dlg, QSize size)
{
    // In each direction the larger wins: the given size, or what the fitted texts need plus a
    // margin of 8 pixels.
    dlg.setFixedSize(size.expandedTo(FitTextsInPlace(&dlg) + QSize(8, 8)));
}

// No input while a lookup runs; painting goes on.
void TakeInput(QDialog& dlg, bool on)
{
    // Only direct children are switched, as Qt disables their descendants with them. The dialog
    // itself stays enabled, so it can still be closed.
    for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->setEnabled(on);
}

std::string TrimRight(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

} // namespace

// ---------------------------------------------------------------- DNS lookup

CDnsLookupDlg::CDnsLookupDlg(QWidget* parent)
    : QDialog(parent),
      m_byAddress(new QRadioButton("IP Address:", this)),
      m_byName(new QRadioButton("Name :", this)),
      m_address(new QLineEdit(this)),
      m_name(new QLineEdit(this)),
      m_lookup(new QPushButton("&Lookup", this))
{
    setWindowTitle("DNS Lookup");
    setObjectName("CDnsLookupDlg");
    auto* group = new QGroupBox(this);
    group->setGeometry(Dlu(7, 4, 200, 50));
    // The group box is a sibling of the controls it frames and is created after them, so it would
    // lie on top and take their clicks if it were not lowered.
    group->lower();
    m_byAddress->setObjectName("1031");
    m_byName->setObjectName("1032");
    m_address->setObjectName("1061");
    m_name->setObjectName("1062");
    m_lookup->setObjectName("1001");
    m_byAddress->setGeometry(Dlu(14, 14, 56, 10));
    m_address->setGeometry(Dlu(72, 12, 128, 14));
    m_byName->setGeometry(Dlu(14, 34, 56, 10));
    m_name->setGeometry(Dlu(72, 32, 128, 14));
    m_lookup->setGeometry(Dlu(214, 8, 50, 14));
    AddOkCancel(*this);
    FitToTexts(*this, Dlu(0, 0, 272, 62).size());
    // SelectMode sets both buttons itself. Without Qt's exclusion a click on the button already
    // checked unchecks it, and the SelectMode call that follows checks it again and empties both
    // texts.
    m_byAddress->setAutoExclusive(false);
    m_byName->setAutoExclusive(false);
    connect(m_byAddress, &QRadioButton::clicked, this, [this] { SelectMode(true); });
    connect(m_byName, &QRadioButton::clicked, this, [this] { SelectMode(false); });
    connect(m_lookup, &QPushButton::clicked, this, [this] { OnLookup(); });
    SetLookupBound(10000);
    SelectMode(true);
}

void CDnsLookupDlg::SetLookupBound(int ms) { m_lookups = SystemLookups(ms, &m_worker); }

void CDnsLookupDlg::reject()
{
    // Closing ends a lookup in progress.
    m_bClosed = true;
    // The flag is set before the stop, so OnLookup finds it once its wait ends and leaves the
    // edits and the message box alone.
    m_worker.RequestStop();
    QDialog::reject();
}

void CDnsLookupDlg::UpdateData(bool save)
{
    if (save) {
        m_strAddress = S(m_address->text());
        m_strName = S(m_name->text());
    } else {
        m_address->setText(Q(m_strAddress));
        m_name->setText(Q(m_strName));
    }
}

void CDnsLookupDlg::SelectMode(bool byAddress)
{
    m_bByAddress = byAddress ? 1 : 0;
    m_byAddress->setChecked(byAddress);
    m_byName->setChecked(!byAddress);
    // Both strings are emptied before UpdateData writes them out, so changing the mode also
    // discards a pair found earlier.
    m_strAddress.clear();
    m_strName.clear();
    UpdateData(false);
    ColourModeEdits(*this, byAddress ? m_address : m_name, byAddress ? m_name : m_address);
    m_address->update();
    m_name->update();
    // What is typed next goes into the field the mode uses, from the dialog's opening on.
    (byAddress ? m_address : m_name)->setFocus();
}

void CDnsLookupDlg::OnLookup()
{
    // Events are handled while FillTarget waits, so this can be entered again before the first
    // call has returned.
    if (m_bBusy)
        return;
    UpdateData(true);
    m_bBusy = true;
    TakeInput(*this, false);
    // The dialog can be destroyed while events are pumped. The guarded pointer is then null, and
    // no member may be touched after that.
    QPointer<CDnsLookupDlg> self(this);
    const bool valid = FillTarget(m_byAddress->isChecked(), m_strAddress, m_strName, m_lookups);
    if (!self)
        return;
    // The busy state and the input are restored before the closing test, so they are right on
    // either way out.
    m_bBusy = false;
    TakeInput(*this, true);
    if (m_bClosed || g_bAppClosing.load())
        return;
    UpdateData(false);
    if (!valid)
        plat::MessageBox("Error - Invalid IP address", "Tolvane", plat::MB_OK);
}

void CDnsLookupDlg::accept()
{
    if (m_bBusy)
        return;
    // The edits are read again, so text typed after the last lookup, or with no lookup at all, is
    // what whois and trace route receive.
    UpdateData(true);
    g_strWhoIsIP = m_strAddress;
    g_strTraceIP = m_strAddress;
    g_strWhoIsName = m_strName;
    g_strTraceName = m_strName;
    QDialog::accept();
}

// ---------------------------------------------------------------- daytime

std::time_t DaytimeFields::Utc() const
{
    std::tm tm = plat::BrokenDown(year, month, day, hour, minute, second);
    // timegm takes the fields as UTC; mktime would shift them by the local time zone.
    return ::timegm(&tm);
}

bool ParseDaytime(const std::string& r, DaytimeFields& f)
{
    // The last pair starts at index 22 and reads index 23, so 24 characters must be there before
    // anything is indexed.
    if (r.size() < 24 || r[0] != '\n')
        return false;
    auto pair = [&r](size_t at, int& out) {
        const char a = r[at], b = r[at + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return false;
        out = (a - '0') * 10 + (b - '0');
        return true;
    };
    // In "\n60000 24-02-29 12:34:56" the dashes stand at 9 and 12, the space at 15 and the colons
    // at 18 and 21.
    if (r[9] != '-' || r[12] != '-' || r[15] != ' ' || r[18] != ':' || r[21] != ':')
        return false;
    int yy = 0;
    // The fields are written as they are read, so after a false return f may be partly filled and
    // must not be used.
    if (!pair(7, yy) || !pair(10, f.month) || !pair(13, f.day) || !pair(16, f.hour) || !pair(19, f.minute) ||
        !pair(22, f.second))
        return false;
    f.year = 2000 + yy;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (f.month < 1 || f.month > 12)
        return false;
    // 2000 is a leap year too, so division by four is enough here. "24-02-29" passes with 28 + 1
    // days; "23-02-29" is refused.
    const bool leap = f.year % 4 == 0;  // 2000..2099
    const int days = kDays[f.month - 1] + (f.month == 2 && leap ? 1 : 0);
    // Second 60 is let through for a leap second. No test for negative values is needed, since two
    // digits give 0 to 99.
    return f.day >= 1 && f.day <= days && f.hour < 24 && f.minute < 60 && f.second <= 60;
}

// ---------------------------------------------------------------- time lookup

CTimeLookupDlg::CTimeLookupDlg(QWidget* parent)
    : QDialog(parent),
      m_name(new QLineEdit(this)),
      m_port(new QLineEdit(this)),
      m_result(new QLineEdit(this)),
      m_sync(new QCheckBox("Sync System Time", this)),
      m_lookup(new QPushButton("&Lookup", this))
{
    setWindowTitle("Time Lookup");
    setObjectName("CTimeLookupDlg");
    auto* group = new QGroupBox(this);
    group->setGeometry(Dlu(7, 4, 200, 72));
    group->lower();
    auto* nameLabel = new QLabel("Name :", this);
    auto* portLabel = new QLabel("Port :", this);
    nameLabel->setGeometry(Dlu(14, 14, 30, 10));
    m_name->setGeometry(Dlu(46, 12, 154, 14));
    portLabel->setGeometry(Dlu(14, 32, 30, 10));
    m_port->setGeometry(Dlu(46, 30, 40, 14));
    m_sync->setGeometry(Dlu(98, 32, 100, 10));
    m_result->setGeometry(Dlu(14, 52, 186, 14));
    m_result->setReadOnly(true);
    m_name->setObjectName("1061");
    m_port->setObjectName("1062");
    m_result->setObjectName("1063");
    m_sync->setObjectName("1011");
    m_lookup->setObjectName("1001");
    m_lookup->setGeometry(Dlu(214, 8, 50, 14));
    AddOkCancel(*this);
    FitToTexts(*this, Dlu(0, 0, 272, 84).size());
    connect(m_lookup, &QPushButton::clicked, this, [this] { OnLookup(); });
    // Every edit on the button face, text black.
    for (QLineEdit* e : {m_name, m_port, m_result}) {
        QPalette p = palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        p.setColor(QPalette::Text, Qt::black);
        e->setPalette(p);
    }
    // Ties the client's waits to the worker's wake; the destructor undoes this after the join.
    m_client.SetAbortWake(&m_worker.Wake());
    // The name is shown with a blank at its end, which Lookup trims before use. Without a main
    // document only the blank is left.
    m_strName = (g_pMainDoc ? g_pMainDoc->m_settings.m_strTimeServer : std::string()) + " ";
    m_strPort = "13";
    m_bSync = 1;
    UpdateData(false);
}

CTimeLookupDlg::~CTimeLookupDlg()
{
    // Stop, then join, then detach: the worker's bodies use m_client, so its wake stays in place
    // while they may still run.
    m_worker.RequestStop();
    m_worker.Join(kJoinMs);
    m_client.SetAbortWake(nullptr);
}

void CTimeLookupDlg::UpdateData(bool save)
{
    if (save) {
        m_strName = S(m_name->text());
        m_strPort = S(m_port->text());
        m_strResult = S(m_result->text());
        m_bSync = m_sync->isChecked() ? 1 : 0;
    } else {
        m_name->setText(Q(m_strName));
        m_port->setText(Q(m_strPort));
        ShowResult(m_strResult);
        m_sync->setChecked(m_bSync != 0);
    }
}

std::uint32_t CTimeLookupDlg::ResultColour() const
{
    return m_result->text().contains("ERROR") ? 0xFF0000u : 0u;
}

void CTimeLookupDlg::ShowResult(const std::string& text)
{
    m_strResult = text;
    m_result->setText(Q(text));
    QPalette p = m_result->palette();
    p.setColor(QPalette::Text, text.find("ERROR") != std::string::npos ? QColor(255, 0, 0) : QColor(Qt::black));
    m_result->setPalette(p);
    // Painted at once instead of queued, so each stage can be seen even when the next step follows
    // directly.
    m_result->repaint();
}

LRESULT CTimeLookupDlg::OnMessage(UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_TIME_LOOKUP)
        OnTimeLookup();
    return 0;
}

void CTimeLookupDlg::OnLookup()
{
    ShowResult("Connecting...");
    plat::PostMessage(this, WM_TIME_LOOKUP, 0, 0);
}

void CTimeLookupDlg::reject()
{
    // Closing ends a lookup in progress.
    m_bClosed = true;
    m_worker.RequestStop();
    QDialog::reject();
}

bool CTimeLookupDlg::OnWorker(std::function<void(plat::Worker&)> body)
{
    // Blocks the caller until the pumping ends. After false, Lookup returns without showing a
    // result.
    RunPumping(m_worker, std::move(body));
    return !m_bClosed && !g_bAppClosing.load();
}

void CTimeLookupDlg::OnTimeLookup()
{
    if (m_bBusy) {
        // Posted while a lookup runs: once it is done.
        ++m_nPending;
        return;
    }
    m_bBusy = true;
    // Two messages arriving during the first lookup leave m_nPending at 2, so the body runs three
    // times in all.
    do {
        Lookup();
        ++m_nLookups;
    } while (m_nPending-- > 0 && !m_bClosed && !g_bAppClosing.load());
    // The test that ends the loop also decrements, from 0 to -1, and closing can leave requests
    // unserved; both are reset here.
    m_nPending = 0;
    m_bBusy = false;
}

void CTimeLookupDlg::Lookup()
{
    if (m_bClosed || g_bAppClosing.load())
        return;
    UpdateData(true);
    const std::string server = TrimRight(m_strName);
    const int port = static_cast<int>(plat::ParseLong(m_strPort));
    ShowResult("Looking up address...");
    TakeInput(*this, false);
    // Gives the input back on each return below, failures included, through the destructor.
    struct InputBack {
        CTimeLookupDlg& d;
        ~InputBack() { TakeInput(d, true); }
    } back {*this};

    std::string address = server;
    // A dotted address needs no resolving and goes straight to the connection.
    if (!CUT_WSClient::IsDottedAddress(server)) {
        int rc = 0;
        if (!OnWorker([&](plat::Worker&) { rc = m_client.ResolveHostName(server, address, 20); }))
            return;
        if (rc != 0) {
            ShowResult("ERROR - Address not found");
            return;
        }
        ShowResult(plat::Format("Trying %s", address.c_str()));
    }
    int rc = 0;
    if (!OnWorker([&](plat::Worker&) { rc = m_client.OpenConnection(port, address, m_bounds.connectSec); }))
        return;
    if (rc != 0) {
        ShowResult(plat::Format("ERROR - %s ", CUT_ERR::GetErrorString(rc).c_str()));
        setFocus();
        return;
    }
    ShowResult("Connect Succeeded...");
    std::string reply;
    const bool open = OnWorker([&](plat::Worker&) {
        if (m_client.WaitReadable(m_bounds.replyMs) == CUT_WSClient::Wait::Ready)
            m_client.ReceiveBytes(reply, 2048, 0);
    });
    // Disconnected before open is tested, so the connection is also dropped when the dialog closed
    // during the wait.
    m_client.Disconnect();
    if (!open)
        return;
    // Takes at least 25 bytes to go on, one more than ParseDaytime asks for. A wait that timed out
    // leaves the reply empty and ends here too.
    if (reply.size() <= 24)
        return;  // "Connect Succeeded..." stays
    DaytimeFields f;
    if (!ParseDaytime(reply, f)) {
        ShowResult("ERROR - Invalid time reply");
        return;
    }
    // With the box unchecked the clock is not touched and the time is only shown.
    if (m_sync->isChecked() && !plat::ClockSetter().SetUtc(f.Utc())) {
        ShowResult("ERROR - System time not set");
        return;
    }
    ShowResult(plat::Format("%.2d/%.2d/%.4d %.2d:%.2d:%.2d (UTC)", f.month, f.day, f.year, f.hour, f.minute, f.second));
}
