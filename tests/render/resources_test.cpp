// The embedded resource table (the same object the plug-in links) finds the
// atlas and the font by name and type.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/platform.h"

namespace {

// Reads the whole file as binary; a path that cannot be opened gives an empty vector.
std::vector<char> readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PluginResources, FoundByNameAndType) {
    const struct {
        const char* name;
        const char* type;
        const char* file;
    } cases[] = {{"commonTextures", "PNG", QARN_ATLAS_PNG_PATH}, {"Vera", "TTF", QARN_VERA_TTF_PATH}};
    for (const auto& c : cases) {
        platform::Resource r = platform::nativeServices().findResource(c.name, c.type);
        ASSERT_TRUE(r) << c.name;
        const std::vector<char> data = readAll(c.file);
        ASSERT_EQ(r.size, data.size()) << c.name;
        // The size check above makes this comparison cover the whole resource.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), static_cast<const char*>(r.data))) << c.name;
    }
    // A lookup must match both name and type, so swapping the two types finds nothing.
    EXPECT_FALSE(platform::nativeServices().findResource("commonTextures", "TTF"));
    EXPECT_FALSE(platform::nativeServices().findResource("Vera", "PNG"));
}

}  // namespace
