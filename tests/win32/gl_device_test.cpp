// The GL device through the real WGL path (under Wine: Mesa's software GL):
// pixels read back after drawing in every combine and blend mode, texture
// storage, context locking, the checks and their messages.
#include "render/gl_device.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/fake/fake_services.h"
#include "render/gl_api.h"
#include "test_window.h"

namespace {

using Pallox::ContextLock;
using Pallox::GLDevice;
using Pallox::GLTexture;
using Pallox::Quad;

constexpr int kSize = 128;

struct FnScene : Pallox::Scene {
    std::function<void(Pallox::Context&)> fn;
    void render(Pallox::Context& c) override { fn(c); }
};

struct Rgb {
    int r, g, b;
};

// Renders one frame with `draw` and reads the client area back (row 0 at
// the top) before it is presented.
std::vector<Rgb> renderAndRead(GLDevice& dev, const std::function<void(Pallox::Context&)>& draw) {
    std::vector<unsigned char> buf(kSize * kSize * 4);
    FnScene scene;
    scene.fn = [&](Pallox::Context& c) {
        draw(c);
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    };
    dev.render(scene);
    std::vector<Rgb> out(kSize * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const unsigned char* p = &buf[((kSize - 1 - y) * kSize + x) * 4];
            out[y * kSize + x] = {p[0], p[1], p[2]};
        }
    return out;
}

Rgb at(const std::vector<Rgb>& img, int x, int y) {
    return img[y * kSize + x];
}

Quad quad(float x, float y, float w, float h, float u, float v, std::uint32_t colour) {
    Quad q;
    Pallox::setQuad(q, x, y, w, h, u, v, colour);
    return q;
}

// A texture of one colour.
Pallox::StaticTexture* solid(GLDevice& dev, std::uint32_t argb, std::uint32_t w = 8, std::uint32_t h = 8) {
    Pallox::StaticTexture* t = dev.createTexture(w, h);
    std::vector<std::uint32_t> px(w * h, argb);
    t->upload(px.data(), w, 0, 0, w, h);
    return t;
}

double ch(std::uint32_t argb, int shift) {
    return ((argb >> shift) & 0xFF) / 255.0;
}

void expectRgb(Rgb got, double r, double g, double b, const std::string& what, int tolerance = 3) {
    auto within = [&](int v, double want) { return std::abs(v - want * 255.0) <= tolerance; };
    EXPECT_TRUE(within(got.r, r) && within(got.g, g) && within(got.b, b))
        << what << ": got " << got.r << "," << got.g << "," << got.b << " want " << r * 255 << "," << g * 255 << ","
        << b * 255;
}

class GLDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = new GLDevice(window.handle());
        baseTextures = device->textureCount();
    }
    void TearDown() override {
        if (device)
            device->destroy();
    }

    platform::FakeServices fake;
    platform::ScopedFakeServices scoped{fake};
    qarn_test::TestWindow window{kSize, kSize};
    GLDevice* device = nullptr;
    std::uint32_t baseTextures = 0;
};

TEST_F(GLDeviceTest, FindsTheExtensionsMesaOffers) {
    EXPECT_TRUE(device->rectangleTextures());
    EXPECT_EQ(device->textureTarget(), 0x84F5u);
    EXPECT_EQ(device->textureBindingQuery(), 0x84F6u);
    EXPECT_EQ(baseTextures, 1u);  // the default texture
    EXPECT_EQ(device->lockDepth(), 0u);
}

TEST_F(GLDeviceTest, EveryCombineModeComputesWhatItPromises) {
    const std::uint32_t T0 = 0x80C08040, T1 = 0xFF2060A0, C = 0xA0FF80C0;
    Pallox::StaticTexture* t0 = solid(*device, T0);
    Pallox::StaticTexture* t1 = solid(*device, T1);
    // Expected RGB and alpha per mode, from the texture and colour channels.
    auto expected = [&](std::uint32_t mode, int shift) -> double {
        const double t = ch(T0, shift), u = ch(T1, shift), c = ch(C, shift), ca = ch(C, 24);
        switch (mode) {
            case 0:
                return c;
            case 1:
                return t * c;
            case 2:
                return std::min(1.0, 2 * t * c);
            case 3:
                return c * (1 - (1 - t) * (1 - t));
            case 4:
                return t * c;
            case 5:
                return t * u * c;
            default:
                return (u * ca + t * (1 - ca)) * c;
        }
    };
    auto expectedAlpha = [&](std::uint32_t mode) -> double {
        const double ta = ch(T0, 24), ua = ch(T1, 24), ca = ch(C, 24);
        switch (mode) {
            case 0:
                return ca;
            case 1:
            case 2:
                return ta * ca;
            case 3:
                return ca * ta * ta;
            case 4:
                return ca;
            case 5:
                return ta * ua * ca;
            default:
                return ua * ca + ta * (1 - ca);
        }
    };
    for (std::uint32_t mode = 0; mode <= 6; ++mode) {
        // Blend off: the fragment's colour. Ordinary alpha over black: colour x alpha.
        auto img = renderAndRead(*device, [&](Pallox::Context& ctx) {
            {
                Pallox::Shader s(ctx, Pallox::kBlendOff, mode, t0, t1);
                Pallox::drawQuad(ctx, quad(0, 0, 8, 8, 0, 0, C));
            }
            {
                Pallox::Shader black(ctx, Pallox::kBlendOff, Pallox::kCombineColour);
                Pallox::drawQuad(ctx, quad(16, 0, 8, 8, 0, 0, 0xFF000000));
            }
            Pallox::Shader s(ctx, Pallox::kBlendAlpha, mode, t0, t1);
            Pallox::drawQuad(ctx, quad(16, 0, 8, 8, 0, 0, C));
        });
        const std::string what = "combine mode " + std::to_string(mode);
        expectRgb(at(img, 4, 4), expected(mode, 16), expected(mode, 8), expected(mode, 0), what);
        const double a = expectedAlpha(mode);
        expectRgb(at(img, 20, 4), expected(mode, 16) * a, expected(mode, 8) * a, expected(mode, 0) * a, what + " alpha",
                  4);
    }
    t0->destroy();
    t1->destroy();
}

TEST_F(GLDeviceTest, EveryBlendModeComputesWhatItPromises) {
    const std::uint32_t D = 0xFF4080C0, S = 0x60A06020;
    const double sa = ch(S, 24);
    auto expected = [&](std::uint32_t mode, int shift) -> double {
        const double s = ch(S, shift), d = ch(D, shift);
        switch (mode) {
            case 0:
                return s;
            case 1:
                return s + d * (1 - sa);
            case 2:
                return std::min(1.0, s + d);
            case 3:
                return s * sa + d * (1 - sa);
            default:
                return s * sa + d * (1 - s);
        }
    };
    for (std::uint32_t mode = 0; mode <= 4; ++mode) {
        auto img = renderAndRead(*device, [&](Pallox::Context& ctx) {
            {
                Pallox::Shader bg(ctx, Pallox::kBlendOff, Pallox::kCombineColour);
                Pallox::drawQuad(ctx, quad(0, 0, 8, 8, 0, 0, D));
            }
            Pallox::Shader s(ctx, mode, Pallox::kCombineColour);
            Pallox::drawQuad(ctx, quad(0, 0, 8, 8, 0, 0, S));
        });
        expectRgb(at(img, 3, 3), expected(mode, 16), expected(mode, 8), expected(mode, 0),
                  "blend mode " + std::to_string(mode));
    }
}

TEST_F(GLDeviceTest, ModesOutsideTheTablesFailTheirChecks) {
    EXPECT_THROW(device->applyShader(0, 7, nullptr, nullptr), Pallox::Exception);
    EXPECT_NE(fake.debugLog.find("Halvorix GL: check failed at line 914 (please report this bug).\r\n"),
              std::string::npos);
    EXPECT_THROW(device->applyShader(5, 0, nullptr, nullptr), Pallox::Exception);
    EXPECT_NE(fake.debugLog.find("check failed at line 945"), std::string::npos);
}

TEST_F(GLDeviceTest, NoTextureShowsTheDefaultPattern) {
    auto img = renderAndRead(*device, [&](Pallox::Context& ctx) {
        Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineModulate);
        Quad q = quad(0, 0, 8, 8, 0, 0, 0xFFFFFFFF);
        q.tx1 = q.sx1 = 4;
        q.ty1 = q.sy1 = 4;
        Pallox::drawQuad(ctx, q);
    });
    expectRgb(at(img, 1, 1), 1, 0, 0, "top-left red", 0);
    expectRgb(at(img, 6, 1), 0, 1, 0, "top-right green", 0);
    expectRgb(at(img, 1, 6), 1, 1, 0, "bottom-left yellow", 0);
    expectRgb(at(img, 6, 6), 0, 0, 1, "bottom-right blue", 0);
}

TEST_F(GLDeviceTest, RectangleAndPowerOfTwoStorageShowTheSameTexels) {
    qarn_test::TestWindow other(kSize, kSize);
    Pallox::GLDeviceOptions pot;
    pot.forcePowerOfTwo = true;
    GLDevice* potDevice = new GLDevice(other.handle(), pot);
    EXPECT_FALSE(potDevice->rectangleTextures());
    EXPECT_EQ(potDevice->textureTarget(), static_cast<std::uint32_t>(GL_TEXTURE_2D));

    const std::uint32_t w = 37, h = 23;  // stored as 64 x 32 without rectangles
    std::vector<std::uint32_t> px(w * h);
    for (std::uint32_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | (i * 2654435761u >> 8);
    std::vector<Rgb> images[2];
    GLDevice* devices[2] = {device, potDevice};
    for (int d = 0; d < 2; ++d) {
        Pallox::StaticTexture* t = devices[d]->createTexture(w, h);
        auto* g = dynamic_cast<GLTexture*>(t);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->allocWidth, d ? 64u : w);
        EXPECT_EQ(g->allocHeight, d ? 32u : h);
        t->upload(px.data(), w, 0, 0, w, h);
        images[d] = renderAndRead(*devices[d], [&](Pallox::Context& ctx) {
            Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineModulate, t);
            Pallox::drawQuad(ctx, quad(0, 0, w, h, 0, 0, 0xFFFFFFFF));     // whole image
            Pallox::drawQuad(ctx, quad(50, 0, 20, 15, 5, 3, 0xFFFFFFFF));  // a region
        });
        t->destroy();
    }
    potDevice->destroy();
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t p = px[y * w + x];
            for (int d = 0; d < 2; ++d) {
                Rgb got = at(images[d], static_cast<int>(x), static_cast<int>(y));
                ASSERT_TRUE(got.r == int(p >> 16 & 0xFF) && got.g == int(p >> 8 & 0xFF) && got.b == int(p & 0xFF))
                    << (d ? "power-of-two" : "rectangle") << " texel " << x << "," << y;
            }
        }
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            Rgb a = at(images[0], 50 + x, y), b = at(images[1], 50 + x, y);
            const std::uint32_t p = px[(y + 3) * w + x + 5];
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.r == int(p >> 16 & 0xFF)) << x << "," << y;
        }
}

// A pixel-exact texture drawn one texel per pixel is copied (a framebuffer
// blit); the window shows what the drawn quad shows, clipped alike.
TEST_F(GLDeviceTest, PixelExactQuadsAreCopiedWithTheDrawnPixels) {
    const std::uint32_t w = 37, h = 23;
    std::vector<std::uint32_t> px(w * h);
    for (std::uint32_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | (i * 2654435761u >> 8);
    Pallox::StaticTexture* exact = device->createTexture(w, h);
    Pallox::StaticTexture* filtered = device->createTexture(w, h);
    exact->setPixelExact();
    exact->upload(px.data(), w, 0, 0, w, h);
    filtered->upload(px.data(), w, 0, 0, w, h);
    const float places[][2] = {{0, 0}, {50, 17}, {-9, -5}, {kSize - 20, kSize - 11}};
    for (const auto& place : places) {
        std::vector<Rgb> images[2];
        Pallox::StaticTexture* textures[2] = {exact, filtered};
        const std::uint64_t before = device->copiedQuads();
        for (int i = 0; i < 2; ++i)
            images[i] = renderAndRead(*device, [&](Pallox::Context& ctx) {
                Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineModulate, textures[i]);
                Pallox::drawQuad(ctx, quad(place[0], place[1], w, h, 0, 0, 0xFFFFFFFF));
                Pallox::drawQuad(ctx, quad(place[0] + 60, place[1] + 40, 9, 7, 5, 3, 0xFFFFFFFF));  // a region
            });
        EXPECT_EQ(device->copiedQuads() - before, 2u) << place[0] << "," << place[1];
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const Rgb a = at(images[0], x, y), b = at(images[1], x, y);
                ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y << " at " << place[0] << "," << place[1];
            }
        const std::uint32_t p = px[0];
        if (place[0] >= 0 && place[1] >= 0)
            expectRgb(at(images[0], static_cast<int>(place[0]), static_cast<int>(place[1])), ch(p, 16), ch(p, 8), ch(p, 0),
                      "first texel", 0);
    }
    // A band of whole rows at the top or the bottom is copied before the
    // window is cleared around it: the same pixels again.
    {
        std::vector<std::uint32_t> wide(kSize * 40);
        for (std::uint32_t i = 0; i < wide.size(); ++i) wide[i] = 0xFF000000u | (i * 2246822519u >> 8);
        Pallox::StaticTexture* textures[2] = {device->createTexture(kSize, 40), device->createTexture(kSize, 40)};
        textures[0]->setPixelExact();
        for (Pallox::StaticTexture* t : textures) t->upload(wide.data(), kSize, 0, 0, kSize, 40);
        for (float y : {0.0f, static_cast<float>(kSize - 40)}) {
            std::vector<Rgb> images[2];
            for (int i = 0; i < 2; ++i)
                images[i] = renderAndRead(*device, [&](Pallox::Context& ctx) {
                    Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineModulate, textures[i]);
                    Pallox::drawQuad(ctx, quad(0, y, kSize, 40, 0, 0, 0xFFFFFFFF));
                });
            for (int py = 0; py < kSize; ++py)
                for (int px = 0; px < kSize; ++px) {
                    const Rgb a = at(images[0], px, py), b = at(images[1], px, py);
                    ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << px << "," << py << " band at " << y;
                }
        }
        for (Pallox::StaticTexture* t : textures) t->destroy();
    }
    // Tinted, blended or rotated quads are drawn.
    const std::uint64_t before = device->copiedQuads();
    renderAndRead(*device, [&](Pallox::Context& ctx) {
        Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineModulate, exact);
        Pallox::drawQuad(ctx, quad(0, 0, w, h, 0, 0, 0xFFFF8080));
        Pallox::Quad turned = quad(0, 0, w, h, 0, 0, 0xFFFFFFFF);
        turned.cosA = 0.0f;
        turned.sinA = 1.0f;
        Pallox::drawQuad(ctx, turned);
        Pallox::Shader blended(ctx, Pallox::kBlendPremultiplied, Pallox::kCombineModulate, exact);
        Pallox::drawQuad(ctx, quad(0, 0, w, h, 0, 0, 0xFFFFFFFF));
    });
    EXPECT_EQ(device->copiedQuads(), before);
    exact->destroy();
    filtered->destroy();
}

// The device skips a shader whose state is already set; a texture deleted
// and another made in its place is bound afresh.
TEST_F(GLDeviceTest, TheSameShaderAgainDrawsWhatItsTexturesHoldNow) {
    Pallox::StaticTexture* red = solid(*device, 0xFFFF0000);
    auto img = renderAndRead(*device, [&](Pallox::Context& ctx) {
        Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineModulate, red);
        Pallox::drawQuad(ctx, quad(0, 0, 8, 8, 0, 0, 0xFFFFFFFF));
    });
    expectRgb(at(img, 4, 4), 1, 0, 0, "red");
    Pallox::StaticTexture* green = nullptr;
    img = renderAndRead(*device, [&](Pallox::Context& ctx) {
        Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineModulate, red);
        Pallox::drawQuad(ctx, quad(0, 0, 8, 8, 0, 0, 0xFFFFFFFF));
        red->destroy();
        green = solid(*device, 0xFF00FF00);
        Pallox::Shader t(ctx, Pallox::kBlendOff, Pallox::kCombineModulate, green);
        Pallox::drawQuad(ctx, quad(8, 0, 8, 8, 0, 0, 0xFFFFFFFF));
    });
    expectRgb(at(img, 4, 4), 1, 0, 0, "before the swap");
    expectRgb(at(img, 12, 4), 0, 1, 0, "the new texture");
    green->destroy();
}

TEST_F(GLDeviceTest, UploadClipsToTheStorage) {
    Pallox::StaticTexture* t = device->createTexture(1024, 16);
    std::vector<std::uint32_t> black(1024 * 16, 0xFF000000), white(10 * 10, 0xFFFFFFFF);
    t->upload(black.data(), 1024, 0, 0, 1024, 16);
    t->upload(white.data(), 10, 1020, 0, 10, 10);  // 4 columns fit
    t->upload(white.data(), 10, 1024, 0, 10, 10);  // starts outside: nothing
    auto img = renderAndRead(*device, [&](Pallox::Context& ctx) {
        Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineModulate, t);
        Pallox::drawQuad(ctx, quad(0, 0, 12, 12, 1012, 0, 0xFFFFFFFF));
    });
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool lit = x >= 8 && y < 10;
            ASSERT_EQ(at(img, x, y).r, lit ? 255 : 0) << x << "," << y;
        }
    t->destroy();
}

TEST_F(GLDeviceTest, TexturesKeepCountAndBinding) {
    ContextLock lock(*device);
    const GLuint bound = dynamic_cast<GLTexture*>(device->defaultTexture())->name;
    const GLenum target = device->textureTarget();
    glBindTexture(target, bound);
    auto binding = [&] {
        GLint b = 0;
        glGetIntegerv(device->textureBindingQuery(), &b);
        return static_cast<GLuint>(b);
    };
    Pallox::StaticTexture* t = device->createTexture(20, 10);
    EXPECT_EQ(device->textureCount(), baseTextures + 1);
    EXPECT_EQ(binding(), bound);
    std::vector<std::uint32_t> px(200, 0xFF123456);
    t->upload(px.data(), 20, 0, 0, 20, 10);
    EXPECT_EQ(binding(), bound);
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
    t->destroy();
    EXPECT_EQ(device->textureCount(), baseTextures);
    EXPECT_EQ(binding(), bound);
    EXPECT_EQ(device->lockDepth(), 1u);
}

// A context of "the host" on its own window, current while the device works.
struct HostContext {
    qarn_test::TestWindow window{16, 16};
    HDC dc = GetDC(window.handle());
    HGLRC rc = nullptr;
    HostContext() {
        PIXELFORMATDESCRIPTOR pfd{};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.cColorBits = 24;
        SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
        rc = wglCreateContext(dc);
    }
    ~HostContext() {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(rc);
        ReleaseDC(window.handle(), dc);
    }
};

TEST_F(GLDeviceTest, NestedLocksSwitchOnlyAtTheOutermostAndRestoreTheCaller) {
    HostContext host;
    ASSERT_NE(host.rc, nullptr);
    ASSERT_TRUE(wglMakeCurrent(host.dc, host.rc));
    {
        ContextLock outer(*device);
        HGLRC mine = wglGetCurrentContext();
        EXPECT_NE(mine, host.rc);
        {
            ContextLock inner(*device);
            EXPECT_EQ(wglGetCurrentContext(), mine);
            EXPECT_EQ(device->lockDepth(), 2u);
        }
        EXPECT_EQ(wglGetCurrentContext(), mine);  // the inner lock did not switch back
        EXPECT_EQ(device->lockDepth(), 1u);
    }
    EXPECT_EQ(wglGetCurrentContext(), host.rc);
    EXPECT_EQ(wglGetCurrentDC(), host.dc);
    // Rendering, creating and destroying textures also leave the host's context current.
    renderAndRead(*device, [](Pallox::Context&) {});
    device->createTexture(4, 4)->destroy();
    EXPECT_EQ(wglGetCurrentContext(), host.rc);
    EXPECT_EQ(device->lockDepth(), 0u);
    wglMakeCurrent(nullptr, nullptr);
}

TEST_F(GLDeviceTest, NestedShadersRestoreTheOuterState) {
    auto img = renderAndRead(*device, [&](Pallox::Context& ctx) {
        Pallox::Shader outer(ctx, Pallox::kBlendOff, Pallox::kCombineColour);
        {
            Pallox::Shader inner(ctx, Pallox::kBlendOff, Pallox::kCombineModulate);
            EXPECT_EQ(inner.previous, &outer);
            Quad q = quad(0, 0, 8, 8, 0, 0, 0xFFFFFFFF);
            q.tx1 = q.sx1 = 4;
            q.ty1 = q.sy1 = 4;
            Pallox::drawQuad(ctx, q);  // the default pattern
        }
        Pallox::drawQuad(ctx, quad(10, 0, 8, 8, 0, 0, 0xFF00FFFF));  // plain colour again
    });
    expectRgb(at(img, 1, 1), 1, 0, 0, "inner textured", 0);
    expectRgb(at(img, 11, 1), 0, 1, 1, "outer untextured", 0);
    expectRgb(at(img, 16, 6), 0, 1, 1, "outer untextured", 0);
}

TEST_F(GLDeviceTest, QuadsRotateAboutTheirCentre) {
    auto img = renderAndRead(*device, [&](Pallox::Context& ctx) {
        Pallox::Shader s(ctx, Pallox::kBlendOff, Pallox::kCombineColour);
        Quad a = quad(10, 10, 20, 6, 0, 0, 0xFFFF0000);
        a.cx = 300;  // no rotation: the centre does not matter
        a.cy = -70;
        Quad b = quad(60, 40, 40, 10, 0, 0, 0xFF00FF00);  // 90 degrees about its centre (80, 45)
        b.cosA = 0;
        b.sinA = 1;
        b.cx = 80;
        b.cy = 45;
        Quad both[2] = {a, b};
        ctx.drawQuads(both, 2);
    });
    EXPECT_EQ(at(img, 10, 10).r, 255);
    EXPECT_EQ(at(img, 29, 15).r, 255);
    EXPECT_LT(at(img, 30, 15).r, 50);  // the grey background
    EXPECT_LT(at(img, 29, 16).r, 50);
    // Now 10 wide and 40 high: x 75..85, y 25..65.
    EXPECT_EQ(at(img, 80, 26).g, 255);
    EXPECT_EQ(at(img, 80, 64).g, 255);
    EXPECT_EQ(at(img, 76, 45).g, 255);
    EXPECT_LT(at(img, 70, 45).g, 50);
    EXPECT_LT(at(img, 90, 45).g, 50);
}

TEST_F(GLDeviceTest, DeviceDestroyedWithALiveTextureReportsALeak) {
    qarn_test::TestWindow other(16, 16);
    GLDevice* second = new GLDevice(other.handle());
    second->createTexture(4, 4);  // never destroyed: the leak being reported
    EXPECT_EQ(fake.debugLog.find("possible leak"), std::string::npos);
    second->destroy();
    EXPECT_NE(fake.debugLog.find("Halvorix GL stats.textures non-zero; possible leak.\r\n"), std::string::npos);
    fake.debugLog.clear();
    GLDevice* third = new GLDevice(other.handle());
    third->createTexture(4, 4)->destroy();
    third->destroy();
    EXPECT_EQ(fake.debugLog.find("possible leak"), std::string::npos);
}

TEST_F(GLDeviceTest, MissingExtensionsThrowAndTellOncePerProcess) {
    qarn_test::TestWindow other(16, 16);
    const char* missing[] = {"GL_ARB_multitexture GL_ARB_texture_rectangle", "GL_EXT_texture_env_combine", ""};
    for (const char* ext : missing) {
        Pallox::GLDeviceOptions o;
        o.extensions = ext;
        EXPECT_THROW(GLDevice(other.handle(), o), Pallox::Exception) << ext;
    }
    ASSERT_EQ(fake.dialogs.size(), 1u);
    EXPECT_EQ(fake.dialogs[0].caption, "Halvorix GL error");
    EXPECT_EQ(fake.dialogs[0].style, 0x2010u);
    EXPECT_EQ(fake.dialogs[0].text.rfind("Multitexturing with texture-env-combine not support by OpenGL.\n", 0), 0u);
    // Either combine extension serves; without rectangles the storage is power-of-two.
    Pallox::GLDeviceOptions ok;
    ok.extensions = "GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_stencil_wrap";
    GLDevice* d = new GLDevice(other.handle(), ok);
    EXPECT_FALSE(d->rectangleTextures());
    EXPECT_TRUE(d->capabilities().hasStencilWrap);
    EXPECT_FALSE(d->capabilities().hasVBO);
    d->destroy();
    EXPECT_EQ(fake.dialogs.size(), 1u);
}

}  // namespace
