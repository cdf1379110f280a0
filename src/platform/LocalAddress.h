#pragma once
// This computer's own IPv4 address.
#include <string>

namespace plat {

// The first IPv4 address of this computer's own name (the lookup bounded by timeoutMs); when
// that name resolves into loopback or not at all, the first interface that is up and not
// loopback; the loopback address itself when no such interface exists.
std::string LocalIPv4Address(int timeoutMs = 3000);

} // namespace plat
