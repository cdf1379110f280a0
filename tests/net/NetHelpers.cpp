/*
 * Builds ICMP replies in memory and reads datagrams back out of capture files. MplsPathReply
 * returns a function that looks at each request it is given and either wraps it with
 * ExtendedIcmpError or turns it into an echo reply. Checksums are computed while their own field
 * is still zero and stored afterwards. ReadCaptureIpv4 stands apart: it walks the records of a
 * capture, using Rd32 to undo the byte order of the machine that wrote it.
 */
#include "NetHelpers.h"

#include "EchoResponder.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstring>

namespace nettest {

namespace {

// Copies the bytes since `at` need not be aligned. There is no bounds check: the caller must have
// made sure that at + 4 lies within the string.
std::uint32_t Rd32(const std::string& s, size_t at, bool swap)
{
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return swap ? __builtin_bswap32(v) : v;
}

} // namespace

std::vector<std::uint8_t> ExtendedIcmpError(std::uint8_t type, std::uint8_t code,
                                            const std::vector<std::uint8_t>& original, int labels)
{
    constexpr size_t kQuoted = 128;  // RFC 4884: the original datagram padded to 128 bytes
    std::vector<std::uint8_t> m(8, 0);
    m[0] = type;
    m[1] = code;
    m[5] = kQuoted / 4;
    // Takes at most 128 bytes; a shorter original is copied whole and the resize fills the rest
    // with zeros.
    std::vector<std::uint8_t> quoted(original.begin(), original.begin() + std::min(original.size(), kQuoted));
    quoted.resize(kQuoted, 0);
    m.insert(m.end(), quoted.begin(), quoted.end());
    // Extension header: version 2, checksum over the whole structure.
    std::vector<std::uint8_t> ext = {0x20, 0, 0, 0};
    // Counts the object's own 4-byte header too: one label gives 8, twelve give 52.
    const size_t objectLength = 4 + 4 * static_cast<size_t>(labels);
    ext.push_back(static_cast<std::uint8_t>(objectLength >> 8));
    ext.push_back(static_cast<std::uint8_t>(objectLength & 0xFF));
    ext.push_back(1);  // class: MPLS label stack
    ext.push_back(1);  // c-type: incoming stack
    for (int i = 0; i < labels; ++i) {
        // Label in the top 20 bits, 0x100 marking the bottom of the stack, time-to-live 1. A
        // single label gives 0x03E80101.
        const std::uint32_t entry = (static_cast<std::uint32_t>(16000 + i) << 12) | (i + 1 == labels ? 0x100u : 0u) | 1u;
        for (int b = 3; b >= 0; --b)
            ext.push_back(static_cast<std::uint8_t>(entry >> (8 * b)));
    }
    // This sum must be stored before the outer one is taken, because the outer sum covers the
    // extension as well.
    const std::uint16_t extSum = test::IcmpChecksum(ext.data(), ext.size());
    std::memcpy(&ext[2], &extSum, 2);
    m.insert(m.end(), ext.begin(), ext.end());
    const std::uint16_t sum = test::IcmpChecksum(m.data(), m.size());
    std::memcpy(&m[2], &sum, 2);
    return m;
}

std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> MplsPathReply(bool unreachable)
{
    return [unreachable](const std::vector<std::uint8_t>& datagram) {
        // The low four bits count 32-bit words, so 0x45 gives 20 bytes.
        const size_t ihl = static_cast<size_t>(datagram[0] & 0x0F) * 4;
        // Tested before `unreachable`, so an expiring request gets time exceeded in both modes.
        if (datagram[8] <= 1)
            return ExtendedIcmpError(11, 0, datagram, 1);
        if (unreachable)
            return ExtendedIcmpError(3, 1, datagram, 12);
        std::vector<std::uint8_t> reply(datagram.begin() + static_cast<std::ptrdiff_t>(ihl), datagram.end());
        reply[0] = 0;
        // The request's checksum must be cleared or it would be added into the new one.
        reply[2] = reply[3] = 0;
        const std::uint16_t sum = test::IcmpChecksum(reply.data(), reply.size());
        std::memcpy(&reply[2], &sum, 2);
        return reply;
    };
}

std::vector<std::vector<std::uint8_t>> ReadCaptureIpv4(const std::string& path)
{
    std::vector<std::vector<std::uint8_t>> out;
    std::string f = test::ReadFile(path);
    if (f.size() < 24)
        return out;
    std::uint32_t magic;
    std::memcpy(&magic, f.data(), 4);
    // These two are the byte-reversed forms of the two values accepted below.
    bool swap = magic == 0xd4c3b2a1 || magic == 0x4d3cb2a1;
    if (!swap && magic != 0xa1b2c3d4 && magic != 0xa1b23c4d)
        return out;
    std::uint32_t link = Rd32(f, 20, swap);
    size_t skip = link == 1 ? 14 : link == 113 ? 16 : 0;  // Ethernet, Linux cooked, raw IP
    for (size_t at = 24; at + 16 <= f.size();) {
        std::uint32_t incl = Rd32(f, at + 8, swap);
        at += 16;
        // A record cut off by the end of the file is dropped; those before it are kept.
        if (at + incl > f.size())
            break;
        // Keeps the unsigned incl - skip from wrapping on a frame no longer than its link header.
        if (incl > skip) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(f.data() + at + skip);
            out.emplace_back(p, p + (incl - skip));
        }
        at += incl;
    }
    return out;
}

} // namespace nettest
