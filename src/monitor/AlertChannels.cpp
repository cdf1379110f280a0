#include "monitor/AlertChannels.h"

#include "net/PagerSocket.h"
#include "net/SmtpClient.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Process.h"
#include "platform/UtErr.h"
#include "platform/WavSound.h"
#include "platform/Worker.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace alert {

bool RunBesidePumping(const std::function<void(plat::Worker&)>& body)
{
    std::atomic<bool> done {false};
    plat::Worker worker;
    worker.Start([&](plat::Worker& w) {
        body(w);
        done = true;
    });
    while (!done.load() && !g_bAppClosing.load())
        WaitPumpingMessages(10);
    worker.RequestStop();
    worker.Join(10000);
    return done.load();
}

bool CAlertChannels::PlaySound(const std::string& file)
{
    if (file.empty())
        return false;
    bool played = false;
    // The file is read on the worker too: whatever the setting names, the UI thread never waits on it.
    RunBesidePumping([&](plat::Worker& w) {
        plat::WavData wav;
        if (plat::LoadWavFile(file, wav))
            played = plat::PlayWav(wav, [&w] { return w.StopRequested(); }, nullptr, &w.Wake());
    });
    return played;
}

bool CAlertChannels::SendMail(const MailRequest& mail)
{
    // The client judges the name: a display name falls back to the host's.
    const std::string localName = mail.localName;
    const std::string server = CSmtpClient::OneLine(mail.server).substr(0, 255);
    const int port = m_nSmtpPort;
    const int connectSec = m_nSmtpConnectTimeoutSec;
    const int replyMs = m_nSmtpReplyTimeoutMs;
    const int mailMs = m_nSmtpMailBoundMs;
    const int quietMs = m_nQuietAfterQuitMs;
    bool sent = false;
    RunBesidePumping([&](plat::Worker& w) {
        std::string address = server;
        if (!CUT_WSClient::IsDottedAddress(address) &&
            plat::ResolveIPv4(server, address, &w.Wake(), connectSec * 1000) != plat::Lookup::Ok)
            return;
        CSmtpClient smtp;
        smtp.SetAbortWake(&w.Wake());
        smtp.SetBounds(replyMs, mailMs, quietMs);
        if (smtp.SmtpConnect(address, localName, port, connectSec) != UTE_SUCCESS)
            return;
        sent = smtp.SendMail(mail.to, mail.from, mail.subject, mail.body) == UTE_SUCCESS;
        // What was read as the message's answer may have been a line nobody asked for: the
        // close tells.
        if (smtp.SmtpClose(sent) != UTE_SUCCESS)
            sent = false;
    });
    return sent;
}

CAlertChannels::~CAlertChannels()
{
    m_heldBack.clear();
    Reap();
}

void CAlertChannels::Reap()
{
    std::erase_if(m_leftRunning, [](int pid) { return plat::ChildEnded(pid); });
    StartHeldBack();
    if (m_reaper && m_leftRunning.empty() && m_heldBack.empty())
        m_reaper->stop();
}

void CAlertChannels::StartHeldBack()
{
    if (g_bAppClosing.load())
        m_heldBack.clear();
    // Nobody waits for these: their rows are written already.
    while (!m_heldBack.empty() && m_leftRunning.size() < m_nLeftRunningBound) {
        const std::vector<std::string> args = std::move(m_heldBack.front());
        m_heldBack.pop_front();
        int pid = -1;
        if (plat::SpawnProgram(args, pid))
            m_leftRunning.push_back(pid);
    }
}

void CAlertChannels::Watch(int pid)
{
    if (pid >= 0)
        m_leftRunning.push_back(pid);
    if (!m_reaper) {
        m_reaper = std::make_unique<QTimer>();
        QObject::connect(m_reaper.get(), &QTimer::timeout, [this] { Reap(); });
    }
    if (!m_reaper->isActive())
        m_reaper->start(m_nReapIntervalMs);
}

size_t CAlertChannels::LeftRunning()
{
    Reap();
    return m_leftRunning.size();
}

RunResult CAlertChannels::RunProgram(const std::string& command, ProgramWait& wait)
{
    using std::chrono::steady_clock;
    // The command is the program and its arguments, never a shell line.
    std::vector<std::string> args = plat::SplitCommand(command);
    if (!args.empty() && LeftRunning() >= m_nLeftRunningBound) {
        if (m_heldBack.size() >= m_nHeldBackBound)
            return RunResult::NotStarted;
        m_heldBack.push_back(std::move(args));
        Watch(-1);
        return RunResult::HeldBack;
    }
    if (m_enableWindow)
        m_enableWindow(false);
    int pid = -1;
    if (!plat::SpawnProgram(args, pid)) {
        if (m_enableWindow)
            m_enableWindow(true);
        return RunResult::StartFailed;
    }
    // A program that never ends holds nothing: a Stop of the cycle, closing or the dispatch's
    // bound ends the wait, and the program is left to run. What the other channels of the
    // dispatch took is not the programs' time, and even past the bound each program has its
    // grace, so one that ends at once is not taken for one that runs on.
    const bool monitoring = m_isMonitoring && m_isMonitoring();
    const auto bound = std::chrono::milliseconds(m_nProgramWaitMs);
    const auto left = wait.spent < bound ? bound - wait.spent : steady_clock::duration::zero();
    const auto started = steady_clock::now();
    const auto until = started + std::max<steady_clock::duration>(left, std::chrono::milliseconds(m_nProgramGraceMs));
    auto giveUp = [&] { return (monitoring && !m_isMonitoring()) || steady_clock::now() >= until; };
    const bool ended = plat::WaitChildPumping(pid, nullptr, giveUp) || plat::ChildEnded(pid);
    wait.spent += steady_clock::now() - started;
    if (!ended)
        Watch(pid);
    if (m_enableWindow)
        m_enableWindow(true);
    return ended ? RunResult::Ended : RunResult::LeftRunning;
}

bool CAlertChannels::NetworkPage(const std::string& gateway, const std::string& pagerId, const std::string& text)
{
    return SendNetworkPage(gateway, m_nPagerPort, pagerId, text, m_nPagerWaitMs, nullptr, m_nQuietAfterQuitMs) >= 4;
}

} // namespace alert
