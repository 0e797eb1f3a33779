/*
 * Hosts a plug-in for the release checks. Module opens the binary once; Instance builds an effect
 * from it and stores itself in the AEffect's resvd1 so the static callback can answer per
 * instance. EditorHost shares one X connection among the editor windows, idles the editors and
 * reads the windows' pixels back. AudioThread drives all instances at real-time pace from
 * preallocated buffers, updating each one's time info and wrapping event and process calls in
 * rtguard scopes. The order is load, create, start, then AudioThread::start, with pause and
 * proceed around any reconfiguration and stop before destroy.
 */
#include "release_host.h"
#include "vst3_shim.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <time.h>

#include <cmath>
#include <cstring>

#include "rt_guard.h"

namespace release {

double seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Splits s into whole seconds and nanoseconds: 1.25 gives {1, 250000000}. Zero or a negative value
// returns at once.
void sleepFor(double s) {
    if (s <= 0) return;
    timespec ts{static_cast<time_t>(s), static_cast<long>((s - std::floor(s)) * 1e9)};
    nanosleep(&ts, nullptr);
}

// ---- module and instances -----------------------------------------------------

bool Module::load(const std::string& path, std::string& error) {
    // For a bundle only its binary is opened here and entry_ stays null; Instance::create reaches
    // the bundle through the shim with vst3Path_.
    if (host::isVst3Path(path)) {
        // Hosts load a module once: the instances' own loads only count
        // references (a module unloaded per instance would leave its C++
        // runtime's emergency pool behind each time).
        vst3Path_ = path;
        // Trailing slashes go so that the last component is the bundle name, and the five
        // characters of ".vst3" are then cut from it: "/p/Foo.vst3/" opens
        // "/p/Foo.vst3/Contents/x86_64-linux/Foo.so".
        std::string p = path;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        const std::string name = p.substr(p.find_last_of('/') + 1);
        handle_ = dlopen((p + "/Contents/x86_64-linux/" + name.substr(0, name.size() - 5) + ".so").c_str(),
                         RTLD_NOW | RTLD_LOCAL);
        if (!handle_) error = dlerror();
        return handle_ != nullptr;
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error = dlerror();
        return false;
    }
    // A module without the entry point fails the load, but handle_ keeps it open for the
    // destructor.
    entry_ = reinterpret_cast<vst::EntryProc>(dlsym(handle_, "VSTPluginMain"));
    if (!entry_) error = path + " has no VSTPluginMain";
    return entry_ != nullptr;
}

// Under the sanitizers the module stays loaded: their reports at exit need
// its symbols.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QARN_KEEP_MODULE 1
#endif
#endif

namespace {

#ifdef QARN_KEEP_MODULE
// The GL driver and what it needs are loaded with each editor's display and
// unloaded with it; keep every library the first editor brought in, so that
// leaks found at exit can still be named (and suppressed by library).
int pinLibrary(dl_phdr_info* info, std::size_t, void*) {
    // Opening an already loaded library with RTLD_NOLOAD only adds a reference. That reference is
    // never closed, so the library stays after the editor unloads it. Returning 0 keeps the walk
    // going.
    if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
    return 0;
}
#endif

void keepLoadedLibraries() {
#ifdef QARN_KEEP_MODULE
    static bool done = false;
    if (!done) dl_iterate_phdr(pinLibrary, nullptr);
    done = true;
#endif
}

}  // namespace

// Under the sanitizer builds the handle is never closed, so the module's symbols remain for the
// exit reports.
Module::~Module() {
#ifndef QARN_KEEP_MODULE
    if (handle_) dlclose(handle_);
#endif
}

// resvd1 is set only after the entry call, so callbacks made during it see no Instance and get the
// defaults (44100 Hz, 512 frames). For VST 3, openVst3 fills vst3Module, which destroy hands back.
bool Instance::create(const Module& module) {
    if (module.isVst3()) {
        std::string error;
        effect = host::openVst3(module.vst3Path(), &Instance::callback, vst3Module, error);
        if (!effect) std::fprintf(stderr, "%s\n", error.c_str());
    } else {
        effect = module.entry()(&Instance::callback);
    }
    // Anything without the VST magic counts as no instance. Clearing effect makes dispatch return
    // 0 and destroy skip effClose.
    if (!effect || effect->magic != vst::kEffectMagic) {
        effect = nullptr;
        return false;
    }
    effect->resvd1 = reinterpret_cast<std::intptr_t>(this);
    time = vst::VstTimeInfo{};
    time.tempo = 120.0;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = vst::kVstTempoValid | vst::kVstTimeSigValid | vst::kVstPpqPosValid | vst::kVstTransportPlaying;
    dispatch(vst::effOpen);
    return true;
}

void Instance::destroy() {
    if (effect) dispatch(vst::effClose);
    effect = nullptr;
    host::closeVst3(vst3Module);
    vst3Module = nullptr;
}

std::intptr_t Instance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                 float opt) {
    return effect ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

// rate and block are stored before the dispatches, so callbacks made during them already see the
// new values. resume comes last.
void Instance::start(float r, int b) {
    rate = r;
    block = b;
    time.sampleRate = r;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, r);
    dispatch(vst::effSetBlockSize, 0, b);
    resume();
}

// The Instance is recovered from resvd1. Answers come from fields and constants, and the two
// counters are relaxed atomics, so any thread may call it without allocating.
std::intptr_t Instance::callback(vst::AEffect* effect, std::int32_t opcode, std::int32_t, std::intptr_t,
                                 void* ptr, float) {
    // Untagged during the entry call (the constructor may call back).
    Instance* self = effect && effect->resvd1 ? reinterpret_cast<Instance*>(effect->resvd1) : nullptr;
    switch (opcode) {
        case vst::audioMasterVersion: return vst::kVstVersion;
        // Returns the address of the Instance's own time info, which the audio thread rewrites
        // before each block.
        case vst::audioMasterGetTime: return self ? reinterpret_cast<std::intptr_t>(&self->time) : 0;
        case vst::audioMasterGetSampleRate: return self ? static_cast<std::intptr_t>(self->rate) : 44100;
        case vst::audioMasterGetBlockSize: return self ? self->block : 512;
        case vst::audioMasterGetCurrentProcessLevel: return 2;
        case vst::audioMasterAutomate:
            if (self) self->automated.fetch_add(1, std::memory_order_relaxed);
            return 0;
        case vst::audioMasterUpdateDisplay:
            if (self) self->displayUpdates.fetch_add(1, std::memory_order_relaxed);
            return 1;
        case vst::audioMasterCanDo: {
            const char* s = static_cast<const char*>(ptr);
            return s && (!std::strcmp(s, "sendVstEvents") || !std::strcmp(s, "sendVstMidiEvent") ||
                         !std::strcmp(s, "sendVstTimeInfo"));
        }
        default: return 0;
    }
}

// ---- editors ------------------------------------------------------------------

bool EditorHost::connect(std::string& error) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) error = "no X display (DISPLAY unset or dead)";
    return display_ != nullptr;
}

EditorHost::~EditorHost() {
    if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

// A dimension that the rect lacks, or gives as not positive, falls back to 720 by 330. effEditOpen
// waits until the server reports the window mapped, which is why StructureNotifyMask is selected;
// other events that arrive meanwhile are read and dropped.
unsigned long EditorHost::open(Instance& instance) {
    Display* d = static_cast<Display*>(display_);
    vst::ERect* rect = nullptr;
    instance.dispatch(vst::effEditGetRect, 0, 0, &rect);
    const int w = rect ? rect->right - rect->left : 0, h = rect ? rect->bottom - rect->top : 0;
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 20, 20, w > 0 ? w : 720, h > 0 ? h : 330, 0,
                                              0, 0);
    XSelectInput(d, window, StructureNotifyMask);
    XMapWindow(d, window);
    for (XEvent e;;) {
        XNextEvent(d, &e);
        if (e.type == MapNotify && e.xmap.window == window) break;
    }
    // As Linux hosts do: the window id in ptr, the host's Display* in value.
    if (!instance.dispatch(vst::effEditOpen, 0, reinterpret_cast<std::intptr_t>(d),
                           reinterpret_cast<void*>(window))) {
        // A refused editor leaves no window: XSync has the destroy done before 0 is returned.
        XDestroyWindow(d, window);
        XSync(d, False);
        return 0;
    }
    keepLoadedLibraries();
    return window;
}

void EditorHost::close(Instance& instance, unsigned long window, bool tellPlugin) {
    Display* d = static_cast<Display*>(display_);
    if (tellPlugin) instance.dispatch(vst::effEditClose);
    XDestroyWindow(d, window);
    XSync(d, False);
}

void EditorHost::destroyWindow(unsigned long window) {
    Display* d = static_cast<Display*>(display_);
    XDestroyWindow(d, window);
    XSync(d, False);
}

// Pixels are stored row by row at index y * width + x, each masked to its low 24 bits. Unreadable
// attributes or an unreadable image give an empty vector.
std::vector<std::uint32_t> EditorHost::grab(unsigned long window) {
    Display* d = static_cast<Display*>(display_);
    std::vector<std::uint32_t> pixels;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a)) return pixels;
    XImage* image = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height));
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

void EditorHost::idle(const std::vector<Instance*>& instances) {
    Display* d = static_cast<Display*>(display_);
    // Pending events are read and discarded so the queue does not grow; then each instance gets
    // one effEditIdle.
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
    for (Instance* i : instances) i->dispatch(vst::effEditIdle);
}

// ---- the audio thread -------------------------------------------------------------

AudioThread::AudioThread() {
    // Every buffer is sized here for kMaxFrames and the event list for kMaxEvents, so the loop
    // allocates nothing for them.
    for (int c = 0; c < 2; ++c) {
        in_[c].assign(kMaxFrames, 0.0f);
        out_[c].assign(kMaxFrames, 0.0f);
        din_[c].assign(kMaxFrames, 0.0);
        dout_[c].assign(kMaxFrames, 0.0);
    }
    events_.resize(kMaxEvents);
    list_.assign(sizeof(vst::VstEvents) + kMaxEvents * sizeof(vst::VstEvent*), 0);
}

// All instances get the first instance's block size (512 when there are none). running_ stays
// false if the thread cannot be created, and stop, pause and proceed then return at once.
void AudioThread::start(const std::vector<Instance*>& instances, BlockHook hook, void* user) {
    instances_ = instances;
    hook_ = hook;
    user_ = user;
    block_ = instances.empty() ? 512 : instances[0]->block;
    stop_ = false;
    pthread_t t;
    running_ = pthread_create(&t, nullptr, &AudioThread::run, this) == 0;
    thread_ = t;
}

void AudioThread::stop() {
    if (!running_) return;
    stop_ = true;
    // Cleared so that a loop held in pause sees stop_ and leaves before the join.
    pauseWanted_ = false;
    pthread_join(static_cast<pthread_t>(thread_), nullptr);
    running_ = false;
}

void AudioThread::pause() {
    pauseWanted_ = true;
    while (running_ && !paused_.load()) sleepFor(0.001);
}

void AudioThread::proceed(int block) {
    // Stored before the release, so the first block after the pause already has the new size.
    block_ = block;
    pauseWanted_ = false;
    while (running_ && paused_.load()) sleepFor(0.001);
}

void* AudioThread::run(void* self) {
    static_cast<AudioThread*>(self)->loop();
    return nullptr;
}

void AudioThread::loop() {
    double due = seconds();
    double phase = 0.0;
    std::uint64_t n = 0;
    while (!stop_.load()) {
        if (pauseWanted_.load()) {
            paused_ = true;
            while (pauseWanted_.load() && !stop_.load()) sleepFor(0.001);
            paused_ = false;
            due = seconds();
            continue;
        }
        const int frames = block_.load();
        for (Instance* inst : instances_) {
            // A stereo sine, different on each side.
            for (int i = 0; i < frames; ++i) {
                const auto k = static_cast<std::size_t>(i);
                // The phase advances 0.0625 per frame, both here and after the block, so the left
                // sine carries on smoothly from one block to the next. The right one runs 1.5
                // times as fast (0.09375 = 1.5 * 0.0625).
                in_[0][k] = static_cast<float>(0.5 * std::sin(phase + i * 0.0625));
                in_[1][k] = static_cast<float>(0.25 * std::sin(phase * 1.5 + i * 0.09375));
                din_[0][k] = in_[0][k];
                din_[1][k] = in_[1][k];
                out_[0][k] = out_[1][k] = 0.0f;
            }
            // Transport: playing most of the time, stopped now and then.
            inst->time.samplePos = static_cast<double>(n) * frames;
            inst->time.ppqPos = inst->time.samplePos / inst->rate * 2.0;
            inst->time.flags ^= (n % 97 == 0) ? vst::kVstTransportPlaying : 0;
            // With no hook, or a count of 0, no effProcessEvents is sent for this block.
            const int count = hook_ ? hook_(user_, *inst, n, events_.data()) : 0;
            if (count > 0) {
                // The header lives in the preallocated list_ bytes and its slots point into
                // events_, so building the list costs no allocation.
                auto* list = reinterpret_cast<vst::VstEvents*>(list_.data());
                list->numEvents = count;
                vst::VstEvent** slots = list->events;
                for (int i = 0; i < count; ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&events_[i]);
                rtguard::Scope mark;
                inst->dispatch(vst::effProcessEvents, 0, 0, list);
            }
            vst::AEffect* e = inst->effect;
            float* fin[2] = {in_[0].data(), in_[1].data()};
            float* fout[2] = {out_[0].data(), out_[1].data()};
            double* dIn[2] = {din_[0].data(), din_[1].data()};
            double* dOut[2] = {dout_[0].data(), dout_[1].data()};
            // A VST 3 host keeps the sample size it set up (the shim would
            // restart the processor at every change): replacing only.
            const int which = inst->vst3Module ? 0 : static_cast<int>(n % 3);
            {
                rtguard::Scope mark;
                if (which == 0)
                    e->processReplacing(e, fin, fout, frames);
                else if (which == 1)
                    e->processDoubleReplacing(e, dIn, dOut, frames);
                else
                    e->process(e, fin, fout, frames);
            }
            ++calls[which];
        }
        phase += frames * 0.0625;
        ++n;
        blocks.store(n);
        // Moves the deadline by one block's duration: 512 frames at 44100 Hz is about 11.6 ms.
        due += frames / static_cast<double>(instances_.empty() ? 44100.0f : instances_[0]->rate);
        const double now = seconds();
        if (now < due)
            sleepFor(due - now);
        else if (now - due > 0.1)
            due = now;  // fell behind: start afresh rather than burst
    }
}

}  // namespace release
