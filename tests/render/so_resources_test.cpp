// The Linux plug-in carries the same resources as the Windows one: the exact
// bytes of the atlas and the font are inside QarnAnalyzer.so.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<char> readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PluginResources, SharedObjectCarriesTheAtlasAndTheFont) {
    const std::vector<char> so = readAll(QARN_PLUGIN_SO_PATH);
    ASSERT_FALSE(so.empty());
    for (const char* file : {QARN_ATLAS_PNG_PATH, QARN_VERA_TTF_PATH}) {
        const std::vector<char> data = readAll(file);
        ASSERT_FALSE(data.empty()) << file;
        EXPECT_NE(std::search(so.begin(), so.end(), data.begin(), data.end()), so.end()) << file;
    }
}

}  // namespace
