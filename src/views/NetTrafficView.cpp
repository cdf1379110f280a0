/*
 * Lays out the traffic screen and writes the bandwidth log. The constructor places three graphs
 * and their labels at fixed pixels, and paintEvent draws the ticks that must line up with them.
 * OnInitialUpdate then gives each graph its counter type and role. When the bandwidth chart takes
 * a sample, OnGraphSample passes the document to CBandwidthLog, which turns the accumulated KB
 * into a line, zeroes the accumulators and tries to write everything pending.
 */
#include "views/NetTrafficView.h"

#include "monitor/PingListFiles.h"
#include "platform/Clock.h"
#include "platform/Format.h"

#include <QPainter>

CNetTrafficView* g_pNetTrafficView = nullptr;
int g_nTrafficInterface = 0;

// ---------------------------------------------------------------- bandwdth.log

const char* const CBandwidthLog::kHeader = "Date,Time,Outgoing,Incoming\n";

std::string CBandwidthLog::FormatLine(std::time_t periodStart, double outKB, double inKB)
{
    return CGraphLog::FormatStamp(plat::ToLocal(periodStart)) + "," + plat::Format("%.1f,%.1f", outKB, inKB);
}

void CBandwidthLog::Sample(CMainDoc& doc)
{
    // The stamp is the period's beginning: with a period of 15 minutes, a sample taken at 10:15 is
    // logged as 10:00.
    const std::time_t start = plat::Clock().Epoch() - static_cast<std::time_t>(doc.m_nPeriodMinutes) * 60;
    if (m_pending.size() >= kMaxPending)
        m_pending.pop_front();  // unwritable for a long time: the oldest goes
    // The line is queued before the accumulators are cleared, so the period's figures survive a
    // write that fails.
    m_pending.push_back(FormatLine(start, doc.m_dOutgoingKB, doc.m_dIncomingKB));
    doc.m_dOutgoingKB = 0;
    doc.m_dIncomingKB = 0;
    Write(doc);
}

bool CBandwidthLog::Write(const CMainDoc& doc)
{
    std::string lines;
    for (const std::string& l : m_pending)
        lines += l + "\n";
    // All pending lines go out as one text, and the queue is emptied only after success. A failed
    // write leaves them, in order, for the next sample to retry.
    if (!WriteStampedLog(doc.DailyLogPath("bandwdth"), kHeader, lines, IsOn(doc.m_settings.m_strOverwriteLog)))
        return false;
    m_pending.clear();
    return true;
}

// ---------------------------------------------------------------- the view

namespace {
const QColor kTickColor(32, 64, 32);
}

CNetTrafficView::CNetTrafficView(CMainDoc* doc, QWidget* parent, const std::string& counterRoot)
    : QWidget(parent), m_pDoc(doc), m_outgoing(this, counterRoot), m_incoming(this, counterRoot), m_total(this, counterRoot)
{
    m_total.SetDocument(doc);
    m_outgoing.SetDocument(doc);
    m_incoming.SetDocument(doc);
    g_pNetTrafficView = this;
    setObjectName("CNetTrafficView");
    // Without the automatic fill, the Window colour set below would not be painted for a child
    // widget.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 255));
    setPalette(pal);

    // Dialog layout in pixels: the total graph spans the six time ticks (x 63..663).
    m_total.setGeometry(63, 39, 600, 161);
    // The outgoing block starts below the time labels (y 226 to 242), its title first.
    m_outgoing.setGeometry(63, 262, 600, 90);
    m_incoming.setGeometry(63, 392, 600, 90);

    const QColor white(255, 255, 255);
    AddLabel(0, QRect(63, 18, 300, 18), "Total Traffic", Qt::AlignLeft, white);
    // These labels run from right to left: label 1041 is centred on x 663 and 1046 on x 63, the
    // positions of the long ticks in paintEvent.
    for (int i = 0; i < 6; ++i)
        AddLabel(1041 + i, QRect(663 - 120 * i - 40, 226, 80, 16), "", Qt::AlignHCenter, kTickColor);
    // Each label is 16 high and starts 8 above its tick, so it is centred on y 39, 79, 119, 159 or
    // 199.
    for (int i = 0; i < 5; ++i)
        AddLabel(1048 + i, QRect(0, 39 + 40 * i - 8, 43, 16), "", Qt::AlignRight, kTickColor);
    AddLabel(1053, QRect(0, 8, 60, 16), "KB/Sec", Qt::AlignLeft, kTickColor);
    AddLabel(0, QRect(63, 244, 200, 16), "Outgoing Traffic", Qt::AlignLeft, white);
    AddLabel(0, QRect(63, 354, 100, 16), "Bytes Sent :", Qt::AlignLeft, white);
    AddLabel(1054, QRect(165, 354, 120, 16), "", Qt::AlignLeft, white);
    AddLabel(0, QRect(300, 354, 40, 16), "Max :", Qt::AlignLeft, white);
    AddLabel(1056, QRect(342, 354, 150, 16), "", Qt::AlignLeft, white);
    AddLabel(1058, QRect(500, 354, 120, 16), "", Qt::AlignLeft, white);
    AddLabel(0, QRect(63, 374, 200, 16), "Incoming Traffic", Qt::AlignLeft, white);
    AddLabel(0, QRect(63, 484, 100, 16), "Bytes Received :", Qt::AlignLeft, white);
    AddLabel(1055, QRect(165, 484, 120, 16), "", Qt::AlignLeft, white);
    AddLabel(0, QRect(300, 484, 40, 16), "Max :", Qt::AlignLeft, white);
    AddLabel(1057, QRect(342, 484, 150, 16), "", Qt::AlignLeft, white);
    AddLabel(1059, QRect(500, 484, 120, 16), "", Qt::AlignLeft, white);
    QLabel* notice = AddLabel(IDC_NOT_SUPPORTED, QRect(63, 100, 600, 20), "NOT Supported with this Operating System",
                              Qt::AlignHCenter, QColor(255, 0, 0));
    // The notice lies across the total graph (y 100 to 120 within 39 to 200), so it has to be on
    // top to be seen.
    notice->raise();
    setMinimumSize(700, 505);
}

CNetTrafficView::~CNetTrafficView()
{
    // Cleared only while it still points here, so that a view created later keeps its own
    // registration.
    if (g_pNetTrafficView == this)
        g_pNetTrafficView = nullptr;
}

QLabel* CNetTrafficView::AddLabel(int id, const QRect& r, const char* text, Qt::Alignment align, QColor color)
{
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setGeometry(r);
    l->setAlignment(align | Qt::AlignVCenter);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    // Captions with id 0 are never changed by id, so they stay out of the map. Several share that
    // id.
    if (id > 0)
        m_labels[id] = l;
    return l;
}

std::string CNetTrafficView::GetDlgItemText(int id) const
{
    auto it = m_labels.find(id);
    return it == m_labels.end() ? std::string() : it->second->text().toStdString();
}

void CNetTrafficView::SetDlgItemText(int id, const std::string& text)
{
    auto it = m_labels.find(id);
    if (it != m_labels.end())
        it->second->setText(QString::fromStdString(text));
}

// isHidden looks at the label's own state, so the answer does not depend on the view being on
// screen, as isVisible would. The constructor adds this label, so at() finds it.
bool CNetTrafficView::IsNoticeShown() const { return !m_labels.at(IDC_NOT_SUPPORTED)->isHidden(); }

void CNetTrafficView::OnInitialUpdate()
{
    struct Setup {
        CTrafficGraphButton* button;
        int type;
        int role;
    };
    // Counter type and role are separate numbers: outgoing uses type 2 and incoming type 1.
    const Setup setups[] = {{&m_total, 0, CTrafficGraphButton::kRoleTotal},
                            {&m_outgoing, 2, CTrafficGraphButton::kRoleOutgoing},
                            {&m_incoming, 1, CTrafficGraphButton::kRoleIncoming}};
    for (const Setup& s : setups) {
        s.button->SetInterface(0);
        s.button->SetCounterType(s.type);
        s.button->SetInterfaceCallback([this](int i) { OnInterfaceChanged(i); });
        s.button->SetTimerIntervals(1000, 100);
        s.button->SetRole(s.role);
    }
    DetectOSName();
    // The notice starts out shown and is only ever hidden here, once the total graph's counter
    // proves readable.
    if (m_total.Counter().Supported())
        m_labels.at(IDC_NOT_SUPPORTED)->hide();
}

void CNetTrafficView::DetectOSName()
{
    m_strOSName = m_total.Counter().Supported() ? "Linux" : "Unknown";
}

void CNetTrafficView::OnInterfaceChanged(int index)
{
    g_nTrafficInterface = index;
    setWindowTitle(QString::fromStdString(plat::Format("NetTrafficButton using Interface: %d", index)));
}

// Reached through a queued call from CBandwidthView::LiveValues, which has copied the accumulators
// by then; Sample sets them to 0.
void CNetTrafficView::OnGraphSample()
{
    if (CMainDoc* doc = Doc())
        m_log.Sample(*doc);
}

void CNetTrafficView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(kTickColor);
    const int bottom = 200;  // the total graph's bottom edge
    for (int k = 0; k <= 5; ++k)
        p.drawLine(63 + 120 * k, bottom + 5, 63 + 120 * k, bottom + 24);
    // The short time ticks fall halfway between the long ones (x 123 between 63 and 183), while
    // the long KB ticks sit level with their labels.
    for (int k = 0; k <= 4; ++k) {
        p.drawLine(123 + 120 * k, bottom + 5, 123 + 120 * k, bottom + 18);
        p.drawLine(45, 39 + 40 * k, 60, 39 + 40 * k);
    }
    for (int k = 0; k <= 3; ++k)
        p.drawLine(51, 59 + 40 * k, 60, 59 + 40 * k);
}
