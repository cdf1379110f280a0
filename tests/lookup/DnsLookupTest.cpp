// The DNS lookup dialog against dnsmasq (records of its own, no upstream) in a loopback
// namespace, and against a resolver that never answers. Each run is a child under
// `ip netns exec`, so it reads the namespace's own resolv.conf.
#include "tools/LookupDialogs.h"
#include "tools/ToolTargets.h"

#include "ListDocFixture.h"
#include "LookupPeers.h"
#include "NetFixtures.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

using namespace test;

namespace {

using SteadyClock = std::chrono::steady_clock;
double Since(SteadyClock::time_point t0) { return std::chrono::duration<double>(SteadyClock::now() - t0).count(); }

TEST(DnsLookup, BothWaysUnknownAndABadAddress)
{
    LoopbackNet lo;
    ASSERT_TRUE(lo.ok());
    NetnsFiles files(lo.name(), "127.0.0.1 localhost\n", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    Background dns(TestNet::In(lo.name(), "dnsmasq --keep-in-foreground --no-resolv --no-hosts --no-poll "
                                          "--listen-address=127.0.0.1 --bind-interfaces --user=root --pid-file= "
                                          "--host-record=alpha.lab.test,10.77.0.5 --log-facility=-"),
                   "cleared cache");
    ASSERT_TRUE(dns.ok()) << dns.Output();
    RunChildTest(lo.name(), "DnsChild.DISABLED_Records");
    RunChildTest(lo.name(), "DnsChild.DISABLED_TypedAtOnce");
}

TEST(DnsLookup, ASilentResolverGivesUnknownAtTheBound)
{
    LoopbackNet lo;
    ASSERT_TRUE(lo.ok());
    NetnsFiles files(lo.name(), "127.0.0.1 localhost\n", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    Background silent(TestNet::In(lo.name(), "socat -u UDP-RECV:53,bind=127.0.0.1 OPEN:/dev/null"));
    ASSERT_TRUE(silent.ok());
    RunChildTest(lo.name(), "DnsChild.DISABLED_Silent");
}

class DnsChild : public ListDocFixture {
protected:
    void Lookup(CDnsLookupDlg& dlg, bool byAddress, const std::string& text)
    {
        dlg.SelectMode(byAddress);
        (byAddress ? dlg.AddressEdit() : dlg.NameEdit())->setText(QString::fromStdString(text));
        dlg.LookupButton()->click();
    }
    static std::string T(QLineEdit* e) { return e->text().toStdString(); }
};

TEST_F(DnsChild, DISABLED_Records)
{
    CDnsLookupDlg dlg;
    Lookup(dlg, false, "alpha.lab.test");
    EXPECT_EQ(T(dlg.AddressEdit()), "10.77.0.5");
    Lookup(dlg, true, "10.77.0.5");
    EXPECT_EQ(T(dlg.NameEdit()), "alpha.lab.test");
    Lookup(dlg, false, "nothere.lab.test");
    EXPECT_EQ(T(dlg.AddressEdit()), "Unknown");
    EXPECT_EQ(Notices(), "");
    Lookup(dlg, true, "300.1.1.1");
    EXPECT_EQ(T(dlg.NameEdit()), "");
    EXPECT_EQ(Notices(), "Error - Invalid IP address|");
    // Switching the mode empties both fields.
    dlg.NameEdit()->setText("x");
    dlg.SelectMode(false);
    EXPECT_EQ(T(dlg.AddressEdit()), "");
    EXPECT_EQ(T(dlg.NameEdit()), "");

    // OK hands the pair on as the next trace and whois target; Cancel stores nothing.
    g_strTraceIP = g_strTraceName = g_strWhoIsIP = g_strWhoIsName = "before";
    Lookup(dlg, false, "alpha.lab.test");
    dlg.reject();
    EXPECT_EQ(g_strTraceIP, "before");
    CDnsLookupDlg ok;
    Lookup(ok, false, "alpha.lab.test");
    ok.accept();
    EXPECT_EQ(ok.result(), QDialog::Accepted);
    EXPECT_EQ(g_strTraceIP, "10.77.0.5");
    EXPECT_EQ(g_strWhoIsIP, "10.77.0.5");
    EXPECT_EQ(g_strTraceName, "alpha.lab.test");
    EXPECT_EQ(g_strWhoIsName, "alpha.lab.test");
    // Without a lookup the texts go as typed.
    CDnsLookupDlg typed;
    typed.AddressEdit()->setText("10.1.2.3");
    typed.accept();
    EXPECT_EQ(g_strTraceIP, "10.1.2.3");
    EXPECT_EQ(g_strTraceName, "");
}

// The dialog opens ready to take an address: what is typed at once goes into the address field.
TEST_F(DnsChild, DISABLED_TypedAtOnce)
{
    CDnsLookupDlg dlg;
    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, "10.77.0.5");
    EXPECT_EQ(T(dlg.AddressEdit()), "10.77.0.5");
    dlg.LookupButton()->click();
    EXPECT_EQ(T(dlg.NameEdit()), "alpha.lab.test");
    EXPECT_EQ(Notices(), "");
    // Picking the name mode puts the typing into the name field.
    QTest::mouseClick(dlg.findChild<QWidget*>("1032"), Qt::LeftButton);
    QTest::keyClicks(QApplication::focusWidget(), "alpha.lab.test");
    EXPECT_EQ(T(dlg.NameEdit()), "alpha.lab.test");
    dlg.LookupButton()->click();
    EXPECT_EQ(T(dlg.AddressEdit()), "10.77.0.5");
    EXPECT_EQ(Notices(), "");
    dlg.reject();
}

TEST_F(DnsChild, DISABLED_Silent)
{
    // Scaled, then the real bound; no input is taken meanwhile, painting goes on.
    for (int bound : {1000, 10000}) {
        CDnsLookupDlg dlg;
        if (bound != 10000)
            dlg.SetLookupBound(bound);
        dlg.show();
        bool disabledSeen = false, painted = false;
        QTimer during;
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (dlg.IsLookingUp()) {
                disabledSeen = !dlg.LookupButton()->isEnabled() && !dlg.NameEdit()->isEnabled();
                dlg.repaint();
                painted = true;
            }
        });
        during.start(20);
        const auto t0 = SteadyClock::now();
        Lookup(dlg, false, "alpha.lab.test");
        during.stop();
        EXPECT_GE(Since(t0), bound / 1000.0 - 0.1);
        EXPECT_LT(Since(t0), bound / 1000.0 + test::ScaledMs(2000) / 1000.0);
        EXPECT_EQ(T(dlg.AddressEdit()), "Unknown");
        EXPECT_TRUE(disabledSeen);
        EXPECT_TRUE(painted);
        EXPECT_TRUE(dlg.LookupButton()->isEnabled());
    }
    // Closing the dialog ends a lookup at once.
    CDnsLookupDlg dlg;
    dlg.show();
    QTimer::singleShot(200, &dlg, [&] { dlg.reject(); });
    const auto t0 = SteadyClock::now();
    Lookup(dlg, false, "alpha.lab.test");
    EXPECT_LT(Since(t0), 0.2 + test::ScaledMs(800) / 1000.0);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(g_strTraceIP, "");
}

} // namespace
