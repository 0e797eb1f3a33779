// A tiny Linux VST 2.4 plug-in standing in for the analyzer in Ardour tests:
// it passes audio through, has a 720 x 330 editor (an X11 child window of the
// host's window, on its own Display connection, filled with kColour) and logs
// every dispatcher call to $QARN_STANDIN_LOG so the host's habits can be measured.
// Log lines: "<ns since boot> pid=<pid> tid=<tid> <what> ... thread=<name>"; "op=<n> <name>
// index= value= ptr=" per dispatcher call, "process" when processReplacing
// runs on a thread other than its last one, "audio" with the output's peak
// every 256 blocks, "frame" when the editor paints.
#include <X11/Xlib.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vst/vst24.h"

namespace {

constexpr int kWidth = 720, kHeight = 330;
constexpr unsigned long kColour = 0xE0409A;  // rare in Ardour's theme, easy to find on a screenshot

std::mutex logMutex;
FILE* logFile = nullptr;

long threadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char* fmt, ...) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (!logFile) {
        const char* path = std::getenv("QARN_STANDIN_LOG");
        if (!path || !*path)
            return;
        logFile = std::fopen(path, "a");
        if (!logFile)
            return;
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::fprintf(logFile, "%lld pid=%d tid=%ld ", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec,
                 static_cast<int>(getpid()), threadId());
    va_list args;
    va_start(args, fmt);
    std::vfprintf(logFile, fmt, args);
    va_end(args);
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::fprintf(logFile, " thread=%s\n", name);
    std::fflush(logFile);  // the host may be killed; keep what was seen
}

const char* opName(int op) {
    switch (op) {
        case vst::effOpen: return "effOpen";
        case vst::effClose: return "effClose";
        case vst::effSetSampleRate: return "effSetSampleRate";
        case vst::effSetBlockSize: return "effSetBlockSize";
        case vst::effMainsChanged: return "effMainsChanged";
        case vst::effEditGetRect: return "effEditGetRect";
        case vst::effEditOpen: return "effEditOpen";
        case vst::effEditClose: return "effEditClose";
        case vst::effEditIdle: return "effEditIdle";
        case vst::effIdle: return "effIdle";
        case vst::effCanDo: return "effCanDo";
        case vst::effGetChunk: return "effGetChunk";
        case vst::effSetChunk: return "effSetChunk";
        case vst::effStartProcess: return "effStartProcess";
        case vst::effStopProcess: return "effStopProcess";
        default: return "-";
    }
}

struct Plugin {
    vst::AEffect effect{};
    vst::AudioMasterCallback master = nullptr;
    vst::ERect rect{0, 0, kHeight, kWidth};
    Display* display = nullptr;
    Window child = 0;
    std::atomic<long> processThread{0};
    std::atomic<unsigned long> blocks{0};
    float peak = 0.0f;  // audio thread only

    void paint() {
        XSetWindowBackground(display, child, kColour);
        XClearWindow(display, child);
        XFlush(display);
        logLine("frame");
    }

    void openEditor(Window parent) {
        display = XOpenDisplay(nullptr);
        if (!display) {
            logLine("error no display");
            return;
        }
        child = XCreateSimpleWindow(display, parent, 0, 0, kWidth, kHeight, 0, 0, kColour);
        XSelectInput(display, child, ExposureMask | StructureNotifyMask);
        XMapWindow(display, child);
        XSync(display, False);
        paint();
    }

    // Repaints on Expose; runs where the host calls effEditIdle.
    void idle() {
        if (!display)
            return;
        bool expose = false;
        while (XPending(display)) {
            XEvent ev;
            XNextEvent(display, &ev);
            expose |= ev.type == Expose;
        }
        if (expose)
            paint();
    }

    void closeEditor() {
        if (!display)
            return;
        XDestroyWindow(display, child);
        XCloseDisplay(display);
        display = nullptr;
        child = 0;
    }
};

Plugin* self(vst::AEffect* e) {
    return static_cast<Plugin*>(e->object);
}

std::intptr_t dispatcher(vst::AEffect* e, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                         float opt) {
    Plugin* p = self(e);
    if (opcode == vst::effCanDo && ptr)
        logLine("op=%d %s \"%s\"", opcode, opName(opcode), static_cast<const char*>(ptr));
    else
        logLine("op=%d %s index=%d value=0x%llx ptr=%p opt=%g", opcode, opName(opcode), index,
                static_cast<unsigned long long>(value), ptr, static_cast<double>(opt));
    switch (opcode) {
        case vst::effClose:
            p->closeEditor();
            logLine("blocks=%lu", p->blocks.load());
            delete p;
            return 1;
        case vst::effGetEffectName:
        case vst::effGetProductString:
            std::strcpy(static_cast<char*>(ptr), "Qarn Stand-in");
            return 1;
        case vst::effGetVendorString:
            std::strcpy(static_cast<char*>(ptr), "Qarn Tests");
            return 1;
        case vst::effGetVstVersion:
            return vst::kVstVersion;
        case vst::effEditGetRect:
            *static_cast<vst::ERect**>(ptr) = &p->rect;
            return 1;
        case vst::effEditOpen:
            // Is `value` a Display*? An X connection's protocol major version is 11.
            if (value)
                logLine("editopen-value proto=%d fd=%d", ProtocolVersion(reinterpret_cast<Display*>(value)),
                        ConnectionNumber(reinterpret_cast<Display*>(value)));
            p->openEditor(static_cast<Window>(reinterpret_cast<std::uintptr_t>(ptr)));
            return p->display ? 1 : 0;
        case vst::effEditClose:
            p->closeEditor();
            return 1;
        case vst::effEditIdle:
            p->idle();
            return 1;
        default:
            return 0;
    }
}

void processReplacing(vst::AEffect* e, float** in, float** out, std::int32_t n) {
    Plugin* p = self(e);
    for (int c = 0; c < 2; ++c)
        if (in[c] != out[c])
            std::memmove(out[c], in[c], sizeof(float) * static_cast<std::size_t>(n));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i) p->peak = std::max(p->peak, std::fabs(out[c][i]));
    const long tid = threadId();
    if (p->processThread.exchange(tid) != tid)
        logLine("process frames=%d", n);
    // Every 256 blocks (about 5 s at 48 kHz / 1024) shows that signal flows.
    if ((p->blocks.fetch_add(1) & 255) == 0) {
        logLine("audio blocks=%lu peak=%.3f", p->blocks.load(), static_cast<double>(p->peak));
        p->peak = 0.0f;
    }
}

void setParameter(vst::AEffect*, std::int32_t, float) {}
float getParameter(vst::AEffect*, std::int32_t) {
    return 0.0f;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::AudioMasterCallback master) {
    logLine("VSTPluginMain");
    auto* p = new Plugin;
    p->master = master;
    vst::AEffect& e = p->effect;
    e.magic = vst::kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numParams = 0;
    e.numPrograms = 0;
    e.numInputs = e.numOutputs = 2;
    e.flags = vst::effFlagsHasEditor | vst::effFlagsCanReplacing;
    e.uniqueID = vst::fourCC('Q', 's', 't', 'L');
    e.version = 1;
    e.object = p;
    return &e;
}
