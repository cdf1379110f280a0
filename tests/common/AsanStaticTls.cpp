// Linked into every program of the AddressSanitizer build (see the top CMakeLists.txt).
// LeakSanitizer's exit check (GCC 12's) reads a dynamic TLS block that happens to start 16
// bytes past a 4 KiB line as one with a size-and-start header in front: it takes the
// allocator's own chunk header for those bounds and its tracer crashes scanning them. Where a
// block lands depends on every small allocation before it, so one machine hits it every run
// and the next never. The build links the libraries the Qt plugins bring with TLS at the start
// (TOLVANE_ASAN_TLS_LIBS), which makes their TLS static; this fails a program at its end where
// its main thread still holds a dynamic block, and names the library, so one new to that list
// shows on every machine, not one layout in 128.
#include "StaticTls.h"

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

int ReportDynamicTls(dl_phdr_info* info, size_t, void* found)
{
    if (info->dlpi_tls_modid == 0 || !info->dlpi_tls_data)
        return 0;  // no TLS, or none allocated in this thread
    if (!test::IsStaticTls(info->dlpi_tls_data)) {
        std::fprintf(stderr,
                     "%s: its thread-local storage is a dynamic block, which the exit leak check "
                     "misreads; add it to TOLVANE_ASAN_TLS_LIBS\n",
                     info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "the program");
        ++*static_cast<int*>(found);
    }
    return 0;
}

void CheckStaticTls()
{
    int found = 0;
    dl_iterate_phdr(ReportDynamicTls, &found);
    if (found) {
        std::fflush(nullptr);
        _exit(1);  // before the leak check that would crash on it
    }
}

// Registered after the sanitizer's own exit check, so it runs before it.
[[maybe_unused]] const int g_registered = std::atexit(CheckStaticTls);

} // namespace
