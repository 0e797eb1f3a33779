// The live program's portable part: how a source's frames reach the
// plug-in (channels, blocks, a new rate, silence, the recording tap) and
// what it keeps in the settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/settings_file.h"
#include "live/feed.h"
#include "live/live_settings.h"

namespace {

// A plug-in that records what its host does: the calls in order and every
// input sample.
struct RecordingPlugin {
    vst::AEffect effect{};
    std::vector<std::string> calls;
    std::vector<float> left, right;
    std::vector<int> blocks;

    RecordingPlugin() {
        effect.magic = vst::kEffectMagic;
        effect.object = this;
        effect.dispatcher = [](vst::AEffect* e, vst::VstInt32 op, vst::VstInt32, vst::VstIntPtr value, void*,
                               float opt) -> vst::VstIntPtr {
            auto* self = static_cast<RecordingPlugin*>(e->object);
            if (op == vst::effMainsChanged)
                self->calls.push_back(value ? "resume" : "suspend");
            else if (op == vst::effSetSampleRate)
                self->calls.push_back("rate " + std::to_string(static_cast<int>(opt)));
            else if (op == vst::effSetBlockSize)
                self->calls.push_back("block " + std::to_string(static_cast<int>(value)));
            return 0;
        };
        effect.processReplacing = [](vst::AEffect* e, float** in, float** out, vst::VstInt32 frames) {
            auto* self = static_cast<RecordingPlugin*>(e->object);
            self->blocks.push_back(frames);
            self->left.insert(self->left.end(), in[0], in[0] + frames);
            self->right.insert(self->right.end(), in[1], in[1] + frames);
            for (int i = 0; i < frames; ++i) out[0][i] = in[0][i], out[1][i] = in[1][i];
        };
    }
};

// Frame i of channel c is i * 8 + c, so every sample says where it came from.
std::vector<float> numbered(int frames, int channels) {
    std::vector<float> v(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) v[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(i * 8 + c);
    return v;
}

}  // namespace

TEST(LiveFeed, ChannelsMapOntoLeftAndRight) {
    struct Case {
        int channels;
        int leftFrom, rightFrom;  // source channel; -1: silence
    };
    for (const Case& c : {Case{1, 0, 0}, Case{2, 0, 1}, Case{3, 0, 1}, Case{8, 0, 1}, Case{0, -1, -1}}) {
        const std::vector<float> in = numbered(5, std::max(c.channels, 1));
        float left[5], right[5];
        live::mapChannels(in.data(), 5, c.channels, left, right);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(left[i], c.leftFrom < 0 ? 0.0f : static_cast<float>(i * 8 + c.leftFrom)) << c.channels;
            EXPECT_EQ(right[i], c.rightFrom < 0 ? 0.0f : static_cast<float>(i * 8 + c.rightFrom)) << c.channels;
        }
    }
}

// Frames reach the plug-in in blocks it announced, whatever the source's
// sizes; the tap has them as they came.
TEST(LiveFeed, FramesReachThePluginInBlocksAndTheTapAsTheyCame) {
    RecordingPlugin p;
    live::FrameRing ring(1 << 16);
    {
        live::PluginFeed feed(&p.effect, 48000.0, &ring);
        EXPECT_EQ(p.calls, (std::vector<std::string>{"rate 48000", "block 512", "resume"}));
        const std::vector<float> in = numbered(1300, 6);
        feed.onFrames(in.data(), 1300, 6, 48000.0);
        EXPECT_EQ(p.blocks, (std::vector<int>{512, 512, 276}));
        ASSERT_EQ(p.left.size(), 1300u);
        for (int i = 0; i < 1300; ++i) {
            ASSERT_EQ(p.left[static_cast<std::size_t>(i)], static_cast<float>(i * 8));
            ASSERT_EQ(p.right[static_cast<std::size_t>(i)], static_cast<float>(i * 8 + 1));
        }
        std::vector<float> tapped(8000);
        ASSERT_EQ(ring.read(tapped.data(), tapped.size()), in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), tapped.begin()));
        EXPECT_EQ(feed.tapChannels(), 6);
        EXPECT_EQ(feed.tapRate(), 48000.0);
        // Another format goes to the plug-in but not into the recording.
        const std::vector<float> mono = numbered(10, 1);
        feed.onFrames(mono.data(), 10, 1, 48000.0);
        EXPECT_EQ(p.left.size(), 1310u);
        EXPECT_EQ(ring.read(tapped.data(), tapped.size()), 0u);
        // What no backend should send is not a block.
        feed.onFrames(nullptr, 10, 2, 48000.0);
        feed.onFrames(mono.data(), 10, 0, 48000.0);
        feed.onFrames(mono.data(), -1, 1, 48000.0);
        feed.onFrames(mono.data(), 10, 1, std::nan(""));
        feed.onFrames(mono.data(), 10, 1, 0.0);
        EXPECT_EQ(p.left.size(), 1310u);
    }
    EXPECT_EQ(p.calls.back(), "suspend");
}

// A new rate is taken as a host takes one, on the main thread: the frames
// that came meanwhile are dropped, none runs at the wrong rate.
TEST(LiveFeed, ANewRateSuspendsSetsTheRateAndResumes) {
    RecordingPlugin p;
    live::PluginFeed feed(&p.effect, 48000.0);
    p.calls.clear();
    const std::vector<float> in = numbered(441, 2);
    feed.onFrames(in.data(), 441, 2, 44100.0);
    feed.onFrames(in.data(), 441, 2, 44100.0);
    EXPECT_TRUE(p.blocks.empty());
    EXPECT_TRUE(p.calls.empty()) << "never on the capture thread";
    feed.service(live::steadySeconds());
    EXPECT_EQ(p.calls, (std::vector<std::string>{"suspend", "rate 44100", "resume"}));
    EXPECT_EQ(feed.rate(), 44100.0);
    feed.onFrames(in.data(), 441, 2, 44100.0);
    EXPECT_EQ(p.blocks, (std::vector<int>{441}));
}

// A source that sends nothing shows silence: after 100 ms of nothing the
// main thread feeds zeros in real time.
TEST(LiveFeed, AQuietSourceIsFedSilenceInRealTime) {
    RecordingPlugin p;
    live::PluginFeed feed(&p.effect, 48000.0);
    const std::vector<float> in(960, 0.5f);
    feed.onFrames(in.data(), 480, 2, 48000.0);
    const double t = live::steadySeconds();
    feed.service(t);  // frames just came
    EXPECT_EQ(p.left.size(), 480u);
    feed.service(t + 0.2);  // quiet from here
    feed.service(t + 0.25);
    feed.service(t + 0.3);
    ASSERT_EQ(p.left.size(), 480u + 4800u);
    for (std::size_t i = 480; i < p.left.size(); ++i) ASSERT_EQ(p.left[i], 0.0f);
    // A long stall gives at most 100 ms at once.
    feed.service(t + 5.0);
    EXPECT_EQ(p.left.size(), 480u + 4800u + 4800u);
}

TEST(LiveFeed, StatusLineIsToldOnceAChange) {
    RecordingPlugin p;
    live::PluginFeed feed(&p.effect, 48000.0);
    bool changed = true;
    EXPECT_EQ(feed.status(&changed), "");
    EXPECT_FALSE(changed);
    feed.onStatus("no input: Monitor of Speakers is gone");
    EXPECT_EQ(feed.status(&changed), "no input: Monitor of Speakers is gone");
    EXPECT_TRUE(changed);
    feed.status(&changed);
    EXPECT_FALSE(changed);
    feed.onStatus("");
    EXPECT_EQ(feed.status(&changed), "");
    EXPECT_TRUE(changed);
}

TEST(LiveSettings, KeysRoundTripBesideOtherLines) {
    auto file = Ombrik::SettingsFile::parse("editor-size=150\nreadings-levels=on\n");
    live::liveToSettings(file, live::LiveSettings{"alsa_input.usb-Mic", {0.0f, 0.25f, 1.0f, 0.1f}});
    EXPECT_EQ(file.text(),
              "editor-size=150\nreadings-levels=on\nlive-source=alsa_input.usb-Mic\nlive-parameters=0 0.25 1 "
              "0.100000001\n");
    const live::LiveSettings back = live::liveFromSettings(Ombrik::SettingsFile::parse(file.text()), 4);
    EXPECT_EQ(back.source, "alsa_input.usb-Mic");
    EXPECT_EQ(back.parameters, (std::vector<float>{0.0f, 0.25f, 1.0f, 0.1f}));
    // Written again: replaced in place.
    live::liveToSettings(file, live::LiveSettings{"", {}});
    EXPECT_EQ(file.text(), "editor-size=150\nreadings-levels=on\nlive-source=\nlive-parameters=\n");
}

// A damaged value reads as missing, one key without the other.
TEST(LiveSettings, DamagedValuesReadAsDefaults) {
    struct Case {
        const char* text;
        const char* source;
        std::size_t parameters;
    };
    const Case cases[] = {
        {"", "", 0},
        {"live-source=mic\nlive-parameters=0.5 0.5 0.5\n", "mic", 3},
        {"live-parameters=0.5 0.5\n", "", 0},           // too few
        {"live-parameters=0.5 0.5 0.5 0.5\n", "", 0},   // too many
        {"live-parameters=0.5 x 0.5\n", "", 0},
        {"live-parameters=0.5 0.5abc 0.5\n", "", 0},
        {"live-parameters=0.5 1.5 0.5\n", "", 0},       // out of range
        {"live-parameters=0.5 nan 0.5\n", "", 0},
        {"live-parameters=0.5 -0.1 0.5\n", "", 0},
        {"live-parameters=0.5 1e999 0.5\n", "", 0},
        {"live-source=a\tb\nlive-parameters=0 0 1\n", "", 3},  // a control character
        {"live-source=\x01\x02\n", "", 0},
        {"\xff\xfe garbage\nlive-source\n==\n", "", 0},
    };
    for (const Case& c : cases) {
        const live::LiveSettings s = live::liveFromSettings(Ombrik::SettingsFile::parse(c.text), 3);
        EXPECT_EQ(s.source, c.source) << c.text;
        EXPECT_EQ(s.parameters.size(), c.parameters) << c.text;
    }
    EXPECT_TRUE(live::liveFromSettings(Ombrik::SettingsFile::parse("live-source=" + std::string(2000, 'a')), 3)
                    .source.empty());
}
