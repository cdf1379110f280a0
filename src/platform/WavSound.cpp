#include "platform/WavSound.h"

#include "platform/Files.h"

#include <alsa/asoundlib.h>

#include <cstdint>
#include <cstring>

namespace plat {

namespace {

std::uint32_t Le32(const std::string& b, size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t Le16(const std::string& b, size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

// ALSA's own complaints (no card, unknown device) would land on stderr; the caller reports
// the failure instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

bool ParseWav(const std::string& b, WavData& out, std::string* error)
{
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return Fail(error, "not a RIFF WAVE file");
    bool haveFormat = false;
    WavData w;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::string id = b.substr(pos, 4);
        const std::uint32_t len = Le32(b, pos + 4);
        const size_t body = pos + 8;
        const size_t avail = b.size() - body;
        if (id == "fmt ") {
            if (len < 16 || avail < 16)
                return Fail(error, "short format chunk");
            if (Le16(b, body) != 1)
                return Fail(error, "not PCM samples");
            w.channels = Le16(b, body + 2);
            w.sampleRate = static_cast<int>(Le32(b, body + 4));
            w.bitsPerSample = Le16(b, body + 14);
            if (w.channels != 1 && w.channels != 2)
                return Fail(error, "neither mono nor stereo");
            if (w.bitsPerSample != 8 && w.bitsPerSample != 16)
                return Fail(error, "neither 8 nor 16 bits per sample");
            if (w.sampleRate <= 0 || w.sampleRate > 384000)
                return Fail(error, "bad sample rate");
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return Fail(error, "data before format");
            // A data chunk cut short by the end of the file plays what there is.
            const size_t n = std::min<size_t>(len, avail);
            const size_t frame = static_cast<size_t>(w.channels * w.bitsPerSample / 8);
            w.samples = b.substr(body, n - n % frame);
            out = std::move(w);
            return true;
        }
        // Chunks are padded to an even length.
        const size_t next = body + static_cast<size_t>(len) + (len & 1u);
        if (next <= pos)
            break;
        pos = next;
    }
    return Fail(error, haveFormat ? "no data chunk" : "no format chunk");
}

bool LoadWavFile(const std::string& path, WavData& out, std::string* error)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes, error))
        return false;
    return ParseWav(bytes, out, error);
}

bool PlayWav(const WavData& wav, const std::function<bool()>& stop, std::string* error)
{
    if (wav.channels < 1 || wav.bitsPerSample == 0)
        return Fail(error, "nothing to play");
    // The device set-up is read afresh for each sound: one changed while we run counts.
    snd_lib_error_set_handler(QuietAlsa);
    snd_config_update_free_global();
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        if (error)
            *error = snd_strerror(rc);
        return false;
    }
    const snd_pcm_format_t format = wav.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    rc = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(wav.channels),
                            static_cast<unsigned>(wav.sampleRate), 1, 500000);
    if (rc < 0) {
        if (error)
            *error = snd_strerror(rc);
        snd_pcm_close(pcm);
        return false;
    }
    const size_t frameBytes = static_cast<size_t>(wav.channels * wav.bitsPerSample / 8);
    const size_t frames = wav.samples.size() / frameBytes;
    // Small pieces, so a stop is heard within a fraction of a second.
    const size_t piece = static_cast<size_t>(std::max(wav.sampleRate / 10, 64));
    size_t done = 0;
    bool ok = true;
    while (done < frames) {
        if (stop && stop()) {
            ok = false;
            break;
        }
        const size_t n = std::min(piece, frames - done);
        snd_pcm_sframes_t w = snd_pcm_writei(pcm, wav.samples.data() + done * frameBytes, n);
        if (w < 0) {
            w = snd_pcm_recover(pcm, static_cast<int>(w), 1);
            if (w < 0) {
                if (error)
                    *error = snd_strerror(static_cast<int>(w));
                ok = false;
                break;
            }
            continue;
        }
        done += static_cast<size_t>(w);
    }
    if (ok)
        snd_pcm_drain(pcm);
    else
        snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    if (!ok && error && error->empty())
        *error = "stopped";
    return ok;
}

} // namespace plat
