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
    bool sent = false;
    RunBesidePumping([&](plat::Worker& w) {
        std::string address = server;
        if (!CUT_WSClient::IsDottedAddress(address) &&
            plat::ResolveIPv4(server, address, &w.Wake(), connectSec * 1000) != plat::Lookup::Ok)
            return;
        CSmtpClient smtp;
        smtp.SetAbortWake(&w.Wake());
        smtp.SetBounds(replyMs, mailMs);
        if (smtp.SmtpConnect(address, localName, port, connectSec) != UTE_SUCCESS)
            return;
        sent = smtp.SendMail(mail.to, mail.from, mail.subject, mail.body) == UTE_SUCCESS;
        smtp.SmtpClose();
    });
    return sent;
}

CAlertChannels::~CAlertChannels() { Reap(); }

void CAlertChannels::Reap()
{
    std::erase_if(m_leftRunning, [](int pid) { return plat::ChildEnded(pid); });
    if (m_reaper && m_leftRunning.empty())
        m_reaper->stop();
}

size_t CAlertChannels::LeftRunning()
{
    Reap();
    return m_leftRunning.size();
}

RunResult CAlertChannels::RunProgram(const std::string& command, ProgramWait& wait)
{
    // The command is the program and its arguments, never a shell line.
    const std::vector<std::string> args = plat::SplitCommand(command);
    if (!args.empty() && LeftRunning() >= m_nLeftRunningBound)
        return RunResult::HeldBack;
    if (m_enableWindow)
        m_enableWindow(false);
    int pid = -1;
    if (!plat::SpawnProgram(args, pid)) {
        if (m_enableWindow)
            m_enableWindow(true);
        return RunResult::StartFailed;
    }
    // A program that never ends holds nothing: a Stop of the cycle, closing or the dispatch's
    // bound ends the wait, and the program is left to run.
    const bool monitoring = m_isMonitoring && m_isMonitoring();
    if (!wait.until)
        wait.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nProgramWaitMs);
    const auto until = *wait.until;
    auto giveUp = [&] { return (monitoring && !m_isMonitoring()) || std::chrono::steady_clock::now() >= until; };
    // Once the bound is spent a later program gets one look, no wait.
    const bool ended = plat::WaitChildPumping(pid, nullptr, giveUp) || plat::ChildEnded(pid);
    if (!ended) {
        m_leftRunning.push_back(pid);
        if (!m_reaper) {
            m_reaper = std::make_unique<QTimer>();
            QObject::connect(m_reaper.get(), &QTimer::timeout, [this] { Reap(); });
        }
        if (!m_reaper->isActive())
            m_reaper->start(m_nReapIntervalMs);
    }
    if (m_enableWindow)
        m_enableWindow(true);
    return ended ? RunResult::Ended : RunResult::LeftRunning;
}

bool CAlertChannels::NetworkPage(const std::string& gateway, const std::string& pagerId, const std::string& text)
{
    return SendNetworkPage(gateway, m_nPagerPort, pagerId, text, m_nPagerWaitMs) >= 4;
}

} // namespace alert
