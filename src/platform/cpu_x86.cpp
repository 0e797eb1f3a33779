#include <cpuid.h>

namespace platform {

// CPUID leaf 1, EDX bit 26. GCC and clang provide <cpuid.h> on both targets.
bool detectSse2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (d >> 26) & 1u;
}

}  // namespace platform
