// Echo request layout, checksum, datagram parsing and answer texts, without a socket.
#include "NetHelpers.h"
#include "net/IcmpPacket.h"
#include "platform/UtErr.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Folds a message whose checksum field is filled: a valid one sums to all ones.
std::uint16_t SumWithPad(const Bytes& b)
{
    std::uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 2) {
        std::uint16_t hi = b[i];
        std::uint16_t lo = i + 1 < b.size() ? b[i + 1] : 0;
        sum += static_cast<std::uint32_t>(hi << 8 | lo);  // network order: independent of the code's reading
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

std::uint32_t Addr(const char* dotted)
{
    in_addr a {};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// An IPv4 header of ihl bytes (options as NOPs) from src to dst carrying protocol proto.
Bytes IpHeader(size_t ihl, const char* src, const char* dst, std::uint8_t proto = 1)
{
    Bytes h(ihl, 0x01);
    h[0] = static_cast<std::uint8_t>(0x40 | (ihl / 4));
    h[1] = 0;
    h[8] = 64;
    h[9] = proto;
    std::uint32_t s = Addr(src), d = Addr(dst);
    std::memcpy(&h[12], &s, 4);
    std::memcpy(&h[16], &d, 4);
    return h;
}

Bytes Icmp(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq, size_t data = 0)
{
    Bytes m(8 + data, 0xAA);
    m[0] = type;
    m[1] = code;
    m[2] = m[3] = 0;
    m[4] = id & 0xFF;
    m[5] = id >> 8;
    m[6] = seq & 0xFF;
    m[7] = seq >> 8;
    return m;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr std::uint16_t kId = 0x1234;
const char* kTarget = "10.201.2.2";

} // namespace

TEST(EchoRequest, LayoutAndSize)
{
    struct Row { int data; size_t size; } rows[] = {{64, 72}, {32, 40}, {10, 40}, {0, 40}, {33, 41}, {1000, 1008}};
    for (const auto& r : rows) {
        Bytes req = icmp::BuildEchoRequest(0xBEEF, r.data);
        icmp::StampEchoRequest(req, 0x0102);
        ASSERT_EQ(req.size(), r.size) << r.data;
        EXPECT_EQ(req[0], 8);
        EXPECT_EQ(req[1], 0);
        EXPECT_EQ(req[4], 0xEF);  // identifier and sequence are little-endian
        EXPECT_EQ(req[5], 0xBE);
        EXPECT_EQ(req[6], 0x02);
        EXPECT_EQ(req[7], 0x01);
        for (size_t i = 8; i < req.size(); ++i)
            ASSERT_EQ(req[i], 0xAA) << i;
        EXPECT_EQ(SumWithPad(req), 0xFFFF) << "checksum of " << r.size << " bytes";
    }
}

TEST(Checksum, Rfc1071Values)
{
    // The example of RFC 1071 section 3: words 0001 f203 f4f5 f6f7 sum to ddf2 -> checksum 220d.
    Bytes rfc = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    std::uint16_t c = icmp::Checksum(rfc.data(), rfc.size());
    std::uint8_t stored[2];
    std::memcpy(stored, &c, 2);
    EXPECT_EQ(stored[0], 0x22);
    EXPECT_EQ(stored[1], 0x0d);

    // An odd final byte counts as if followed by a zero byte.
    Bytes odd = {0x12, 0x34, 0x56};
    Bytes padded = {0x12, 0x34, 0x56, 0x00};
    EXPECT_EQ(icmp::Checksum(odd.data(), odd.size()), icmp::Checksum(padded.data(), padded.size()));
    EXPECT_NE(icmp::Checksum(odd.data(), odd.size()), icmp::Checksum(odd.data(), 2));

    Bytes one = {0x42};
    EXPECT_EQ(icmp::Checksum(one.data(), 1), 0xFFFF);
    EXPECT_EQ(icmp::Checksum(one.data(), 0), 0xFFFF);
}

struct ParseCase {
    const char* name;
    Bytes datagram;  // its outer ICMP checksum is filled by the test
    bool valid;
    int type;
    int sequence;  // as read (outer, or quoted)
    bool answer;   // for the probe kId / kSeq to kTarget
    bool spoiled = false;  // the checksum is then made wrong
};

class ParseDatagram : public ::testing::TestWithParam<ParseCase> {};

constexpr std::uint16_t kSeq = 7;

// Fills the outer ICMP checksum of a datagram, or makes it wrong.
Bytes Sealed(Bytes b, bool spoiled)
{
    const size_t ihl = b.empty() ? 0 : static_cast<size_t>(b[0] & 0x0F) * 4;
    if (b.size() < ihl + 4)
        return b;
    b[ihl + 2] = b[ihl + 3] = 0;
    Bytes message(b.begin() + static_cast<std::ptrdiff_t>(ihl), b.end());
    std::uint16_t sum = SumWithPad(message);
    sum = static_cast<std::uint16_t>(~sum ^ (spoiled ? 0x0100 : 0));
    b[ihl + 2] = static_cast<std::uint8_t>(sum >> 8);  // SumWithPad reads network order
    b[ihl + 3] = static_cast<std::uint8_t>(sum & 0xFF);
    return b;
}

TEST_P(ParseDatagram, Reads)
{
    const ParseCase& c = GetParam();
    const Bytes datagram = Sealed(c.datagram, c.spoiled);
    icmp::Datagram d = icmp::ParseDatagram(datagram.data(), datagram.size());
    EXPECT_EQ(d.valid, c.valid) << d.why;
    if (c.valid) {
        EXPECT_EQ(d.type, c.type);
        EXPECT_EQ(d.sequence, c.sequence);
        EXPECT_EQ(d.checksumOk, !c.spoiled);
    }
    Bytes probe = icmp::BuildEchoRequest(kId, 64);
    icmp::StampEchoRequest(probe, kSeq);
    EXPECT_EQ(icmp::IsAnswer(d, probe, Addr(kTarget)), c.answer);
}

const Bytes kQuotedRequest = Cat({IpHeader(20, "10.201.1.2", kTarget), Icmp(8, 0, kId, kSeq, 64)});
const Bytes kRouterHeader = IpHeader(20, "10.201.1.1", "10.201.1.2");

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDatagram,
    ::testing::Values(
        ParseCase {"EchoReplyIhl20", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 0, kId, kSeq, 64)}), true, 0, kSeq, true},
        ParseCase {"EchoReplyIhl24", Cat({IpHeader(24, kTarget, "10.201.1.2"), Icmp(0, 0, kId, kSeq, 64)}), true, 0, kSeq, true},
        // What the host itself never sends back for the probe: a peer on the path lies.
        ParseCase {"EchoReplyBadChecksum", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 0, kId, kSeq, 64)}), true, 0, kSeq, false, true},
        ParseCase {"EchoReplyHeaderOnly", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 0, kId, kSeq)}), true, 0, kSeq, false},
        ParseCase {"EchoReplyDataCut", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 0, kId, kSeq, 63)}), true, 0, kSeq, false},
        ParseCase {"EchoReplyDataAndMore", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 0, kId, kSeq, 64 + 336)}), true, 0, kSeq, false},
        ParseCase {"EchoReplyOtherBytes", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 0, kId, kSeq), Bytes(63, 0xAA), Bytes {0xAB}}), true, 0, kSeq, false},
        // Only code 0 is an echo reply; nothing the host sends for the probe carries another.
        ParseCase {"EchoReplyCode1", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 1, kId, kSeq, 64)}), true, 0, kSeq, false},
        ParseCase {"EchoReplyOtherId", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 0, 0x4321, kSeq, 64)}), true, 0, kSeq, false},
        // The late answer of the host probed before, with our identifier and even our sequence.
        ParseCase {"EchoReplyFromAnotherHost", Cat({IpHeader(20, "10.201.4.4", "10.201.1.2"), Icmp(0, 0, kId, kSeq, 64)}), true, 0, kSeq, false},
        // The target's late answer to our previous probe.
        ParseCase {"EchoReplyEarlierSequence", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(0, 0, kId, kSeq - 1, 64)}), true, 0, kSeq - 1, false},
        ParseCase {"OtherTypeFromTarget", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(14, 0, kId, kSeq, 12)}), true, 14, kSeq, true},
        ParseCase {"OtherTypeBadChecksum", Cat({IpHeader(20, kTarget, "10.201.1.2"), Icmp(14, 0, kId, kSeq, 12)}), true, 14, kSeq, false, true},
        ParseCase {"OtherTypeFromAnotherHost", Cat({IpHeader(20, "10.201.4.4", "10.201.1.2"), Icmp(14, 0, kId, kSeq, 12)}), true, 14, kSeq, false},
        ParseCase {"OwnEchoRequest", Cat({IpHeader(20, "127.0.0.1", "127.0.0.1"), Icmp(8, 0, kId, kSeq, 64)}), true, 8, kSeq, false},
        ParseCase {"TimeExceededQuoted", Cat({kRouterHeader, Icmp(11, 0, 0, 0), kQuotedRequest}), true, 11, kSeq, true},
        // Advice about the probe, not its fate: the probe goes on and its answer is still to come.
        ParseCase {"RedirectQuoted", Cat({kRouterHeader, Icmp(5, 1, 0, 0), kQuotedRequest}), true, 5, kSeq, false},
        ParseCase {"SourceQuenchQuoted", Cat({kRouterHeader, Icmp(4, 0, 0, 0), kQuotedRequest}), true, 4, kSeq, false},
        ParseCase {"ParameterProblemQuoted", Cat({kRouterHeader, Icmp(12, 0, 0, 0), kQuotedRequest}), true, 12, kSeq, true},
        ParseCase {"TimeExceededBadChecksum", Cat({kRouterHeader, Icmp(11, 0, 0, 0), kQuotedRequest}), true, 11, kSeq, false, true},
        // Routers quote the request's header and perhaps a little of its data; that is enough.
        ParseCase {"TimeExceededQuotingEightBytes", Cat({kRouterHeader, Icmp(11, 0, 0, 0), IpHeader(20, "10.201.1.2", kTarget), Icmp(8, 0, kId, kSeq)}), true, 11, kSeq, true},
        // Routers on MPLS paths pad the quote to 128 bytes and add a label stack (168 bytes).
        ParseCase {"TimeExceededWithExtensions", Cat({kRouterHeader, nettest::ExtendedIcmpError(11, 0, kQuotedRequest, 1)}), true, 11, kSeq, true},
        ParseCase {"UnreachableWithLongLabelStack", Cat({kRouterHeader, nettest::ExtendedIcmpError(3, 1, kQuotedRequest, 12)}), true, 3, kSeq, true},
        ParseCase {"UnreachableWithLabelStackBadChecksum", Cat({kRouterHeader, nettest::ExtendedIcmpError(3, 1, kQuotedRequest, 12)}), true, 3, kSeq, false, true},
        ParseCase {"ExtendedQuoteOfAnotherTarget", Cat({kRouterHeader, nettest::ExtendedIcmpError(11, 0, Cat({IpHeader(20, "10.201.1.2", "10.9.9.9"), Icmp(8, 0, kId, kSeq, 32)}), 1)}), true, 11, kSeq, false},
        ParseCase {"UnreachableOuterIhl24", Cat({IpHeader(24, "10.201.1.1", "10.201.1.2"), Icmp(3, 1, 0, 0), kQuotedRequest}), true, 3, kSeq, true},
        ParseCase {"QuotedIhl24", Cat({kRouterHeader, Icmp(3, 13, 0, 0), IpHeader(24, "10.201.1.2", kTarget), Icmp(8, 0, kId, kSeq)}), true, 3, kSeq, true},
        ParseCase {"QuotedEarlierSequence", Cat({kRouterHeader, Icmp(11, 0, 0, 0), IpHeader(20, "10.201.1.2", kTarget), Icmp(8, 0, kId, kSeq - 1)}), true, 11, kSeq - 1, false},
        ParseCase {"QuotedOtherTarget", Cat({kRouterHeader, Icmp(3, 1, 0, 0), IpHeader(20, "10.201.1.2", "10.9.9.9"), Icmp(8, 0, kId, kSeq)}), true, 3, kSeq, false},
        ParseCase {"QuotedOtherId", Cat({kRouterHeader, Icmp(11, 0, 0, 0), IpHeader(20, "10.201.1.2", kTarget), Icmp(8, 0, 0x1111, kSeq)}), true, 11, kSeq, false},
        // An error quoting something else, with our numbers in its outer header, is not about us.
        ParseCase {"QuotedUdp", Cat({kRouterHeader, Icmp(3, 3, kId, kSeq), IpHeader(20, "10.201.1.2", kTarget, 17), Icmp(0x12, 0x34, kId, 0)}), true, 3, kSeq, false},
        ParseCase {"QuotedCutShort", Cat({kRouterHeader, Icmp(11, 0, 0, 0), IpHeader(20, "10.201.1.2", kTarget), Bytes {8, 0, 0, 0}}), false, 11, 0, false},
        ParseCase {"ShortOfIcmpHeader", Cat({IpHeader(20, kTarget, "10.201.1.2"), Bytes {0, 0, 0, 0}}), false, 0, 0, false},
        ParseCase {"ShortOfIpHeader", Bytes {0x45, 0, 0, 28}, false, 0, 0, false},
        ParseCase {"Ihl24ShortOfIcmpHeader", Cat({IpHeader(24, kTarget, "10.201.1.2"), Bytes {0, 0, 0x34, 0x12}}), false, 0, 0, false},
        ParseCase {"NotIpv4", Cat({Bytes(20, 0x60), Icmp(0, 0, kId, kSeq)}), false, 0, 0, false},
        ParseCase {"Empty", Bytes {}, false, 0, 0, false}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(ParseDatagramSizes, ExtendedErrorsAre168And212Bytes)
{
    EXPECT_EQ(Cat({kRouterHeader, nettest::ExtendedIcmpError(11, 0, kQuotedRequest, 1)}).size(), 168u);
    EXPECT_EQ(Cat({kRouterHeader, nettest::ExtendedIcmpError(3, 1, kQuotedRequest, 12)}).size(), 212u);
}

TEST(Describe, TypeAndCodeTexts)
{
    struct Row { int type, code; const char* text; } rows[] = {
        {0, 7, "Echo Reply"},
        {3, 1, "Destination Unreachable (Host Unreachable)"},
        {3, 13, "Destination Unreachable (Communication Administratively Prohibited)"},
        {3, 15, "Destination Unreachable (Precedence cutoff in effect)"},
        {3, 16, "Destination Unreachable"},
        {5, 3, "Redirect (Redirect Datagram for the Type of Service and Host)"},
        {5, 4, "Redirect"},
        {11, 0, "Time Exceeded (Time to Live exceeded in Transit)"},
        {11, 1, "Time Exceeded (Fragment Reassembly Time Exceeded)"},
        {12, 2, "Parameter Problem (Bad Length)"},
        {12, 3, "Parameter Problem"},
        {18, 0, "Address mask reply"},
        {37, 0, "Domani Name Request"},
        {40, 0, "Photuris"},
        {19, 0, "Unknown Internet Control Message"},
        {41, 0, "Unknown Internet Control Message"},
        {255, 255, "No Response"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(icmp::Describe(r.type, r.code), r.text) << r.type << "/" << r.code;
}

TEST(ResultTexts, TableAndBounds)
{
    struct Row { int code; const char* text; } rows[] = {
        {0, "Operation completed successfully."},
        {17, "The socket creation failed."},
        {20, "A timeout occurred."},
        {22, "Winsock send command failed."},
        {24, "A client socket closure  caused a failure."},
        {67, "The RCPT command failed. The specified account does not exsist."},
        {98, "Aborted by user."},
        {100, "The address is not valid."},
        {148, "Wrong encoding type. Must be 'Q' or 'B'."},
        {151, "Invalid encoding format."},
        {152, "CUT_ERR::GetErrorString: Array out of bounds!"},
        {-1, "CUT_ERR::GetErrorString: Array out of bounds!"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CUT_ERR::GetErrorString(r.code), r.text) << r.code;
    for (int i = 0; i < CUT_ERR::kCount; ++i) {
        std::string t = CUT_ERR::GetErrorString(i);
        EXPECT_FALSE(t.empty()) << i;
        EXPECT_NE(t, CUT_ERR::GetErrorString(-1)) << i;
    }
}
