// A display control on a fake frame: parameters by the analyzer's indices,
// a hand-off record the test fills, and signal helpers that write a ring as
// the capture path leaves it (oldest frame at writeIndex).
#pragma once

#include "analyzer/scope.h"
#include "display/headless.h"
#include "display/spectrum.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace display_test {

class FakePlugData : public QarnNUT::HeadlessPlugData {
public:
    FakePlugData() {
        // The analyzer's factory state, but the dark background: pictures
        // as drawn.
        values[Scope::kFreq] = 1.0f;
        values[Scope::kPalette] = 1.0f;
        values[Scope::kBackground] = 1.0f;
        std::memset(&record, 0, sizeof record);
    }
    void setParameter(std::int32_t i, float v) override {
        if (i >= 0 && i < 16) values[i] = v;
    }
    const std::uint8_t* getData(std::uint32_t offset) override {
        return noData ? nullptr : reinterpret_cast<const std::uint8_t*>(&record) + offset;
    }
    void addVisuals(QarnNUT::IVisuals* v) override { visuals.push_back(v); }
    float getParameter(std::int32_t i, char*) override {
        reads.push_back(i);
        return i >= 0 && i < 16 ? values[i] : 0.0f;
    }
    ::Font* getFont(std::int32_t i) override { return i == 0 ? font : nullptr; }
    std::int32_t scalePercent() override { return percent; }
    const QarnNUT::ReadingsView* readings() override { return readingsView; }

    int percent = 100;  // the editor's size
    float values[16] = {};
    analyzer::CaptureBuffer record;
    bool noData = false;
    ::Font* font = nullptr;  // the frame's font 0; none before its first paint
    const QarnNUT::ReadingsView* readingsView = nullptr;  // none: the plug-in shows no readings
    std::vector<QarnNUT::IVisuals*> visuals;
    std::vector<std::int32_t> reads;
};

// Value that selects choice `c` of an n-choice parameter.
inline float choice(int c, int n) { return (static_cast<float>(c) + 0.5f) / static_cast<float>(n); }

// Writes the ring as it stands after `total` frames of the signal f(t)
// (t = absolute frame index) have been captured.
inline void fillRing(analyzer::CaptureBuffer& rec, long total,
                     const std::function<void(long t, double& l, double& r)>& f) {
    rec.writeIndex = static_cast<std::uint32_t>(total % analyzer::kRingFrames);
    rec.spare = 0;
    for (long i = 0; i < static_cast<long>(analyzer::kRingFrames); ++i) {
        const long t = total - static_cast<long>(analyzer::kRingFrames) + i;
        analyzer::StereoFrame& fr = rec.frames[(rec.writeIndex + static_cast<std::uint32_t>(i)) % analyzer::kRingFrames];
        f(t, fr.left, fr.right);
    }
}

inline std::function<void(long, double&, double&)> sine(double hz, double ampL, double ampR) {
    return [=](long t, double& l, double& r) {
        const double s = std::sin(2.0 * M_PI * hz * static_cast<double>(t) / 44100.0);
        l = ampL * s;
        r = ampR * s;
    };
}

inline std::function<void(long, double&, double&)> silence() {
    return [](long, double& l, double& r) { l = r = 0.0; };
}

// Keeps the shared tables alive for the whole test run, so that they are
// built once rather than by every fresh control.
inline void keepTables() {
    static analyzer::SharedRef<analyzer::DisplayTables> tables(analyzer::displayTablesSlot());
}

struct Display {
    FakePlugData data;
    std::unique_ptr<QarnNUT::Spectrum> control;
    long total = 100000;  // frames captured so far

    explicit Display(int percent = 100) {
        keepTables();
        data.percent = percent;
        control.reset(new QarnNUT::Spectrum(nullptr, &data, QarnNUT::kAnalyzerRoles));
    }
    int width() const { return control->pictureWidth(); }
    int height() const { return control->pictureHeight(); }
    // A position of the 100 % picture at this one's scale.
    int at(int length) const { return control->geometry().at(length); }
    void set(int param, float value) { data.values[param] = value; }
    void mode(int m) { set(Scope::kMode, choice(m, 5)); }
    // A picture after `advance` more frames of the signal.
    const std::uint32_t* picture(const std::function<void(long, double&, double&)>& f, long advance = 882) {
        total += advance;
        fillRing(data.record, total, f);
        control->renderVisuals();
        return control->pixels();
    }
    std::uint32_t at(int x, int y) const { return control->pixels()[y * width() + x]; }
    std::vector<std::uint32_t> copy() const {
        return std::vector<std::uint32_t>(control->pixels(), control->pixels() + width() * height());
    }
};

inline int red(std::uint32_t p) { return static_cast<int>((p >> 16) & 255); }
inline int green(std::uint32_t p) { return static_cast<int>((p >> 8) & 255); }
inline int blue(std::uint32_t p) { return static_cast<int>(p & 255); }

}  // namespace display_test
