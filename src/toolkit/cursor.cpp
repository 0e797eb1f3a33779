#include "toolkit/cursor.h"

#include <atomic>

namespace QarnNUT {

namespace {
std::atomic<CursorSetter> g_setter{nullptr};
}

void setCursor(CursorShape shape) {
    if (CursorSetter s = g_setter.load(std::memory_order_acquire))
        s(shape);
}

CursorSetter installCursorSetter(CursorSetter setter) {
    return g_setter.exchange(setter, std::memory_order_acq_rel);
}

}  // namespace QarnNUT
