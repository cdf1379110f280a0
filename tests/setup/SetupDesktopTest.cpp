// The Setup sheet in the real program on a virtual X display, driven by keys alone: the menu's
// mnemonics open it, Tab and Ctrl+Tab move, typing edits and Enter saves; SIGTERM with the sheet
// open ends the program at once and leaves the file as it was.
#include "AppTestSupport.h"
#include "SetupSupport.h"
#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

using setuptest::Value;

namespace {

class SetupDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::IsRoot());
        ASSERT_TRUE(apptest::EnterOwnNetwork());
        ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
        home = dir.file("home");
        for (const std::string& d : {home, dir.file("cfg"), dir.file("run")})
            ASSERT_EQ(test::Run("mkdir -p '" + d + "' && chmod 700 '" + d + "'"), 0);
        config = home + "/demo.tln";
        std::string text = apptest::TemplateText();
        for (const char* kv : {"WebServer=", "AutoStart="}) {
            const size_t at = text.find(std::string("\n") + kv);
            text.replace(at + 1, text.find_first_of("\r\n", at + 1) - at - 1, std::string(kv) + "N");
        }
        test::WriteFile(config, text);
    }
    void TearDown() override { test::StopProcess(program); }
    // The program on the display, its main window focused.
    void Start()
    {
        QProcessEnvironment env = test::DesktopEnvironment(x.Display());
        env.insert("HOME", QString::fromStdString(dir.file("cfg")));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.file("cfg")));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.file("run")));
        env.insert("TOLVANE_HOME", QString::fromStdString(home));
        if (env.contains("ASAN_OPTIONS"))
            env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":suppressions=" TOLVANE_SOURCE_DIR
                                       "/tests/setup/lsan-desktop.supp");
        test::SetShutdownMark(env, mark);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QString(TOLVANE_BINARY_DIR) + "/tolvane", {});
        ASSERT_TRUE(program.waitForStarted(5000));
        QString wid;
        ASSERT_TRUE(Find("demo.tln - Tolvane", &wid)) << "no main window: " << lastXdoError;
        Xdo({"windowfocus", wid.split(QChar(10)).first(), "sleep", Pause(0.5)});  // no window manager here
    }

    bool Xdo(const QStringList& args, QString* out = nullptr)
    {
        const test::XdoResult r = test::Xdo(x.Display(), args);
        if (out)
            *out = r.out;
        if (!r.ok)
            lastXdoError = r.error;
        return r.ok;
    }
    bool Find(const QString& name, QString* out)
    {
        const test::XdoResult r = test::FindWindow(x.Display(), name, test::ScaledMs(15000));
        *out = r.out;
        if (!r.ok)
            lastXdoError = r.error;
        return r.ok;
    }
    std::string lastXdoError;
    // A pause after a step, for the program to show what the next step meets (a menu, the sheet).
    static QString Pause(double s) { return QString::number(s * test::TimeScale()); }
    bool Keys(const QStringList& keys) { return Xdo(QStringList {"key", "--delay", "120"} + keys + QStringList {"sleep", Pause(0.4)}); }
    bool Type(const QString& text) { return Xdo({"type", "--delay", "60", text}) && Xdo({"sleep", Pause(0.3)}); }
    bool OpenSheet()
    {
        QString sheet;
        return Keys({"alt+m"}) && Keys({"e"}) && Find("^Setup$", &sheet) &&
               Xdo({"sleep", Pause(0.5)});
    }

    test::VirtualDisplay x;
    test::TempDir dir;
    std::string home, config;
    const std::string mark = dir.file("shutdown.mark");
    QProcess program;
};

TEST_F(SetupDesktop, KeysAloneEditSeveralPagesAndEnterSaves)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string before = test::ReadFile(config);
    ASSERT_TRUE(OpenSheet()) << lastXdoError << "\n" << program.readAll().toStdString();
    // The host name has the focus with its text selected; the interval, then the retry.
    ASSERT_TRUE(Type("keys")) << lastXdoError;
    ASSERT_TRUE(Keys({"Tab", "Tab"}));
    ASSERT_TRUE(Type("7"));
    ASSERT_TRUE(Keys({"ctrl+Tab"}));  // Option: Play Sound
    ASSERT_TRUE(Keys({"space"}));
    ASSERT_TRUE(Keys({"ctrl+Tab", "ctrl+Tab", "ctrl+Tab"}));  // Server, Port, Schedule
    ASSERT_TRUE(Keys({"ctrl+shift+Tab"}));                    // back to Port: the FTP port
    ASSERT_TRUE(Type("2121"));
    ASSERT_TRUE(Keys({"ctrl+Tab", "ctrl+Tab"}));  // Schedule, round to General
    ASSERT_TRUE(Keys({"Return"})) << lastXdoError << "\n" << program.readAll().toStdString();
    QElapsedTimer t;
    t.start();
    std::string after = before;
    while (after == before && t.elapsed() < test::ScaledMs(5000)) {
        program.waitForFinished(100);
        after = test::ReadFile(config);
    }
    EXPECT_EQ(Value(after, "HostName"), "keys") << program.readAll().toStdString();
    EXPECT_EQ(Value(after, "Retry"), "7");
    EXPECT_EQ(Value(after, "Sound"), "Y");
    EXPECT_EQ(Value(after, "Port00"), "2121");
    EXPECT_EQ(Value(after, "TimeInterval"), "15 Seconds");
    QString sheet;
    EXPECT_FALSE(Xdo({"search", "--onlyvisible", "--name", "^Setup$"}, &sheet)) << "the sheet is still open";
}

TEST_F(SetupDesktop, SigtermWithTheSheetOpenEndsWithinASecondAndWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string before = test::ReadFile(config);
    ASSERT_TRUE(OpenSheet()) << lastXdoError << "\n" << program.readAll().toStdString();
    ASSERT_TRUE(Type("unsaved"));
    const int bound = test::ScaledMs(1000);
    QElapsedTimer t;
    t.start();
    program.terminate();
    // The shutdown is bounded; the exit work after it (the sanitizers' checks) only has to pass.
    ASSERT_TRUE(test::WaitShutdownMark(mark, bound)) << "still running after " << bound << " ms";
    EXPECT_LT(t.elapsed(), bound);
    ASSERT_TRUE(program.waitForFinished(test::ScaledMs(60000)));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    EXPECT_EQ(test::ReadFile(config), before);
}

} // namespace
