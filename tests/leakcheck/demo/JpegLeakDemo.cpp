// Writes a JPEG through Qt's image plugin and, with "leak", leaks one block: the leak check's
// own test. With "dlopen <module>" it then opens a module with TLS and uses it on the main
// thread, which the ASan build's end check must refuse. Where libjpeg's TLS is a dynamic block, the block of the thread that writes is
// placed 16 bytes past a 4 KiB line, where GCC 12's exit check used to take the allocator's
// chunk header for the block's bounds and crash; that thread is still alive at the check.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include "StaticTls.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kMisreadAt = 16;  // the size of the header the checker looked for

// The calling thread's libjpeg TLS block, 0 while it has none; *dynamic when it is not static.
uintptr_t JpegTls(bool* dynamic)
{
    struct Found { uintptr_t at = 0; };
    Found f;
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_tls_modid && info->dlpi_name && std::strstr(info->dlpi_name, "/libjpeg."))
            static_cast<Found*>(out)->at = reinterpret_cast<uintptr_t>(info->dlpi_tls_data);
        return 0;
    }, &f);
    *dynamic = f.at && !test::IsStaticTls(reinterpret_cast<void*>(f.at));
    return f.at;
}

bool WriteJpeg()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    return writer.write(image) && buffer.data().startsWith("\xff\xd8");
}

// Blocks of the size libjpeg's TLS block takes, kept to the end: they move the next one on.
void* g_kept[2 * kPage];
size_t g_nKept = 0;
uintptr_t Keep() { return reinterpret_cast<uintptr_t>(g_kept[g_nKept++] = std::malloc(8)); }

__attribute__((noinline)) void LeakABlock()
{
    void* volatile p = std::malloc(4242);
    std::memset(p, 1, 4242);
    p = nullptr;
}

// What the writing thread found, for main; global, as that thread outlives main's frame.
std::mutex g_lock;
std::condition_variable g_written;
struct Written { bool done = false, ok = false, dynamic = false; uintptr_t at = 0; } g_result;

} // namespace

int main(int argc, char** argv)
{
    const bool leak = argc > 1 && std::strcmp(argv[1], "leak") == 0;
    const char* module = argc > 2 && std::strcmp(argv[1], "dlopen") == 0 ? argv[2] : nullptr;
    QGuiApplication app(argc, argv);
    // The first write loads the plugin; its thread ends and takes its block along.
    bool ok = false;
    std::thread([&] { ok = WriteJpeg(); }).join();
    // A second thread's first write tells how far apart blocks of that size lie and how many
    // of them the write takes before libjpeg's.
    bool dynamic = false;
    uintptr_t stride = 0, ahead = 0;
    std::thread([&] {
        const uintptr_t first = Keep();
        const uintptr_t last = Keep();
        stride = last - first;
        ok = WriteJpeg() && ok;
        const uintptr_t at = JpegTls(&dynamic);
        if (dynamic && stride && at > last)
            ahead = (at - last) / stride - 1;
    }).join();
    if (!ok) {
        std::fprintf(stderr, "the JPEG was not written\n");
        return 2;
    }
    // The third writes with its block placed, and stays until the exit.
    std::thread([=] {
        const uintptr_t first = Keep();
        const uintptr_t last = Keep();
        if (dynamic && last - first == stride) {
            size_t pad = 0;
            while (pad < kPage && (last + stride * (pad + ahead + 1)) % kPage != kMisreadAt)
                ++pad;
            for (size_t i = 0; i < pad && g_nKept < std::size(g_kept); ++i)
                Keep();
        }
        const bool wrote = WriteJpeg();
        bool dyn = false;
        const uintptr_t at = JpegTls(&dyn);
        {
            std::lock_guard lock(g_lock);
            g_result = {true, wrote, dyn, at};
            g_written.notify_all();
        }
        for (;;)
            pause();
    }).detach();
    Written result;
    {
        std::unique_lock lock(g_lock);
        g_written.wait(lock, [] { return g_result.done; });
        result = g_result;
    }
    if (!result.ok) {
        std::fprintf(stderr, "the JPEG was not written\n");
        return 2;
    }
    if (result.dynamic) {
        std::printf("libjpeg's TLS block of the writing thread at %#lx\n", static_cast<unsigned long>(result.at));
        if (result.at % kPage != kMisreadAt) {
            std::fprintf(stderr, "the block could not be placed %lu bytes past a page\n",
                         static_cast<unsigned long>(kMisreadAt));
            return 3;
        }
    } else {
        std::printf("libjpeg's TLS is static\n");
    }
    std::printf("wrote a JPEG\n");
    std::fflush(stdout);
    if (leak)
        LeakABlock();
    if (module) {
        void* lib = dlopen(module, RTLD_NOW);
        auto touch = lib ? reinterpret_cast<int (*)()>(dlsym(lib, "leakcheck_touch_tls")) : nullptr;
        if (!touch) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 4;
        }
        std::printf("the module's TLS used %d time(s)\n", touch());
    }
    return 0;
}
