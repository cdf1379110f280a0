// One box per repeating failure: a failure whose box is open, or that comes while any box of
// ours is open, shows none; once the box is closed the next one shows again.
#include "platform/Notifier.h"

#include <gtest/gtest.h>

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
