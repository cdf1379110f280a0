#include "monitor/ServiceCheck.h"

#include "monitor/Cycle.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/SocketClient.h"
#include "platform/UtErr.h"
#include "platform/Worker.h"

#include <chrono>
#include <thread>

namespace alert {

namespace {

// A connection that gives up once monitoring stops or the program closes.
class CServiceClient : public CUT_WSClient {
public:
    explicit CServiceClient(IServiceCheckEnvironment& env) : m_env(env) {}
    BOOL ShouldAbort() override
    {
        return (CUT_WSClient::ShouldAbort() || g_bAppClosing.load() || !m_env.IsMonitoring()) ? TRUE : FALSE;
    }

private:
    IServiceCheckEnvironment& m_env;
};

} // namespace

int CServiceCheck::ServicePort(const std::string& text) { return cycle::RangedSetting(text, 1, 64999, 1); }

std::vector<std::string> CServiceCheck::SplitFlags(const std::string& flags)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (out.size() < static_cast<size_t>(kServiceCount)) {
        const size_t sep = flags.find('~', pos);
        out.push_back(flags.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
        if (sep == std::string::npos)
            break;
        pos = sep + 1;
    }
    return out;
}

bool CServiceCheck::CheckServices(int host)
{
    std::lock_guard whole(m_lock);
    const auto start = std::chrono::steady_clock::now();
    std::string ip, flags;
    if (!m_env.HostServices(host, ip, flags))
        return false;
    const CConfigSettings s = m_env.Settings();
    // The idle event first, so the pause never waits on a dispatch.
    m_env.SignalIdle();
    m_env.PauseCycle();

    const std::vector<std::string> flag = SplitFlags(flags);
    auto cut = [&] { return !m_env.IsMonitoring() || g_bAppClosing.load(); };
    // A name is looked up once for the whole check, when the first flagged service needs it;
    // the user's Stop ends the lookup. A name that does not resolve fails every service.
    std::string address = ip;
    bool lookedUp = CUT_WSClient::IsDottedAddress(address);
    bool resolved = lookedUp;
    std::string failures;
    for (size_t i = 0; i < static_cast<size_t>(kServiceCount) && !cut(); ++i) {
        if (i >= flag.size() || flag[i] != "Y")
            continue;
        m_env.SetStatusText("Checking Service: " + s.m_strService[i]);
        if (!lookedUp) {
            lookedUp = true;
            resolved = plat::ResolveIPv4(ip, address, nullptr, m_nConnectTimeoutSec * 1000, cut) == plat::Lookup::Ok;
        }
        int rc = UTE_INVALID_ADDRESS;
        if (resolved && !cut()) {
            CServiceClient client(m_env);
            rc = client.OpenConnection(ServicePort(s.m_strPort[i]), address, m_nConnectTimeoutSec);
            client.Disconnect();
        }
        m_env.SetStatusText("For Help, press F1");
        if (cut())
            break;  // an aborted lookup or connect says nothing about the service
        if (rc != UTE_SUCCESS)
            failures += s.m_strService[i] + ", ";
    }
    if (cut()) {
        m_env.SignalIdle();
        return false;
    }
    failures = failures.substr(0, 20);
    if (!failures.empty())
        m_env.SetFailedServices(host, failures);

    // The check takes at least the pause that follows a passed host.
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const int second = m_env.TickMs();
    const long long rest = static_cast<long long>(m_env.IntervalSeconds()) * second - elapsed;
    if (rest > second) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(rest);
        while (!cut() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_env.ResumeCycle();
    m_env.SignalIdle();
    return true;
}

} // namespace alert
