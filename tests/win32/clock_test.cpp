// The services' millisecond clock on Windows: the editor's 100 ms rule needs
// steps of a millisecond or so, not the 16 ms of the system tick count.
#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"

TEST(Win32Clock, CountsSingleMilliseconds) {
    // Over 200 ms a fine clock shows nearly every value; a 16 ms tick shows
    // about a dozen, however busy the machine.
    std::set<std::uint32_t> seen;
    const std::uint32_t start = platform::milliseconds();
    for (std::uint32_t now = start; now - start < 200; now = platform::milliseconds()) seen.insert(now);
    EXPECT_GT(seen.size(), 40u);
}
