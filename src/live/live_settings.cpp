#include "live/live_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/settings_file.h"

namespace live {

LiveSettings liveFromSettings(const Ombrik::SettingsFile& settings, int parameterCount) {
    LiveSettings out;
    if (const auto source = settings.value(kSourceKey)) {
        bool clean = source->size() <= 1024;
        for (unsigned char c : *source) clean = clean && c >= 0x20 && c != 0x7F;
        if (clean)
            out.source = *source;
    }
    if (const auto text = settings.value(kParametersKey)) {
        std::vector<float> values;
        const char* p = text->c_str();
        while (*p) {
            char* end = nullptr;
            errno = 0;
            const double v = std::strtod(p, &end);
            if (end == p || errno || !(v >= 0.0 && v <= 1.0) ||
                static_cast<int>(values.size()) >= parameterCount || (*end && *end != ' ')) {
                values.clear();
                break;
            }
            values.push_back(static_cast<float>(v));
            p = end;
            while (*p == ' ') ++p;
        }
        if (static_cast<int>(values.size()) == parameterCount)
            out.parameters = std::move(values);
    }
    return out;
}

void liveToSettings(Ombrik::SettingsFile& settings, const LiveSettings& live) {
    settings.set(kSourceKey, live.source);
    std::string text;
    for (float v : live.parameters) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(v));
        text += (text.empty() ? "" : " ") + std::string(number);
    }
    settings.set(kParametersKey, text);
}

}  // namespace live
