// Sonogram: the picture scrolls up by one row (three when fast) and a new
// row of colour enters at the bottom, frequency across, newest at the
// bottom. The row is a Catmull-Rom curve through the spectrum's half-pixel
// group minima, always weighted by the 3 dB/octave tilt.
#include "display/picture.h"

#include <algorithm>
#include <cstring>

namespace QarnNUT {

namespace {

constexpr float kEmpty = 600.0f;
constexpr float kLinearBinX = 0.19379883f;

inline std::uint32_t byteOf(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint32_t>(v);
}

inline float catmullRom(const float* y, std::size_t i, float t) {
    const float m0 = (y[i + 1] - y[i - 1]) * 0.5f;
    const float m1 = (y[i + 2] - y[i]) * 0.5f;
    const float t2 = t * t, t3 = t2 * t;
    return (2.0f * t3 - 3.0f * t2 + 1.0f) * y[i] + (t3 - 2.0f * t2 + t) * m0 + (3.0f * t2 - 2.0f * t3) * y[i + 1] +
           (t3 - t2) * m1;
}

// Level 0..1 (about 1 at 0 dB, 0 at the bottom of the spectrum view).
inline float levelOf(float y) {
    const float level = 1.0f - y * 0.0033333334f;
    return level > 0.0f ? level : 0.0f;
}

}  // namespace

void renderSonogram(PictureState& st, const PictureInput& in) {
    if (in.on(kRoleFreeze)) return;  // picture and scrolling stand still
    const analyzer::DisplayTables& tables = *in.tables;
    const bool logScale = in.on(kRoleFrequencyScale);
    const bool fast = in.on(kRoleSpeed);
    const bool hue = in.on(kRoleSonogramDraw);

    analyzer::spectralFrame(tables, *in.capture, st.work, st.levels);

    std::vector<float>& xs = st.sonoX;
    std::vector<float>& yl = st.sonoLeft;
    std::vector<float>& yr = st.sonoRight;
    std::vector<float>& ym = st.sonoMid;
    xs.clear(), yl.clear(), yr.clear(), ym.clear();
    const PictureGeometry& g = st.geometry;
    const int width = g.width, height = g.height;
    const float fullWidth = static_cast<float>(width);
    const float linearBinX = kLinearBinX * g.scale;
    const float* tilt = tables.weighting[1];
    float lastX = tables.logX[1] * fullWidth - 1.0f;
    float gL = kEmpty, gR = kEmpty, gM = kEmpty;
    for (int k = 1; k <= analyzer::kBins - 2; ++k) {
        const float x = logScale ? tables.logX[k] * fullWidth : static_cast<float>(k) * linearBinX;
        gL = std::min(gL, static_cast<float>(1.0 - 3.0 * st.levels.left[k]));
        gR = std::min(gR, static_cast<float>(1.0 - 3.0 * st.levels.right[k]));
        gM = std::min(gM, 1.0f - 3.0f * st.levels.mid[k]);
        if (!(x - lastX >= 0.5f)) continue;
        xs.push_back(x);
        yl.push_back(gL - tilt[k]);
        yr.push_back(gR - tilt[k]);
        ym.push_back(gM - tilt[k]);
        gL = gR = gM = kEmpty;
        lastX = x;
    }

    // A row of the 300-row view is percent / 100 rows here, whole rows
    // spread over the pictures; the fast scroll enters three view rows.
    auto rowsOf = [&st, &g]() {
        const std::uint32_t n = st.sonoRows, p = static_cast<std::uint32_t>(g.percent);
        st.sonoRows = (n + 1) % 100;
        return static_cast<int>(((n + 1) * p) / 100 - (n * p) / 100);
    };
    int bands[3] = {0, 0, rowsOf()};
    if (fast) {
        bands[0] = bands[2];
        bands[1] = rowsOf();
        bands[2] = rowsOf();
    }
    const int shift = bands[0] + bands[1] + bands[2];
    std::uint32_t* pixels = st.pixels.data();
    std::memmove(pixels, pixels + shift * width,
                 sizeof(std::uint32_t) * static_cast<std::size_t>((height - shift) * width));

    std::uint32_t* newRow = pixels + (height - 1) * width;
    const std::size_t n = xs.size();
    std::size_t i = 1;
    for (int c = 0; c < width; ++c) {
        const float x = static_cast<float>(c);
        while (i + 1 < n && x > xs[i + 1]) ++i;
        if (i + 2 >= n) break;  // degenerate input: the rest keeps its old colour
        const float t = (x - xs[i]) / (xs[i + 1] - xs[i]);
        const float a = levelOf(catmullRom(yl.data(), i, t));
        const float b = levelOf(catmullRom(yr.data(), i, t));
        const float m = levelOf(catmullRom(ym.data(), i, t));
        std::uint32_t colour;
        if (!hue) {
            // Left-only sound is green, right-only red, centred sound adds blue.
            const std::uint32_t red = byteOf(b * b * 510.0f);
            const std::uint32_t green = byteOf(a * a * 510.0f);
            const float m2 = m * m;
            const std::uint32_t blue = byteOf(m2 * m2 * 510.0f);
            colour = red << 16 | green << 8 | blue;
        } else {
            // Dark blue when quiet, through violet toward red, paling to white.
            const float u = (a * a + b * b) * 0.5f;
            const float value = std::min(2.0f * u, 1.0f);
            const float saturation = std::clamp(1.0f - u * u, 0.0f, 1.0f);
            colour = hsvToRgb(u + 0.66f, saturation, value);
        }
        newRow[c] = colour;
    }
    // The rest of the new view row's band repeats it.
    for (int r = height - bands[2]; r < height - 1; ++r) std::copy(newRow, newRow + width, pixels + r * width);

    if (fast) {
        // The two view rows between the previous newest row and the new one,
        // a third and two thirds of the way.
        const std::uint32_t* prev = pixels + (height - shift - 1) * width;
        const int weights[2] = {84, 170};
        int r = height - shift;
        for (int band = 0; band < 2; ++band)
            for (int k = 0; k < bands[band]; ++k, ++r) {
                std::uint32_t* out = pixels + r * width;
                for (int c = 0; c < width; ++c)
                    out[c] = mixColours(prev[c], newRow[c], static_cast<std::uint32_t>(weights[band]));
            }
    }
}

}  // namespace QarnNUT
