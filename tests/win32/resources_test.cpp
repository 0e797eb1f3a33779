// The Windows plug-in's resources, read from the built DLL, and the glyph
// atlas built by the MinGW FreeType and drawn through WGL.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "render/gl_api.h"
#include "render/gl_device.h"
#include "render/image.h"
#include "test_window.h"
#include "text/font.h"

namespace {

struct ModuleResource {
    const std::uint8_t* data = nullptr;
    DWORD size = 0;
};

ModuleResource find(HMODULE m, const char* name, const char* type) {
    ModuleResource r;
    HRSRC res = FindResourceA(m, name, type);
    if (!res)
        return r;
    HGLOBAL mem = LoadResource(m, res);
    r.data = static_cast<const std::uint8_t*>(LockResource(mem));
    r.size = SizeofResource(m, res);
    return r;
}

TEST(PluginResources, DllCarriesTheAtlasAndTheFont) {
    const char* path = std::getenv("QARN_DLL");
    if (!path || !*path)
        GTEST_SKIP() << "QARN_DLL names the plug-in to inspect";
    HMODULE dll = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr) << path;

    ModuleResource png = find(dll, "commonTextures", "PNG");
    ASSERT_NE(png.data, nullptr);
    ASSERT_GT(png.size, 33u);
    EXPECT_EQ(png.data[24], 8);  // 8-bit
    EXPECT_EQ(png.data[25], 6);  // RGBA
    EXPECT_EQ(png.data[28], 0);  // not interlaced
    QarnNUT::Image atlas(png.data, png.size);
    EXPECT_EQ(atlas.width(), 600u);
    EXPECT_EQ(atlas.height(), 480u);

    ModuleResource ttf = find(dll, "Vera", "TTF");
    ASSERT_NE(ttf.data, nullptr);
    ASSERT_GT(ttf.size, 4u);
    EXPECT_EQ(std::memcmp(ttf.data, "\x00\x01\x00\x00", 4), 0);  // a TrueType file

    ModuleResource manifest = find(dll, MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest.data, nullptr);
    const std::string text(reinterpret_cast<const char*>(manifest.data), manifest.size);
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("6.0.0.0"), std::string::npos);
    FreeLibrary(dll);
}

struct FnScene : Pallox::Scene {
    Font* font = nullptr;
    float width = 0;
    unsigned char pixels[64 * 16 * 4] = {};
    void render(Pallox::Context& c) override {
        width = drawText(font, c, "Halvorix", 0xFFFFFFFFu, 2, 12, 0xFFFFFF);
        glFinish();
        glReadPixels(0, 128 - 16, 64, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
};

// The plug-in links the same FreeType library as this program.
TEST(TextOnWindows, FreeTypeIsTheReleaseNativeBuildsUse) {
    EXPECT_EQ(freeTypeVersion(), QARN_FREETYPE_VERSION);
}

TEST(TextOnWindows, FontFromThisModuleDrawsThroughWgl) {
    // The test program carries the same resources as the plug-in.
    qarn_test::TestWindow window(128, 128);
    Pallox::GLDevice* device = new Pallox::GLDevice(window.handle());
    {
        std::unique_ptr<Font> font = loadFont(*device, "Vera", 8);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->cellWidth, 55u);
        EXPECT_EQ(font->cellHeight, 16u);
        EXPECT_EQ(font->atlasWidth, 220u);
        EXPECT_EQ(font->atlasHeight, 386u);
        // The settings follow the system's (nobody holds Shift, Control and Alt here).
        const platform::FontSmoothing fs = platform::nativeServices().fontSmoothing();
        EXPECT_EQ(textSettings().subpixelText, fs.subpixel);
        FnScene scene;
        scene.font = font.get();
        device->render(scene);
        EXPECT_GT(scene.width, 30.0f);
        int lit = 0;
        for (std::size_t i = 0; i < sizeof scene.pixels; i += 4) lit += scene.pixels[i] > 128;
        EXPECT_GT(lit, 20);  // ink on the grey background
    }
    EXPECT_EQ(device->textureCount(), 1u);
    device->destroy();
}

}  // namespace
