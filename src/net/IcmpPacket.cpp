/*
 * Builds echo requests, takes received datagrams apart and decides whether one answers a given
 * probe, all on plain bytes with no state kept between calls. A request is built once by
 * BuildEchoRequest() and must go through StampEchoRequest() before each send, which sets its
 * sequence and checksum. A received buffer goes through ParseDatagram(), and IsAnswer() compares
 * the result with the request as last sent. Describe() turns the type and code into text for the
 * user.
 */
#include "net/IcmpPacket.h"

#include <algorithm>
#include <cstring>

namespace icmp {

namespace {

// The identifier and sequence are opaque to the other host, which returns them as they came. Any
// byte order works as long as this and PutLe16() agree.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void PutLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool IsErrorType(std::uint8_t t) { return t == 3 || t == 4 || t == 5 || t == 11 || t == 12; }

// A redirect or a source quench leaves the probe on its way: its answer is still to come.
bool IsAdvice(std::uint8_t t) { return t == 4 || t == 5; }

// Indexed by the code, so the order matters, and the length must match the bound tested in
// Describe(). The same holds for the tables below, the last two being indexed by type less 13 and
// type less 30.
const char* const kUnreachable[16] = {
    "Destination Unreachable (Net Unreachable)",
    "Destination Unreachable (Host Unreachable)",
    "Destination Unreachable (Protocol Unreachable)",
    "Destination Unreachable (Port Unreachable)",
    "Destination Unreachable (Fragmentation Needed and Don't Fragment was Set)",
    "Destination Unreachable (Source Route Failed)",
    "Destination Unreachable (Destination Network Unknown)",
    "Destination Unreachable (Destination Host Unknown)",
    "Destination Unreachable (Source Host Isolated)",
    "Destination Unreachable (Communication with Destination Network is Administratively Prohibited)",
    "Destination Unreachable (Communication with Destination Host is Administratively Prohibited)",
    "Destination Unreachable (Destination Network Unreachable for Type of Service)",
    "Destination Unreachable (Destination Host Unreachable for Type of Service)",
    "Destination Unreachable (Communication Administratively Prohibited)",
    "Destination Unreachable (Host Precedence Violation)",
    "Destination Unreachable (Precedence cutoff in effect)",
};
const char* const kRedirect[4] = {
    "Redirect (Redirect Datagram for the Network (or subnet))",
    "Redirect (Redirect Datagram for the Host)",
    "Redirect (Redirect Datagram for the Type of Service and Network)",
    "Redirect (Redirect Datagram for the Type of Service and Host)",
};
const char* const kParameter[3] = {
    "Parameter Problem (Pointer indicates the error)",
    "Parameter Problem (Missing a Required Option)",
    "Parameter Problem (Bad Length)",
};
const char* const k13to18[6] = {
    "Timestamp", "Timestamp Reply", "Information Request", "Information Reply",
    "Address Mask Request", "Address mask reply",
};
const char* const k30to40[11] = {
    "Traceroute", "Datagram Conversion Error", "Mobile Host Redirect", "IPv6 Where-are-you",
    "IPv6 I-Am-Here", "Mobile Registration Request", "Mobile Registration Reply",
    "Domani Name Request", "Domain Name Reply", "SKIP", "Photuris",
};

} // namespace

int PacketSize(int dataSize) { return std::max(dataSize, 32) + 8; }

std::uint16_t Checksum(const std::uint8_t* data, size_t len)
{
    // Not 0, so a message too short to sum cannot pass the checksum test in ParseDatagram().
    if (len < 2)
        return 0xFFFF;
    std::uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < len; i += 2) {
        std::uint16_t w;
        // Words are read and the result is written in the machine's own byte order. The ones'
        // complement sum comes out right either way, so no swapping is needed.
        std::memcpy(&w, data + i, 2);
        sum += w;
    }
    if (i < len) {
        std::uint8_t last[2] = {data[i], 0};
        std::uint16_t w;
        std::memcpy(&w, last, 2);
        sum += w;
    }
    // Two folds, as the first can carry again: 0x1FFFF gives 0x10000, then 0x10001, whose low half
    // is 1, and the result is 0xFFFE.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum += sum >> 16;
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, int dataSize)
{
    std::vector<std::uint8_t> r(static_cast<size_t>(PacketSize(dataSize)), 0xAA);
    r[0] = kEchoRequest;
    r[1] = 0;
    // The checksum stays 0 here, so the request is not ready to send until it has been stamped.
    r[2] = r[3] = 0;
    PutLe16(&r[4], identifier);
    PutLe16(&r[6], 0);
    return r;
}

void StampEchoRequest(std::vector<std::uint8_t>& request, std::uint16_t sequence)
{
    if (request.size() < 8)
        return;
    PutLe16(&request[6], sequence);
    // The sum covers its own field, so the checksum of the previous probe has to be cleared first.
    request[2] = request[3] = 0;
    std::uint16_t sum = Checksum(request.data(), request.size());
    std::memcpy(&request[2], &sum, 2);
}

Datagram ParseDatagram(const std::uint8_t* data, size_t len)
{
    Datagram d;
    if (!data || len < 20) {
        d.why = "shorter than an IPv4 header";
        return d;
    }
    if ((data[0] >> 4) != 4) {
        d.why = "not IPv4";
        return d;
    }
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and options can raise it
    // to 60.
    const size_t ihl = static_cast<size_t>(data[0] & 0x0F) * 4;
    if (ihl < 20) {
        d.why = "header length below 20";
        return d;
    }
    // From here on the eight bytes of the ICMP header can be read without further checks.
    if (len < ihl + 8) {
        d.why = "no room for the ICMP header";
        return d;
    }
    std::memcpy(&d.source, data + 12, 4);
    const std::uint8_t* ic = data + ihl;
    d.type = ic[0];
    d.code = ic[1];
    // A message with its checksum in place sums to all ones, whose complement is 0.
    d.checksumOk = Checksum(ic, len - ihl) == 0;
    d.data.assign(ic + 8, data + len);
    // The length is tested before ic[8] is read, because a bare ICMP header ends right there.
    if (IsErrorType(d.type) && len >= ihl + 8 + 20 && (ic[8] >> 4) == 4) {
        const std::uint8_t* qip = ic + 8;
        const size_t qihl = static_cast<size_t>(qip[0] & 0x0F) * 4;
        if (qihl >= 20 && qip[9] == 1 /* ICMP */) {
            const size_t qic = ihl + 8 + qihl;
            // With two plain 20-byte headers the quoted ICMP header starts at 20 + 8 + 20 = 48, so
            // 56 bytes are needed.
            if (len < qic + 8) {
                d.why = "quoted header cut short";
                return d;
            }
            // An error quoting something else falls through with quoted still false, and
            // IsAnswer() turns it down for that.
            if (data[qic] == kEchoRequest) {
                d.quoted = true;
                std::memcpy(&d.quotedDst, qip + 16, 4);
                d.identifier = Le16(data + qic + 4);
                d.sequence = Le16(data + qic + 6);
                d.valid = true;
                return d;
            }
        }
    }
    d.identifier = Le16(ic + 4);
    d.sequence = Le16(ic + 6);
    d.valid = true;
    return d;
}

bool IsAnswer(const Datagram& d, const std::vector<std::uint8_t>& probe, std::uint32_t target)
{
    // The size test comes first, as the probe's bytes 4 to 7 are read here. Requests are refused
    // by type because our own, seen on a local address, would match in identifier and sequence.
    if (probe.size() < 8 || !d.valid || !d.checksumOk || d.type == kEchoRequest ||
        d.identifier != Le16(&probe[4]) || d.sequence != Le16(&probe[6]))
        return false;
    // The sender is not compared with the target here; the destination in the quoted header ties
    // the error to our probe instead.
    if (d.quoted)  // a router on the way may send it; it quotes our header, little data
        return !IsAdvice(d.type) && d.quotedDst == target;
    // An error that does not quote an echo request is not about our probe.
    if (IsErrorType(d.type) || d.source != target)
        return false;
    // The host echoes what it was sent; cut, padded or other data is somebody else's doing.
    return d.type != kEchoReply ||
           (d.code == 0 && std::equal(d.data.begin(), d.data.end(), probe.begin() + 8, probe.end()));
}

std::string Describe(int type, int code)
{
    // Type and code come from the network, so each table is reached only after a range check; a
    // code out of range gets the general text of its type.
    switch (type) {
    case 0: return "Echo Reply";
    case 3: return code >= 0 && code < 16 ? kUnreachable[code] : "Destination Unreachable";
    case 4: return "Source Quench";
    case 5: return code >= 0 && code < 4 ? kRedirect[code] : "Redirect";
    case 6: return "Alternate Host Address";
    case 8: return "Echo";
    case 9: return "Router Advertisement";
    case 10: return "Router Selection";
    case 11:
        // Any code other than 0 gets the reassembly text.
        return code == 0 ? "Time Exceeded (Time to Live exceeded in Transit)"
                         : "Time Exceeded (Fragment Reassembly Time Exceeded)";
    case 12: return code >= 0 && code < 3 ? kParameter[code] : "Parameter Problem";
    // Not a type from the wire but the mark that a time-out leaves in m_byType.
    case 255: return "No Response";
    default: break;
    }
    // Type 14 gives index 1, "Timestamp Reply".
    if (type >= 13 && type <= 18)
        return k13to18[type - 13];
    if (type >= 30 && type <= 40)
        return k30to40[type - 30];
    return "Unknown Internet Control Message";
}

} // namespace icmp
