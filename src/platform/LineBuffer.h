#pragma once
// Taking in received bytes and cutting them into lines, shared by the client and server sockets.
#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace plat {

// One recv of what is waiting on fd (interruptions retried), appended to inbuf; recv's result,
// with errno as recv left it.
inline ssize_t ReceiveInto(int fd, std::string& inbuf)
{
    char buf[4096];
    ssize_t n;
    do {
        n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        inbuf.append(buf, static_cast<size_t>(n));
    return n;
}

// Moves the next line (with its "\n") from inbuf into line when one is complete, or the first
// `limit` bytes when that many wait without a line feed; false when neither is there yet.
inline bool TakeBufferedLine(std::string& inbuf, size_t limit, std::string& line)
{
    size_t lf = inbuf.find('\n');
    size_t take = (lf != std::string::npos && lf < limit) ? lf + 1 : inbuf.size() >= limit ? limit : 0;
    if (take == 0)
        return false;
    line = inbuf.substr(0, take);
    inbuf.erase(0, take);
    return true;
}

} // namespace plat
