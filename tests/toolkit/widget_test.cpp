// Routing, hover and leave, hit-testing order, painting order and repaint
// climbing of the widget tree, as one table of scripted cases over a fixed
// tree.
#include "toolkit/widget.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

using namespace QarnNUT;

namespace {

std::string g_log;  // the case running; tests run serially
// Entries are joined by single spaces, so a case that notes nothing leaves the log empty and the
// expected strings can be compared exactly.
void note(const std::string& s) { g_log += (g_log.empty() ? "" : " ") + s; }

// A control that writes each callback it receives into the shared log under its own name; when
// built with hits false, its hitTest refuses and notes the refusal as a miss.
class Probe : public Control {
public:
    Probe(Container* parent, const char* name, int x, int y, int w, int h, bool hits = true)
        : Control(parent, x, y, w, h), name_(name), hits_(hits) {}
    ~Probe() override { note(std::string(name_) + ":delete"); }
    bool hitTest(std::int32_t, std::int32_t) override {
        if (!hits_) note(std::string(name_) + ":miss");
        return hits_;
    }
    bool mouseMove(std::int32_t x, std::int32_t y, int m) override { return log("move", x, y, m); }
    // Button and modifier are packed as b * 10 + m; the expected logs show kButtonLeft with no
    // modifier as 10, kButtonLeft with kModShift as 11, and kButtonRight with kModCtrl as 22.
    bool mouseDown(std::int32_t x, std::int32_t y, int b, int m) override { return log("down", x, y, b * 10 + m); }
    bool mouseUp(std::int32_t x, std::int32_t y, int b, int m) override { return log("up", x, y, b * 10 + m); }
    // The delta is truncated to an int, so a wheel of 2.0f logs as 2.
    bool mouseWheel(std::int32_t x, std::int32_t y, float d, int m) override {
        return log("wheel", x, y, static_cast<int>(d));
    }
    void mouseLeave() override { note(std::string(name_) + ":leave"); }
    void releaseResources() override { note(std::string(name_) + ":release"); }
    // Paint order is read straight from these notes, because the null context draws nothing.
    void render(Pallox::Context&) override { note(std::string(name_) + ":paint"); }

private:
    // Always reports the event as handled, so a routed call returns true exactly when some probe
    // received it.
    bool log(const char* what, int x, int y, int extra) {
        note(std::string(name_) + ":" + what + "(" + std::to_string(x) + "," + std::to_string(y) + "," +
             std::to_string(extra) + ")");
        return true;
    }
    const char* name_;
    bool hits_;
};

// The top of the tree, with no parent; its repaint only records that a repaint arrived.
class Root : public Container {
public:
    Root() : Container(nullptr, 0, 0, 100, 100) {}
    void repaint() override { note("root:repaint"); }
};

// A nested container with its own leave note.
class Group : public Container {
public:
    Group(Container* parent, int x, int y, int w, int h) : Container(parent, x, y, w, h) {}
    // Notes itself before chaining to the base, which is why a cascading leave logs "G:leave"
    // ahead of its hovered child's "H:leave".
    void mouseLeave() override {
        note("G:leave");
        Container::mouseLeave();
    }
};

// Root (100 x 100) with, in order of construction (first is topmost):
//   A (10,10) 30x30, B (20,20) 30x30 overlapping A,
//   C (60,10) 20x20 whose hitTest says no, D below C at the same place,
//   E (60,60) 10x10 disabled, F (80,60) 10x10 invisible,
//   G (0,60) 40x40 container with H (5,5) 10x10 inside.
struct Tree {
    Root root;
    Probe *a, *b, *c, *d, *e, *f, *h;
    Group* g;
    // Children join their parent in their constructor, so this construction order is also the
    // sibling order that hit-testing and painting use.
    Tree() {
        a = new Probe(&root, "A", 10, 10, 30, 30);
        b = new Probe(&root, "B", 20, 20, 30, 30);
        c = new Probe(&root, "C", 60, 10, 20, 20, false);
        d = new Probe(&root, "D", 60, 10, 20, 20);
        e = new Probe(&root, "E", 60, 60, 10, 10);
        e->enabled = 0;
        f = new Probe(&root, "F", 80, 60, 10, 10);
        f->visible = 0;
        g = new Group(&root, 0, 60, 40, 40);
        h = new Probe(g, "H", 5, 5, 10, 10);
    }
};

// Satisfies the drawing interface with no-ops and null returns, so render can run without any
// device.
class NullContext : public Pallox::Context {
public:
    void* query(const void*) override { return nullptr; }
    Pallox::Shader* setShader(Pallox::Shader*) override { return nullptr; }
    void applyShader(std::uint32_t, std::uint32_t, Pallox::Texture*, Pallox::Texture*) override {}
    void drawQuads(const Pallox::Quad*, std::uint32_t) override {}
    Pallox::Device* getDevice() override { return nullptr; }
};

}  // namespace

TEST(WidgetTree, RoutingAndPaintingCases) {
    struct Case {
        const char* what;
        std::function<bool(Tree&)> script;  // returns the last routed result
        bool result;
        const char* log;
    } cases[] = {
        {"overlap: the first added child gets the event", [](Tree& t) { return t.root.mouseMove(25, 25, 1); },
         true, "A:move(15,15,1)"},
        {"the lower sibling outside the overlap", [](Tree& t) { return t.root.mouseMove(45, 45, 0); }, true,
         "B:move(25,25,0)"},
        {"a hitTest refusal falls through to the next sibling",
         [](Tree& t) { return t.root.mouseDown(65, 15, kButtonRight, kModCtrl); }, true, "C:miss D:down(5,5,22)"},
        {"moving to another child: leave first, then the move",
         [](Tree& t) { return t.root.mouseMove(15, 15, 0) && t.root.mouseMove(45, 45, 0); }, true,
         "A:move(5,5,0) A:leave B:move(25,25,0)"},
        {"a point outside every child clears hover after telling it",
         [](Tree& t) {
             // Sets A as hover first, so that the move to (95,5), which touches no child, has a
             // hover to clear.
             t.root.mouseMove(15, 15, 0);
             const bool r = t.root.mouseMove(95, 5, 0);
             // True if either the move was handled or hover survived, so the expected false checks
             // both at once.
             return r || t.root.hover != nullptr;
         },
         false, "A:move(5,5,0) A:leave"},
        {"points left of or above a child miss it", [](Tree& t) { return t.root.mouseMove(9, 9, 0); }, false, ""},
        {"a disabled child never gets events", [](Tree& t) { return t.root.mouseDown(65, 65, 1, 0); }, false, ""},
        {"an invisible child never gets events", [](Tree& t) { return t.root.mouseMove(85, 65, 0); }, false, ""},
        {"nested containers translate twice", [](Tree& t) { return t.root.mouseWheel(7, 67, 2.0f, 0); }, true,
         "H:wheel(2,2,2)"},
        {"leave cascades down the old hover chain",
         [](Tree& t) { return t.root.mouseMove(7, 67, 0) && !t.root.mouseMove(95, 95, 0); }, true,
         "H:move(2,2,0) G:leave H:leave"},
        {"the root's own leave reaches the hovered leaf",
         [](Tree& t) {
             // (7,67) reaches H as (2,2) through G at (0,60) and H at (5,5); the root's leave that
             // follows walks down through G to H, as the expected log shows.
             t.root.mouseUp(7, 67, kButtonLeft, 0);
             t.root.mouseLeave();
             // Both levels of the hover chain must be cleared, not only the root's.
             return t.root.hover == nullptr && t.g->hover == nullptr;
         },
         true, "H:up(2,2,10) G:leave H:leave"},
        {"double click without override is a second press",
         [](Tree& t) { return t.root.mouseDoubleClick(11, 12, kButtonLeft, kModShift); }, true,
         "A:down(1,2,11)"},
        {"container hitTest finds children only", [](Tree& t) { return t.g->hitTest(30, 30); }, false, ""},
        {"painting: last to first, visible only, disabled included",
         [](Tree& t) {
             NullContext ctx;
             // Expected order H E D C B A: last child first, F skipped as invisible, E painted
             // although disabled, G adding no note of its own.
             t.root.render(ctx);
             return true;
         },
         true, "H:paint E:paint D:paint C:paint B:paint A:paint"},
        {"repaint climbs to the root",
         [](Tree& t) {
             // H's request passes through G to the root, which is the only widget that notes a
             // repaint.
             t.h->repaint();
             return true;
         },
         true, "root:repaint"},
        {"repaint stops at an invisible container",
         [](Tree& t) {
             // With G hidden, H's request stops at G; F is itself invisible, so neither request
             // reaches the root and the log stays empty.
             t.g->visible = 0;
             t.h->repaint();
             t.f->repaint();
             return true;
         },
         true, ""},
        {"releaseResources reaches every widget, first child first",
         [](Tree& t) {
             // Unlike painting and routing, this reaches every widget, invisible F and disabled E
             // included, in first-to-last order.
             t.root.releaseResources();
             return true;
         },
         true, "A:release B:release C:release D:release E:release F:release H:release"},
    };
    for (const Case& c : cases) {
        // A fresh tree per case keeps hover state and visibility changes from leaking into the
        // next case; the log is cleared after construction.
        Tree tree;
        g_log.clear();
        const bool result = c.script(tree);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(g_log, c.log) << c.what;
    }
}

TEST(WidgetTree, TeardownDeletesChildrenLastFirst) {
    g_log.clear();
    {
        Tree tree;
        // Absolute position adds the parents' offsets: G at (0,60) plus H at (5,5) gives (5,65).
        EXPECT_EQ(tree.h->absoluteX(), 5);
        EXPECT_EQ(tree.h->absoluteY(), 65);
        EXPECT_FALSE(tree.h->confirm("caption", "text")) << "no wrapper to ask";
        // Cleared so that only the notes from deletion at scope end remain.
        g_log.clear();
    }
    // H is deleted first because it lives in G, the last child of the root.
    EXPECT_EQ(g_log, "H:delete F:delete E:delete D:delete C:delete B:delete A:delete");
}

TEST(WidgetTree, ExtremeCoordinatesDoNotOverflow) {
    Tree tree;
    g_log.clear();
    // A now spans INT32_MAX - 5 to INT32_MAX + 25, so its right edge no longer fits in 32 bits.
    tree.a->x = INT32_MAX - 5;
    // INT32_MIN minus A's x also does not fit in 32 bits; the expected result is a plain miss with
    // nothing logged.
    EXPECT_FALSE(tree.root.mouseMove(INT32_MIN, 15, 0));
    // INT32_MAX - 1 lies 4 inside A and y 15 is 5 below A's top, giving the logged (4,5).
    EXPECT_TRUE(tree.root.mouseMove(INT32_MAX - 1, 15, 0));
    EXPECT_EQ(g_log, "A:move(4,5,0)");
}

// A control whose own constructor fails after its base joined the parent,
// as one whose buffers cannot be allocated: it must not stay in the tree.
class Failing : public Probe {
public:
    // The Probe base is fully built and joined to the parent before this throw, so the base
    // destructor runs as the exception leaves.
    explicit Failing(Container* parent) : Probe(parent, "X", 0, 0, 10, 10) { throw std::bad_alloc(); }
};

TEST(WidgetTree, AControlThatFailsToConstructLeavesNothingBehind) {
    g_log.clear();
    {
        Container root(nullptr, 0, 0, 100, 100);
        new Probe(&root, "A", 0, 0, 10, 10);
        EXPECT_THROW(new Failing(&root), std::bad_alloc);
        // Only A remains, so the half-built control was removed from the children list when its
        // base was destroyed.
        ASSERT_EQ(root.children.size(), 1u);
        EXPECT_TRUE(root.mouseMove(5, 5, 0));  // the survivor is hit, nothing dangles
        // Drops X's delete note and A's move note, so that only the deletions at scope end are
        // checked.
        g_log.clear();
    }
    // A is deleted by root's destructor at scope end.
    EXPECT_EQ(g_log, "A:delete");
}
