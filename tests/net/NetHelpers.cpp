#include "NetHelpers.h"

#include "TestSupport.h"

#include <cstring>

namespace nettest {

namespace {

std::uint32_t Rd32(const std::string& s, size_t at, bool swap)
{
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return swap ? __builtin_bswap32(v) : v;
}

} // namespace

std::vector<std::vector<std::uint8_t>> ReadCaptureIpv4(const std::string& path)
{
    std::vector<std::vector<std::uint8_t>> out;
    std::string f = test::ReadFile(path);
    if (f.size() < 24)
        return out;
    std::uint32_t magic;
    std::memcpy(&magic, f.data(), 4);
    bool swap = magic == 0xd4c3b2a1 || magic == 0x4d3cb2a1;
    if (!swap && magic != 0xa1b2c3d4 && magic != 0xa1b23c4d)
        return out;
    std::uint32_t link = Rd32(f, 20, swap);
    size_t skip = link == 1 ? 14 : link == 113 ? 16 : 0;  // Ethernet, Linux cooked, raw IP
    for (size_t at = 24; at + 16 <= f.size();) {
        std::uint32_t incl = Rd32(f, at + 8, swap);
        at += 16;
        if (at + incl > f.size())
            break;
        if (incl > skip) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(f.data() + at + skip);
            out.emplace_back(p, p + (incl - skip));
        }
        at += incl;
    }
    return out;
}

} // namespace nettest
