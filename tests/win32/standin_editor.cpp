// A tiny VST 2.4 plug-in with an OpenGL editor, standing in for the
// analyzer's while qarn-host's editor command and its tests are built.
// Its picture says what happened, so that screenshots can be checked:
//   left half   red at the level of parameter 0
//   right half  green 255 while audio blocks arrive (64 otherwise), blue
//               twice the last MIDI CC 7 value on channel 1
//   the 90 x 30 bottom-right corner is blue; a click there opens a menu
//   "Copy|Paste (disabled)|-|About..."; About asks OK/Cancel, and OK
//   automates parameter 1 to 1. A click elsewhere automates parameter 0 to 1.
#include <GL/gl.h>
#include <windows.h>

#include <atomic>
#include <cstring>

#include "vst/vst24.h"

namespace {

// Editor size in pixels; rect, the GL viewport, the scissor halves and the 90 x 30 corner hit test
// all derive from these two values.
constexpr int kWidth = 720, kHeight = 330;

// One Plugin per VSTPluginMain call; it owns the AEffect handed to the host, effect.object points
// back to it so the C callbacks can reach it through self(), and effClose deletes it.
struct Plugin {
    vst::AEffect effect{};
    vst::AudioMasterCallback master = nullptr;
    float params[2] = {0.25f, 0.0f};
    // blocks and cc7 are written by processReplacing and effProcessEvents and read by paint, so
    // they are atomic rather than plain fields.
    std::atomic<unsigned> blocks{0};
    std::atomic<int> cc7{0};
    // VST 2.4's ERect order is top, left, bottom, right: 330 pixels high and 720 wide.
    vst::ERect rect{0, 0, kHeight, kWidth};
    HWND child = nullptr;
    HGLRC gl = nullptr;
    HDC dc = nullptr;
    // Used only by paint: the block count it last saw and the tick at which that count last
    // changed.
    unsigned seenBlocks = 0;
    DWORD lastAudio = 0;

    // Wraps the change in begin and end edit so the host records one gesture; params is set before
    // audioMasterAutomate, so a host that calls getParameter during that callback reads the new
    // value.
    void automate(int index, float value) {
        master(&effect, vst::audioMasterBeginEdit, index, 0, nullptr, 0.0f);
        params[index] = value;
        master(&effect, vst::audioMasterAutomate, index, 0, nullptr, value);
        master(&effect, vst::audioMasterEndEdit, index, 0, nullptr, 0.0f);
    }

    // Audio counts as present for 200 ms after the block count last changed, which is about 20
    // repaints at the 10 ms timer. The right half's blue is cc7 * 2 / 255, so a CC value of 100
    // gives 200/255.
    void paint() {
        wglMakeCurrent(dc, gl);
        const unsigned b = blocks.load();
        if (b != seenBlocks)
            lastAudio = GetTickCount();
        seenBlocks = b;
        // Unsigned subtraction keeps the difference correct when GetTickCount wraps around.
        const bool audio = GetTickCount() - lastAudio < 200;
        // Each glClear touches only the scissor rectangle; the blue corner is cleared last so it
        // covers the bottom-right of the right half.
        glEnable(GL_SCISSOR_TEST);
        glViewport(0, 0, kWidth, kHeight);
        glScissor(0, 0, kWidth / 2, kHeight);
        glClearColor(params[0], 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(kWidth / 2, 0, kWidth / 2, kHeight);
        glClearColor(0, audio ? 1.0f : 0.25f, cc7.load() * 2 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glScissor(kWidth - 90, 0, 90, 30);  // GL rows count from the bottom
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        SwapBuffers(dc);
    }

    // x and y are client coordinates with y pointing down, so the menu opens only for x >= 630 and
    // y >= 300: (700, 320) opens it, while (700, 290) automates parameter 0.
    void click(int x, int y) {
        if (x < kWidth - 90 || y < kHeight - 30) {
            automate(0, 1.0f);
            return;
        }
        HMENU menu = CreatePopupMenu();
        AppendMenuA(menu, MF_STRING, 1, "Copy");
        AppendMenuA(menu, MF_STRING | MF_GRAYED, 2, "Paste");
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, 3, "About...");
        POINT p{x, y};
        ClientToScreen(child, &p);
        // TPM_RETURNCMD makes TrackPopupMenu return the chosen id, or 0 when dismissed, instead of
        // posting WM_COMMAND, so the menu can be destroyed right after; the grayed Paste can't be
        // chosen.
        const int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, p.x, p.y, 0, child, nullptr);
        DestroyMenu(menu);
        if (chosen == 3 && MessageBoxA(child, "Proceed?", "Stand-in", MB_OKCANCEL | MB_TASKMODAL) == IDOK)
            automate(1, 1.0f);
    }
};

// The Plugin pointer comes from GWLP_USERDATA, which is set only after CreateWindowExA returns, so
// messages sent during creation see null and each case checks for it.
LRESULT CALLBACK childProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
    auto* p = reinterpret_cast<Plugin*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_TIMER:
            // Invalidating without erasing turns every timer tick into a WM_PAINT.
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint validate the update region even when nothing is drawn;
            // otherwise WM_PAINT would keep arriving.
            BeginPaint(hwnd, &ps);
            if (p && p->gl)
                p->paint();
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (p)
                p->click(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wp, lp);
    }
}

// CS_OWNDC gives the window one DC for its whole life, so the DC fetched here stays valid for the
// GL context until closeEditor releases it. The pixel format must be set before wglCreateContext,
// because the context takes the DC's format. Timer 1 drives repaints every 10 ms.
void openEditor(Plugin* p, HWND parent) {
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = childProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "QarnStandinEditor";
    RegisterClassA(&wc);
    p->child = CreateWindowExA(0, wc.lpszClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, kWidth, kHeight,
                               parent, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrA(p->child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
    p->dc = GetDC(p->child);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    SetPixelFormat(p->dc, ChoosePixelFormat(p->dc, &pfd), &pfd);
    p->gl = wglCreateContext(p->dc);
    SetTimer(p->child, 1, 10, nullptr);
}

// Returns early when no editor is open, so effClose after effEditClose does nothing twice. Order:
// the context is released and deleted first, then the DC, then the window.
void closeEditor(Plugin* p) {
    if (!p->child)
        return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(p->gl);
    ReleaseDC(p->child, p->dc);
    DestroyWindow(p->child);
    p->child = nullptr;
    p->gl = nullptr;
}

Plugin* self(vst::AEffect* e) {
    return reinterpret_cast<Plugin*>(e->object);
}

// Handled opcodes return 1 and all others return 0. effEditGetRect hands out a pointer to rect
// inside the Plugin, which stays valid until effClose.
std::intptr_t dispatcher(vst::AEffect* e, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                         float) {
    Plugin* p = self(e);
    switch (opcode) {
        case vst::effClose:
            closeEditor(p);
            // The AEffect is a member of the Plugin, so the pointer the host holds is dangling
            // once this returns.
            delete p;
            return 1;
        case vst::effGetEffectName:
            std::strcpy(static_cast<char*>(ptr), "Stand-in Editor");
            return 1;
        case vst::effEditGetRect:
            *static_cast<vst::ERect**>(ptr) = &p->rect;
            return 1;
        case vst::effEditOpen:
            openEditor(p, static_cast<HWND>(ptr));
            return 1;
        case vst::effEditClose:
            closeEditor(p);
            return 1;
        case vst::effProcessEvents: {
            auto* events = static_cast<vst::VstEvents*>(ptr);
            vst::VstEvent** list = events->events;
            for (int i = 0; i < events->numEvents; ++i) {
                auto* m = reinterpret_cast<vst::VstMidiEvent*>(list[i]);
                // The mask matters when midiData is a signed char: 0xB0 is then stored as a
                // negative number, and masking turns it back into 176. Status 0xB0 is a control
                // change on channel 1, and data byte 1 is the controller number.
                if (m->type == vst::kVstMidiType && (m->midiData[0] & 0xFF) == 0xB0 && m->midiData[1] == 7)
                    p->cc7.store(m->midiData[2]);
            }
            return 1;
        }
        default:
            (void)index;
            (void)value;
            return 0;
    }
}

// Passes both input channels through to the outputs; memmove allows the host to use the same
// buffer for in and out. The block is counted afterwards so paint can see that audio is running.
void processReplacing(vst::AEffect* e, float** in, float** out, std::int32_t n) {
    for (int c = 0; c < 2; ++c) std::memmove(out[c], in[c], sizeof(float) * static_cast<std::size_t>(n));
    self(e)->blocks.fetch_add(1);
}

// Indices outside 0..1 are ignored when set and read back as 0.
void setParameter(vst::AEffect* e, std::int32_t i, float v) {
    if (i >= 0 && i < 2)
        self(e)->params[i] = v;
}
float getParameter(vst::AEffect* e, std::int32_t i) {
    return i >= 0 && i < 2 ? self(e)->params[i] : 0.0f;
}

}  // namespace

// Each call allocates a new Plugin; the host owns it through the returned AEffect until effClose.
// effFlagsHasEditor leads hosts to the effEditGetRect and effEditOpen opcodes, and
// effFlagsCanReplacing declares processReplacing as the audio callback.
extern "C" __declspec(dllexport) vst::AEffect* VSTPluginMain(vst::AudioMasterCallback master) {
    auto* p = new Plugin;
    p->master = master;
    vst::AEffect& e = p->effect;
    e.magic = vst::kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numParams = 2;
    e.numInputs = e.numOutputs = 2;
    e.flags = vst::effFlagsHasEditor | vst::effFlagsCanReplacing;
    e.object = p;
    return &e;
}
