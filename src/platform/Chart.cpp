/*
 * Draws a sliding window of kPoints samples, for one or more series, into a widget, an image or an
 * exported file. Reset sizes the names, labels and values that the other methods index, so the
 * constructor runs it first, and a new number of series needs it again. Append shifts the window
 * by one sample and SetScale fixes the value range. For drawing, render takes the plot area from
 * PlotRect and turns samples into pixels with XOf and YOf.
 */
#include "platform/Chart.h"

#include "platform/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

using plat::Q;

CChart::CChart() { Reset(1); }

// Titles and scale survive a reset, while names, samples and colours do not. A count below 1 is
// raised to 1.
void CChart::Reset(int series)
{
    series = std::max(series, 1);
    m_names.assign(static_cast<size_t>(series), std::string());
    m_labels.assign(kPoints, std::string());
    m_values.assign(kPoints, std::vector<double>(static_cast<size_t>(series), 0.0));
    m_appended = 0;
    // With this list empty, ColorOf falls back to the built-in palette.
    m_colors.clear();
    m_style = Style::Line;  // what the customise dialog chose lasts until the next rebuild
    m_grid = true;
}

void CChart::SetTitles(const std::string& title, const std::string& subtitle, const std::string& xTitle,
                       const std::string& yTitle)
{
    m_title = title;
    m_subtitle = subtitle;
    m_xTitle = xTitle;
    m_yTitle = yTitle;
}

void CChart::SetScale(double min, double max)
{
    m_min = min;
    // YOf divides by the range, so it must stay above zero: a scale of 5 to 5 becomes 5 to 6.
    m_max = max > min ? max : min + 1;
}

void CChart::SetSeriesName(int series, const std::string& name)
{
    if (series >= 0 && series < SeriesCount())
        m_names[static_cast<size_t>(series)] = name;
}

void CChart::Append(const std::string& label, const std::vector<double>& values)
{
    // Dropping the oldest entry for each new one keeps both arrays at kPoints, the length render
    // loops over.
    m_labels.erase(m_labels.begin());
    m_labels.push_back(label);
    m_values.erase(m_values.begin());
    // A short row is filled up with zeros and surplus values are ignored: with three series, {7,
    // 8} is stored as 7, 8, 0.
    std::vector<double> v(static_cast<size_t>(SeriesCount()), 0.0);
    for (size_t i = 0; i < v.size() && i < values.size(); ++i)
        v[i] = values[i];
    m_values.push_back(std::move(v));
    ++m_appended;
}

QColor CChart::SeriesColor(int i)
{
    static const QColor colours[] = {QColor(0, 0, 255),   QColor(255, 0, 0),   QColor(0, 160, 0),
                                     QColor(0, 0, 0),     QColor(255, 0, 255), QColor(0, 160, 160),
                                     QColor(160, 96, 0),  QColor(128, 0, 128), QColor(96, 96, 96),
                                     QColor(255, 128, 0)};
    // The palette repeats after ten, so series 12 has the colour of series 2.
    return colours[static_cast<size_t>(i) % 10];
}

QColor CChart::ColorOf(int series) const
{
    if (series >= 0 && static_cast<size_t>(series) < m_colors.size())
        return m_colors[static_cast<size_t>(series)];
    return SeriesColor(series);
}

// The margins leave room for titles, scale labels and legend. A 640 by 480 area at the origin
// gives left 64, right 619, top 60 and bottom 383.
QRect CChart::PlotRect(const QRect& r) const
{
    const int left = r.left() + std::max(60, r.width() / 10);
    const int right = r.right() - std::max(20, r.width() / 40);
    const int top = r.top() + std::max(60, r.height() / 8);
    const int bottom = r.bottom() - std::max(90, r.height() / 5);
    // An area smaller than its margins still yields a plot two pixels wide and high, never an
    // inverted one.
    return QRect(QPoint(left, top), QPoint(std::max(left + 1, right), std::max(top + 1, bottom)));
}

int CChart::YOf(double v, const QRect& plot) const
{
    v = std::clamp(v, m_min, m_max);  // values stay inside the plot
    // Pixel rows grow downwards, hence the subtraction. With a plot from row 60 to 383 and a scale
    // of 0 to 100, 50 lands on row 221 and 100 on row 60.
    return plot.bottom() - static_cast<int>((v - m_min) * (plot.height() - 1) / (m_max - m_min) + 0.5);
}

int CChart::XOf(int point, const QRect& plot) const
{
    // The half centres a point in its slot, which also leaves room for its group of bars.
    return plot.left() + static_cast<int>(plot.width() * (point + 0.5) / kPoints);
}

void CChart::render(QPainter& p, const QRect& r) const
{
    p.save();
    p.fillRect(r, Qt::white);
    QFont f = p.font();
    f.setPixelSize(std::max(10, r.height() / 28));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::black);
    // Taken from the title font and kept as the row height for the smaller text too: 17 + 4 = 21
    // at a height of 480.
    const int line = f.pixelSize() + 4;
    p.drawText(QRect(r.left(), r.top() + 4, r.width(), line), Qt::AlignHCenter, Q(m_title));
    f.setBold(false);
    f.setPixelSize(std::max(9, r.height() / 36));
    p.setFont(f);
    p.drawText(QRect(r.left(), r.top() + 4 + line, r.width(), line), Qt::AlignHCenter, Q(m_subtitle));

    const QRect plot = PlotRect(r);
    p.setPen(QColor(192, 192, 192));
    for (int i = 0; i <= 4; ++i) {
        const double v = m_min + (m_max - m_min) * i / 4;
        const int y = YOf(v, plot);
        if (m_grid)
            p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(Qt::black);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        p.drawText(QRect(r.left(), y - line / 2, plot.left() - r.left() - 6, line), Qt::AlignRight | Qt::AlignVCenter,
                   buf);
        // The label was drawn in black, so the next grid line needs its grey back.
        p.setPen(QColor(192, 192, 192));
    }
    p.setPen(Qt::black);
    p.drawRect(plot);
    for (int i = 0; i < kPoints; ++i) {
        const int x = XOf(i, plot);
        p.drawLine(x, plot.bottom(), x, plot.bottom() + 4);
        const std::string& label = m_labels[static_cast<size_t>(i)];
        if (!label.empty())
            p.drawText(QRect(x - 30, plot.bottom() + 6, 60, line), Qt::AlignHCenter, Q(label));
    }
    p.drawText(QRect(plot.left(), plot.bottom() + 6 + line, plot.width(), line), Qt::AlignHCenter, Q(m_xTitle));
    p.save();
    // With the origin in the left margin and the axes turned, the text runs upwards and its width
    // is the plot's height.
    p.translate(r.left() + line / 2 + 2, plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-plot.height() / 2, -line / 2, plot.height(), line), Qt::AlignCenter, Q(m_yTitle));
    p.restore();

    // The extra pixel takes in the frame's right and bottom edges, which drawRect puts just past
    // the rectangle.
    p.setClipRect(plot.adjusted(0, 0, 1, 1));
    const int n = SeriesCount();
    const int slot = std::max(1, plot.width() / kPoints);
    for (int s = 0; s < n; ++s) {
        QPen pen(ColorOf(s), 2);
        p.setPen(pen);
        if (m_style == Style::Bar) {
            // Two pixels stay free on each side of a slot. A slot of 40 with three series gives
            // bars 12 wide, starting 18 and 6 left of the centre and 6 right of it.
            const int w = std::max(1, (slot - 4) / n);
            for (int i = 0; i < kPoints; ++i) {
                const int x = XOf(i, plot) - slot / 2 + 2 + s * w;
                const int y = YOf(m_values[static_cast<size_t>(i)][static_cast<size_t>(s)], plot);
                p.fillRect(QRect(QPoint(x, y), QPoint(x + w - 1, plot.bottom())), ColorOf(s));
            }
        } else {
            // Each segment joins a point to the one before it; points not yet appended still hold
            // the zeros from Reset.
            for (int i = 1; i < kPoints; ++i)
                p.drawLine(XOf(i - 1, plot), YOf(m_values[static_cast<size_t>(i - 1)][static_cast<size_t>(s)], plot),
                           XOf(i, plot), YOf(m_values[static_cast<size_t>(i)][static_cast<size_t>(s)], plot));
        }
    }
    // The legend lies below the plot and would be clipped away.
    p.setClipping(false);

    // Legend below the axis title.
    int x = plot.left();
    const int y = plot.bottom() + 8 + 2 * line;
    for (int s = 0; s < n; ++s) {
        p.fillRect(QRect(x, y + 2, line - 4, line - 4), ColorOf(s));
        p.setPen(Qt::black);
        const QString name = Q(m_names[static_cast<size_t>(s)]);
        p.drawText(QRect(x + line, y, r.width(), line), Qt::AlignLeft | Qt::AlignVCenter, name);
        x += line + p.fontMetrics().horizontalAdvance(name) + 16;
    }
    p.restore();
}

QImage CChart::Image(int w, int h) const
{
    // The new image's pixels are uninitialised until render fills the whole area with white.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    render(p, QRect(0, 0, w, h));
    return img;
}

bool CChart::Export(const std::string& path, const char* format) const
{
    return Image(640, 480).save(Q(path), format);
}

void CChartWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_chart.render(p, rect());
}

// Cancel leaves the chart untouched and returns false. The controls are children of the dialog on
// the stack, so they are deleted with it, after their values have been read.
bool CChartWidget::Customize()
{
    QDialog d(this);
    d.setWindowTitle("Customize Chart");
    auto* layout = new QVBoxLayout(&d);
    auto* style = new QComboBox(&d);
    style->addItems({"Line", "Bar"});
    style->setCurrentIndex(m_chart.GetStyle() == CChart::Style::Bar ? 1 : 0);
    auto* grid = new QCheckBox("Grid", &d);
    grid->setChecked(m_chart.Grid());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    layout->addWidget(style);
    layout->addWidget(grid);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    if (d.exec() != QDialog::Accepted)
        return false;
    m_chart.SetStyle(style->currentIndex() == 1 ? CChart::Style::Bar : CChart::Style::Line);
    m_chart.SetGrid(grid->isChecked());
    update();
    return true;
}
