#include "platform/platform.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<Services*> g_override{nullptr};
}

Services& services() {
    Services* s = g_override.load(std::memory_order_acquire);
    return s ? *s : nativeServices();
}

Services* setServices(Services* s) { return g_override.exchange(s, std::memory_order_acq_rel); }

int messageBox(const char* caption, const char* text, std::uint32_t style) {
    return services().messageBox(caption ? caption : "", text ? text : "", style);
}
std::uint32_t milliseconds() { return services().milliseconds(); }
void debugOutput(const char* text) { services().debugOutput(text ? text : ""); }
bool cpuHasSse2() { return services().cpuHasSse2(); }

namespace {
std::atomic<void*> g_module{nullptr};
std::atomic<MessageBoxHandler> g_messageBoxHandler{nullptr};
}  // namespace
void setMessageBoxHandler(MessageBoxHandler handler) {
    g_messageBoxHandler.store(handler, std::memory_order_release);
}
MessageBoxHandler messageBoxHandler() { return g_messageBoxHandler.load(std::memory_order_acquire); }
void* moduleHandle() { return g_module.load(std::memory_order_acquire); }
void setModuleHandle(void* handle) { g_module.store(handle, std::memory_order_release); }

}  // namespace platform
