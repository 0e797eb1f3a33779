// The dialog watcher on X11: the plug-in draws its own popup menus and
// message boxes and marks their windows with properties (_QARN_MENU_ITEMS on
// a menu, a submenu's items in braces after its title; an open submenu is a
// menu of its own, _QARN_DIALOG_TEXT and _QARN_DIALOG_BUTTONS beside the title of a
// message box). A thread with its own connection looks for them every 20 ms,
// prints what it finds as the Windows watcher does, and answers each message
// box from the keyboard through XTest, as a user would: Return for the first
// button, Escape for the safe one; "user" leaves the box to a test's click.
//
// Without a display the plug-in answers its questions itself; it reads the
// first answer from QARN_DIALOG_ANSWER.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "system.h"

namespace host {

namespace {

// Watcher state: only the watcher thread touches it while it runs.
std::atomic<bool> g_running{false};
pthread_t g_thread{};
std::vector<int> g_answers;
std::size_t g_boxes = 0;
std::vector<Window> g_seen;  // reported and still shown

// Windows vanish between listing and reading them; that is no reason to end.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

bool textProperty(Display* d, Window w, Atom property, std::string& out) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success ||
        !data) {
        return false;
    }
    const bool ok = format == 8;
    if (ok)
        out.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return ok;
}

void press(Display* d, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
}

void visit(Display* d, Window w, Atom menuItems, Atom dialogText, Atom dialogButtons) {
    std::string items, text, buttons;
    if (textProperty(d, w, menuItems, items)) {
        std::fprintf(stderr, "[menu] items=\"%s\"\n", items.c_str());
        // Where it shows, for tests that click its rows.
        XWindowAttributes a{};
        int x = 0, y = 0;
        Window child = 0;
        if (XGetWindowAttributes(d, w, &a) && XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
            std::fprintf(stderr, "[menu-at] %d,%d,%d,%d\n", x, y, a.width, a.height);
        std::fflush(stderr);
        g_seen.push_back(w);
        return;
    }
    if (!textProperty(d, w, dialogText, text) || !textProperty(d, w, dialogButtons, buttons))
        return;
    char* name = nullptr;
    std::string caption;
    if (XFetchName(d, w, &name) && name) {
        caption = name;
        XFree(name);
    }
    std::vector<int> ids;
    for (const char* p = buttons.c_str(); *p;) {
        char* end = nullptr;
        const long id = std::strtol(p, &end, 10);
        if (end == p)
            break;
        ids.push_back(static_cast<int>(id));
        p = *end == ',' ? end + 1 : end;
    }
    if (ids.empty())
        return;
    int answer = g_answers[g_boxes < g_answers.size() ? g_boxes : g_answers.size() - 1];
    ++g_boxes;
    if (answer != 0 && std::find(ids.begin(), ids.end(), answer) == ids.end())
        answer = ids.front();  // not a button of this box: its default
    std::fprintf(stderr, "[dialog] caption=\"%s\" text=\"%s\" answer=%d\n", caption.c_str(), text.c_str(), answer);
    std::fflush(stderr);
    g_seen.push_back(w);
    if (answer == 0)
        return;  // the user's to answer
    usleep(100000);  // let it take the keyboard focus first
    press(d, answer == ids.front() ? XK_Return : XK_Escape);
}

void* watch(void*) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return nullptr;
    const Atom menuItems = XInternAtom(d, "_QARN_MENU_ITEMS", False);
    const Atom dialogText = XInternAtom(d, "_QARN_DIALOG_TEXT", False);
    const Atom dialogButtons = XInternAtom(d, "_QARN_DIALOG_BUTTONS", False);
    while (g_running.load()) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> shown;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                    shown.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
        g_seen.erase(std::remove_if(g_seen.begin(), g_seen.end(),
                                    [&](Window w) { return std::find(shown.begin(), shown.end(), w) == shown.end(); }),
                     g_seen.end());
        for (Window w : shown)
            if (std::find(g_seen.begin(), g_seen.end(), w) == g_seen.end())
                visit(d, w, menuItems, dialogText, dialogButtons);
        usleep(20000);
    }
    XCloseDisplay(d);
    return nullptr;
}

}  // namespace

void startDialogWatcher(const std::vector<std::string>& answers) {
    // Without a display the plug-in answers itself: as told, or with the safe
    // button when the user was to answer.
    if (!answers.empty() && answers.front() == "user")
        unsetenv("QARN_DIALOG_ANSWER");
    else
        setenv("QARN_DIALOG_ANSWER", answers.empty() ? "ok" : answers.front().c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || g_running.exchange(true))
        return;
    g_answers.clear();
    for (const std::string& a : answers)
        g_answers.push_back(a == "user" ? 0 : a == "yes" ? 6 : a == "no" ? 7 : a == "cancel" ? 2 : 1);
    if (g_answers.empty())
        g_answers.push_back(1);
    g_boxes = 0;
    XSetErrorHandler(ignoreErrors);
    if (pthread_create(&g_thread, nullptr, watch, nullptr) != 0)
        g_running.store(false);
}

void stopDialogWatcher() {
    if (!g_running.exchange(false))
        return;
    pthread_join(g_thread, nullptr);
}

}  // namespace host
