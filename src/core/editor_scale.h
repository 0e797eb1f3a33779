// The editor's sizes: the steps a user can choose, the window at each step,
// Auto from a screen's DPI, and the choice as it is written in the settings
// file. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace Ombrik {

// Percent of the 100 % layout, smallest first.
inline constexpr int kScaleSteps[] = {100, 125, 150, 175, 200, 250, 300};

bool isScaleStep(int percent);

// A length of the 100 % layout at `percent`: length x percent / 100 rounded
// to the nearest pixel, halves up (330 at 125 % is 413).
int scaledLength(int length, int percent);

// The step for a screen of `dpi` dots per inch: dpi / 96 rounded down to a
// step, so nothing is drawn larger than the system asks; 100 below 96 dpi
// and for values that are not a DPI (zero, negative, not finite).
int scaleForDpi(double dpi);

// The user's choice: Auto, or one step.
struct ScaleChoice {
    bool automatic = true;
    int percent = 100;  // a step; meaningful when !automatic

    // The step in use when Auto stands for `autoPercent`.
    int resolve(int autoPercent) const { return automatic ? autoPercent : percent; }
    bool operator==(const ScaleChoice& o) const {
        return automatic == o.automatic && (automatic || percent == o.percent);
    }
};

// "auto" (any case) or a step's digits ("150"), blanks around allowed.
// Anything else is Auto: a bad value is never an error the user sees.
ScaleChoice parseScaleChoice(std::string_view text);
// "auto" or the step's digits.
std::string formatScaleChoice(ScaleChoice choice);

// The settings file's key for the choice.
inline constexpr std::string_view kEditorScaleKey = "editor-scale";

}  // namespace Ombrik
