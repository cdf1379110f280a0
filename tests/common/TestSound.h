#pragma once
// ALSA's "default" output for the tests: the file plugin writing to a file, or the test
// output of tests/platform/alsa (a device that is held or one that stalls).
#include "TestSupport.h"

#include <string>
#include <sys/stat.h>

namespace test {

// Writes configHome/alsa/asoundrc (the process needs XDG_CONFIG_HOME=configHome and a HOME
// without an .asoundrc).
inline void WriteAsoundrc(const std::string& configHome, const std::string& text)
{
    ::mkdir((configHome + "/alsa").c_str(), 0700);
    WriteFile(configHome + "/alsa/asoundrc", text);
}

inline std::string FileOutputConfig(const std::string& out)
{
    return "pcm.!default { type file slave.pcm \"null\" file \"" + out + "\" format \"raw\" }\n";
}

#ifdef TOLVANE_TEST_PCM
// mode "held" (another program holds the device: a blocking open waits holdSec) or "stalled";
// mark, when given, is a file each open creates.
inline std::string TestPcmConfig(const std::string& mode, int holdSec = 30, const std::string& mark = "")
{
    return "pcm_type.tolvanetest { lib \"" TOLVANE_TEST_PCM "\" }\n"
           "pcm.!default { type tolvanetest mode \"" + mode + "\" hold " + std::to_string(holdSec) +
           (mark.empty() ? std::string() : " mark \"" + mark + "\"") + " }\n";
}
#endif

} // namespace test
