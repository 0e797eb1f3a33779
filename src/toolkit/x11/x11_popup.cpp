// Our own popup menus and message boxes on X11: software-drawn windows with
// a modal loop that keeps the rest of the connection alive through the hooks.
#include "toolkit/x11/x11_popup.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/editor_scale.h"
#include "platform/platform.h"
#include "toolkit/x11/popup_layout.h"

namespace QarnNUT::x11 {

namespace {

constexpr std::uint32_t kTickMs = 10;

std::uint32_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u);
}

// True when the server has closed the connection: readable, yet nothing to read.
bool connectionClosed(int fd) {
    char c = 0;
    const ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool isInput(int type) {
    return type == KeyPress || type == KeyRelease || type == ButtonPress || type == ButtonRelease ||
           type == MotionNotify;
}

// Hands each event of a window `own` accepts to `handle` until it returns
// true (the loop's answer) and every other event to the hooks, except input while
// `blockOtherInput` (the owner of a modal box takes no clicks); ticks every
// 10 ms. Returns false when the connection broke: no Xlib call on `display`
// may follow then, since Xlib treats I/O on a dead connection as fatal.
template <typename Own, typename Handle>
bool modalLoop(Display* display, Own&& own, const ModalHooks& hooks, bool blockOtherInput, Handle&& handle) {
    struct Modal {
        explicit Modal(const ModalHooks& h) : hooks(h) {
            if (hooks.modal)
                hooks.modal(true);
        }
        ~Modal() {
            if (hooks.modal)
                hooks.modal(false);
        }
        const ModalHooks& hooks;
    } modal(hooks);
    const int fd = ConnectionNumber(display);
    std::uint32_t nextTick = nowMs() + kTickMs;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (own(ev.xany.window)) {
                if (handle(ev))
                    return true;
            } else if (hooks.otherEvent && !(blockOtherInput && isInput(ev.type))) {
                hooks.otherEvent(ev);
            }
        }
        const std::uint32_t now = nowMs();
        if (std::int32_t(now - nextTick) >= 0) {
            if (hooks.tick)
                hooks.tick();
            // Counted from the tick's end: a slow tick is not made up for.
            nextTick = nowMs() + kTickMs;
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(nextTick - now));
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0 && ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) || connectionClosed(fd)))
            return false;
    }
}

// A window's pixels from a Canvas, through an XImage in the visual's format.
class Surface {
public:
    Surface(Display* display, Window window, int width, int height) : display_(display), window_(window) {
        const int screen = DefaultScreen(display);
        image_ = XCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap,
                              0, nullptr, unsigned(width), unsigned(height), 32, 0);
        if (image_) {
            data_.resize(std::size_t(image_->bytes_per_line) * std::size_t(height));
            image_->data = data_.data();
        }
        gc_ = XCreateGC(display, window, 0, nullptr);
    }
    // No protocol after the connection broke; the GC stays with the server.
    void release(bool connectionAlive) {
        if (image_) {
            image_->data = nullptr;  // ours, not Xlib's to free
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (connectionAlive && gc_)
            XFreeGC(display_, gc_);
        gc_ = nullptr;
    }
    ~Surface() { release(false); }

    void show(const Canvas& canvas) {
        if (!image_)
            return;
        const bool direct = image_->bits_per_pixel == 32 && image_->red_mask == 0xFF0000 &&
                            image_->green_mask == 0xFF00 && image_->blue_mask == 0xFF && image_->byte_order == LSBFirst;
        for (int y = 0; y < canvas.height && y < image_->height; ++y) {
            for (int x = 0; x < canvas.width && x < image_->width; ++x) {
                const std::uint32_t p = canvas.at(x, y);
                if (direct)
                    std::memcpy(image_->data + std::size_t(y) * std::size_t(image_->bytes_per_line) + 4u * unsigned(x),
                                &p, 4);
                else
                    XPutPixel(image_, x, y, toVisual(p));
            }
        }
        XPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, unsigned(image_->width), unsigned(image_->height));
        XFlush(display_);
    }

private:
    unsigned long toVisual(std::uint32_t rgb) const {
        auto channel = [](unsigned value, unsigned long mask) -> unsigned long {
            if (!mask)
                return 0;
            int shift = 0, bits = 0;
            while (!((mask >> shift) & 1)) ++shift;
            while ((mask >> (shift + bits)) & 1) ++bits;
            return (bits >= 8 ? (unsigned long)value << (bits - 8) : value >> (8 - bits)) << shift;
        };
        return channel((rgb >> 16) & 0xFF, image_->red_mask) | channel((rgb >> 8) & 0xFF, image_->green_mask) |
               channel(rgb & 0xFF, image_->blue_mask);
    }

    Display* display_;
    Window window_;
    XImage* image_ = nullptr;
    GC gc_ = nullptr;
    std::vector<char> data_;
};

void setAtomProperty(Display* display, Window w, const char* property, const char* value) {
    Atom a = XInternAtom(display, value, False);
    XChangeProperty(display, w, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&a), 1);
}

void setTextProperty(Display* display, Window w, const char* property, const std::string& value) {
    XChangeProperty(display, w, XInternAtom(display, property, False), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), int(value.size()));
}

// _NET_WM_PID lets tools (and our tests) tell our windows from others.
void setPid(Display* display, Window w) {
    long pid = long(getpid());
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
}

// The grab can fail briefly right after the click that opened us, while
// the button's own implicit grab ends.
bool grabPointer(Display* display, Window w) {
    // Every motion comes to us while grabbed, so leaving is a motion outside.
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    for (int i = 0; i < 50; ++i) {
        if (XGrabPointer(display, w, False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess)
            return true;
        usleep(2000);
    }
    return false;
}

bool grabKeyboard(Display* display, Window w) {
    for (int i = 0; i < 50; ++i) {
        if (XGrabKeyboard(display, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess)
            return true;
        usleep(2000);
    }
    return false;
}

KeySym keyOf(XKeyEvent& key, char* text) {
    char buf[8] = {};
    KeySym sym = NoSymbol;
    const int n = XLookupString(&key, buf, sizeof buf - 1, &sym, nullptr);
    *text = n == 1 ? buf[0] : 0;
    return sym;
}

thread_local const EditorLink* t_editor = nullptr;

}  // namespace

namespace {

// What a menu offers, for test hosts that watch for it: the items as given,
// separated by '|', a separator as "-", a disabled or checked item marked,
// a submenu's items in braces after its title.
std::string offeredItems(const std::vector<PopupItem>& items) {
    std::string offered;
    for (const PopupItem& item : items) {
        if (&item != &items.front())
            offered += '|';
        if (item.separator)
            offered += '-';
        else if (!item.submenu.empty())
            offered += item.text + '{' + offeredItems(item.submenu) + '}';
        else
            offered += item.text + (item.enabled ? "" : " (disabled)") + (item.checked ? " (checked)" : "");
    }
    return offered;
}

// One menu window on the screen: where it lies, its rows, its pixels.
struct MenuWindow {
    MenuLayout layout;
    Window window = 0;
    int x = 0, y = 0;
    int hover = -1;
    std::unique_ptr<Surface> surface;
    std::unique_ptr<Canvas> canvas;

    bool contains(int rx, int ry) const {
        return window && rx >= x && ry >= y && rx < x + layout.width && ry < y + layout.height;
    }
    int rowAtRoot(int rx, int ry) const { return window ? layout.rowAt(rx - x, ry - y) : -1; }

    void open(Display* display, const std::vector<PopupItem>& items) {
        const int screen = DefaultScreen(display);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.save_under = True;
        attrs.background_pixel = BlackPixel(display, screen);
        attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        window = XCreateWindow(display, RootWindow(display, screen), x, y, unsigned(layout.width),
                               unsigned(layout.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWEventMask, &attrs);
        setAtomProperty(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU");
        setTextProperty(display, window, "_QARN_MENU_ITEMS", offeredItems(items));
        setPid(display, window);
        surface = std::make_unique<Surface>(display, window, layout.width, layout.height);
        canvas = std::make_unique<Canvas>(layout.width, layout.height, kPopupBackground);
        hover = -1;
        XMapRaised(display, window);
    }
    void paint(const SoftFont& font) {
        if (!window)
            return;
        paintMenu(*canvas, font, layout, hover);
        surface->show(*canvas);
    }
    // No protocol after the connection broke.
    void close(Display* display, bool connectionAlive) {
        if (!window)
            return;
        surface->release(connectionAlive);
        if (connectionAlive)
            XDestroyWindow(display, window);
        window = 0;
    }
};

// A row of `rows` that the keyboard can land on.
bool selectable(const MenuRow& row) {
    return row.enabled || row.submenu;
}

// One popup menu from open to close: the top menu, at most one open
// submenu, the hover and keyboard state, and what was chosen.
class MenuSession {
public:
    MenuSession(Display* display, const std::vector<PopupItem>& items, int percent, std::uint32_t* chosen)
        : display_(display), items_(items), percent_(percent), chosen_(chosen) {
        loadPopupFont(font_, percent);
        top_.layout = layoutMenu(font_, items, percent);
        const int screen = DefaultScreen(display);
        screenW_ = DisplayWidth(display, screen);
        screenH_ = DisplayHeight(display, screen);
    }

    // Shows the top menu at the root position, aligned left of it (< 0),
    // centred (0) or right of it (> 0), kept on the screen.
    void open(int rootX, int rootY, int align) {
        const MenuLayout& layout = top_.layout;
        int x = align < 0 ? rootX : align == 0 ? rootX - layout.width / 2 : rootX - layout.width;
        int y = rootY;
        if (y + layout.height > screenH_ && rootY - layout.height >= 0)
            y = rootY - layout.height;  // no room below: open upwards
        top_.x = std::max(0, std::min(x, screenW_ - layout.width));
        top_.y = std::max(0, std::min(y, screenH_ - layout.height));
        top_.open(display_, items_);
        XSync(display_, False);  // viewable before the grab
    }

    Window window() const { return top_.window; }
    bool owns(Window e) const { return e == top_.window || (sub_.window && e == sub_.window); }
    bool chose() const { return result_; }

    // One event of the modal loop; true ends it. Under the grab every
    // pointer event comes to the top window: where it happened is told by
    // its root position.
    bool handle(XEvent& ev) {
        switch (ev.type) {
            case Expose:
                if (ev.xexpose.count == 0)
                    (ev.xany.window == top_.window ? top_ : sub_).paint(font_);
                return false;
            case MotionNotify: onMotion(ev.xmotion); return false;
            case ButtonPress: return onPress(ev.xbutton);
            case ButtonRelease: return onRelease(ev.xbutton);
            case KeyPress: return onKey(ev.xkey);
            default: return false;
        }
    }

    // No protocol after the connection broke.
    void close(bool connectionAlive) {
        sub_.close(display_, connectionAlive);
        top_.close(display_, connectionAlive);
    }

private:
    void openSub(int row) {
        if (row == subRow_)
            return;
        sub_.close(display_, true);
        const std::vector<PopupItem>& subItems = items_[std::size_t(row)].submenu;
        sub_.layout = layoutMenu(font_, subItems, percent_);
        // Beside its row, its first item level with it, overlapping our
        // border; on the left where the screen ends.
        const MenuLayout& layout = top_.layout;
        const int overlap = Ombrik::scaledLength(3, percent_);
        int sx = top_.x + layout.width - overlap;
        if (sx + sub_.layout.width > screenW_)
            sx = top_.x - sub_.layout.width + overlap;
        const int sy = top_.y + layout.rows[std::size_t(row)].top - sub_.layout.rows.front().top;
        sub_.x = std::max(0, std::min(sx, screenW_ - sub_.layout.width));
        sub_.y = std::max(0, std::min(sy, screenH_ - sub_.layout.height));
        sub_.open(display_, subItems);
        subRow_ = row;
        inSub_ = false;
        XFlush(display_);
    }
    void closeSub() {
        sub_.close(display_, true);
        subRow_ = -1;
        inSub_ = false;
    }
    void setHover(MenuWindow& m, int row) {
        if (row != m.hover) {
            m.hover = row;
            m.paint(font_);
        }
    }
    void moveHover(MenuWindow& m, int step) {
        const int n = int(m.layout.rows.size());
        int i = m.hover < 0 ? (step > 0 ? -1 : n) : m.hover;
        for (int k = 0; k < n; ++k) {
            i = (i + step + n) % n;
            if (selectable(m.layout.rows[std::size_t(i)])) {
                setHover(m, i);
                return;
            }
        }
    }
    // Ends the menu with `row` chosen; true, for the loop's answer.
    bool choose(const MenuRow& row) {
        if (chosen_)
            *chosen_ = row.id;
        result_ = true;
        return true;
    }
    // Keys: into the submenu of the highlighted row; true when one opened.
    bool enterSub() {
        if (top_.hover < 0 || !top_.layout.rows[std::size_t(top_.hover)].submenu)
            return false;
        openSub(top_.hover);
        inSub_ = true;
        sub_.hover = -1;
        moveHover(sub_, 1);
        return true;
    }

    void onMotion(const XMotionEvent& motion) {
        moved_ = true;
        const int rx = motion.x_root, ry = motion.y_root;
        if (sub_.contains(rx, ry)) {
            inSub_ = true;
            setHover(sub_, sub_.rowAtRoot(rx, ry));
            return;
        }
        if (sub_.window)
            setHover(sub_, -1);
        const int row = top_.rowAtRoot(rx, ry);
        // Off every row the submenu stays, so the way over to it may cross the gap.
        if (row < 0 && subRow_ >= 0)
            return;
        setHover(top_, row);
        if (row >= 0 && top_.layout.rows[std::size_t(row)].submenu)
            openSub(row);
        else if (row >= 0)
            closeSub();
    }
    // A press outside both menus dismisses them.
    bool onPress(const XButtonEvent& button) {
        if (button.button > Button3)
            return false;  // the wheel neither chooses nor dismisses
        pressed_ = true;
        return !top_.contains(button.x_root, button.y_root) && !sub_.contains(button.x_root, button.y_root);
    }
    bool onRelease(const XButtonEvent& button) {
        // The release of the click that opened the menu chooses nothing
        // unless the pointer moved onto an item since.
        if (button.button > Button3 || !(pressed_ || moved_))
            return false;
        const int rx = button.x_root, ry = button.y_root;
        const MenuWindow& m = sub_.contains(rx, ry) ? sub_ : top_;
        const int row = m.rowAtRoot(rx, ry);
        if (row < 0)
            return false;
        const MenuRow& r = m.layout.rows[std::size_t(row)];
        if (r.submenu) {
            openSub(row);
            return false;
        }
        return choose(r);
    }
    bool onKey(XKeyEvent& key) {
        char c = 0;
        const KeySym sym = keyOf(key, &c);
        MenuWindow& m = inSub_ && sub_.window ? sub_ : top_;
        if (sym == XK_Escape || ((sym == XK_Left || sym == XK_KP_Left) && &m == &sub_)) {
            if (&m == &top_ && !sub_.window)
                return true;
            closeSub();
            return false;
        }
        if (sym == XK_Up || sym == XK_KP_Up) {
            if (&m == &top_)
                closeSub();
            moveHover(m, -1);
        } else if (sym == XK_Down || sym == XK_KP_Down) {
            if (&m == &top_)
                closeSub();
            moveHover(m, 1);
        } else if (sym == XK_Right || sym == XK_KP_Right) {
            if (&m == &top_)
                enterSub();
        } else if (sym == XK_Return || sym == XK_KP_Enter) {
            if (&m == &top_ && enterSub())
                return false;
            if (m.hover >= 0 && m.layout.rows[std::size_t(m.hover)].enabled)
                return choose(m.layout.rows[std::size_t(m.hover)]);
        } else if (c > ' ') {
            const char letter = char(std::tolower(static_cast<unsigned char>(c)));
            for (const MenuRow& row : m.layout.rows)
                if (row.enabled && row.key == letter)
                    return choose(row);
        }
        return false;
    }

    Display* display_;
    const std::vector<PopupItem>& items_;
    int percent_;
    std::uint32_t* chosen_;
    SoftFont font_;
    int screenW_ = 0, screenH_ = 0;
    MenuWindow top_, sub_;
    int subRow_ = -1;       // the row of the top menu whose submenu is open
    bool inSub_ = false;    // keys go to the submenu
    bool pressed_ = false;  // a button went down since the menu opened
    bool moved_ = false;    // the pointer moved since the menu opened
    bool result_ = false;
};

}  // namespace

bool runPopupMenu(Display* display, int rootX, int rootY, int align, const std::vector<PopupItem>& items,
                  const ModalHooks& hooks, std::uint32_t* chosen, int percent) {
    if (!display || items.empty())
        return false;
    MenuSession menu(display, items, percent, chosen);
    menu.open(rootX, rootY, align);
    bool alive = true;
    if (grabPointer(display, menu.window())) {
        grabKeyboard(display, menu.window());  // without it the menu still works by mouse
        alive = modalLoop(
            display, [&](Window e) { return menu.owns(e); }, hooks, false, [&](XEvent& ev) { return menu.handle(ev); });
    }
    if (alive) {
        XUngrabKeyboard(display, CurrentTime);
        XUngrabPointer(display, CurrentTime);
    }
    menu.close(alive);
    if (alive)
        XFlush(display);
    return menu.chose();
}

namespace {

// The top-level window that holds `w`: the highest ancestor a window
// manager has adopted (WM_STATE), else the child of the root.
Window topLevelOf(Display* display, Window w) {
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    Window best = 0, child = w;
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, child, &root, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, child, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            type != None)
            best = child;
        if (data)
            XFree(data);
        if (parent == root || parent == 0)
            return best ? best : child;
        child = parent;
    }
    return best ? best : w;
}

// Where a box goes: centred over the owner's top-level window, which it is
// then transient for, else over the screen; always on the screen.
struct BoxPlace {
    int x = 0, y = 0;
    Window transientFor = 0;
};

BoxPlace placeBox(Display* display, Window owner, const BoxLayout& layout) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    BoxPlace place;
    int cx = DisplayWidth(display, screen) / 2, cy = DisplayHeight(display, screen) / 2;
    if (owner) {
        place.transientFor = topLevelOf(display, owner);
        XWindowAttributes wa{};
        Window child = 0;
        int ox = 0, oy = 0;
        if (XGetWindowAttributes(display, place.transientFor, &wa) &&
            XTranslateCoordinates(display, place.transientFor, root, 0, 0, &ox, &oy, &child)) {
            cx = ox + wa.width / 2;
            cy = oy + wa.height / 2;
        }
    }
    place.x = std::max(0, std::min(cx - layout.width / 2, DisplayWidth(display, screen) - layout.width));
    place.y = std::max(0, std::min(cy - layout.height / 2, DisplayHeight(display, screen) - layout.height));
    return place;
}

Window createBoxWindow(Display* display, const BoxPlace& place, const BoxLayout& layout) {
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(display, screen);
    attrs.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask |
                       StructureNotifyMask | FocusChangeMask;
    return XCreateWindow(display, RootWindow(display, screen), place.x, place.y, unsigned(layout.width),
                         unsigned(layout.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWEventMask, &attrs);
}

void setBoxTitle(Display* display, Window w, const char* caption) {
    const std::string title = caption ? caption : "";
    XStoreName(display, w, title.c_str());
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    setAtomProperty(display, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
}

// The text, the answers of the buttons (the default first) and their
// places, for test hosts that watch for dialogs and answer them.
void announceBox(Display* display, Window w, const char* text, const BoxLayout& layout) {
    std::string answers;
    for (const BoxButton& b : layout.buttons) answers += (answers.empty() ? "" : ",") + std::to_string(b.answer);
    setTextProperty(display, w, "_QARN_DIALOG_TEXT", text ? text : "");
    setTextProperty(display, w, "_QARN_DIALOG_BUTTONS", answers);
    std::string rects;  // where each button lies in the window, in the same order
    for (const BoxButton& b : layout.buttons)
        rects += (rects.empty() ? "" : " ") + std::to_string(b.x) + "," + std::to_string(b.y) + "," +
                 std::to_string(b.width) + "," + std::to_string(b.height);
    setTextProperty(display, w, "_QARN_DIALOG_BUTTON_RECTS", rects);
}

// Modal to its owner, fixed in size and place, and able to take the focus.
void setBoxHints(Display* display, Window w, const BoxPlace& place, const BoxLayout& layout) {
    if (place.transientFor) {
        XSetTransientForHint(display, w, place.transientFor);
        setAtomProperty(display, w, "_NET_WM_STATE", "_NET_WM_STATE_MODAL");
    }
    setPid(display, w);
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = PPosition | USPosition | PMinSize | PMaxSize;
        size->x = place.x;
        size->y = place.y;
        size->min_width = size->max_width = layout.width;
        size->min_height = size->max_height = layout.height;
        XSetWMNormalHints(display, w, size);
        XFree(size);
    }
    XWMHints* wm = XAllocWMHints();
    if (wm) {
        wm->flags = InputHint;
        wm->input = True;
        XSetWMHints(display, w, wm);
        XFree(wm);
    }
}

// A message box on the screen: its pixels, and its answer to the events of
// its window. A press arms a button and a release over the same button
// answers; Return gives the default, Escape, closing and destruction the
// safe answer, a button's initial letter that button.
class BoxSession {
public:
    BoxSession(Display* display, Window w, const SoftFont& font, const BoxLayout& layout, Atom deleteWindow)
        : display_(display),
          window_(w),
          font_(font),
          layout_(layout),
          deleteWindow_(deleteWindow),
          surface_(display, w, layout.width, layout.height),
          canvas_(layout.width, layout.height, kPopupBackground),
          answer_(layout.safeAnswer) {}

    // True once `ev` has decided the answer.
    bool handle(XEvent& ev) {
        switch (ev.type) {
            case MapNotify:
                takeFocus();
                return false;
            case Expose:
                if (ev.xexpose.count == 0)
                    repaint();
                return false;
            case ButtonPress:
                press(ev.xbutton);
                return false;
            case MotionNotify:
                motion(ev.xmotion);
                return false;
            case ButtonRelease:
                return release(ev.xbutton);
            case KeyPress:
                return key(ev.xkey);
            case ClientMessage:
                if (ev.xclient.format == 32 && Atom(ev.xclient.data.l[0]) == deleteWindow_) {
                    answer_ = layout_.safeAnswer;
                    return true;
                }
                return false;
            case DestroyNotify:
                destroyed_ = true;
                answer_ = layout_.safeAnswer;
                return true;
            default:
                return false;
        }
    }

    int answer() const { return answer_; }
    bool destroyed() const { return destroyed_; }
    void releaseSurface(bool connectionAlive) { surface_.release(connectionAlive); }

private:
    void repaint() {
        paintMessageBox(canvas_, font_, layout_, pressed_);
        surface_.show(canvas_);
    }

    // No window manager may be there to give us the focus. Only a viewable
    // window can take it (else BadMatch).
    void takeFocus() {
        XWindowAttributes wa{};
        if (XGetWindowAttributes(display_, window_, &wa) && wa.map_state == IsViewable)
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    }

    void press(const XButtonEvent& button) {
        if (button.button == Button1) {
            armed_ = pressed_ = layout_.buttonAt(button.x, button.y);
            repaint();
        }
    }

    // A pressed button pops out while the pointer is off it.
    void motion(const XMotionEvent& motion) {
        const int now = armed_ >= 0 && layout_.buttonAt(motion.x, motion.y) == armed_ ? armed_ : -1;
        if (now != pressed_) {
            pressed_ = now;
            repaint();
        }
    }

    bool release(const XButtonEvent& button) {
        if (button.button != Button1)
            return false;
        const bool hit = armed_ >= 0 && layout_.buttonAt(button.x, button.y) == armed_;
        const int armed = armed_;
        armed_ = pressed_ = -1;
        repaint();
        if (!hit)
            return false;
        answer_ = layout_.buttons[std::size_t(armed)].answer;
        return true;
    }

    bool key(XKeyEvent& key) {
        char c = 0;
        const KeySym sym = keyOf(key, &c);
        if (sym == XK_Return || sym == XK_KP_Enter) {
            answer_ = layout_.buttons.front().answer;
            return true;
        }
        if (sym == XK_Escape) {
            answer_ = layout_.safeAnswer;
            return true;
        }
        // A button's initial letter presses it, as Y and N do elsewhere.
        for (const BoxButton& b : layout_.buttons)
            if (c &&
                std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(b.label[0]))) {
                answer_ = b.answer;
                return true;
            }
        return false;
    }

    Display* display_;
    Window window_;
    const SoftFont& font_;
    const BoxLayout& layout_;
    Atom deleteWindow_;
    Surface surface_;
    Canvas canvas_;
    int pressed_ = -1, armed_ = -1;  // buttons, -1 for none
    int answer_;
    bool destroyed_ = false;
};

int runBox(Display* display, Window owner, const char* caption, const char* text, std::uint32_t style,
           const ModalHooks& hooks, int percent, bool* alive) {
    SoftFont font;
    loadPopupFont(font, percent);
    const BoxLayout layout = layoutMessageBox(font, text ? text : "", style, percent);
    const BoxPlace place = placeBox(display, owner, layout);
    const Window w = createBoxWindow(display, place, layout);
    setBoxTitle(display, w, caption);
    announceBox(display, w, text, layout);
    setBoxHints(display, w, place, layout);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, w, &deleteWindow, 1);

    BoxSession box(display, w, font, layout, deleteWindow);
    XMapRaised(display, w);
    *alive = modalLoop(
        display, [w](Window e) { return e == w; }, hooks, true, [&](XEvent& ev) { return box.handle(ev); });
    box.releaseSurface(*alive);
    if (*alive) {
        if (!box.destroyed())
            XDestroyWindow(display, w);
        XFlush(display);
    }
    return *alive ? box.answer() : layout.safeAnswer;
}

int dialogHandler(const char* caption, const char* text, std::uint32_t style) {
    if (const EditorLink* link = editorOnThisThread(); link && link->display)
        return runMessageBox(link->display, link->window, caption, text, style, link->hooks,
                             link->percent ? *link->percent : 100);
    // A connection of our own, used by this thread only and closed again.
    Display* display = openDisplay();
    if (!display)
        return -1;
    bool alive = true;
    const int answer = runBox(display, 0, caption, text, style, ModalHooks{}, 100, &alive);
    // Closing a dead connection would make Xlib end the process; it leaks.
    if (alive)
        XCloseDisplay(display);
    return answer;
}

}  // namespace

int runMessageBox(Display* display, Window owner, const char* caption, const char* text, std::uint32_t style,
                  const ModalHooks& hooks, int percent) {
    if (!display) {
        const std::uint32_t kind = style & 0xF;
        return kind == platform::kMbYesNo      ? platform::kIdNo
               : kind == platform::kMbOkCancel ? platform::kIdCancel
                                               : platform::kIdOk;
    }
    bool alive = true;
    return runBox(display, owner, caption, text, style, hooks, percent, &alive);
}

void setEditorOnThisThread(const EditorLink* link) {
    t_editor = link;
}

const EditorLink* editorOnThisThread() {
    return t_editor;
}

Display* openDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    Display* display = nullptr;
    for (int i = 0; i < 5 && !display; ++i) {
        if (i)
            usleep(20000);
        display = XOpenDisplay(nullptr);
    }
    return display;
}

void installDialogs() {
    platform::setMessageBoxHandler(dialogHandler);
}

}  // namespace QarnNUT::x11
