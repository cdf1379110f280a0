#pragma once
// Helpers of the network tests: a loopback fixture, a client that keeps every result, a
// stopwatch, a capture reader.
#include "NetFixtures.h"
#include "TestNet.h"
#include "TestSupport.h"
#include "net/IcmpClient.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nettest {

// Each test in a namespace of its own with loopback alone.
using LoopbackTest = test::LoopbackTest;

struct Result {
    std::string address;
    std::string host;
    int type = 0;
    int code = 0;
    int sequence = 0;
    int rtt = 0;
};

class RecordingIcmp : public CIcmpClient {
public:
    std::vector<Result> results;
    void OnEchoReply() override
    {
        results.push_back(Result {m_szAddress, m_szHostName, m_byType, m_byCode, m_wSequence, m_nRTT});
    }
};

class Stopwatch {
public:
    long Ms() const
    {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - m_start).count());
    }
private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The IPv4 datagrams of a capture file (Ethernet or raw IP link), in order.
std::vector<std::vector<std::uint8_t>> ReadCaptureIpv4(const std::string& path);

// An ICMP error (type 3 or 11, without its IP header) as routers on MPLS paths send it: the
// original datagram padded to 128 bytes, the length field set, then an extension structure
// (RFC 4884) holding one MPLS label stack object of `labels` entries; both checksums filled.
// One label gives 140 bytes, 168 with an outer IPv4 header.
std::vector<std::uint8_t> ExtendedIcmpError(std::uint8_t type, std::uint8_t code,
                                            const std::vector<std::uint8_t>& original, int labels);

// Replies of a host behind an MPLS path (for test::EchoResponder): a request that arrives
// with a time-to-live of 1 gets a time-exceeded error with extensions (one label: 168 bytes
// with its IP header); any other a destination-unreachable error with a long label stack
// (212 bytes) when `unreachable`, else its echo reply.
std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> MplsPathReply(bool unreachable);

} // namespace nettest
