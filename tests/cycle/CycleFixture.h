#pragma once
// A document, a ping list view and a scripted pinger, for tests that drive the whole cycle.
#include "TestNet.h"
#include "TestSupport.h"
#include "monitor/Cycle.h"
#include "monitor/CycleParts.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace test {

// Answers from a script per address; a pass of 5 ms for any other address.
class FakePinger : public IPinger {
public:
    struct Script {
        PingResult result;
        int delayMs = 0;
        bool ignoreAbort = false;  // the answer comes even when Stop fires meanwhile
    };

    // The script is copied and the call logged under the lock, but the delay runs outside it, so
    // overlapping pings and calls to Set or Calls don't wait for a slow answer. The time-out and
    // data size arguments are ignored: how long a ping takes depends on its script alone.
    PingResult PingOnce(const std::string& host, int, int) override
    {
        Script s;
        m_tid = ThisThreadId();
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(host);
            m_threads.push_back(std::this_thread::get_id());
            m_times.push_back(std::chrono::steady_clock::now());
            auto it = m_scripts.find(host);
            if (it != m_scripts.end()) {
                s = it->second;
            } else {
                s.result.kind = PingKind::Reply;
                s.result.type = 0;
                s.result.rtt = 5;
                s.result.replyAddress = host;
            }
        }
        int now = ++m_active;
        int prev = m_maxActive.load();
        // Raises the maximum without a lock. A failed exchange reloads prev, so the loop ends as
        // soon as another thread has stored an equal or higher value: with now 2 and prev 1 it
        // stores 2, but if 3 got in first it leaves the 3.
        while (now > prev && !m_maxActive.compare_exchange_weak(prev, now)) {}
        s.result.pingedAddress = host;
        if (s.delayMs > 0) {
            if (s.ignoreAbort) {
                std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
            } else {
                // poll skips a negative descriptor, so without a wake object this is a plain sleep
                // of delayMs. A result above zero means the wake descriptor fired before the delay
                // ran out. A script with no delay doesn't get here and can't be aborted.
                pollfd p {m_wake ? m_wake->fd() : -1, POLLIN, 0};
                if (::poll(&p, 1, s.delayMs) > 0) {
                    // This early return must lower the active count too, or later pings would look
                    // as if they overlapped. It leaves m_returned alone, so an aborted ping shows
                    // up in CallCount but not in Returned.
                    --m_active;
                    PingResult aborted;
                    aborted.kind = PingKind::Aborted;
                    return aborted;
                }
            }
        }
        --m_active;
        ++m_returned;
        return s.result;
    }
    // The wake object is borrowed, not owned, and is stored without the lock, so this has to be
    // called before pings begin.
    void SetAbort(plat::WakeFd* wake, std::function<bool()> running) override
    {
        m_wake = wake;
        m_running = std::move(running);
    }

    // Replaces any earlier script for the host. A ping already under way keeps the copy it took;
    // the next one gets the new script.
    void Set(const std::string& host, const Script& s)
    {
        std::lock_guard lock(m_mutex);
        m_scripts[host] = s;
    }
    // Gives the time-out answer at once, since delayMs stays 0; no real waiting is simulated.
    void SetTimeout(const std::string& host)
    {
        Script s;
        s.result.kind = PingKind::Timeout;
        Set(host, s);
    }
    void SetPass(const std::string& host, int rtt = 5, int delayMs = 0, bool ignoreAbort = false)
    {
        Script s;
        s.result.kind = PingKind::Reply;
        s.result.type = 0;
        s.result.rtt = rtt;
        s.result.replyAddress = host;
        s.delayMs = delayMs;
        s.ignoreAbort = ignoreAbort;
        Set(host, s);
    }
    // Returns a copy, so a test can look through it while pings go on. Entry i here, in Threads
    // and in Times belongs to the same ping, as all three are appended under one lock.
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<std::thread::id> Threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    std::vector<std::chrono::steady_clock::time_point> Times() const
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }
    size_t CallCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }
    // A value of 1 after several pings shows that no two of them overlapped.
    int MaxActive() const { return m_maxActive.load(); }
    // Answers handed back to the cycle, and the kernel id of the thread that last pinged.
    int Returned() const { return m_returned.load(); }
    int PingThread() const { return m_tid.load(); }

private:
    // Guards the scripts and the three call lists; the counters below are atomic and are read
    // without it.
    mutable std::mutex m_mutex;
    std::map<std::string, Script> m_scripts;
    std::vector<std::string> m_calls;
    std::vector<std::thread::id> m_threads;
    std::vector<std::chrono::steady_clock::time_point> m_times;
    std::atomic<int> m_active {0};
    std::atomic<int> m_maxActive {0};
    std::atomic<int> m_returned {0};
    std::atomic<int> m_tid {0};
    plat::WakeFd* m_wake = nullptr;
    std::function<bool()> m_running;
};

// Small stand-ins for the parts the cycle meets, each calling a function.
struct FnAlertChannel : IAlertChannel {
    std::function<void(int, int)> fn;
    void OnPingAlert(int status, int host) override
    {
        if (fn)
            fn(status, host);
    }
};
struct FnPageWriter : IPageWriter {
    std::function<void()> fn;
    void WriteWebPage() override
    {
        if (fn)
            fn();
    }
};
struct FnRowSink : IStatusRowSink {
    std::function<void(int, int)> statistic, alert;
    void UpdateStatisticRow(int row, int host) override
    {
        if (statistic)
            statistic(row, host);
    }
    void UpdateAlertRow(int row, int percent) override
    {
        if (alert)
            alert(row, percent);
    }
};
struct FnServiceChecker : IServiceChecker {
    std::function<bool(int)> fn;
    // With no function set, services count as being up.
    bool CheckServices(int host) override { return !fn || fn(host); }
};
struct FnIntervalFrame : IIntervalWaitFrame {
    std::function<void()> stop;
    std::function<void(int, int)> wait;
    void StopFromFrame() override
    {
        if (stop)
            stop();
    }
    void IntervalWait(int minutes, int period) override
    {
        if (wait)
            wait(minutes, period);
    }
};

// The time is from the same steady clock as Seen::when, so a test can check whether an alert came
// before or after a given result.
struct AlertRecord {
    int status;
    int host;
    std::chrono::steady_clock::time_point when;
};

class CycleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Everything runs in a namespace of its own: a lookup or a stray probe meets loopback only.
        ASSERT_TRUE(IsRoot()) << "network tests run as root";
        ASSERT_TRUE(m_loop.ok());
        m_scope = std::make_unique<NetnsScope>(m_loop.name());
        ASSERT_TRUE(m_scope->ok());
        setenv("TOLVANE_HOME", m_dir.path().c_str(), 1);
        plat::SetNotifier(&m_notes);
        m_doc.LoadConfiguration(plat::IniText(""));
        // Set after the load, so that it replaces whatever directory the load left there.
        m_doc.m_settings.m_strLogFileDir = m_dir.path();
        g_pMainDoc = &m_doc;
        g_bMonitoringStarted = false;
        g_bBandwidthSampled = false;
        m_channel.fn = [this](int status, int host) {
            m_alerts.push_back({status, host, std::chrono::steady_clock::now()});
        };
        m_channelReg = cycle::AlertChannels().Add(&m_channel);
        m_frame.wait = [this](int minutes, int period) {
            // Each wait's minutes are kept, but m_period holds just the latest period.
            m_waits.push_back(minutes);
            m_period = period;
        };
        // The view is looked up when the function runs, not here, as Make hasn't built it yet.
        // Posting leaves the stop to the message loop instead of running it inside the cycle's
        // call.
        m_frame.stop = [this] { plat::PostMessage(m_view.get(), WM_PING_STOP, 0); };
        m_frameReg = cycle::IntervalWaitFrames().Add(&m_frame);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so the view and the namespace
    // scope may still be null here.
    void TearDown() override
    {
        // The registration points at the view, so it goes first. The view is then destroyed while
        // the document pointer, the channels and the namespace are still in place, for whatever
        // its shutdown still needs from them.
        m_monitor.Reset();
        m_view.reset();
        m_channelReg.Reset();
        m_frameReg.Reset();
        g_pMainDoc = nullptr;
        g_bMonitoringStarted = false;
        g_bBandwidthSampled = false;
        plat::SetClock(nullptr);
        plat::SetNotifier(nullptr);
        unsetenv("TOLVANE_HOME");
        m_scope.reset();
    }

    // Takes the next free slot, so the first host added has index 0, the number that Host, Record
    // and the alerts use.
    void AddHost(const std::string& ip, const std::string& start = "0", const std::string& end = "0",
                 const std::string& excluded = "N")
    {
        CHostRecord& h = m_doc.m_hosts[static_cast<size_t>(m_doc.m_nHostCount++)];
        h.m_strIPAddress = ip;
        h.m_strName = "host-" + ip;
        h.m_strStartTime = start;
        h.m_strEndTime = end;
        h.m_strExcluded = excluded;
    }

    // Builds the view with a scripted pinger (or the given one) and its first update.
    void Make(std::unique_ptr<IPinger> pinger = nullptr, int tickMs = 20)
    {
        if (!pinger) {
            auto f = std::make_unique<FakePinger>();
            // Taken before ownership moves to the view, so it is valid only as long as the view
            // lives. It stays null when the test passes its own pinger.
            m_fake = f.get();
            pinger = std::move(f);
        }
        m_view = std::make_unique<CPingListView>(&m_doc, nullptr, std::move(pinger));
        m_monitor = MonitorControls().Add(m_view.get());
        // The cycle's pauses are counted in ticks, so this sets the pace of a test: the ten ticks
        // after an alert last about 200 ms at 20 and about 10 s at 1000.
        m_view->SetTickInterval(tickMs);
        m_view->resize(800, 300);
        m_view->OnInitialUpdate();
    }

    // Records each processed result of a host with the time it reached the list.
    struct Seen {
        std::string fails, comment, rtt;
        int status;
        std::chrono::steady_clock::time_point when;
    };
    void Record(int host)
    {
        // Needs the view, so call Make first. With the view as context object, the connection ends
        // when the view is destroyed.
        QObject::connect(m_view.get(), &CPingListView::ResultProcessed, m_view.get(), [this, host](int h, int status) {
            if (h != host)
                return;
            const CHostRecord& r = Host(h);
            // The strings are copied now because the record changes with the next result; three
            // failures in a row therefore read "1", "2" and "3" in fails.
            m_seen.push_back({r.m_strFailCount, r.m_strComment, r.m_strRTT, status, std::chrono::steady_clock::now()});
        });
    }

    // Start and Stop only post a message, so a test has to pump messages before it can expect an
    // effect.
    void Start() { plat::PostMessage(m_view.get(), WM_PING_START); }
    void Stop() { plat::PostMessage(m_view.get(), WM_PING_STOP, 0); }
    CHostRecord& Host(int i) { return m_doc.m_hosts[static_cast<size_t>(i)]; }
    std::string Cell(int row, int col) { return m_view->GetItemText(row, col); }

    // Members are destroyed in reverse order, so each registration is declared after the object it
    // points at, and the view after the document it uses.
    FnAlertChannel m_channel;
    FnIntervalFrame m_frame;
    plat::Registry<IAlertChannel>::Registration m_channelReg;
    plat::Registry<IIntervalWaitFrame>::Registration m_frameReg;
    plat::AppSession m_session;  // the view's end closes the program; the next test starts afresh
    LoopbackNet m_loop;
    std::unique_ptr<NetnsScope> m_scope;
    TempDir m_dir;
    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
    std::unique_ptr<CPingListView> m_view;
    plat::Registry<IMonitorControl>::Registration m_monitor;  // the view, as the program wires it
    FakePinger* m_fake = nullptr;
    std::vector<AlertRecord> m_alerts;
    std::vector<int> m_waits;
    std::vector<Seen> m_seen;
    int m_period = 0;
};

} // namespace test
