#include "platform/WavSound.h"

#include "platform/Event.h"
#include "platform/Files.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <unistd.h>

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

namespace {

// Reads exactly n bytes at off; false on a short read or an error.
bool ReadAt(int fd, long long off, size_t n, std::string& out)
{
    out.assign(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(off + static_cast<long long>(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

std::string Le32Text(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

} // namespace

bool LoadWavFile(const std::string& path, WavData& out, std::string* error, size_t maxData)
{
    long long size = 0;
    const int fd = OpenRegularFile(path, size, error);
    if (fd < 0)
        return false;
    // The file's header, its format chunk and its data chunk, in their order; every other
    // chunk is skipped unread. ParseWav then judges the result.
    std::string compact, piece;
    bool ok = ReadAt(fd, 0, 12, compact);
    long long pos = 12;
    // Bounded in chunks too: a file of tiny chunks is not walked for ever.
    for (int chunks = 0; ok && chunks < 4096 && pos + 8 <= size; ++chunks) {
        if (!ReadAt(fd, pos, 8, piece))
            break;
        const std::string id = piece.substr(0, 4);
        const std::uint32_t len = Le32(piece, 4);
        const long long body = pos + 8;
        const long long avail = size - body;
        if (id == "fmt ") {
            const size_t n = static_cast<size_t>(std::min<long long>({static_cast<long long>(len), avail, 256}));
            if (!ReadAt(fd, body, n, piece))
                break;
            compact += "fmt " + Le32Text(static_cast<std::uint32_t>(n)) + piece;
            // The copy is a RIFF body too: an odd chunk keeps its pad byte for the parse.
            if (n & 1u)
                compact += '\0';
        } else if (id == "data") {
            const long long n = std::min<long long>(len, avail);
            if (n > static_cast<long long>(maxData)) {
                ::close(fd);
                if (error)
                    *error = path + ": more sample data than " + std::to_string(maxData) + " bytes";
                return false;
            }
            if (!ReadAt(fd, body, static_cast<size_t>(n), piece))
                break;
            compact += "data" + Le32Text(static_cast<std::uint32_t>(n)) + piece;
            break;
        }
        pos = body + static_cast<long long>(len) + (len & 1u);
    }
    ::close(fd);
    if (!ok)
        return Fail(error, "not a RIFF WAVE file");
    return ParseWav(compact, out, error);
}

namespace {

// Waits up to ms for the device to take more (or play more); false when wake fired.
bool WaitDevice(snd_pcm_t* pcm, const WakeFd* wake, int ms)
{
    pollfd fds[17];
    int n = snd_pcm_poll_descriptors_count(pcm);
    n = std::clamp(n, 0, 16);
    if (n > 0)
        n = std::max(snd_pcm_poll_descriptors(pcm, fds, static_cast<unsigned>(n)), 0);
    int w = -1;
    if (wake) {
        w = n;
        fds[n++] = pollfd {wake->fd(), POLLIN, 0};
    }
    if (n == 0) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        return true;
    }
    const int devices = w >= 0 ? w : n;
    if (::poll(fds, static_cast<nfds_t>(n), ms) <= 0)
        return true;
    if (w >= 0 && (fds[w].revents & POLLIN))
        return false;
    // Plugins translate their descriptors' events; one that woke us without room to write
    // would otherwise have us spin until its next period.
    unsigned short revents = 0;
    if (devices > 0 && snd_pcm_poll_descriptors_revents(pcm, fds, static_cast<unsigned>(devices), &revents) == 0 &&
        !(revents & (POLLOUT | POLLERR)))
        ::usleep(static_cast<useconds_t>(std::min(ms, 5)) * 1000);
    return true;
}

std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool PlayWav(const WavData& wav, const std::function<bool()>& stop, std::string* error, const WakeFd* wake,
             int stallMs)
{
    if (wav.channels < 1 || wav.bitsPerSample == 0)
        return Fail(error, "nothing to play");
    // The device set-up is read afresh for each sound: one changed while we run counts.
    snd_lib_error_set_handler(QuietAlsa);
    snd_config_update_free_global();
    snd_pcm_t* pcm = nullptr;
    // Non-blocking: a device another program holds fails at once instead of waiting for it,
    // and no write or drain below can hold the thread past its stop.
    int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc < 0) {
        if (error)
            *error = rc == -EBUSY ? std::string("the sound device is busy") : std::string(snd_strerror(rc));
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
    const int slice = 50;
    auto stopped = [&] { return (stop && stop()) || (wake && wake->IsSignalled()); };
    auto fail = [&](const std::string& why) {
        if (error && error->empty())
            *error = why;
        return false;
    };
    size_t done = 0;
    bool ok = true;
    std::int64_t progress = NowMs();
    while (ok && done < frames) {
        if (stopped()) {
            ok = fail("stopped");
            break;
        }
        const size_t n = std::min(piece, frames - done);
        snd_pcm_sframes_t w = snd_pcm_writei(pcm, wav.samples.data() + done * frameBytes, n);
        if (w == -EAGAIN || w == 0) {
            if (NowMs() - progress > stallMs)
                ok = fail("the sound device takes nothing");
            else
                WaitDevice(pcm, wake, slice);
            continue;
        }
        if (w < 0) {
            w = snd_pcm_recover(pcm, static_cast<int>(w), 1);
            if (w < 0)
                ok = fail(snd_strerror(static_cast<int>(w)));
            continue;
        }
        done += static_cast<size_t>(w);
        progress = NowMs();
    }
    if (ok && done > 0 && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
        snd_pcm_start(pcm);  // less than the start threshold was written
    // Our own drain: wait for what the device holds to be played, watching the stop.
    snd_pcm_sframes_t last = -1;
    while (ok && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0)
            break;
        if (stopped()) {
            ok = fail("stopped");
            break;
        }
        if (delay != last) {
            last = delay;
            progress = NowMs();
        } else if (NowMs() - progress > stallMs) {
            ok = fail("the sound device plays nothing");
            break;
        }
        const int ms = static_cast<int>(std::min<snd_pcm_sframes_t>(delay * 1000 / wav.sampleRate + 1, slice));
        WaitDevice(pcm, wake, ms);
    }
    // What is left is dropped: the close below must not wait for it.
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    return ok;
}

} // namespace plat
