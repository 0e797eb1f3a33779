#include "core/editor_scale.h"
#include "core/settings_file.h"

#include <cmath>

namespace Ombrik {

bool isScaleStep(int percent) {
    for (int step : kScaleSteps)
        if (step == percent)
            return true;
    return false;
}

int scaledLength(int length, int percent) { return (length * percent + 50) / 100; }

int scaleForDpi(double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0.0)
        return 100;
    int best = kScaleSteps[0];
    // step / 100 <= dpi / 96, compared without a division.
    for (int step : kScaleSteps)
        if (static_cast<double>(step) * 96.0 <= dpi * 100.0)
            best = step;
    return best;
}

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != b[i])
            return false;
    }
    return true;
}

}  // namespace

ScaleChoice parseScaleChoice(std::string_view text) {
    text = trimBlanks(text);
    ScaleChoice choice;
    if (equalsIgnoringCase(text, "auto") || text.empty() || text.size() > 3)
        return choice;
    int percent = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return choice;
        percent = percent * 10 + (c - '0');
    }
    if (isScaleStep(percent)) {
        choice.automatic = false;
        choice.percent = percent;
    }
    return choice;
}

std::string formatScaleChoice(ScaleChoice choice) {
    return choice.automatic ? std::string("auto") : std::to_string(choice.percent);
}

}  // namespace Ombrik
