// The host editor's name lookups against the system's resolver, in a network namespace of the
// test's own: the loopback name, an address nobody names, and a resolver that never answers.
#include "views/IPAddressEditView.h"

#include "monitor/MainDoc.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include "NetFixtures.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class HostLookupTest : public test::LoopbackTest {
protected:
    void SetUp() override
    {
        test::LoopbackTest::SetUp();
        plat::SetNotifier(&m_notes);
        g_pMainDoc = &m_doc;
        m_view = std::make_unique<CIPAddressEditFormView>(&m_doc);
        m_view->resize(900, 500);
        m_view->OnInitialUpdate();
        m_view->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        m_view.reset();
        g_pMainDoc = nullptr;
        plat::SetNotifier(nullptr);
        test::LoopbackTest::TearDown();
    }
    QLineEdit* Edit(const char* id) { return m_view->findChild<QLineEdit*>(id); }

    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
    std::unique_ptr<CIPAddressEditFormView> m_view;
};

TEST_F(HostLookupTest, LoopbackIsLocalhostAndAnUnnamedAddressIsUnknown)
{
    // Nothing answers DNS in this namespace: only the hosts file can name an address.
    test::PrivateResolver resolver("127.0.0.1");
    ASSERT_TRUE(resolver.ok()) << resolver.error();
    Edit("1061")->setText("127.0.0.1");
    m_view->OnLookup();
    EXPECT_EQ(Edit("1062")->text().toStdString(), "localhost");
    Edit("1061")->setText("192.0.2.77");
    m_view->OnLookup();
    EXPECT_EQ(Edit("1062")->text().toStdString(), "Unknown");
    EXPECT_EQ(m_view->LookupName("192.0.2.78"), "Unknown");
    EXPECT_TRUE(m_notes.Notices().empty());
    // Not an address: the name is emptied and the box says so.
    Edit("1061")->setText("gateway");
    m_view->OnLookup();
    EXPECT_EQ(Edit("1062")->text().toStdString(), "");
    ASSERT_EQ(m_notes.Notices().size(), 1u);
    EXPECT_EQ(m_notes.Notices()[0].text, "Error - Invalid IP address");
    EXPECT_TRUE(m_view->BandEnabled());
}

TEST_F(HostLookupTest, ASilentResolverKeepsTheWindowLiveAndClosingEndsTheScan)
{
    // A name server that takes every query and never answers.
    const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(dns, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(dns, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    test::PrivateResolver resolver("127.0.0.1");
    ASSERT_TRUE(resolver.ok()) << resolver.error();

    m_notes.answer = plat::IDYES;
    m_view->findChild<QCheckBox*>("1011")->setChecked(true);
    Edit("1063")->setText("192.0.2.1");
    Edit("1064")->setText("192.0.2.3");

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    bool bandOffDuringScan = false;
    bool runningDuringScan = false;
    int ticksBeforeClose = 0;
    QElapsedTimer sinceClose;
    QTimer::singleShot(1500, [&] {
        bandOffDuringScan = !m_view->BandEnabled();
        runningDuringScan = m_view->RangeRunning();
        ticksBeforeClose = ticks;
        sinceClose.start();
        SetAppClosing(true);  // Exit
    });
    QElapsedTimer all;
    all.start();
    m_view->OnAddRange();
    const qint64 closeToEnd = sinceClose.isValid() ? sinceClose.elapsed() : -1;
    SetAppClosing(false);
    ::close(dns);

    EXPECT_TRUE(runningDuringScan);
    EXPECT_TRUE(bandOffDuringScan);
    EXPECT_GE(ticksBeforeClose, 30) << "the UI thread kept dispatching during the lookup";
    ASSERT_GE(closeToEnd, 0) << "the scan ended before the close (" << all.elapsed() << " ms)";
    EXPECT_LT(closeToEnd, test::ScaledMs(1000));
    // The lookup that was cut short wrote nothing; the band is back.
    EXPECT_EQ(m_view->Grid().StoredText(1, 0), "");
    EXPECT_TRUE(m_view->BandEnabled());
    EXPECT_FALSE(m_view->RangeRunning());
    ASSERT_EQ(m_notes.Notices().size(), 1u);
    EXPECT_EQ(m_notes.Notices()[0].text, "Scanning may take several minutes to complete.\n Do you want to continue ?");
}

TEST_F(HostLookupTest, AReloadEndsARangeAddBetweenAddresses)
{
    test::PrivateResolver resolver("127.0.0.1");
    ASSERT_TRUE(resolver.ok()) << resolver.error();
    m_notes.answer = plat::IDYES;
    m_view->findChild<QCheckBox*>("1011")->setChecked(true);
    Edit("1063")->setText("127.0.0.1");
    Edit("1064")->setText("127.0.0.40");
    // The first address is written; the refill that a reload makes comes while it pumps.
    bool reloaded = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!reloaded && m_view->Grid().StoredText(1, 0) == "127.0.0.1") {
            reloaded = true;
            m_view->OnInitialUpdate();
        }
    });
    poll.start(0);
    m_view->OnAddRange();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(m_view->Grid().StoredText(1, 0), "");  // the refill from the empty document
    EXPECT_EQ(m_view->Grid().StoredText(1, 39), "");
    EXPECT_TRUE(m_view->BandEnabled());
}

} // namespace
