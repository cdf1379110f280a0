// A grid with every cell type, logging its notifications one per line on stdout,
// so a person can try it and the desktop tests can drive it. With --shot FILE it
// saves a picture of itself and ends.
#include "grid/CellGrid.h"
#include "platform/Format.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <string>

namespace {

// Builds a top-level grid filled with sample rows and prints a time-stamped line for the
// notifications its overrides receive. main starts the clock, reads the arguments, creates the
// grid and a second window, then enters the event loop; a zero timer there either saves the
// picture and quits, or prints screen rectangles followed by "ready". The column enum ties it
// together: its values index the title and width tables, the cell setup and the tests inside the
// callbacks.
QElapsedTimer g_clock;

void Log(const std::string& line)
{
    // The stamp is milliseconds since main started the clock, so main has to start it before
    // anything logs.
    std::printf("%lld %s\n", static_cast<long long>(g_clock.elapsed()), line.c_str());
    // A piped stdout is block buffered, so without the flush a waiting reader would not see a line
    // until the buffer filled.
    std::fflush(stdout);
}

enum DemoColumn : int {
    C_NAME = 0,
    C_ADDRESS,
    C_ENABLED,
    C_PRIORITY,
    C_START,
    C_END,
    C_SOUND,
    C_LOAD,
    C_NOTE,
    C_FTP,
    C_SMTP,
    C_HTTP,
    C_ARROW,
    C_COMMENT,
    // Stays last: it is the column count and the size of the title and width tables.
    C_COUNT
};

class DemoGrid : public CCellGrid {
public:
    CButtonCellType button;
    CSpinCellType spin;
    CPercentBarCellType bar;
    CFont font;
    // Each holds -1 until SetupGrid stores the number AddCellType returns; the cells are then
    // given that number rather than a literal.
    int buttonType = -1, spinType = -1, barType = -1;

    void SetupGrid() override
    {
        font.CreateFont(13, 400, "DejaVu Sans");
        SetDefaultFont(&font);
        buttonType = AddCellType(&button);
        spinType = AddCellType(&spin);
        barType = AddCellType(&bar);
        SetColumnCount(C_COUNT);
        SetRowCount(60);
        // Heading rows count upwards from the cells as -1 and -2: the column titles go in row -1,
        // the group captions in row -2.
        SetTopHeadingRowCount(2);
        SetTopHeadingHeight(40);
        SetTopHeadingRowHeight(-1, 20);
        SetSideHeadingWidth(34);
        SetLockedColumns(2);
        // Both tables run parallel to DemoColumn. A missing entry still compiles and leaves a null
        // title or a zero width, so a new column needs a value in each, at the same position.
        static const char* titles[C_COUNT] = {"Host Name", "Address", "On", "Priority", "Start", "End", "Sound",
                                              "Load", "Note", "1. FTP", "2. SMTP", "3. HTTP", "Arrow", "Comment"};
        static const int widths[C_COUNT] = {110, 100, 40, 80, 70, 70, 90, 110, 90, 64, 70, 70, 50, 90};
        for (int c = 0; c < C_COUNT; ++c) {
            SetColumnWidth(c, widths[c]);
            SetCellText(c, -1, titles[c]);
        }
        // The caption is set on the first cell of the joined range, here C_FTP for the three port
        // columns.
        JoinCells(C_FTP, -2, C_HTTP, -2);
        SetCellText(C_FTP, -2, "Service Ports");
        JoinCells(C_NAME, -2, C_ADDRESS, -2);
        SetCellText(C_NAME, -2, "Host");
        for (long r = 0; r < GetRowCount(); ++r) {
            SetCellText(-1, r, plat::Format("%ld", r + 1).c_str());
            SetCellText(C_NAME, r, r == 3 ? "a host name far too long for its column" : plat::Format("host-%02ld", r).c_str());
            // Eight hosts share a third octet: row 13 gives 13 / 8 = 1 and 13 % 8 + 1 = 6, so
            // 10.0.1.6.
            SetCellText(C_ADDRESS, r, plat::Format("10.0.%ld.%ld", r / 8, r % 8 + 1).c_str());
            SetCellType(C_ENABLED, r, 2);
            SetCellText(C_ENABLED, r, r % 3 ? "1" : "0");
            SetCellType(C_PRIORITY, r, 1);
            // The label carries the choices, one per line, while the text carries the chosen one,
            // so the text set below has to be one of them.
            SetCellLabel(C_PRIORITY, r, "High\nNormal\nLow\nZero\n");
            SetCellText(C_PRIORITY, r, "Normal");
            for (int c : {C_START, C_END}) {
                SetCellType(c, r, spinType);
                SetCellTypeStyle(c, r, 8);
                // The text keeps the hour on a 24-hour scale and the label shows it on a 12-hour
                // one: 17 is stored as "17" and labelled " 5:00PM", 9 as "9" and " 9:00AM".
                const long h = c == C_START ? 9 : 17;
                SetCellText(c, r, plat::Format("%ld", h).c_str());
                SetCellLabel(c, r, plat::Format("%2ld:00%s", h > 12 ? h - 12 : h, h >= 12 ? "PM" : "AM").c_str());
            }
            SetCellType(C_SOUND, r, buttonType);
            SetCellText(C_SOUND, r, "ding.wav");
            SetCellType(C_LOAD, r, barType);
            // The remainder runs up to 109, so some rows go over 100: row 6 gives 102.
            SetCellText(C_LOAD, r, plat::Format("%ld", (r * 17) % 110).c_str());
            if (r % 4 == 1) {
                SetCellText(C_NOTE, r, "wraps over two lines here");
                SetCellTypeStyle(C_NOTE, r, 2);
            } else if (r % 4 == 2) {
                SetCellText(C_NOTE, r, "ends in an ellipsis when narrow");
                SetCellTypeStyle(C_NOTE, r, 4);
            }
            for (int c : {C_FTP, C_SMTP, C_HTTP}) {
                SetCellType(c, r, 2);
                SetCellLabel(c, r, c == C_FTP ? "FTP" : c == C_SMTP ? "SMTP" : "HTTP");
                // Neighbours alternate across and down: row 0 has FTP (9) at "1", SMTP (10) at "0"
                // and HTTP (11) at "1", and row 1 the reverse.
                SetCellText(c, r, (r + c) % 2 ? "1" : "0");
            }
            SetCellType(C_ARROW, r, 3);
            // The style cycles through 0x10, 0x20, 0x40 and 0x80 as the rows go down.
            SetCellTypeStyle(C_ARROW, r, 0x10 << (r % 4));
        }
        SetRowHeight(1, 34);
    }

    int CellTypeEvent(int type, int col, long row, int code, LPARAM param) override
    {
        // For a chosen list entry param is the address of a std::string and is logged as text. A
        // null one fails this test and falls through to the last branch, which prints it as a
        // number.
        if (code == CTE_LIST_CHOSEN && param)
            Log(plat::Format("event %d %d %ld %d %s", type, col, row, code,
                             reinterpret_cast<std::string*>(param)->c_str()));
        else if (type == 1 && code == CTE_LIST_OPENING)
            Log(plat::Format("event %d %d %ld %d list", type, col, row, code));
        else
            Log(plat::Format("event %d %d %ld %d %ld", type, col, row, code, static_cast<long>(param)));
        return 1;
    }
    void CellLeftClick(int col, long row, BOOL down, RECT*, POINT*, BOOL handled) override
    {
        // The width of the note column goes along with the click, so a driver can see what a
        // resize did: "w8=40" right after main has narrowed it.
        Log(plat::Format("click %d %ld %d %d w%d=%d", col, row, down, handled, C_NOTE, GetColumnWidth(C_NOTE)));
    }
    void CellDoubleClick(int col, long row, RECT*, POINT*, BOOL handled) override
    {
        Log(plat::Format("dblclick %d %ld %d", col, row, handled));
        // Only the plain text columns start an editor here, and only when nothing has handled the
        // click. The edit opens on the current cell; col and row are used just for the test.
        if (!handled && (col == C_NAME || col == C_ADDRESS || col == C_NOTE || col == C_COMMENT))
            StartEditCurrent();
    }
    void TopHeadingDoubleClick(int col, long row, RECT*, POINT*, BOOL) override
    {
        Log(plat::Format("heading-dblclick %d %ld", col, row));
    }
    void ColumnResized(int col, int* width) override { Log(plat::Format("resized %d %d", col, *width)); }
    void TopRowChanged(long o, long n) override { Log(plat::Format("top %ld %ld", o, n)); }
    // The arguments come as old and new column, then old and new row; the log regroups them into
    // old cell and new cell.
    void CurrentCellChanged(int oc, int nc, long orow, long nr) override
    {
        Log(plat::Format("cell %d,%ld %d,%ld", oc, orow, nc, nr));
    }
    void KeyPressed(UINT* key, BOOL handled) override
    {
        Log(plat::Format("key %u %d", *key, handled));
        // The callback carries no modifiers, so Ctrl is asked of Qt. Without it the key is logged
        // and nothing else happens.
        if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
            return;
        // The frame routes Cut, Copy and Paste to the sheet; here the keys do.
        if (*key == 'C')
            Log(plat::Format("copy %d", Copy()));
        else if (*key == 'X')
            Log(plat::Format("cut %d", Cut()));
        else if (*key == 'V') {
            // Paste runs before the cells are read back, so the line shows the result in the
            // current cell and its right-hand neighbour, enough to follow a paste two columns
            // wide.
            const int r = Paste();
            std::string t0, t1;
            CGridCell cell;
            GetCellData(GetCurrentColumn(), GetCurrentRow(), &cell);
            cell.GetText(t0);
            GetCellData(GetCurrentColumn() + 1, GetCurrentRow(), &cell);
            cell.GetText(t1);
            Log(plat::Format("paste %d %s|%s", r, t0.c_str(), t1.c_str()));
        }
    }
    void CharTyped(UINT* ch, BOOL handled) override
    {
        Log(plat::Format("char %u %d", *ch, handled));
        // Codes below 32 are control characters such as Backspace, Tab and Return; they must not
        // open an editor with themselves as its text.
        if (!handled && *ch >= 32)
            StartEditCurrentWithChar(*ch);
    }
    int BeginCellEdit(int col, long row, QWidget**) override
    {
        // Headings, hours, choices, buttons and bars act on clicks, as on the host sheet.
        const bool ok = row >= 0 && col != C_PRIORITY && col != C_START && col != C_END && col != C_SOUND && col != C_LOAD;
        Log(plat::Format("beginedit %d %ld %d", col, row, ok));
        return ok;
    }
    int EndCellEdit(int col, long row, QWidget*, const char* text, BOOL cancelled) override
    {
        // Typing "refuse" is the way to try a rejected edit: it returns 0. A cancelled edit
        // returns 1 whatever its text.
        const bool refuse = !cancelled && std::string(text) == "refuse";
        Log(plat::Format("endedit %d %ld %d %d %s", col, row, cancelled, refuse ? 0 : 1, text));
        return refuse ? 0 : 1;
    }
    void FocusGained(int s) override { Log(plat::Format("focus %d", s)); }
    void FocusLost(int s) override { Log(plat::Format("unfocus %d", s)); }
};

// Screen rectangle of a cell of the cell area, or of a heading cell.
void Place(DemoGrid& g, const char* name, int col, long row)
{
    RECT rc;
    g.GetCellRect(col, row, &rc);
    // The rectangle is relative to the widget that draws the cell, so a negative row has to be
    // mapped through the top heading instead of the cell area. The line logged gives position and
    // size, not two corners.
    QWidget* w = row < 0 ? static_cast<QWidget*>(&g.GetTopHeading()) : &g.GetCellArea();
    const QPoint p = w->mapToGlobal(QPoint(rc.left, rc.top));
    Log(plat::Format("rect %s %d %d %d %d", name, p.x(), p.y(), rc.right - rc.left, rc.bottom - rc.top));
}

} // namespace

int main(int argc, char** argv)
{
    g_clock.start();
    QApplication app(argc, argv);
    std::string shot;
    // Stopping one short keeps argv[i + 1] a real argument; a trailing --shot without a file is
    // ignored and the grid runs as usual.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--shot")
            shot = argv[i + 1];
    // Recognised only as the first argument; this mode has its own event loop and returns before
    // any grid is made.
    if (argc > 1 && std::string(argv[1]) == "--thief") {
        // Another X client that takes the focus.
        QWidget thief;
        thief.setWindowTitle("Thief");
        thief.setGeometry(300, 600, 200, 100);
        thief.show();
        thief.activateWindow();
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [](QWindow* w) {
            if (w)
                Log("thief ready");
        });
        return app.exec();
    }
    // Connected before any window is shown, so the first focus change is logged too. The temporary
    // string behind c_str() lives until the whole Log call is done.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [](QWindow* w) {
        Log(plat::Format("focuswindow %s", w ? w->title().toStdString().c_str() : "none"));
    });
    // Another window of the program.
    QWidget other;
    other.setWindowTitle("Other window");
    other.setGeometry(950, 0, 200, 80);
    auto* otherEdit = new QLineEdit(&other);
    otherEdit->setGeometry(10, 10, 180, 30);
    DemoGrid grid;
    grid.setWindowTitle("Grid demo");
    grid.CreateGrid(0x10000000, RECT{0, 0, 900, 420}, nullptr, 123);
    grid.move(0, 0);
    grid.SetColumnWidth(C_NOTE, 40); // narrow, so a best fit has work to do
    grid.LayoutChildren();
    grid.show();
    // The second window stays hidden when a picture is taken.
    if (shot.empty())
        other.show();
    grid.activateWindow();
    grid.GetCellArea().setFocus();
    // Runs once the event loop has started, which quit() below needs: it ends a running loop and
    // does nothing before one. The captures by reference hold because main's frame lasts until
    // exec returns.
    QTimer::singleShot(0, &grid, [&] {
        if (!shot.empty()) {
            grid.GotoCell(C_PRIORITY, 2);
            // Undoes the narrowing above so the note texts have room in the picture.
            grid.SetColumnWidth(C_NOTE, 150);
            grid.LayoutChildren();
            grid.grab().save(QString::fromStdString(shot), "PNG");
            QCoreApplication::quit();
            return;
        }
        Place(grid, "spin", C_START, 2);
        Place(grid, "button", C_SOUND, 4);
        Place(grid, "text", C_ADDRESS, 5);
        Place(grid, "note-heading", C_NOTE, -1);
        Place(grid, "addr0", C_ADDRESS, 0);
        Place(grid, "name0", C_NAME, 0);
        Place(grid, "addr6", C_ADDRESS, 6);
        // These two rectangles cover whole widgets rather than grid cells, so they are mapped here
        // instead of through Place.
        const QPoint o = otherEdit->mapToGlobal(QPoint(0, 0));
        Log(plat::Format("rect other %d %d %d %d", o.x(), o.y(), otherEdit->width(), otherEdit->height()));
        const QPoint a = grid.GetCellArea().mapToGlobal(QPoint(0, 0));
        Log(plat::Format("rect area %d %d %d %d", a.x(), a.y(), grid.GetCellArea().width(),
                         grid.GetCellArea().height()));
        // Comes after the rectangles, so a driver that waits for this line already has them.
        Log("ready");
    });
    return app.exec();
}
