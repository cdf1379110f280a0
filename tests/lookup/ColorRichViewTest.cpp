// The coloured report view: keyword colours as text is typed, line ends, resets during a
// typing, the window-text and refreshing saves with their logs, and the portrait print.
#include "Ticking.h"
#include "tools/ColorRichView.h"
#include "tools/Finger.h"
#include "tools/WhoIs.h"

#include "ListDocFixture.h"
#include "platform/Format.h"
#include "platform/LineEnds.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrinter>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

using namespace test;

namespace {

constexpr std::uint32_t kBlue = 0x0000FF, kBlack = 0, kRed = 0xFF0000;

struct Style {
    std::uint32_t colour;
    bool bold;
    bool operator==(const Style& o) const { return colour == o.colour && bold == o.bold; }
};
std::ostream& operator<<(std::ostream& os, const Style& s) { return os << std::hex << s.colour << (s.bold ? " bold" : " plain"); }

Style At(const CColorRichView& v, int line, int pos) { return {v.ColourAt(line, pos), v.BoldAt(line, pos)}; }
// The style of a word's characters, all of them the same, or a marker when they differ.
Style Word(const CColorRichView& v, int line, const std::string& word, size_t from = 0)
{
    const size_t p = v.Line(line).find(word, from);
    if (p == std::string::npos)
        return {0xDEAD, false};
    const Style first = At(v, line, static_cast<int>(p));
    for (size_t i = 1; i < word.size(); ++i)
        if (!(At(v, line, static_cast<int>(p + i)) == first))
            return {0xBAD, false};
    return first;
}

class ColorRichViewTest : public ListDocFixture {};

TEST_F(ColorRichViewTest, WhoisKeywordsAreColouredAsTheReplyIsTyped)
{
    CColorRichView v(ReportKind::WhoIs);
    v.TypeText("Registrant: Ex (X-1)\r\nNameServers Domain_Name 2Servers null\r\n");
    ASSERT_EQ(v.LineCount(), 2);
    EXPECT_EQ(v.Line(0), "Registrant: Ex (X-1)");
    EXPECT_EQ(Word(v, 0, "Registrant"), (Style {kBlue, false}));
    EXPECT_EQ(Word(v, 0, ":"), (Style {kBlack, false}));
    EXPECT_EQ(Word(v, 0, "Ex"), (Style {kBlack, false}));
    // A keyword inside a longer word, and two joined by an underscore, stay black.
    EXPECT_EQ(Word(v, 1, "NameServers"), (Style {kBlack, false}));
    EXPECT_EQ(Word(v, 1, "Domain_Name"), (Style {kBlack, false}));
    // A digit starts no word: the letters after it are a word of their own.
    EXPECT_EQ(Word(v, 1, "2"), (Style {kBlack, false}));
    EXPECT_EQ(Word(v, 1, "Servers", v.Line(1).find("2Servers")), (Style {kBlue, false}));
    EXPECT_EQ(Word(v, 1, "null"), (Style {kBlack, true}));
    EXPECT_EQ(v.WindowText(), "Registrant: Ex (X-1)\r\nNameServers Domain_Name 2Servers null\r\n");
}

TEST_F(ColorRichViewTest, EachViewsListsAndStylesFromTheTable)
{
    struct Case {
        ReportKind kind;
        const char* text;
        const char* word;
        Style style;
    };
    const Case cases[] = {
        {ReportKind::Finger, "user null here", "null", {kBlack, false}},  // the first list wins
        {ReportKind::WhoIs, "registrant", "registrant", {kBlue, false}},
        {ReportKind::IPStat, "ICMP Errors", "ICMP", {kBlue, false}},
        {ReportKind::IPStat, "ICMP Errors", "Errors", {kRed, true}},
        {ReportKind::NetworkConnection, "x CLOSED", "CLOSED", {kRed, true}},
        {ReportKind::IPConfig, "Subnet Mask", "Mask", {kBlue, false}},
        {ReportKind::IPConfig, "Operating System", "Operating", {kRed, true}},
    };
    for (const Case& c : cases) {
        CColorRichView v(c.kind);
        v.TypeText(c.text, TypeDispatch::Never);
        EXPECT_EQ(Word(v, 0, c.word), c.style) << c.text << " / " << c.word;
    }
    CColorRichView w(ReportKind::WhoIs);
    EXPECT_GE(w.FindKeyword1("SERVERS"), 0);
    EXPECT_EQ(w.FindKeyword1("Serv"), -1);
    EXPECT_EQ(w.FindKeyword2("null"), 0);
    EXPECT_EQ(w.FindKeyword2("nul"), -1);
}

TEST_F(ColorRichViewTest, ChangesRecolourTheLinesTheyTouch)
{
    CColorRichView v(ReportKind::WhoIs);
    v.TypeText("Billing\nContact\n", TypeDispatch::Never);
    EXPECT_EQ(Word(v, 0, "Billing"), (Style {kBlue, false}));
    // Typing into a keyword so that it is no longer one turns it black on that line only.
    QTextCursor c(v.document());
    c.setPosition(3);
    c.insertText("x");
    EXPECT_EQ(v.Line(0), "Bilxling");
    EXPECT_EQ(Word(v, 0, "Bilxling"), (Style {kBlack, false}));
    EXPECT_EQ(Word(v, 1, "Contact"), (Style {kBlue, false}));
}

TEST_F(ColorRichViewTest, LineEndsControlCharactersAndTheSavedText)
{
    struct Case {
        std::string typed;
        std::string saved;
        int lines;
    };
    const Case cases[] = {
        {"a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd\r\n", 4},
        {"a\r\n\r\nb\n", "a\r\n\r\nb\r\n", 3},
        {"a\n\rb", "a\r\n\r\nb\r\n", 3},
        {"x\ty\x01\x07z\x7f\x1b", "x\tyz\r\n", 1},
        {"", "", 0},
        {"\r\n", "\r\n", 1},
    };
    for (const Case& c : cases) {
        CColorRichView v(ReportKind::Finger);
        v.TypeText(c.typed);
        EXPECT_EQ(v.WindowText(), c.saved) << c.typed;
        EXPECT_EQ(v.LineCount(), c.lines) << c.typed;
    }
    // A CR LF split between two typings is still one break.
    CColorRichView v(ReportKind::WhoIs);
    v.TypeText("a\r");
    v.TypeText("\nb");
    EXPECT_EQ(v.WindowText(), "a\r\nb\r\n");
}

TEST_F(ColorRichViewTest, TypingGoesToTheEndAndAResetEndsIt)
{
    CColorRichView v(ReportKind::WhoIs);
    v.TypeText("first line\n");
    // The user's cursor at the start does not move the typing.
    QTextCursor c(v.document());
    c.setPosition(0);
    v.setTextCursor(c);
    v.TypeText("second");
    EXPECT_EQ(v.WindowText(), "first line\r\nsecond\r\n");

    // A reset while a long text is typed ends that typing; the reset's text stays. (Long enough
    // that events run while it is typed: they run every few tens of milliseconds.)
    bool reset = false;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (!reset && v.IsTyping() && v.document()->characterCount() > 20) {
            reset = true;
            v.SetText("Searching...\r\n");
        }
    });
    t.start(1);
    v.ClearText();
    v.TypeText(std::string(4u << 20, 'x'));
    t.stop();
    ASSERT_TRUE(reset);
    EXPECT_FALSE(v.IsTyping());
    EXPECT_EQ(v.WindowText(), "Searching...\r\n");
}

TEST_F(ColorRichViewTest, ALongLineTypesInBoundedTimeWithItsColours)
{
    // 64 KB without a break, wrapped at the whois view's fixed width, on show.
    CWhoIsView v;
    v.resize(760, 400);
    v.show();
    std::string line;
    while (line.size() < 64 * 1024)
        line += "Registrant Example_Org nameservers null ";
    line += "Servers";
    // The baseline: the same words in lines of ten, in a view of their own.
    std::string lines;
    for (size_t at = 0; at < line.size();) {
        size_t end = at;
        for (int words = 0; words < 10 && end != std::string::npos; ++words)
            end = line.find(' ', end + 1);
        end = end == std::string::npos ? line.size() : end;
        lines += line.substr(at, end - at) + "\r\n";
        at = end + (end < line.size());
    }
    CWhoIsView inLines;
    inLines.resize(760, 400);
    inLines.show();
    const test::Ticking linesTook = test::TimeTicking([&] { inLines.TypeText(lines); });
    const test::Ticking took = test::TimeTicking([&] { v.TypeText(line + "\r\n"); });
    RecordProperty("linesMs", static_cast<int>(linesTook.cpuSeconds * 1000));
    RecordProperty("unbrokenMs", static_cast<int>(took.cpuSeconds * 1000));
    // In processor time: a burst of load that slows one of the two runs does not count.
    EXPECT_LT(took.cpuSeconds, 4 * linesTook.cpuSeconds + test::ScaledMs(500) / 1000.0)
        << linesTook.cpuSeconds << " s for the lines";
    EXPECT_LT(took.seconds, test::WallBoundSeconds(linesTook.seconds)) << took.seconds << " s against " << linesTook.seconds;
    ASSERT_EQ(v.LineCount(), 1);
    EXPECT_EQ(v.Line(0), line);
    EXPECT_EQ(v.WindowText(), line + "\r\n");
    const size_t tail = line.size() - 60;
    EXPECT_EQ(Word(v, 0, "Registrant", tail), (Style {kBlue, false}));
    EXPECT_EQ(Word(v, 0, "Example_Org", tail), (Style {kBlack, false}));
    EXPECT_EQ(Word(v, 0, "null", tail), (Style {kBlack, true}));
    EXPECT_EQ(Word(v, 0, "Servers", tail), (Style {kBlue, false}));
}

TEST_F(ColorRichViewTest, TheWindowTextOfATypedTextIsWhatTypingGives)
{
    const std::string longLine = std::string(3000, 'x') + " " + std::string(2000, 'y');
    const struct {
        std::string typed, window;
    } cases[] = {
        {"a\r\nb\rc\nd", "a\r\nb\r\nc\r\nd\r\n"},
        {"a\n\rb\r", "a\r\n\r\nb\r\n"},
        {"x\ty\x01z\x7f\r\n", "x\tyz\r\n"},
        {"", ""},
        {"\r\n\r\n", "\r\n\r\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n"},
        {"caf\xc3\xa9 \xff\n", "caf\xc3\xa9 \xef\xbf\xbd\r\n"},
        // The document's own block separators end no line.
        {"a\xe2\x80\xa9" "b\xef\xb7\x90" "c\n", "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\r\n"},
        // A long line shown in blocks is one line of the window text.
        {longLine + "\r", longLine + "\r\n"},
    };
    for (const auto& c : cases) {
        CColorRichView v(ReportKind::IPStat);
        v.TypeText(c.typed);
        EXPECT_EQ(v.WindowText(), c.window) << c.typed.substr(0, 20);
        EXPECT_EQ(CColorRichView::WindowTextOf(c.typed), c.window) << c.typed.substr(0, 20);
    }
}

// What a line is: CR LF, CR or LF; the same rule cuts a reply, splits the finger client's
// lines and makes the view's lines.
TEST_F(ColorRichViewTest, OneLineRuleCutsSplitsAndTypesAReply)
{
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
        std::string firstTwo;  // the text cut after two lines
    } cases[] = {
        {"CR only", "a\rb\rc\r", {"a", "b", "c"}, "a\rb\r"},
        {"LF only", "a\nb\nc\n", {"a", "b", "c"}, "a\nb\n"},
        {"CR LF", "a\r\nb\r\nc\r\n", {"a", "b", "c"}, "a\r\nb\r\n"},
        {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}, "a\r\nb\r"},
        {"LF CR", "a\n\rb", {"a", "", "b"}, "a\n\r"},
        {"empty lines", "\r\r\n\n", {"", "", ""}, "\r\r\n"},
        {"no end", "abc", {"abc"}, "abc"},
        {"nothing", "", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::LinesOf(c.text), c.lines) << c.name;
        EXPECT_EQ(CFingerClient::SplitLines(c.text), c.lines) << c.name;
        std::string cut = c.text;
        plat::KeepLines(cut, 2);
        EXPECT_EQ(cut, c.firstTwo) << c.name;
        CColorRichView v(ReportKind::WhoIs);
        v.TypeText(c.text);
        ASSERT_EQ(v.LineCount(), static_cast<int>(c.lines.size())) << c.name;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(v.Line(static_cast<int>(i)), c.lines[i]) << c.name << " line " << i;
    }
    // 40,000 lines ended by CR alone keep the bound's 30,000.
    std::string reply;
    for (int i = 0; i < 40000; ++i)
        reply += "line " + std::to_string(i) + "\r";
    plat::KeepLines(reply, 30000);
    EXPECT_EQ(plat::LinesOf(reply).size(), 30000u);
    EXPECT_EQ(reply.substr(reply.size() - 12), "\rline 29999\r");
}

namespace {
test::Ticking TypeTimed(CColorRichView& v, const std::string& text)
{
    return test::TimeTicking([&] { v.TypeText(text); });
}
} // namespace

TEST_F(ColorRichViewTest, EventsRunBetweenPiecesHoweverLongTheText)
{
    // 3 MiB in short lines: the pieces, and so the gaps between dispatches, do not grow with it.
    std::string lines;
    while (lines.size() < (3u << 20))
        lines += "Registrant Example_Org nameservers null\r\n";
    CWhoIsView v;
    v.resize(760, 400);
    v.show();
    const test::Ticking t = TypeTimed(v, lines);
    // The work between two dispatches is bounded; on the wall clock a loaded machine adds its
    // waits for a core, so that bound is looser.
    EXPECT_LT(t.maxWorkGap, test::ScaledMs(250) / 1000.0) << "typed in " << t.seconds << " s";
    EXPECT_LT(t.maxGap, test::ScaledMs(1000) / 1000.0) << "typed in " << t.seconds << " s";
    EXPECT_TRUE(v.WindowText() == CColorRichView::WindowTextOf(lines));
}

TEST_F(ColorRichViewTest, AMegabyteLineCostsWhatAMegabyteInLinesDoesWithItsColours)
{
    // One line of a MiB, mostly a single word (no place to wrap), against a MiB in lines.
    const std::string head = std::string(CColorRichView::kShownLineMax, 'x') + "Servers Registrant: (";
    const std::string tail = " Registrant Example_Org nameservers null Servers";
    std::string line = head;
    while (line.size() < (1u << 20) - tail.size())
        line += line.size() % 3000 < 2000 ? 'x' : ' ';
    line += tail;
    std::string lines;
    while (lines.size() < line.size())
        lines += "Registrant Example_Org nameservers null\r\n";
    for (const ReportKind kind : {ReportKind::WhoIs, ReportKind::Finger}) {
        std::unique_ptr<CColorRichView> base, one;
        if (kind == ReportKind::WhoIs)
            base = std::make_unique<CWhoIsView>(), one = std::make_unique<CWhoIsView>();
        else
            base = std::make_unique<CFingerView>(), one = std::make_unique<CFingerView>();
        for (CColorRichView* v : {base.get(), one.get()}) {
            v->resize(760, 400);
            v->show();
        }
        const test::Ticking inLines = TypeTimed(*base, lines);
        const test::Ticking t = TypeTimed(*one, line + "\r");
        const char* name = kind == ReportKind::WhoIs ? "whois" : "finger";
        // In processor time: a burst of load that slows one of the two runs does not count.
        EXPECT_LT(t.cpuSeconds, 3 * inLines.cpuSeconds + test::ScaledMs(1000) / 1000.0)
            << name << ": " << t.cpuSeconds << " s of processor time against " << inLines.cpuSeconds << " s in lines";
        EXPECT_LT(t.seconds, test::WallBoundSeconds(inLines.seconds))
            << name << ": " << t.seconds << " s against " << inLines.seconds << " s";
        EXPECT_LT(t.maxWorkGap, test::ScaledMs(400) / 1000.0) << name;
        EXPECT_LT(t.maxGap, test::ScaledMs(1600) / 1000.0) << name;
        CColorRichView& v = *one;
        ASSERT_EQ(v.LineCount(), 1) << name;
        // (Compared as booleans: a MiB in a failure message helps nobody.)
        EXPECT_TRUE(v.Line(0) == line) << name;
        EXPECT_TRUE(v.WindowText() == line + "\r\n") << name;
        // A keyword at the end of a long word stays black; the words after it keep their colours.
        EXPECT_EQ(Word(v, 0, "Servers"), (Style {kBlack, false})) << name;
        if (kind == ReportKind::WhoIs) {
            EXPECT_EQ(Word(v, 0, "Registrant"), (Style {kBlue, false}));
            EXPECT_EQ(Word(v, 0, ":"), (Style {kBlack, false}));
            const size_t at = line.size() - tail.size();
            EXPECT_EQ(Word(v, 0, "Registrant", at), (Style {kBlue, false}));
            EXPECT_EQ(Word(v, 0, "Example_Org", at), (Style {kBlack, false}));
            EXPECT_EQ(Word(v, 0, "null", at), (Style {kBlack, true}));
            EXPECT_EQ(Word(v, 0, "Servers", at), (Style {kBlue, false}));
        }
    }
}

TEST_F(ColorRichViewTest, ALongLineIsCopiedAsTheOneLineItIs)
{
    CWhoIsView v;
    const std::string line = std::string(3000, 'w') + " " + std::string(3000, 'v');
    v.TypeText("first\r" + line + "\rlast\r");
    v.selectAll();
    v.copy();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "first\n" + line + "\nlast\n");
}

namespace {
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}
} // namespace

TEST_F(ColorRichViewTest, ReplyPanesTakeNoTypingButSelectCopyAndPassTheFocusOn)
{
    for (const ReportKind kind : {ReportKind::WhoIs, ReportKind::Finger}) {
        const char* name = kind == ReportKind::WhoIs ? "whois" : "finger";
        QWidget form;
        auto* layout = new QVBoxLayout(&form);
        auto* before = new QLineEdit(&form);
        CColorRichView* v = kind == ReportKind::WhoIs ? static_cast<CColorRichView*>(new CWhoIsView(&form))
                                                      : static_cast<CColorRichView*>(new CFingerView(&form));
        auto* after = new QLineEdit(&form);
        layout->addWidget(before);
        layout->addWidget(v);
        layout->addWidget(after);
        form.show();
        v->TypeText("Registrant:\r\nExample Org\r\n");
        v->ScrollToTop();
        v->setFocus();
        ASSERT_EQ(form.focusWidget(), v) << name;
        Key(v, Qt::Key_X, Qt::NoModifier, "x");
        Key(v, Qt::Key_Return, Qt::NoModifier, "\r");
        Key(v, Qt::Key_Down);
        Key(v, Qt::Key_Delete);
        Key(v, Qt::Key_Backspace, Qt::NoModifier, "\b");
        Key(v, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(v->WindowText(), "Registrant:\r\nExample Org\r\n") << name;
        EXPECT_EQ(form.focusWidget(), v) << name;
        // Selection by keys, and copy.
        Key(v, Qt::Key_Home, Qt::ControlModifier);
        Key(v, Qt::Key_End, Qt::ShiftModifier);
        ASSERT_TRUE(v->textCursor().hasSelection()) << name;
        Key(v, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Registrant:") << name;
        // Tab moves on, Backtab comes back, and the text stays.
        Key(v, Qt::Key_Tab, Qt::NoModifier, "\t");
        EXPECT_EQ(form.focusWidget(), after) << name;
        Key(after, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(form.focusWidget(), v) << name;
        Key(v, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(form.focusWidget(), before) << name;
        EXPECT_EQ(v->WindowText(), "Registrant:\r\nExample Org\r\n") << name;
    }
}

class SavesTest : public ListDocFixture {
protected:
    std::string Only(const std::string& dir) const
    {
        std::string out;
        test::Run("ls -A '" + dir + "'", &out);
        return out;
    }
};

TEST_F(SavesTest, WindowTextSavesAreGatedReplacedAndReported)
{
    CColorRichView v(ReportKind::WhoIs);
    v.TypeText("Registrant:\nExample\n");
    const std::string path = m_home.file("Reply.TXT");

    g_bMonitoringStarted = false;
    v.SaveToFile(path);
    v.FlushToLog();
    EXPECT_EQ(Only(m_home.path()), "");
    EXPECT_EQ(Only(m_logs.path()), "");
    EXPECT_EQ(Notices(), "");
    EXPECT_EQ(v.WindowText(), "") << "a flush before monitoring only empties the window";

    g_bMonitoringStarted = true;
    WriteFile(path, "old and longer text\r\n");
    v.TypeText("Registrant:\nExample\n");
    v.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), "Registrant:\r\nExample\r\n");
    EXPECT_EQ(Notices(), "Save Completed - " + path + "|");

    // Log saves append silently and empty the window; a Save As after them still reports.
    m_notes.Clear();
    v.FlushToLog();
    v.TypeText("second");
    v.FlushToLog();
    EXPECT_EQ(v.LogPath(), m_logs.path() + "/whois_0307.log");
    EXPECT_EQ(ReadFile(v.LogPath()), "Registrant:\r\nExample\r\nsecond\r\n");
    EXPECT_EQ(v.WindowText(), "");
    EXPECT_EQ(Notices(), "");
    v.TypeText("x");
    v.SaveToFile(path);
    EXPECT_EQ(Notices(), "Save Completed - " + path + "|");

    // A file that cannot be made: "Open Failure" naming the file and why, the old file of the
    // log untouched.
    m_notes.Clear();
    v.SaveToFile(m_home.file("no/such/dir/x.txt"));
    EXPECT_EQ(Notices(), "Open Failure - " + m_home.file("no/such/dir/x.txt") + ": No such file or directory|");
    m_notes.Clear();
    m_doc.m_settings.m_strLogFileDir = m_home.file("missing");
    v.FlushToLog();
    EXPECT_EQ(Notices(), "Open Failure - " + m_home.file("missing/whois_0307.log") + ": No such file or directory|");
    EXPECT_EQ(v.WindowText(), "") << "a failed log save still empties the window";
}

// A refreshing report: its saves type it anew and need no monitoring.
class Refreshing : public CColorRichView {
public:
    Refreshing() : CColorRichView(ReportKind::IPStat) {}
    int made = 0;

protected:
    void TypeReport() override { TypeText("ICMP Statistics\r\nErrors " + std::to_string(++made) + "\r\n"); }
};

TEST_F(SavesTest, RefreshingSavesMakeTheReportAnewUngated)
{
    g_bMonitoringStarted = false;
    Refreshing v;
    v.TypeText("stale");
    const std::string path = m_home.file("Stat.txt");
    v.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), "ICMP Statistics\r\nErrors 1\r\n");
    EXPECT_EQ(Notices(), "Save Completed - " + path + "|");
    m_notes.Clear();
    v.SaveToLog();
    v.SaveToLog();
    // A refreshing log is replaced by the fresh report.
    EXPECT_EQ(ReadFile(v.LogPath()), "ICMP Statistics\r\nErrors 3\r\n");
    EXPECT_EQ(v.WindowText(), "ICMP Statistics\r\nErrors 3\r\n") << "the window keeps the fresh report";
    EXPECT_EQ(Notices(), "");
    EXPECT_EQ(Word(v, 1, "Errors"), (Style {kRed, true}));
}

TEST_F(ColorRichViewTest, PrintsPortraitWithHalfInchMarginsThroughTheDialogEachTime)
{
    CColorRichView v(ReportKind::WhoIs);
    std::string lines;
    for (int i = 0; i < 120; ++i)
        lines += "Registrant line " + std::to_string(i) + "\r\n";
    v.TypeText(lines, TypeDispatch::Never);
    const std::string pdf = m_home.file("whois.pdf");
    int asked = 0;
    v.m_printDialog = [&](QPrinter& p, QWidget*) {
        ++asked;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        p.setPageOrientation(QPageLayout::Landscape);  // the view prints portrait all the same
        return true;
    };
    v.OnFilePrint();
    v.m_printDialog = [&](QPrinter&, QWidget*) { return ++asked, false; };
    v.OnFilePrint();
    EXPECT_EQ(asked, 2);
    std::string info, text;
    ASSERT_EQ(test::Run("pdfinfo '" + pdf + "'", &info), 0);
    EXPECT_NE(info.find("Pages:"), std::string::npos);
    const size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos);
    double w = 0, h = 0;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h), 2) << info;
    EXPECT_LT(w, h) << info;
    EXPECT_GE(std::stoi(info.substr(info.find("Pages:") + 6)), 2) << info;
    ASSERT_EQ(test::Run("pdftotext -layout '" + pdf + "' -", &text), 0);
    EXPECT_NE(text.find("Registrant line 0"), std::string::npos);
    EXPECT_NE(text.find("Registrant line 119"), std::string::npos);
    // Half an inch from the left: 36 points.
    std::string bbox;
    ASSERT_EQ(test::Run("pdftotext -bbox -f 1 -l 1 '" + pdf + "' - | grep -m1 'word'", &bbox), 0);
    const size_t xm = bbox.find("xMin=\"");
    ASSERT_NE(xm, std::string::npos) << bbox;
    EXPECT_NEAR(std::stod(bbox.substr(xm + 6)), 36.0, 3.0) << bbox;
}

} // namespace
