// One box per repeating failure: a failure whose box is open, or that comes while any box of
// ours is open, shows none; once the box is closed the next one shows again.
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include "platform/Format.h"
#include "platform/Messages.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <functional>
#include <thread>

namespace {

class FailureBoxes : public ::testing::Test {
protected:
    void SetUp() override { plat::SetNotifier(&rec); }
    void TearDown() override { plat::SetNotifier(nullptr); }
    plat::RecordingNotifier rec;
};

} // namespace

TEST_F(FailureBoxes, NoSecondBoxForAnOpenCauseAndNoneOnTopOfAnotherBox)
{
    std::vector<bool> shownWhileOpen;
    rec.whileOpen = [&] {
        if (!shownWhileOpen.empty())
            return;  // only the first box's "event loop" lets the others in
        EXPECT_TRUE(plat::IsCauseOpen("log:a"));
        EXPECT_EQ(plat::OpenBoxCount(), 1);
        shownWhileOpen.push_back(plat::NotifyFailure("log:a", "Open Failure"));      // same cause
        shownWhileOpen.push_back(plat::NotifyFailure("page:b", "Unable to open b"));  // another cause
    };
    EXPECT_TRUE(plat::NotifyFailure("log:a", "Open Failure"));
    EXPECT_EQ(shownWhileOpen, (std::vector<bool> {false, false}));
    EXPECT_EQ(rec.Notices().size(), 1u);
    EXPECT_EQ(rec.MaxOpen(), 1);
    EXPECT_EQ(plat::OpenBoxCount(), 0);
    EXPECT_FALSE(plat::IsCauseOpen("log:a"));

    // Closed: the cause may show again.
    EXPECT_TRUE(plat::NotifyFailure("log:a", "Open Failure"));
    EXPECT_EQ(rec.Notices().size(), 2u);
}

TEST_F(FailureBoxes, AFailureDoesNotOpenOverAnOrdinaryBox)
{
    bool shown = true;
    rec.whileOpen = [&] {
        rec.whileOpen = nullptr;
        shown = plat::NotifyFailure("log:a", "Open Failure");
    };
    plat::MessageBox("Save Completed - x");
    EXPECT_FALSE(shown);
    ASSERT_EQ(rec.Notices().size(), 1u);
    EXPECT_EQ(rec.Notices()[0].text, "Save Completed - x");
    EXPECT_EQ(plat::OpenBoxCount(), 0);
}

// The program's own boxes (offscreen): a failure's box opens from the event loop while its
// caller goes on, also from a worker thread; while it is open no other failure shows one;
// OK frees the cause, and closing ends an open box.
namespace {

// Pumps also once closing is set (the program's own pumping waits end then).
bool PumpEvenWhileClosing(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// The main window's default size: every box must fit in it.
constexpr int kDefaultWindowWidth = 866, kDefaultWindowHeight = 487;

// Tells a failure and returns its box once it shows (null if none does).
QMessageBox* ShownFailureBox(const std::string& text)
{
    if (!plat::NotifyFailure("page:long", text) ||
        !PumpEvenWhileClosing([] { return test::VisibleMessageBoxes().size() == 1; }, 2000))
        return nullptr;
    return test::VisibleMessageBoxes()[0];
}

// Clicks the box's OK and waits until no box is open.
bool ClosedWithOk(QMessageBox* box)
{
    box->button(QMessageBox::Ok)->click();
    return PumpEvenWhileClosing([] { return plat::OpenBoxCount() == 0; }, 2000);
}

} // namespace

TEST(RealFailureBoxes, NobodyWaitsForTheBoxAndOneIsOpenAtATime)
{
    plat::AppSession session;
    plat::SetNotifier(nullptr);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(plat::NotifyFailure("page:a", "Unable to open a: Read-only file system"));
    EXPECT_LT(t.elapsed(), test::ScaledMs(500)) << "the caller went on";
    EXPECT_TRUE(plat::IsCauseOpen("page:a"));
    ASSERT_TRUE(PumpEvenWhileClosing([] { return test::VisibleMessageBoxes().size() == 1; }, 2000));
    EXPECT_EQ(test::VisibleMessageBoxes()[0]->text().toStdString(), "Unable to open a: Read-only file system");

    // From a worker: refused while the box is open, and the worker is not held.
    bool fromWorker = true;
    std::thread worker([&] { fromWorker = plat::NotifyFailure("log:b", "Open Failure - b: No space left on device"); });
    worker.join();
    EXPECT_FALSE(fromWorker);
    EXPECT_FALSE(plat::NotifyFailure("page:a", "again"));
    QCoreApplication::processEvents();
    EXPECT_EQ(test::VisibleMessageBoxes().size(), 1u);

    test::VisibleMessageBoxes()[0]->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(PumpEvenWhileClosing([] { return plat::OpenBoxCount() == 0; }, 2000));
    EXPECT_FALSE(plat::IsCauseOpen("page:a"));

    // A box a worker asked for opens on the UI thread; closing ends it.
    std::thread again([] { plat::NotifyFailure("log:b", "Open Failure - b: No space left on device"); });
    again.join();
    ASSERT_TRUE(PumpEvenWhileClosing([] { return test::VisibleMessageBoxes().size() == 1; }, 2000));
    session.Close();
    EXPECT_TRUE(PumpEvenWhileClosing([] { return plat::OpenBoxCount() == 0 && test::VisibleMessageBoxes().empty(); }, 2000));
    plat::SetNotifier(nullptr);
}

// A notice that names a long address (a 243-character name is a legal host) or a long path:
// the box breaks that word so the box stays within the main window's default width (866), and
// shows the text as it is, words of the sentence whole; a text that looks like markup is shown
// as typed.
TEST(RealFailureBoxes, ALongWordBreaksSoTheBoxFitsTheDefaultWindow)
{
    plat::AppSession session;
    plat::SetNotifier(nullptr);
    const std::string labels = std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                               std::string(60, 'd');
    const std::string path = "/srv/" + std::string(120, 'p') + "/site.tln";
    const std::string cut = "The name of host 1 (" + labels + ") is cut: a host line holds at most 254 bytes.";
    struct Case {
        std::string text;
        bool broken;  // whether the box's text has places to break added
    } cases[] = {
        {cut, true},
        {"Cannot open the file " + path + ".\nIt is not a Tolvane configuration: it has no [Configuration] section.", true},
        {"1 line repeats a key above it and is not read: [Configuration] From=Ops <b>desk</b>.", false},
        {"Unable to open /tmp/tolvane-test-AbCdEf/pinglist.htm: Read-only file system", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        QMessageBox* box = ShownFailureBox(c.text);
        ASSERT_NE(box, nullptr);
        EXPECT_LE(box->sizeHint().width(), kDefaultWindowWidth);
        EXPECT_LE(box->width(), kDefaultWindowWidth);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        QString shown = box->text();
        EXPECT_EQ(shown.contains(QChar(0x200B)), c.broken);
        shown.remove(QChar(0x200B));
        EXPECT_EQ(shown.toStdString(), c.text);
        // Each piece of a broken word is narrower than the box; the sentence's words are whole.
        for (const QString& word : box->text().split(QRegularExpression("[\\s\\x{200B}]+")))
            EXPECT_LE(word.size(), 48) << word.toStdString();
        ASSERT_TRUE(ClosedWithOk(box));
    }
    session.Close();
    plat::SetNotifier(nullptr);
}

// A notice that names hundreds of lines of a hand-edited file, or holds many lines: the box
// shows the head of the text, cut between names or words, with a line of our own, and the whole
// text in its details, so the box still fits the main window's default size (866 by 487) and
// every name is there to read. A short notice is shown whole, with no details.
TEST(RealFailureBoxes, ALongListShowsItsHeadAndTheWholeTextUnderDetails)
{
    plat::AppSession session;
    plat::SetNotifier(nullptr);
    std::string names;
    for (int i = 0; i < 500; ++i)
        names += (i ? ", " : "") + plat::Format("IP%.4d (10.0.%d.%d)", i + 2, i / 250, i % 250 + 2);
    std::string lines;
    for (int i = 0; i < 60; ++i)
        lines += plat::Format("Unable to open /srv/site/page%.2d.htm: Read-only file system\n", i);
    const std::string oneWord(3000, 'x');
    struct Case {
        std::string text;
        bool cut;
        bool atName;  // the head ends after a ", " between names
    } cases[] = {
        {"500 hosts after the gap at IP001 are not monitored: " + names + "; the host list ends at the first missing line.",
         true, true},
        {lines, true, false},
        {oneWord, true, false},
        {"1 host after the gap at IP001 is not monitored: IP002 (10.0.0.3); the host list ends at the first missing line.",
         false, false},
        {"Scanning may take several minutes to complete.\n Do you want to continue ?", false, false},
    };
    const QString note = "\n\n(The whole text is under Show Details.)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        QMessageBox* box = ShownFailureBox(c.text);
        ASSERT_NE(box, nullptr);
        EXPECT_LE(box->sizeHint().width(), kDefaultWindowWidth);
        EXPECT_LE(box->sizeHint().height(), kDefaultWindowHeight);
        EXPECT_LE(box->width(), kDefaultWindowWidth);
        EXPECT_LE(box->height(), kDefaultWindowHeight);
        QString shown = box->text();
        shown.remove(QChar(0x200B));
        if (!c.cut) {
            EXPECT_EQ(shown.toStdString(), c.text);
            EXPECT_EQ(box->detailedText(), "");
        } else {
            // Every name is in the details, as the notice has it.
            EXPECT_TRUE(box->detailedText().toStdString() == c.text) << box->detailedText().size();
            // The head, as the text has it up to a ", " or a blank, then "...".
            EXPECT_TRUE(shown.endsWith("..." + note)) << shown.right(80).toStdString();
            std::string head = shown.chopped(std::min(shown.size(), note.size() + 3)).toStdString();
            const auto tail = [&head] { return head.substr(head.size() - std::min<size_t>(head.size(), 40)); };
            if (c.atName) {
                EXPECT_TRUE(head.ends_with(", ")) << tail();
            } else if (c.text != oneWord) {
                EXPECT_TRUE(head.ends_with(' ')) << tail();
                head.pop_back();
                EXPECT_TRUE(head.size() < c.text.size() && std::isspace(static_cast<unsigned char>(c.text[head.size()])))
                    << tail();
            }
            EXPECT_GT(head.size(), 300u);
            EXPECT_LT(head.size(), c.text.size());
            EXPECT_EQ(c.text.compare(0, head.size(), head), 0) << tail();
        }
        // With the details open the box still fits.
        QAbstractButton* details = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::ActionRole)
                details = b;
        EXPECT_EQ(details != nullptr, c.cut);
        if (details) {
            details->click();
            QCoreApplication::processEvents();
            EXPECT_LE(box->sizeHint().height(), kDefaultWindowHeight);
            EXPECT_LE(box->height(), kDefaultWindowHeight);
        }
        ASSERT_TRUE(ClosedWithOk(box));
    }
    session.Close();
    plat::SetNotifier(nullptr);
}
