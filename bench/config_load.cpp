// Configuration load and save: time to open and to save a file with one very long line
// among the usual settings and fifty hosts (every key is looked up once per load).
#include "monitor/MainDoc.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Writes a configuration file into a fresh temporary directory, then times one document opening it
// and saving it back to the same path. The open fills the document that the save writes out, so
// the order matters. A silent notifier is installed before the document exists.
double MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 10;
    plat::RecordingNotifier quiet;
    plat::SetNotifier(&quiet);

    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/tolvane-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    // The shift turns megabytes into bytes: 10 gives 10,485,760 filler characters, all behind the
    // semicolon.
    std::string text = "[Configuration]\r\n; " + std::string(static_cast<size_t>(megabytes) << 20, 'z') +
                       "\r\nRetry=3\r\n[IPAddress]\r\n";
    // Adding 1000 and dropping the first digit pads the key to three digits: i = 7 gives "1007",
    // then IP007.
    for (int i = 0; i < kMaxHosts; ++i)
        text += "IP" + std::to_string(1000 + i).substr(1) + "=10.0.0." + std::to_string(i + 1) + "~h~N~0~0~High\r\n";
    const std::string path = std::string(dir) + "/big.tln";
    if (!plat::WriteFileAtomic(path, text))
        return 1;

    CMainDoc doc;
    auto t0 = std::chrono::steady_clock::now();
    const BOOL opened = doc.OnOpenDocument(path);
    const double openMs = MsSince(t0);
    t0 = std::chrono::steady_clock::now();
    const BOOL saved = doc.OnSaveDocument(path);
    const double saveMs = MsSince(t0);
    std::printf("config with a %ld MB line, %d hosts: open %.1f ms (%s), save %.1f ms (%s)\n", megabytes,
                doc.m_nHostCount, openMs, opened ? "ok" : "failed", saveMs, saved ? "ok" : "failed");
    std::string cleanup = std::string("rm -rf '") + dir + "'";
    // Exit code 0 needs the cleanup, the open and the save all to succeed.
    return std::system(cleanup.c_str()) == 0 && opened && saved ? 0 : 1;
}
