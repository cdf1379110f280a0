#pragma once
// Our WAV reader and a one-shot player on the ALSA "default" device.
#include <functional>
#include <string>

namespace plat {

struct WavData {
    int channels = 0;       // 1 or 2
    int bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
    int sampleRate = 0;
    std::string samples;    // the data chunk, whole frames only
};

// A RIFF WAVE file of PCM samples, 8 or 16 bits, mono or stereo; false with *error otherwise.
bool ParseWav(const std::string& bytes, WavData& out, std::string* error = nullptr);
bool LoadWavFile(const std::string& path, WavData& out, std::string* error = nullptr);

// Plays the samples once and returns when the device has drained them. stop is asked between
// writes: true drops the rest and returns false. False also when no device can be opened.
bool PlayWav(const WavData& wav, const std::function<bool()>& stop, std::string* error = nullptr);

} // namespace plat
