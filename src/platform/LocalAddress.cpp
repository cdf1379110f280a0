/*
 * Asks the resolver first and walks the interfaces only if that gives nothing or a 127. address.
 * Such an address stays as the result when no interface fits, and the string is empty if there was
 * none.
 */
#include "platform/LocalAddress.h"

#include "platform/Worker.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace plat {

std::string LocalIPv4Address(int timeoutMs)
{
    // Zeroed and passed one byte short, so that even a cut name is terminated.
    char name[256] = {};
    std::string address;
    if (::gethostname(name, sizeof name - 1) == 0 && name[0]) {
        if (ResolveIPv4(name, address, nullptr, timeoutMs) != Lookup::Ok)
            address.clear();
    }
    if (!address.empty() && address.rfind("127.", 0) != 0)
        return address;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
                continue;
            if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
                continue;
            char buf[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
            address = buf;
            break;
        }
        ::freeifaddrs(list);
    }
    return address;
}

} // namespace plat
