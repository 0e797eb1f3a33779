// The readings' reset on play, seen through a format's own time source:
// `block(playing)` runs one block of audio with the host's transport
// stopped or playing. With "Reset on play" the meter starts afresh exactly
// when the transport goes from stopped to playing; without it, never.
#pragma once

#include <gtest/gtest.h>

#include "core/plug.h"
#include "meters/meter.h"

namespace testing_support {

template <typename Block>
void expectResetOnPlay(Ombrik::Plug& plug, Block block) {
    const auto resets = [&plug] {
        meters::Readings r{};
        EXPECT_TRUE(plug.readMeters(r));
        return r.generation;
    };
    for (bool resetOnPlay : {false, true}) {
        SCOPED_TRACE(resetOnPlay ? "reset on play" : "no reset on play");
        Ombrik::ReadingsChoice choice;
        choice.levels = true;
        choice.resetOnPlay = resetOnPlay;
        plug.readingsChosen(choice);
        for (int i = 0; i < 4; ++i) block(false);
        const std::uint32_t before = resets();
        const std::uint32_t step = resetOnPlay ? 1u : 0u;
        block(true);
        EXPECT_EQ(resets(), before + step) << "stopped to playing";
        for (int i = 0; i < 4; ++i) block(true);
        EXPECT_EQ(resets(), before + step) << "playing on";
        block(false);
        EXPECT_EQ(resets(), before + step) << "stopping";
        block(true);
        EXPECT_EQ(resets(), before + 2 * step) << "playing again";
        plug.readingsChosen(Ombrik::ReadingsChoice{});
    }
}

}  // namespace testing_support
