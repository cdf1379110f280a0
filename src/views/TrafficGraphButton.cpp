/*
 * Turns a traffic counter's deltas into a scrolling bar graph, driven by two timers. The sample
 * timer runs Sample, which shifts the history, recomputes the scale top and, depending on the
 * role, writes labels and adds to the totals. Both timers ask for a repaint, and Draw then reads
 * the history and scale top that Sample left. Fit ties the history length to the widget width and
 * must run before either of them indexes the history. Picking an interface from the context menu
 * tells the callback, then restarts history and timers.
 */
#include "views/TrafficGraphButton.h"

#include "monitor/MainDoc.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "views/NetTrafficView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Broken-down local time by value; localtime_r fills the caller's own struct, so no result depends
// on the static buffer behind localtime.
std::tm TmOf(std::time_t t)
{
    std::tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

} // namespace

CTrafficGraphButton::CTrafficGraphButton(QWidget* parent, const std::string& counterRoot)
    : QWidget(parent), m_counter(counterRoot)
{
    m_font.setFamily("Arial");
    m_font.setPixelSize(10);
    m_font.setWeight(QFont::Thin);
    // Qt skips clearing the background before a paint, which works because paintEvent covers the
    // whole widget with the rendered image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    StartTimers();
}

std::string CTrafficGraphButton::ClockLabel(const std::tm& t)
{
    // Hours 0 and 12 both show as 12, so 00:05 gives "12:05 AM " and 13:05 gives "01:05 PM ".
    const int h = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    return plat::Format("%02d:%02d %s ", h, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
}


void CTrafficGraphButton::SetCounterType(int type)
{
    m_counter.SetCounter(type == 1   ? CInterfaceTrafficCounter::kReceived
                         : type == 2 ? CInterfaceTrafficCounter::kSent
                                     : CInterfaceTrafficCounter::kTotal);
}

void CTrafficGraphButton::SetInterface(int index)
{
    m_nInterface = index;
    SelectInterface(index);
}

void CTrafficGraphButton::SelectInterface(int index)
{
    // Restarting the timers gives the new interface a full interval before its first sample,
    // instead of the remainder of the old one.
    StopTimers();
    m_nInterface = index;
    std::fill(m_history.begin(), m_history.end(), 0.0);
    m_counter.GetDelta(index);
    m_counter.GetDelta(index);
    m_dScaleTop = 0;
    StartTimers();
}

void CTrafficGraphButton::SetTimerIntervals(unsigned sampleMs, unsigned repaintMs)
{
    m_sampleMs = sampleMs;
    m_repaintMs = repaintMs;
    StopTimers();
    StartTimers();
}

void CTrafficGraphButton::NotifyInterfaceChanged()
{
    if (m_hook)
        m_hook(m_nInterface);
}

void CTrafficGraphButton::StartTimers()
{
    m_repaintTimer.start(static_cast<int>(m_repaintMs), this);
    m_sampleTimer.start(static_cast<int>(m_sampleMs), this);
    m_bTimers = true;
}

void CTrafficGraphButton::StopTimers()
{
    m_repaintTimer.stop();
    m_sampleTimer.stop();
}

// QBasicTimer gets its ids at run time, so they are mapped here to the fixed ids that OnTimer
// takes. Other timers go on to QWidget.
void CTrafficGraphButton::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_sampleTimer.timerId())
        OnTimer(kSampleTimer);
    else if (e->timerId() == m_repaintTimer.timerId())
        OnTimer(kRepaintTimer);
    else
        QWidget::timerEvent(e);
}

void CTrafficGraphButton::OnTimer(int id)
{
    if (id == kSampleTimer)
        Sample();
    update();
}

void CTrafficGraphButton::SetLabel(int id, const std::string& text)
{
    if (g_pNetTrafficView)
        g_pNetTrafficView->SetDlgItemText(id, text);
}

void CTrafficGraphButton::Sample()
{
    const double d = m_counter.GetDelta(m_nInterface);
    m_counter.GetRawValue(m_nInterface);
    const double k = d / 1024;
    // The width may have changed since the last sample. Fitting first keeps m_nSamples a valid
    // index into the history below.
    Fit();

    if (m_nScaling == 1)
        m_dScaleTop = 0;
    double m = 0;
    // The history stays empty while the widget has never been at least one sample wide, since Fit
    // then sees no change from 0.
    if (!m_history.empty()) {
        std::rotate(m_history.begin(), m_history.begin() + 1, m_history.end());
        // After the rotation the last slot holds the oldest value, about to be overwritten, so the
        // maximum leaves it out. It covers just the bars Draw shows until the next sample; d joins
        // them one sample later.
        for (int i = 0; i < m_nSamples; ++i)
            m = std::max(m, m_history[static_cast<size_t>(i)]);
        m_history[static_cast<size_t>(m_nSamples)] = d;
    }
    m_dScaleTop = m_nScaling == 1 ? m : std::max(m_dScaleTop, d);
    // The floor keeps an idle graph from having a zero scale top, which Draw would divide by.
    if (m_dScaleTop < 1025)
        m_dScaleTop = m_nRole == kRoleTotal ? 1024 : 512;

    // Time labels on the first sample of each new minute, so a late timer loses none.
    const std::time_t now = plat::Clock().Epoch();
    const std::time_t minute = now / 60;
    // The very first sample counts as a new minute only if it falls in second 0; after that, a
    // change of minute number is enough.
    const bool newMinute = m_lastSampleMinute < 0 ? now % 60 == 0 : minute != m_lastSampleMinute;
    m_lastSampleMinute = minute;
    if (m_nRole == kRoleTotal && newMinute) {
        if (m_bFirstMinute) {
            m_bFirstMinute = false;
            m_firstMinute = minute;
        }
        // Labels appear only as far back as the graph has run. With a first minute of 100, minute
        // 100 writes none, 101 writes label 1041, and 103 writes 1041 to 1043 with the current
        // time and those one and two minutes earlier.
        for (int i = 0; i < 6; ++i)
            if (minute - (i + 1) >= m_firstMinute)
                SetLabel(1041 + i, ClockLabel(TmOf(now - 60 * i)));
    }

    if (m_nRole <= 0)
        return;
    const double s = m_dScaleTop / 1024;
    bool changed = false;
    // Labels depend on the scale alone, so they are rewritten only when it moves.
    if (s != m_dLastScale) {
        m_dLastScale = s;
        changed = true;
    }
    if (k > 0) {
        m_dTotalKB += k;
        const std::string text =
            m_dTotalKB > 1024 ? plat::Format("%.1f MB", m_dTotalKB / 1024) : plat::Format("%.1f KB", m_dTotalKB);
        CMainDoc* doc = Doc();
        if (m_nRole == kRoleOutgoing) {
            if (doc)
                doc->m_dOutgoingKB += k;
            SetLabel(1054, text);
        } else if (m_nRole == kRoleIncoming) {
            if (doc)
                doc->m_dIncomingKB += k;
            SetLabel(1055, text);
        }
    }
    // The peak follows the scale top, not the raw sample, so it includes the floor: an idle
    // outgoing graph records 0.5 KB/Sec at first.
    if (s > m_dMaxScale) {
        m_dMaxScale = s;
        if (m_nRole != kRoleTotal) {
            const std::tm t = TmOf(now);
            char when[40];
            const int h = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
            std::snprintf(when, sizeof when, "%02d/%02d/%02d %02d:%02d %s", t.tm_mon + 1, t.tm_mday,
                          t.tm_year % 100, h, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
            const bool out = m_nRole == kRoleOutgoing;
            SetLabel(out ? 1056 : 1057, when);
            SetLabel(out ? 1058 : 1059, plat::Format("%.1f KB/Sec", m_dMaxScale));
        }
    }
    if (changed) {
        m_strScale = plat::Format("%.1f KB/Sec", s);
        if (m_nRole == kRoleTotal) {
            // Axis labels from the top down to zero: a scale of 4 gives 4.0, 3.0, 2.0, 1.0 and
            // 0.0.
            const double f[5] = {s, s * 0.75, s * 0.5, s * 0.25, 0};
            for (int i = 0; i < 5; ++i)
                SetLabel(1048 + i, plat::Format("%.1f", f[i]));
        }
    }
}

void CTrafficGraphButton::resizeEvent(QResizeEvent*) { Fit(); }

void CTrafficGraphButton::Fit()
{
    const int n = width() / kPixelsPerSample;
    if (n != m_nSamples) {
        m_nSamples = n;
        // A new sample count discards the old history. A width of 101 gives 50 visible samples and
        // 51 slots.
        m_history.assign(static_cast<size_t>(n) + 1, 0.0);
    }
    if (m_barPattern.height() != height())
        m_barPattern = QImage();
}

void CTrafficGraphButton::Draw(QImage& image)
{
    Fit();
    const int w = image.width(), h = image.height();
    if (m_barPattern.isNull() || m_barPattern.height() != h) {
        m_barPattern = QImage(kPixelsPerSample, std::max(h, 1), QImage::Format_RGB32);
        for (int i = 0; i < m_barPattern.height(); ++i) {
            // Runs from green at the top row to red at the bottom; with a height of 100, row 50
            // has red 127 and green 128.
            const int red = 255 * i / std::max(h, 1);
            const QRgb c = qRgb(red, 255 - red, 64);
            for (int x = 0; x < kPixelsPerSample; ++x)
                m_barPattern.setPixel(x, i, c);
        }
    }
    QPainter p(&image);
    QPainterPath round;
    round.addRoundedRect(QRectF(0, 0, w, h), 2.5, 2.5);
    // Painted before the clip is set, so the corners outside the rounded rectangle get the button
    // colour rather than uninitialised pixels.
    p.fillRect(image.rect(), palette().color(QPalette::Button));
    p.setClipPath(round);
    p.setFont(m_font);
    p.fillRect(image.rect(), m_backColor);
    p.setPen(m_gridColor);
    for (int i = 0; i <= w / 10; ++i)
        p.drawLine(m_nGridX + 10 * i, 0, m_nGridX + 10 * i, h);
    for (int i = 0; i <= h / 10; ++i) {
        const int y = m_nGridY + h - 10 * i - 2;
        p.drawLine(0, y, w, y);
    }
    // The grid moves one pixel left per Draw, so a call to RenderImage outside a paint advances it
    // too.
    m_nGridX -= 1;
    if (m_nGridX < 0)
        m_nGridX = 10;
    else if (m_nGridX > 10)
        m_nGridX = 0;

    QBrush bars(m_barPattern);
    // The scale top is 0 until the first sample after a start or an interface change, and no bars
    // are drawn then. The newest slot, at index m_nSamples, is not drawn until the next sample
    // shifts it left.
    for (int i = 0; i < m_nSamples && m_dScaleTop > 0; ++i) {
        const double v = m_history[static_cast<size_t>(i)];
        if (v <= 0)
            continue;
        const int x = kPixelsPerSample * i;
        const int barH = std::min(h, static_cast<int>(v * h / m_dScaleTop));  // cut at the top
        const int top = h - barH;
        p.fillRect(QRect(x, top, kPixelsPerSample, barH), bars);  // the texture is aligned to the graph
        p.setPen(m_highlight);
        p.drawPoint(x, top);
    }
    p.setPen(m_backColor);
    const QString scale = QString::fromStdString(m_strScale);
    // drawText takes the baseline, so the ascent is added to leave 5 pixels above the text. The
    // first pass, one pixel to the right, acts as a shadow.
    const int base = 5 + QFontMetrics(m_font).ascent();
    p.drawText(6, base, scale);
    p.setPen(m_highlight);
    p.drawText(5, base, scale);
}

QImage CTrafficGraphButton::RenderImage()
{
    // At least 1 by 1, because a QPainter cannot paint on a null image.
    QImage image(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    Draw(image);
    return image;
}

void CTrafficGraphButton::paintEvent(QPaintEvent*)
{
    const QImage image = RenderImage();  // off-screen first, so the scroll never flickers
    QPainter p(this);
    p.drawImage(0, 0, image);
}

std::vector<std::pair<int, std::string>> CTrafficGraphButton::MenuItems()
{
    std::vector<std::pair<int, std::string>> items;
    std::string name;
    m_counter.GetInterfaceName(name, m_nInterface);
    items.emplace_back(1001, plat::Format("%s : %.1f MB", name.c_str(),
                                          static_cast<double>(m_counter.GetRawValue(m_nInterface)) / 1048576));
    items.emplace_back(1000, "");
    // The last index is inclusive. The cap of 999 entries keeps ids at 2998 or below, the upper
    // bound OnMenuCommand accepts, and clear of kMenuToggle.
    for (int i = 0; i <= m_counter.GetLastInterfaceIndex() && i < 999; ++i) {
        m_counter.GetInterfaceName(name, i);
        items.emplace_back(kMenuInterface + i,
                           plat::Format("%s : %.1f MB", name.c_str(),
                                        static_cast<double>(m_counter.GetRawValue(i)) / 1048576));
    }
    items.emplace_back(1000, "");
    // The text names the mode a click would switch to, not the current one.
    items.emplace_back(kMenuToggle, "Toggle scaling to " + m_strScalingMenu);
    return items;
}

void CTrafficGraphButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::RightButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    QMenu menu(this);
    QMenu* sub = nullptr;
    for (const auto& [id, text] : MenuItems()) {
        if (id == 1000) {
            menu.addSeparator();
            continue;
        }
        if (id >= kMenuInterface && id < kMenuToggle) {
            if (!sub)
                sub = menu.addMenu("Select Interface");
            sub->addAction(QString::fromStdString(text))->setData(id);
            continue;
        }
        menu.addAction(QString::fromStdString(text))->setData(id);
    }
    // exec runs its own event loop, so sampling and repainting go on while the menu is open. It
    // returns null when the menu is dismissed.
    QAction* chosen = menu.exec(e->globalPosition().toPoint());
    if (chosen)
        OnMenuCommand(chosen->data().toInt());
}

void CTrafficGraphButton::OnMenuCommand(int id)
{
    if (id >= kMenuInterface && id <= 2998) {
        // Id 2003 selects interface 3. The index is stored first because NotifyInterfaceChanged
        // passes the member to the callback.
        m_nInterface = id - kMenuInterface;
        NotifyInterfaceChanged();
        SelectInterface(m_nInterface);
    } else if (id == kMenuToggle) {
        if (m_nScaling == 0) {
            m_nScaling = 1;
            m_strScalingMenu = "global maximum";
        } else {
            m_nScaling = 0;
            m_strScalingMenu = "local maximum";
        }
    }
}
