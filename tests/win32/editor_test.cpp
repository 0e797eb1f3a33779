// The DLL's editor in a real window under Win32 (Wine in CI), driven as a
// host drives it: audio on its own thread at 48 kHz, the editor opened into
// a parent window, messages pumped. New pictures without idle calls, at
// most 50 a second, the worker's name,
// and 200 open/close cycles that leave no window, GDI object or thread
// behind.
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "render/gl_api.h"
#include "test_window.h"
#include "vst/vst24.h"

namespace {

vst::VstIntPtr hostCallback(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
    return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

// The loaded plug-in with a resumed instance and an audio thread that
// delivers 512-frame blocks in real time.
class LivePlugin {
public:
    explicit LivePlugin(const char* path) {
        module_ = LoadLibraryA(path);
        if (!module_)
            return;
        auto entry = reinterpret_cast<vst::AEffect* (*)(vst::AudioMasterCallback)>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, "VSTPluginMain")));
        effect_ = entry ? entry(hostCallback) : nullptr;
        if (!effect_)
            return;
        dispatch(vst::effOpen);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(vst::effSetBlockSize, 0, 512);
        dispatch(vst::effMainsChanged, 0, 1);
        running_ = true;
        audio_ = CreateThread(nullptr, 0, audioThread, this, 0, nullptr);
    }
    ~LivePlugin() {
        if (audio_) {
            running_ = false;
            WaitForSingleObject(audio_, INFINITE);
            CloseHandle(audio_);
        }
        if (effect_) {
            dispatch(vst::effMainsChanged, 0, 0);
            dispatch(vst::effClose);
        }
        if (module_)
            FreeLibrary(module_);
    }
    LivePlugin(const LivePlugin&) = delete;
    LivePlugin& operator=(const LivePlugin&) = delete;

    vst::AEffect* effect() const { return effect_; }
    vst::VstIntPtr dispatch(vst::VstInt32 op, vst::VstInt32 index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                            float opt = 0.0f) {
        return effect_->dispatcher(effect_, op, index, value, ptr, opt);
    }

private:
    static DWORD WINAPI audioThread(LPVOID self) {
        static_cast<LivePlugin*>(self)->play();
        return 0;
    }
    void play() {
        std::vector<float> left(512), right(512), outL(512), outR(512);
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        double phase = 0.0;
        std::uint32_t noise = 1;
        const DWORD start = GetTickCount();
        for (unsigned block = 0; running_; ++block) {
            // Sines and a little noise, so that every picture differs.
            for (int i = 0; i < 512; ++i, phase += 2.0 * 3.141592653589793 * 1000.0 / 48000.0) {
                noise = noise * 1664525u + 1013904223u;
                const float n = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
                left[i] = static_cast<float>(0.5 * std::sin(phase)) + 0.05f * n;
                right[i] = static_cast<float>(0.25 * std::sin(1.5 * phase)) + 0.05f * n;
            }
            effect_->processReplacing(effect_, in, out, 512);
            // Real time: block n is due at n x 512 / 48000 s.
            const DWORD due = start + static_cast<DWORD>(block * 512.0 * 1000.0 / 48000.0);
            const DWORD now = GetTickCount();
            if (static_cast<int>(due - now) > 0)
                Sleep(due - now);
        }
    }

    HMODULE module_ = nullptr;
    vst::AEffect* effect_ = nullptr;
    HANDLE audio_ = nullptr;
    std::atomic<bool> running_{false};
};

void pump(DWORD milliseconds) {
    const DWORD end = GetTickCount() + milliseconds;
    while (static_cast<int>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

std::vector<DWORD> threadsOfThisProcess() {
    std::vector<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId())
            ids.push_back(te.th32ThreadID);
    CloseHandle(snap);
    return ids;
}

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
GetThreadDescriptionFn threadDescriptions() {
    return reinterpret_cast<GetThreadDescriptionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
}

// False also where the system keeps no thread names.
bool threadNamed(const char* wanted) {
    GetThreadDescriptionFn get = threadDescriptions();
    if (!get)
        return false;
    for (DWORD id : threadsOfThisProcess()) {
        HANDLE t = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (!t)
            continue;
        PWSTR name = nullptr;
        bool match = false;
        if (SUCCEEDED(get(t, &name)) && name) {
            char narrow[64] = {};
            WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
            match = std::string(narrow) == wanted;
            LocalFree(name);
        }
        CloseHandle(t);
        if (match)
            return true;
    }
    return false;
}

// The last picture the editor drew into its window, read through a GL
// context of the test's own on the window's DC (whose pixel format the
// editor chose), hashed; 0 when it cannot be read. The back buffer keeps
// it after the swap (Mesa, also under Wine, whose front buffer of a child
// window reads back blank).
std::uint64_t shownPicture(HWND editor, int width, int height) {
    HDC dc = GetDC(editor);
    HGLRC rc = dc ? wglCreateContext(dc) : nullptr;
    std::uint64_t hash = 0;
    if (rc) {
        HDC savedDc = wglGetCurrentDC();
        HGLRC savedRc = wglGetCurrentContext();
        if (wglMakeCurrent(dc, rc)) {
            std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            if (glGetError() == GL_NO_ERROR) {
                hash = 1469598103934665603ull;
                for (unsigned char byte : pixels) hash = (hash ^ byte) * 1099511628211ull;
            }
        }
        wglMakeCurrent(savedDc, savedRc);
        wglDeleteContext(rc);
    }
    if (dc)
        ReleaseDC(editor, dc);
    return hash;
}

// Counts the editor window's paints by subclassing it.
WNDPROC g_original = nullptr;
std::atomic<int> g_paints{0};
LRESULT CALLBACK countingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT)
        ++g_paints;
    return CallWindowProcW(g_original, w, m, wp, lp);
}

class DllEditor : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::getenv("QARN_DLL");
        if (!path_ || !*path_)
            GTEST_SKIP() << "QARN_DLL names the plug-in";
    }
    const char* path_ = nullptr;
};

TEST_F(DllEditor, PaintsAtMostFiftyPicturesASecondOnTheNamedWorker) {
    LivePlugin plugin(path_);
    ASSERT_NE(plugin.effect(), nullptr);
    ASSERT_TRUE(plugin.effect()->flags & vst::effFlagsHasEditor);
    qarn_test::TestWindow parent(720, 330);
    ASSERT_EQ(plugin.dispatch(vst::effEditOpen, 0, 0, parent.handle()), 1);
    HWND editor = FindWindowExA(parent.handle(), nullptr, "QarnNUTWinwrapper", nullptr);
    ASSERT_NE(editor, nullptr);
    RECT r{};
    GetClientRect(editor, &r);
    EXPECT_EQ(r.right - r.left, 720);
    EXPECT_EQ(r.bottom - r.top, 330);

    pump(1000);  // tables built, first pictures
    if (threadDescriptions()) {
        EXPECT_TRUE(threadNamed("Qarn visuals"));
    }
    g_original =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(editor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countingProc)));
    g_paints = 0;
    // No effEditIdle at all: the editor's own timer must keep new pictures
    // coming to the window, which is read ten times a second.
    std::set<std::uint64_t> pictures;
    for (int i = 0; i < 30; ++i) {
        pump(100);
        if (const std::uint64_t picture = shownPicture(editor, 720, 330))
            pictures.insert(picture);
    }
    const double perSecond = g_paints / 3.0;
    std::printf("[ editor   ] %.1f paints a second, %zu distinct pictures in 30 readings\n", perSecond,
                pictures.size());
    // That it lives, not how fast: bench/editor_rate.sh measures the rate.
    EXPECT_GE(pictures.size(), 10u) << "new pictures on the window";
    // One picture every second tick of the 10 ms timer at best; more is a
    // runaway loop.
    EXPECT_LE(perSecond, 60.0);
    SetWindowLongPtrW(editor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
    plugin.dispatch(vst::effEditClose);
    EXPECT_FALSE(IsWindow(editor));
}

// Some hosts destroy the window they gave the editor before effEditClose.
TEST_F(DllEditor, SurvivesAHostThatDestroysItsWindowFirst) {
    LivePlugin plugin(path_);
    ASSERT_NE(plugin.effect(), nullptr);
    for (int cycle = 0; cycle < 10; ++cycle) {
        qarn_test::TestWindow parent(720, 330);
        ASSERT_EQ(plugin.dispatch(vst::effEditOpen, 0, 0, parent.handle()), 1) << cycle;
        pump(cycle == 0 ? 500 : 60);
        parent.destroy();
        for (int k = 0; k < 5; ++k) {
            plugin.dispatch(vst::effEditIdle);
            pump(20);
        }
        plugin.dispatch(vst::effEditClose);
        plugin.dispatch(vst::effEditIdle);
    }
    // A new window gets a fresh editor that draws pictures.
    qarn_test::TestWindow parent(720, 330);
    ASSERT_EQ(plugin.dispatch(vst::effEditOpen, 0, 0, parent.handle()), 1);
    HWND editor = FindWindowExA(parent.handle(), nullptr, "QarnNUTWinwrapper", nullptr);
    ASSERT_NE(editor, nullptr);
    pump(300);
    g_original =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(editor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countingProc)));
    g_paints = 0;
    pump(1000);
    EXPECT_GT(g_paints.load(), 5) << "no live picture";
    SetWindowLongPtrW(editor, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
    plugin.dispatch(vst::effEditClose);
    EXPECT_FALSE(IsWindow(editor));
}

TEST_F(DllEditor, TwoHundredOpenCloseCyclesLeaveNothingBehind) {
    LivePlugin plugin(path_);
    ASSERT_NE(plugin.effect(), nullptr);
    qarn_test::TestWindow parent(720, 330);
    // One cycle first: the window class, the GL driver and the tables are
    // set up once per process.
    plugin.dispatch(vst::effEditOpen, 0, 0, parent.handle());
    pump(300);
    plugin.dispatch(vst::effEditClose);
    pump(100);
    const DWORD user0 = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    const DWORD gdi0 = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const std::size_t threads0 = threadsOfThisProcess().size();

    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_EQ(plugin.dispatch(vst::effEditOpen, 0, 0, parent.handle()), 1) << cycle;
        // Long enough for ticks, pictures and paints; every few cycles the
        // close comes right after a tick that may have a picture in flight.
        pump(cycle % 4 == 0 ? 60 : 15);
        plugin.dispatch(vst::effEditClose);
        ASSERT_EQ(FindWindowExA(parent.handle(), nullptr, "QarnNUTWinwrapper", nullptr), nullptr) << cycle;
    }
    pump(100);
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), user0);
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdi0);
    EXPECT_LE(threadsOfThisProcess().size(), threads0);
    EXPECT_FALSE(threadNamed("Qarn visuals")) << "the worker outlived the last editor";
    std::printf("[ editor   ] after 200 cycles: USER %lu -> %lu, GDI %lu -> %lu, threads %zu -> %zu\n",
                static_cast<unsigned long>(user0),
                static_cast<unsigned long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)),
                static_cast<unsigned long>(gdi0),
                static_cast<unsigned long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)), threads0,
                threadsOfThisProcess().size());
}

}  // namespace
