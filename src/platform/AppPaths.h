#pragma once
// The absolute path of the open configuration file, shared by every profile read and write.
#include <string>

namespace plat {

// A relative name is made absolute against the current directory; an absolute one is kept.
void SetConfigPath(const std::string& name);
std::string ConfigPath();

} // namespace plat
