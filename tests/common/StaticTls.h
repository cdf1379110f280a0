#pragma once
// Whether a module's TLS block for the calling thread is static: x86-64 keeps the static blocks
// just below the thread pointer, where a dynamic one (from malloc) never lies.
#include <cstdint>

namespace test {

inline bool IsStaticTls(const void* block)
{
    constexpr uintptr_t kStaticArea = 1 << 20;  // far more than all static blocks together
    const auto tp = reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
    const auto at = reinterpret_cast<uintptr_t>(block);
    return at < tp && tp - at < kStaticArea;
}

} // namespace test
