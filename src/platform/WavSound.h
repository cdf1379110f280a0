#pragma once
// Our WAV reader and a one-shot player on the ALSA "default" device.
#include <cstddef>
#include <functional>
#include <string>

namespace plat {

struct WavData {
    int channels = 0;       // 1 or 2
    int bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    int sampleRate = 0;
    std::string samples;    // the data chunk, whole frames only
};

class WakeFd;

// The most sample data a sound may hold (about six minutes of 16-bit stereo at 44.1 kHz).
constexpr size_t kMaxWavDataBytes = 64u << 20;

// A RIFF WAVE file of PCM samples, 8 or 16 bits, mono or stereo; false with *error otherwise.
bool ParseWav(const std::string& bytes, WavData& out, std::string* error = nullptr);
// Reads only the chunk headers, the format chunk and the data chunk the header names (a
// regular file only, opened without blocking); a data chunk above maxData bytes is refused.
bool LoadWavFile(const std::string& path, WavData& out, std::string* error = nullptr,
                 size_t maxData = kMaxWavDataBytes);

// Plays the samples once and returns when the device has played them. The device is opened
// without blocking (a busy one fails at once) and every wait for it also watches wake; stop
// is asked between waits: true drops the rest and returns false. False also when no device
// can be opened or it takes nothing for stallMs.
bool PlayWav(const WavData& wav, const std::function<bool()>& stop, std::string* error = nullptr,
             const WakeFd* wake = nullptr, int stallMs = 3000);

} // namespace plat
