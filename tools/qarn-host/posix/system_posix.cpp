#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "system.h"

namespace host {

void* openModule(const std::string& path, std::string& error) {
    std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    void* m = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m)
        error = dlerror();
    return m;
}

void* findSymbol(void* module, const char* name) {
    return dlsym(module, name);
}

void closeModule(void* module) {
    if (module)
        dlclose(module);
}

const char* vst3BundleArch() { return "x86_64-linux"; }
const char* vst3ModuleSuffix() { return ".so"; }

bool enterVst3Module(void* module) {
    auto entry = reinterpret_cast<bool (*)(void*)>(findSymbol(module, "ModuleEntry"));
    return !entry || entry(module);
}

void exitVst3Module(void* module) {
    if (auto exit = reinterpret_cast<bool (*)()>(findSymbol(module, "ModuleExit"))) exit();
}

struct Thread {
    pthread_t id;
    void (*body)(void*);
    void* arg;
};

namespace {
void* trampoline(void* p) {
    Thread* t = static_cast<Thread*>(p);
    t->body(t->arg);
    return nullptr;
}
}  // namespace

Thread* startThread(void (*body)(void*), void* arg) {
    Thread* t = new Thread{pthread_t{}, body, arg};
    if (pthread_create(&t->id, nullptr, trampoline, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void joinThread(Thread* thread) {
    if (!thread)
        return;
    pthread_join(thread->id, nullptr);
    delete thread;
}

double clockSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleepSeconds(double seconds) {
    if (!(seconds > 0.0))
        return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

double processCpuSeconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace host
