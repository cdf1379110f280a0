// Report list painting, page building and event-list flushing: time per operation.
#include "listview/ListViewEx.h"
#include "monitor/FailPingListView.h"
#include "monitor/MainDoc.h"
#include "monitor/PageBuilder.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

namespace {

// Takes three separate timings in one run: rendering a filled list into an image, building a web
// page from a template, and adding events to the event list. The row count from the first argument
// sizes all three, while the frame count affects only the painting. The last two share a temporary
// directory, which holds the page files and serves as the log directory, so it is removed only
// after both are done.
double MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 50;
    plat::RecordingNotifier quiet;
    plat::SetNotifier(&quiet);

    // 1. Painting a full list window, a selected row and long cut texts included.
    CListViewEx list;
    list.resize(1024, 768);
    for (int c = 0; c < 6; ++c)
        list.InsertColumn(c, "Column " + std::to_string(c), c == 4 ? LVCFMT_RIGHT : LVCFMT_LEFT, 120);
    for (int r = 0; r < rows; ++r) {
        // Splits the row number over two address parts, 250 rows to a block, so that each stays
        // below 256: row 1234 gives 4 and 234.
        list.InsertItem(r, "10.0." + std::to_string(r / 250) + "." + std::to_string(r % 250));
        // Text lengths cycle through 5 to 44 characters, so some cells fit their 120-pixel column
        // and others do not: row 38, column 1 gives 5 + 39 = 44.
        for (int c = 1; c < 6; ++c)
            list.SetItemText(r, c, std::string(static_cast<size_t>(5 + (r + c) % 40), 'a' + c));
    }
    list.show();
    list.SelectRow(rows / 2);
    // Brings the selected middle row into view, so that the timed frames include it.
    list.EnsureVisible(rows / 2, FALSE);
    QImage canvas(list.size(), QImage::Format_ARGB32);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        QPainter p(&canvas);
        list.render(&p);
    }
    const double paint = MsSince(t0) / frames;

    // 2. Building a page from a template with a large include.
    const std::string dir = (std::filesystem::temp_directory_path() / ("tolvane-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    std::string table;
    // The include grows with the row count; its final size is printed beside the timing.
    for (int r = 0; r < rows; ++r)
        table += "<td>" + std::to_string(r) + "<td>10.0.0.1        <td>host name                <tr>\r\n";
    plat::WriteFileAtomic(dir + "/pinglist.htm", table);
    std::string templ;
    for (int i = 0; i < 200; ++i)
        templ += "<p>line " + std::to_string(i) + " <a href=\"Fails.htm\">fails</a></p>\r\n";
    // Ends the template with the directive that names the table file written above, after 200
    // ordinary lines with links.
    templ += "<!--# include virtual=\"pinglist.htm\" -->\r\n</html>\r\n";
    plat::WriteFileAtomic(dir + "/default.htm", templ);
    t0 = std::chrono::steady_clock::now();
    const int builds = 20;
    for (int i = 0; i < builds; ++i)
        BuildWebPage(dir, "default");
    const double build = MsSince(t0) / builds;

    // 3. Events added to a bounded list and flushed to the day's log.
    CMainDoc doc;
    doc.m_settings.m_strLogEntry = "50";
    doc.m_settings.m_strLogFileDir = dir;
    // The global document and the monitoring flag are set before the event list is created and
    // cleared after the loop, because the document is a local of main.
    g_pMainDoc = &doc;
    g_bMonitoringStarted = true;
    CFailPingListView events {&doc};
    events.OnInitialUpdate();
    t0 = std::chrono::steady_clock::now();
    // Rows 0, 3, 6 and so on are passes and the rest failures, so the list receives both kinds.
    for (int r = 0; r < rows; ++r)
        events.AddEntry(r % 3 == 0 ? STATUS_PASS : STATUS_FAIL, "03/07/2026 02:05:09 PM", "10.0.0.1", "host",
                        " Mail Failed", "1");
    // Milliseconds times 1000, divided by the events: 50 ms for 5000 events is 10 microseconds
    // each.
    const double add = MsSince(t0) * 1000.0 / rows;
    g_bMonitoringStarted = false;
    g_pMainDoc = nullptr;

    std::printf("list paint, %d rows, 1024x768: %.2f ms per frame\n", rows, paint);
    std::printf("page build, %zu-byte include: %.2f ms per page\n", table.size(), build);
    std::printf("event list add with flush every 51: %.1f us per event\n", add);
    std::filesystem::remove_all(dir);
    plat::SetNotifier(nullptr);
    return 0;
}
