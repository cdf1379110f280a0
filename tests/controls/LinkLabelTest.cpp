// The link label against fake openers on PATH: what they are given, what their failures show,
// the fallback to the desktop's HTML program, and the hover look.
#include "controls/LinkLabel.h"

#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include "TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Environment variables set for the scope.
class ScopedEnv {
public:
    // Changes a variable and remembers what it held, so that the destructor can put the
    // environment back for the tests that follow in this process.
    void Set(const char* name, const std::string& value)
    {
        // Only the first change of a name is remembered. The failure test sets PATH once in SetUp
        // and again for each case, and a later save would keep a test directory as the old value.
        // An unset variable is stored as nullopt, apart from one that is set but empty.
        if (!m_old.count(name))
            m_old[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv()
    {
        for (auto& [k, v] : m_old) {
            if (v)
                qputenv(k.c_str(), *v);
            else
                qunsetenv(k.c_str());
        }
    }

private:
    std::map<std::string, std::optional<QByteArray>> m_old;
};

// Gives each test a directory tree of its own for programs, configuration and data, and a
// recording notifier in place of message boxes and beeps.
class LinkLabelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetNotifier(&m_notes);
        test::Run("mkdir -p " + m_dir.file("bin") + " " + m_dir.file("cfg") + " " + m_dir.file("data/applications") +
                  " " + m_dir.file("none"));
        // Only this test's directories name a default program.
        m_env.Set("XDG_CONFIG_HOME", m_dir.file("cfg"));
        m_env.Set("XDG_CONFIG_DIRS", m_dir.file("none"));
        m_env.Set("XDG_DATA_HOME", m_dir.file("data"));
        m_env.Set("XDG_DATA_DIRS", m_dir.file("none"));
        // The test's bin directory comes first, so a fake xdg-open there is found before an
        // installed one.
        m_env.Set("PATH", m_dir.file("bin") + ":/usr/bin:/bin");
    }
    // Runs before the members are destroyed, so the notifier is unregistered while m_notes still
    // exists.
    void TearDown() override { plat::SetNotifier(nullptr); }
    // A program that writes its argument count and each argument on a line of its own.
    std::string FakeProgram(const std::string& name, int exitCode)
    {
        // The script's first printf truncates the log and writes the argument count; the loop then
        // appends one line per argument. A call with the single argument a;b leaves "1", then
        // "a;b". Had the address been split at a blank, the count would be 2.
        const std::string path = m_dir.file("bin/" + name);
        const std::string log = m_dir.file(name + ".args");
        test::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" + log + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                  log + "'; done\nexit " + std::to_string(exitCode) + "\n");
        ::chmod(path.c_str(), 0755);
        ::unlink(log.c_str());
        // Any log of an earlier run was just removed, so what a test reads from this path was
        // written by a run after this call.
        return log;
    }
    // Each text is closed with a bar, so a single string comparison checks the number of notices,
    // their order and their words.
    std::string Notices()
    {
        std::string all;
        for (const auto& n : m_notes.Notices())
            all += n.text + "|";
        return all;
    }
    // Sends press and release at the same point inside the label. The release names the left
    // button as its cause but reports no button as still held, which is how Qt describes a
    // finished click.
    void Click(CLinkLabel& l)
    {
        const QPointF p(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, p, l.mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, p, l.mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&l, &press);
        QApplication::sendEvent(&l, &release);
    }

    // Members are destroyed in reverse order: the environment is restored before m_dir, which its
    // values point into, goes away.
    test::TempDir m_dir;
    ScopedEnv m_env;
    plat::RecordingNotifier m_notes;
};

TEST_F(LinkLabelTest, TheOpenerGetsTheAddressAsItsOneArgument)
{
    // Each address has something a shell would act on or split at: a blank, a semicolon, a command
    // substitution, backquotes or an ampersand. If one passed through a shell, the logged count or
    // text would differ.
    for (const std::string address : {"file:///opt/tolvane home/", "http://host/a;b", "$(id)", "`id` & x"}) {
        const std::string log = FakeProgram("xdg-open", 0);
        CLinkLabel link(QString(), address);
        EXPECT_EQ(link.text().toStdString(), address);  // no text: the address shows
        EXPECT_EQ(link.toolTip().toStdString(), address);
        Click(link);
        // The log is read with no wait, so the opener must have finished writing by the time the
        // click returns.
        EXPECT_EQ(test::ReadFile(log), "1\n" + address + "\n") << address;
        EXPECT_TRUE(link.IsVisited()) << address;
        EXPECT_EQ(link.CurrentColour(), CLinkLabel::kVisitedColour);
    }
    EXPECT_EQ(Notices(), "");
    EXPECT_EQ(m_notes.beeps, 0);
}

TEST_F(LinkLabelTest, FailuresShowTheirReasonAndTheLinkStaysUnvisited)
{
    // Each case pairs the opener's exit status with the notice it must produce. Status 3 and a
    // missing opener share one text, while 4 has no text of its own and is shown by number.
    struct Case {
        int exit;  // -1: no opener on PATH
        std::string text;
    } cases[] = {
        {2, "The specified file was not found."},
        {3, "There is no application associated\nwith the given filename extension."},
        {-1, "There is no application associated\nwith the given filename extension."},
        {4, "Unknown Error (4) occurred."},
    };
    // A running total over all cases: Clear() below empties the notices, but the beep count is
    // expected to go on growing by one per failure.
    int beeps = 0;
    for (const Case& c : cases) {
        m_notes.Clear();
        if (c.exit >= 0)
            FakeProgram("xdg-open", c.exit);
        else
            ::unlink(m_dir.file("bin/xdg-open").c_str());
        // PATH is cut down to a single test directory, so no opener or browser installed on the
        // machine can be picked up. For the case without an opener that directory is empty.
        m_env.Set("PATH", c.exit >= 0 ? m_dir.file("bin") : m_dir.file("none"));
        CLinkLabel link(QString("Home"), "file:///nowhere/");
        link.OnClicked();
        EXPECT_EQ(Notices(), "Unable to open hyperlink:\n\n" + c.text + "|") << c.exit;
        ASSERT_EQ(m_notes.Notices().size(), 1u);
        // Only the warning bits are compared, since the flags may carry others.
        EXPECT_EQ(m_notes.Notices()[0].flags & plat::MB_ICONWARNING, plat::MB_ICONWARNING);
        EXPECT_EQ(m_notes.beeps, ++beeps);
        EXPECT_FALSE(link.IsVisited());
        EXPECT_EQ(link.CurrentColour(), CLinkLabel::kLinkColour);
    }
}

TEST_F(LinkLabelTest, WithoutAnOpenerTheDesktopsHtmlProgramRunsWithTheAddressAlone)
{
    // Status 3 from the opener is what sends the link on to the HTML program here.
    FakeProgram("xdg-open", 3);
    const std::string log = FakeProgram("testbrowser", 0);
    // The added associations name another program on purpose: the choice must come from the
    // default section, and from the first entry of its list. No desktop file is written for
    // other.desktop.
    test::WriteFile(m_dir.file("cfg/mimeapps.list"), "[Added Associations]\ntext/html=other.desktop;\n"
                                                     "[Default Applications]\ntext/html=testbrowser.desktop;other.desktop;\n");
    test::WriteFile(m_dir.file("data/applications/testbrowser.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Test\nExec=" + m_dir.file("bin/testbrowser") + " %u\n");
    // The command comes back as the desktop file has it, field code included; HandlerCommand is
    // the step that drops the code.
    EXPECT_EQ(DefaultHtmlHandlerExec(), m_dir.file("bin/testbrowser") + " %u");
    // The blank, the substitution and the semicolon must all reach the program inside one
    // argument, as the count of 1 in its log shows.
    CLinkLabel link(QString("Home"), "http://a b/$(id);x");
    link.OnClicked();
    EXPECT_EQ(test::ReadFile(log), "1\nhttp://a b/$(id);x\n");
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(Notices(), "");
}

// The address is added once as the last argument, wherever field codes stood and however many
// there were.
TEST(LinkLabelPieces, HandlerCommandDropsFieldCodes)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(HandlerCommand("firefox-esr %u", "x y"), (V {"firefox-esr", "x y"}));
    // Quotes keep a path with a blank in one piece and are themselves removed. Both codes vanish,
    // yet the address appears just once.
    EXPECT_EQ(HandlerCommand("\"/opt/my browser/run\" --new-window %U %f", "u"), (V {"/opt/my browser/run", "--new-window", "u"}));
    // When no program is left, the result is empty. Otherwise the address itself would end up in
    // the program's place, as in the next line.
    EXPECT_EQ(HandlerCommand("", "u"), V {});
    EXPECT_EQ(HandlerCommand("%u", "u"), V {});
}

TEST(LinkLabelPieces, ErrorTexts)
{
    // The blank at the end belongs to the expected text.
    EXPECT_EQ(OpenErrorText(26), "Unable to open hyperlink:\n\nA sharing violation occurred. ");
    EXPECT_EQ(OpenErrorText(4), "Unable to open hyperlink:\n\nUnknown Error (4) occurred.");
    // Zero has a message of its own and does not fall through to the numbered form, as 4 and 33
    // do.
    EXPECT_EQ(OpenErrorText(0), "Unable to open hyperlink:\n\nThe operating system is out\nof memory or resources.");
    EXPECT_EQ(OpenErrorText(33), "Unable to open hyperlink:\n\nUnknown Error (33) occurred.");
}

// Walks the label through enter and leave events, then a leave that is never sent, then the mode
// that underlines at rest.
TEST_F(LinkLabelTest, HoverIsRedAndUnderlinedThenPlainAgain)
{
    QWidget host;
    host.resize(300, 100);
    CLinkLabel link(QString("Program directory"), "file:///x/", &host);
    link.move(100, 40);
    host.show();
    // The resting look is checked first, so that the changes below can be put down to the hover.
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(link.font().underline());
    QEnterEvent enter(QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)), link.mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(&link, &enter);
    EXPECT_TRUE(link.IsHovering());
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    EXPECT_FALSE(link.IsHovering());
    EXPECT_FALSE(link.font().underline());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 238));
    // A leave nobody reported: the hover timer sees the cursor elsewhere within its tick.
    QApplication::sendEvent(&link, &enter);
    // The event only tells the label that the cursor came in; the real cursor is not moved. That
    // lets the timer find it elsewhere and end the hover.
    ASSERT_TRUE(link.IsHovering());
    EXPECT_TRUE(test::PumpUntil([&] { return !link.IsHovering(); }, test::ScaledMs(1000)));
    EXPECT_FALSE(link.font().underline());
    // Always underlined.
    link.SetUnderlineMode(1);
    // The hover is over by now, so this underline comes from the mode alone.
    EXPECT_TRUE(link.font().underline());
    // The window fits its text.
    EXPECT_EQ(link.width(), QFontMetrics(link.font()).size(Qt::TextSingleLine, link.text()).width());
}

} // namespace
