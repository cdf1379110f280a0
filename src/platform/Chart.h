#pragma once
// Our line/bar chart: titles, a linear y scale, 24 labelled points that scroll left as points
// are appended, a legend; drawn with QPainter for the screen, the printer and 640 x 480 exports.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

class QPainter;

class CChart {
public:
    static constexpr int kPoints = 24;
    enum class Style { Line, Bar };

    CChart();
    // Empties the points and sets the number of series (at least 1); line style with grid.
    void Reset(int series);
    void SetTitles(const std::string& title, const std::string& subtitle, const std::string& xTitle,
                   const std::string& yTitle);
    void SetSubtitle(const std::string& s) { m_subtitle = s; }
    void SetXTitle(const std::string& s) { m_xTitle = s; }
    // A max not above min becomes min + 1.
    void SetScale(double min, double max);
    void SetSeriesName(int series, const std::string& name);
    // Appends one point (one value per series) with its label; the oldest drops out.
    void Append(const std::string& label, const std::vector<double>& values);
    void SetStyle(Style s) { m_style = s; }
    void SetGrid(bool on) { m_grid = on; }

    void render(QPainter& p, const QRect& r) const;
    QImage Image(int w, int h) const;
    // 640 x 480; the format follows the name (".bmp" or ".jpg"). False when it cannot be written.
    bool Export(const std::string& path, const char* format) const;

    // The plot area of a render into r, and the y of a value there.
    QRect PlotRect(const QRect& r) const;
    int YOf(double v, const QRect& plot) const;
    int XOf(int point, const QRect& plot) const;

    // The default palette: blue, red, green, black, then six more.
    static QColor SeriesColor(int i);
    // The chart's own colours, first series first; series past them take the default palette.
    void SetSeriesColors(const std::vector<QColor>& colors) { m_colors = colors; }
    QColor ColorOf(int series) const;
    int SeriesCount() const { return static_cast<int>(m_names.size()); }
    const std::vector<std::string>& Labels() const { return m_labels; }
    const std::vector<std::vector<double>>& Values() const { return m_values; }  // [point][series]
    int Appended() const { return m_appended; }
    double Min() const { return m_min; }
    double Max() const { return m_max; }
    const std::string& Title() const { return m_title; }
    const std::string& Subtitle() const { return m_subtitle; }
    const std::string& XTitle() const { return m_xTitle; }
    Style GetStyle() const { return m_style; }
    bool Grid() const { return m_grid; }

private:
    std::string m_title, m_subtitle, m_xTitle, m_yTitle;
    double m_min = 0, m_max = 1;
    std::vector<std::string> m_names;
    std::vector<QColor> m_colors;
    std::vector<std::string> m_labels;               // kPoints
    std::vector<std::vector<double>> m_values;       // kPoints x series
    int m_appended = 0;
    Style m_style = Style::Line;
    bool m_grid = true;
};

// The chart on screen, with its customise dialog (line or bar, grid).
class CChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit CChartWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    CChart& Chart() { return m_chart; }
    // Modal; true when the user changed the style.
    bool Customize();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CChart m_chart;
};
