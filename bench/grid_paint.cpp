// Grid painting: a full paint and a one-row scroll of 27 columns by 64001 rows in
// a 1280 x 800 window, beside QTableView over the same shape. Milliseconds per frame.
#include "grid/CellGrid.h"
#include "platform/Format.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Times the same two operations, a full repaint and a scroll by one row, on the grid and then on
// Qt's table view. Both get their text on demand from a synthetic source that formats each cell
// when asked, so no table is stored and the formatting work is alike. Each widget is shown and its
// events are processed before its timing starts, which keeps first-time layout out of the figures.
// The frame count comes from the first argument and applies to all four loops.
constexpr int kCols = 27;
constexpr long kRows = 64001;

double MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Cells made on demand, as a sheet over a large store would deliver them.
class SyntheticSource : public CGridDataSource {
public:
    // A negative row asks for a column heading and a negative column for a row heading. The row is
    // tested first, so a cell negative in both would get column text. Row headings count from one:
    // row 0 shows "1".
    int GetCell(int col, long row, CGridCell* cell) override
    {
        if (row < 0)
            cell->SetText(plat::Format("Column %d", col).c_str());
        else if (col < 0)
            cell->SetText(plat::Format("%ld", row + 1).c_str());
        else
            cell->SetText(plat::Format("r%ld c%d", row, col).c_str());
        return 0;
    }
};

// A flat table: both counts ignore the parent index, and only the display role gets a value. A
// view also asks for font, colour and other roles, and the empty answer leaves it on its defaults.
class SyntheticModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& = QModelIndex()) const override { return static_cast<int>(kRows); }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return kCols; }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return QString::fromStdString(plat::Format("r%d c%d", i.row(), i.column()));
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return o == Qt::Horizontal ? QString("Column %1").arg(s) : QString::number(s + 1);
    }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::atoi(argv[1]) : 100;

    CCellGrid grid;
    SyntheticSource source;
    grid.GetSheet()->m_pDataSource = &source;
    grid.SetColumnCount(kCols);
    grid.SetRowCount(kRows);
    grid.resize(1280, 800);
    grid.show();
    // Delivers the pending show and resize events before the children are laid out; the second
    // call lets what that layout queued finish before the clock starts.
    QCoreApplication::processEvents();
    grid.LayoutChildren();
    QCoreApplication::processEvents();

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        grid.RedrawAll();
        // Pumping events inside the timed loop makes any paint that the redraw queued count
        // towards its frame.
        QCoreApplication::processEvents();
    }
    const double gridFull = MsSince(t0) / frames;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // Moves on from the current top row each time, so no frame asks for the row already on
        // top.
        grid.SetTopRow(grid.GetTopRow() + 1);
        QCoreApplication::processEvents();
    }
    const double gridScroll = MsSince(t0) / frames;

    QTableView view;
    SyntheticModel model;
    view.setModel(&model);
    view.verticalHeader()->setDefaultSectionSize(20);
    // Fixed heights spare the view from measuring rows. At 20 pixels a row, an 800-pixel window
    // holds fewer than 40 rows beside its heading.
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setDefaultSectionSize(75);
    view.resize(1280, 800);
    view.show();
    QCoreApplication::processEvents();
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // repaint draws at once, whereas update would only queue a paint and could merge several.
        view.viewport()->repaint();
        QCoreApplication::processEvents();
    }
    const double viewFull = MsSince(t0) / frames;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 1);
        QCoreApplication::processEvents();
    }
    const double viewScroll = MsSince(t0) / frames;

    std::printf("grid 27 x 64001 at 1280 x 800, %d frames each (ms per frame)\n", frames);
    std::printf("  CCellGrid   full paint %7.3f   one-row scroll %7.3f\n", gridFull, gridScroll);
    std::printf("  QTableView  full paint %7.3f   one-row scroll %7.3f\n", viewFull, viewScroll);
    return 0;
}
