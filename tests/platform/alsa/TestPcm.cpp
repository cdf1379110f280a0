/* An ALSA output for the sound tests, chosen by its "mode":
 *   "held":    a device another program holds: an open that may block waits (up to "hold"
 *              seconds), a non-blocking open fails at once with EBUSY.
 *   "stalled": a device that opens and then takes no more than its first buffer, as a
 *              sound server that stopped answering; its poll descriptor never fires.
 * "mark", when given, names a file created at each open: the test knows a sound began. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct stalled {
    snd_pcm_ioplug_t io;
    int pipe[2];
};

int st_start(snd_pcm_ioplug_t* io) { (void)io; return 0; }
int st_stop(snd_pcm_ioplug_t* io) { (void)io; return 0; }
snd_pcm_sframes_t st_pointer(snd_pcm_ioplug_t* io) { (void)io; return 0; }
snd_pcm_sframes_t st_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* a,
                                     snd_pcm_uframes_t off, snd_pcm_uframes_t size)
{
    (void)io; (void)a; (void)off;
    return (snd_pcm_sframes_t)size;
}
int st_close(snd_pcm_ioplug_t* io)
{
    auto* s = static_cast<stalled*>(io->private_data);
    close(s->pipe[0]);
    close(s->pipe[1]);
    free(s);
    return 0;
}

snd_pcm_ioplug_callback_t Callbacks()
{
    snd_pcm_ioplug_callback_t c {};
    c.start = st_start;
    c.stop = st_stop;
    c.pointer = st_pointer;
    c.transfer = st_transfer;
    c.close = st_close;
    return c;
}
const snd_pcm_ioplug_callback_t st_callbacks = Callbacks();

} // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(tolvanetest)
{
    (void)root;
    const char* mode_name = "held";
    const char* mark = nullptr;
    long hold = 30;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (strcmp(id, "mode") == 0)
            snd_config_get_string(n, &mode_name);
        else if (strcmp(id, "hold") == 0)
            snd_config_get_integer(n, &hold);
        else if (strcmp(id, "mark") == 0)
            snd_config_get_string(n, &mark);
    }
    if (mark) {
        const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;
    if (strcmp(mode_name, "held") == 0) {
        if (mode & SND_PCM_NONBLOCK)
            return -EBUSY;
        struct timespec t = {static_cast<time_t>(hold), 0};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
        return -EBUSY;
    }
    auto* s = static_cast<stalled*>(std::calloc(1, sizeof(stalled)));
    if (!s || pipe(s->pipe) != 0) {
        free(s);
        return -ENOMEM;
    }
    s->io.version = SND_PCM_IOPLUG_VERSION;
    s->io.name = "stalled test output";
    s->io.callback = &st_callbacks;
    s->io.private_data = s;
    s->io.poll_fd = s->pipe[0];
    s->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&s->io, name, stream, mode);
    if (err < 0) {
        close(s->pipe[0]);
        close(s->pipe[1]);
        free(s);
        return err;
    }
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE};
    snd_pcm_ioplug_set_param_list(&s->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    snd_pcm_ioplug_set_param_list(&s->io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats);
    snd_pcm_ioplug_set_param_minmax(&s->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
    snd_pcm_ioplug_set_param_minmax(&s->io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000);
    snd_pcm_ioplug_set_param_minmax(&s->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 65536);
    snd_pcm_ioplug_set_param_minmax(&s->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    *pcmp = s->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(tolvanetest);
}
