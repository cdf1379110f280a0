#pragma once
// Cutting received bytes into lines, shared by the client and server sockets.
#include <string>

namespace plat {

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
