/*
 * Turns what the user types in a tool's bar into an address and name pair and hands it to the
 * trace and whois tools. TakeTarget reads the edits, lets FillTarget fill the other field through
 * the lookups, writes both back and copies them to shared globals. The system lookups run on a
 * worker while RunPumping dispatches messages, so other handlers can run before such a call
 * returns. The child list does not exist until OnInitialUpdate has run, and resizeEvent allows for
 * that.
 */
#include "tools/ToolForm.h"

#include "controls/TextFit.h"

#include "net/SmtpClient.h"
#include "platform/Fonts.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "platform/QtText.h"
#include "platform/Worker.h"
#include "tools/ToolTargets.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <vector>
#include <QResizeEvent>

#include <algorithm>
#include <utility>

namespace {

constexpr int kJoinMs = 3000;

using plat::Dlu;
using plat::Q;
using plat::S;

} // namespace

// Both strings are in and out: the mode decides which one is read and which one is overwritten. A
// failed lookup still gives true, so false means one thing, a malformed address in IP mode.
bool FillTarget(bool ipMode, std::string& ip, std::string& name, const TargetLookups& lookups)
{
    if (ipMode) {
        if (!CUT_WSClient::IsDottedAddress(ip)) {
            name.clear();
            return false;
        }
        std::string found;
        // The whole && chain is the condition of the ?:, so a missing function, a false return and
        // an empty answer all end in "Unknown". Going through found keeps whatever a failed lookup
        // wrote out of name.
        name = lookups.nameOf && lookups.nameOf(ip, found) && !found.empty() ? found : "Unknown";
        return true;
    }
    std::string found;
    ip = lookups.addressOf && lookups.addressOf(name, found) && !found.empty() ? found : "Unknown";
    return true;
}

// Blocks its caller but not the UI: messages are handled while it waits, so the caller's own
// handlers may be entered again before it returns.
void RunPumping(plat::Worker& worker, std::function<void(plat::Worker&)> body)
{
    // A job still running on this worker (a nested request) finishes first; this one then
    // runs on a thread of its own.
    for (;;) {
        // Closing ends the wait without running body, so a caller must preset its result to the
        // failure value, as the lookups do with ok.
        if (g_bAppClosing.load())
            return;
        // body is passed as it is, not moved, because a refused Start is tried again with the same
        // function.
        if (worker.Start(body))
            break;
        WaitPumpingMessages(5);
    }
    while (worker.Alive() && !g_bAppClosing.load())
        WaitPumpingMessages(5);
    // After the loop above a live worker means that the program is closing; a body that ended by
    // itself goes straight to Join.
    if (worker.Alive())
        worker.RequestStop();
    worker.Join(kJoinMs);
}

// A given worker is captured as a bare pointer, so it has to outlive the returned functions. With
// none, each call makes its own and drops it at the end.
TargetLookups SystemLookups(int timeoutMs, plat::Worker* worker)
{
    TargetLookups l;
    l.nameOf = [timeoutMs, worker](const std::string& ip, std::string& name) {
        plat::Worker own;
        plat::Worker& w = worker ? *worker : own;
        bool ok = false;
        RunPumping(w, [&](plat::Worker& self) {
            ok = plat::ResolveName(ip, name, &self.Wake(), timeoutMs) == plat::Lookup::Ok;
        });
        // Alive is tested first, so ok is not read while the body may still be about to write it.
        return !w.Alive() && ok;
    };
    l.addressOf = [timeoutMs, worker](const std::string& text, std::string& ip) {
        std::string host = text;
        // The last '@' counts: "user@host" becomes "host" and "a@b@c" becomes "c". An '@' in first
        // place is not a separator, so "@host" is looked up whole.
        const size_t at = text.rfind('@');
        if (at != std::string::npos && at > 0)
            host = text.substr(at + 1);
        // Empty text and "user@" end here as a failed lookup, before a worker is started.
        if (host.empty())
            return false;
        plat::Worker own;
        plat::Worker& w = worker ? *worker : own;
        bool ok = false;
        RunPumping(w, [&](plat::Worker& self) {
            ok = plat::ResolveIPv4(host, ip, &self.Wake(), timeoutMs) == plat::Lookup::Ok;
        });
        return !w.Alive() && ok;
    };
    return l;
}

// All edits and radios are created for both bars and merely hidden for the user name, so
// UpdateData and the colouring need no null checks. Qt deletes them with the form, their parent.
CToolFormView::CToolFormView(QWidget* parent, Bar bar)
    : QWidget(parent),
      m_ipRadio(new QRadioButton("IP Address :", this)),
      m_nameRadio(new QRadioButton("Domain Name :", this)),
      m_ipEdit(new QLineEdit(this)),
      m_nameEdit(new QLineEdit(this)),
      m_start(new QPushButton("Start", this)),
      m_bar(bar)
{
    m_ipRadio->setObjectName("1031");
    m_nameRadio->setObjectName("1032");
    m_ipEdit->setObjectName("1061");
    m_nameEdit->setObjectName("1062");
    m_start->setObjectName("1001");
    // Automatic radios of one group: the form sets the marks itself.
    m_ipRadio->setAutoExclusive(false);
    m_nameRadio->setAutoExclusive(false);
    // Qt emits clicked for user clicks but not for setChecked, so the marks OnRadio sets do not
    // call it again.
    connect(m_ipRadio, &QRadioButton::clicked, this, [this] { OnRadio(IDC_RADIO_IP); });
    connect(m_nameRadio, &QRadioButton::clicked, this, [this] { OnRadio(IDC_RADIO_NAME); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    setAutoFillBackground(true);
    if (m_bar == Bar::UserName) {
        m_ipRadio->hide();
        m_nameRadio->hide();
        m_nameEdit->hide();
        m_userLabel = new QLabel("User Name:", this);
        m_userLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // Comes last because the user-name layout places m_userLabel, which is null until the block
    // above has run.
    LayOutBar();
}

// The fill covers y 0 to 39 and the line lies on y 40, 41 pixel rows in all. That is kBarHeight,
// so the child list starts right under the line.
void CToolFormView::PaintBand(QWidget& form)
{
    QPainter p(&form);
    p.fillRect(QRect(0, 0, 2400, 40), form.palette().color(QPalette::Button));
    p.setPen(QPen(Qt::black, 0));
    p.drawLine(0, 40, 2400, 40);
}

void CToolFormView::LayOutBar()
{
    // The dialog's places; a control whose text needs more room than its dialog units in
    // this font gets it, and the controls after it move right.
    const std::vector<std::pair<QWidget*, QRect>> places = m_bar == Bar::UserName
        ? std::vector<std::pair<QWidget*, QRect>> {{m_userLabel, Dlu(8, 6, 42, 12)}, {m_ipEdit, Dlu(56, 6, 113, 14)},
                                                   {m_start, Dlu(179, 5, 25, 14)}}
        : std::vector<std::pair<QWidget*, QRect>> {{m_ipRadio, Dlu(9, 7, 54, 10)}, {m_ipEdit, Dlu(70, 5, 63, 14)},
                                                   {m_nameRadio, Dlu(150, 7, 64, 10)},
                                                   {m_nameEdit, Dlu(223, 5, 124, 14)},
                                                   {m_start, Dlu(381, 4, 25, 14)}};
    // Each layout starts again from the dialog's places, so widths and shifts from an earlier font
    // do not add up.
    for (const auto& [w, r] : places)
        w->setGeometry(r);
    FitTextsInPlace(this);
}

void CToolFormView::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        LayOutBar();
}

void CToolFormView::OnInitialUpdate()
{
    if (m_bInitialised)
        return;
    // CreateChildList is pure virtual, which is why the child is made here and not in the
    // constructor.
    m_pChild = CreateChildList();
    if (m_pChild) {
        // A provisional size; the resizeEvent call at the end of this method sets the real one.
        m_pChild->setGeometry(10, 10, 10, 10);
        m_pChild->show();
    }
    if (m_bar == Bar::Target)
        OnRadio(IDC_RADIO_IP);
    m_bInitialised = 1;
    resizeEvent(nullptr);
}

void CToolFormView::OnRadio(int id)
{
    m_bIPMode = id == IDC_RADIO_IP ? 1 : 0;
    // With auto-exclusion off, a click on the marked radio clears its mark. Setting both marks
    // here puts it back, and such a click still empties the fields.
    m_ipRadio->setChecked(m_bIPMode != 0);
    m_nameRadio->setChecked(m_bIPMode == 0);
    m_strTargetIP.clear();
    m_strTargetName.clear();
    UpdateData(false);
    OnCtlColor();
    m_ipEdit->update();
    m_nameEdit->update();
}

void CToolFormView::OnCtlColor()
{
    ColourModeEdits(*this, m_bIPMode ? m_ipEdit : m_nameEdit, m_bIPMode ? m_nameEdit : m_ipEdit);
}

// Both palettes come from the owner, not from the edits, so an edit that was grey gets its normal
// base colour back when its mode returns. This changes colours alone: the unused edit is not
// disabled.
void ColourModeEdits(const QWidget& owner, QLineEdit* used, QLineEdit* unused)
{
    QPalette normal = owner.palette();
    normal.setColor(QPalette::Text, Qt::black);
    used->setPalette(normal);
    QPalette face = normal;
    face.setColor(QPalette::Base, normal.color(QPalette::Button));
    unused->setPalette(face);
}

void CToolFormView::UpdateData(bool save)
{
    if (save) {
        m_strTargetIP = S(m_ipEdit->text());
        m_strTargetName = S(m_nameEdit->text());
    } else {
        m_ipEdit->setText(Q(m_strTargetIP));
        m_nameEdit->setText(Q(m_strTargetName));
    }
}

void CToolFormView::TakeTarget(const TargetLookups& lookups)
{
    UpdateData(true);
    const bool valid = FillTarget(m_bIPMode != 0, m_strTargetIP, m_strTargetName, lookups);
    // Written back before the box appears, so the user sees the emptied name next to the rejected
    // address.
    UpdateData(false);
    if (!valid)
        plat::MessageBox("Error - Invalid IP address", "Tolvane", plat::MB_OK);
    // A rejected address does not end the method. The edits are read once more and their present
    // content goes to the globals, in that case the typed text with an empty name.
    UpdateData(true);
    g_strWhoIsIP = m_strTargetIP;
    g_strWhoIsName = m_strTargetName;
    g_strTraceIP = m_strTargetIP;
    g_strTraceName = m_strTargetName;
}

// Also called with null by OnInitialUpdate to place the new child; the base class gets real events
// alone. A height of 300 leaves 259 for the child, and a form lower than the bar gives 0, not a
// negative height.
void CToolFormView::resizeEvent(QResizeEvent* e)
{
    if (m_pChild)
        m_pChild->setGeometry(0, kBarHeight, width(), std::max(0, height() - kBarHeight));
    if (e)
        QWidget::resizeEvent(e);
}
