// Linux services. A dialog is shown by the installed window system handler
// (the plug-in's X11 dialogs); where it cannot show one (no display) the
// answer named in QARN_DIALOG_ANSWER (ok, cancel, yes, no), which headless
// hosts set, else the safe button (OK, Cancel, No), since nobody was asked.
// Every answer is also printed to standard error.
#include "platform/platform.h"
#include "platform/posix/embedded_resources.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace platform {

bool detectSse2();

// Embedded resources come from the resources library when it is linked in.
__attribute__((weak)) const EmbeddedResource* embeddedResources(std::size_t* count) {
    *count = 0;
    return nullptr;
}

namespace {

// The answer a headless host asked for in QARN_DIALOG_ANSWER, where an
// answer that the box has no button for gives its default button.
int presetAnswer(const char* env, std::uint32_t buttons) {
    if (!std::strcmp(env, "cancel") && buttons == kMbOkCancel) return kIdCancel;
    if (!std::strcmp(env, "no") && buttons == kMbYesNo) return kIdNo;
    if (!std::strcmp(env, "yes") && buttons == kMbYesNo) return kIdYes;
    return buttons == kMbYesNo ? kIdYes : kIdOk;
}

int safeAnswer(std::uint32_t buttons) {
    if (buttons == kMbYesNo) return kIdNo;
    if (buttons == kMbOkCancel) return kIdCancel;
    return kIdOk;
}

class PosixServices final : public Services {
public:
    int messageBox(const char* caption, const char* text, std::uint32_t style) override {
        const std::uint32_t buttons = style & 0xF;
        int answer = -1;
        if (MessageBoxHandler handler = messageBoxHandler())
            answer = handler(caption, text, style);
        if (answer >= 0)
            return answer;
        // No window system: the question and its answer go to standard
        // error, so that a headless host's user sees what was decided.
        const char* env = std::getenv("QARN_DIALOG_ANSWER");
        answer = env ? presetAnswer(env, buttons) : safeAnswer(buttons);
        std::fprintf(stderr, "[dialog] caption=\"%s\" text=\"%s\" style=0x%x answer=%d\n", caption, text,
                     static_cast<unsigned>(style), answer);
        std::fflush(stderr);
        return answer;
    }
    std::uint32_t milliseconds() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                          static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
    }
    void debugOutput(const char* text) override {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
    bool cpuHasSse2() override { return detectSse2(); }
    Resource findResource(const char* name, const char* type) override {
        std::size_t n = 0;
        const EmbeddedResource* table = embeddedResources(&n);
        for (std::size_t i = 0; i < n && name && type; ++i) {
            if (!std::strcmp(table[i].name, name) && !std::strcmp(table[i].type, type))
                return Resource{table[i].data, table[i].size};
        }
        return {};
    }
    std::string appDataFolder() override {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && *xdg == '/') return xdg;
        const char* home = std::getenv("HOME");
        if (home && *home) return std::string(home) + "/.config";
        return {};
    }
    bool openWebAddress(const char* url) override {
        if (!url || !*url) return false;
        // xdg-open runs without a shell, the address as its only argument.
        char program[] = "xdg-open";
        char* argv[] = {program, const_cast<char*>(url), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
        // Reap it in the background so no zombie stays behind.
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
        return true;
    }
};

}  // namespace

Services& nativeServices() {
    static PosixServices s;
    return s;
}

void yieldThread() { sched_yield(); }

void peekMessages() { sched_yield(); }

// No message loop of ours to put a timer in: hosts drive the X11 editor.
std::uintptr_t startThreadTimer(std::uint32_t, void (*)(void*), void*) { return 0; }
void stopThreadTimer(std::uintptr_t) {}

struct Semaphore::Impl {
    sem_t sem;
    int maximum;
};

Semaphore::Semaphore(int initial, int maximum) : impl_(new Impl) {
    impl_->maximum = maximum;
    sem_init(&impl_->sem, 0, static_cast<unsigned>(initial < 0 ? 0 : initial));
}
Semaphore::~Semaphore() {
    sem_destroy(&impl_->sem);
    delete impl_;
}
void Semaphore::wait() {
    while (sem_wait(&impl_->sem) != 0 && errno == EINTR) {
    }
}
bool Semaphore::tryWait() { return sem_trywait(&impl_->sem) == 0; }
void Semaphore::post() {
    int v = 0;
    sem_getvalue(&impl_->sem, &v);
    if (v < impl_->maximum) sem_post(&impl_->sem);
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t limit) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    unsigned char buf[65536];
    bool ok = true;
    for (;;) {
        std::size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n == 0) break;
        if (out.size() + n > limit) {
            ok = false;
            break;
        }
        out.insert(out.end(), buf, buf + n);
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return ok;
}

namespace {

// The file that a save to `path` replaces: the final target when `path` is
// a symbolic link (kept in a dotfiles folder, say), so that the link stays.
std::string replacedFile(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> buf(4096);
        const ssize_t n = readlink(p.c_str(), buf.data(), buf.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
            return path;
        std::string target(buf.data(), static_cast<std::size_t>(n));
        const std::size_t slash = p.rfind('/');
        if (target[0] != '/' && slash != std::string::npos)
            target = p.substr(0, slash + 1) + target;
        p = target;
    }
    return path;  // a loop of links: nothing sensible to follow
}

}  // namespace

bool writeFileAtomic(const std::string& path, const void* data, std::size_t size) {
    const std::string target = replacedFile(path);
    std::string tmp = target + ".tmp" + std::to_string(static_cast<long>(getpid()));
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    // The new file keeps the mode of the one it replaces.
    struct stat old {};
    bool ok = stat(target.c_str(), &old) != 0 || fchmod(fileno(f), old.st_mode & 07777) == 0;
    ok = std::fwrite(data, 1, size, f) == size && ok;
    ok = (std::fflush(f) == 0) && ok;
    ok = (fsync(fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (ok)
        ok = std::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

bool pathExists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

namespace {

bool isFolder(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool makeDirectories(const std::string& path) {
    const std::vector<std::string> chain = folderChain(path, false);
    std::size_t first = chain.size();
    while (first > 0 && !isFolder(chain[first - 1])) --first;
    for (std::size_t i = first; i < chain.size(); ++i)
        if (mkdir(chain[i].c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    return isFolder(path);
}

char pathSeparator() { return '/'; }

}  // namespace platform

namespace platform {
bool forwardMouseWheel(float) { return false; }
}  // namespace platform
