// One box per repeating failure: a failure whose box is open, or that comes while any box of
// ours is open, shows none; once the box is closed the next one shows again.
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include "platform/Messages.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <gtest/gtest.h>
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
