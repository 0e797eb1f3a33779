// Which readings the editor shows, as the user chose them in the plug-in
// menu: kept in the settings file and held once per process, so that every
// instance takes a change at once (its editor's tick compares the
// generation) and later instances start with it.
#pragma once

#include <cstdint>
#include <string_view>

namespace Ombrik {

class SettingsFile;

struct ReadingsChoice {
    bool levels = false;       // loudness, true and sample peaks
    bool correlation = false;
    bool peakLabel = false;    // the spectrum's strongest peak
    bool resetOnPlay = false;  // the host starting playback from a stop resets them

    // Whether the audio side has to measure.
    bool measures() const { return levels || correlation; }
    bool any() const { return levels || correlation || peakLabel; }
    std::uint32_t bits() const;
    static ReadingsChoice fromBits(std::uint32_t bits);
    bool operator==(const ReadingsChoice& o) const { return bits() == o.bits(); }
};

// The settings file's keys, in the order of the menu; values "on" or "off".
inline constexpr std::string_view kReadingsKeys[4] = {"readings-levels", "readings-correlation",
                                                      "readings-peak-label", "readings-reset-on-play"};

// A missing key, or any value but "on" (any case, blanks around), is off:
// off is the look without readings.
ReadingsChoice readingsFromSettings(const SettingsFile& settings);
// Sets the four keys, other lines untouched.
void readingsToSettings(SettingsFile& settings, ReadingsChoice choice);

// The process's choice and its generation (0 until it is first loaded).
// Any thread, the audio thread included: one atomic word.
ReadingsChoice processReadings(std::uint32_t* generation = nullptr);
// Any thread: the process's choice becomes `choice`, with a new generation.
void setProcessReadings(ReadingsChoice choice);
// Any thread: `choice` becomes the process's only when none was loaded
// yet (generation 0); the one in place otherwise stays and is returned.
ReadingsChoice loadProcessReadingsOnce(ReadingsChoice choice);

}  // namespace Ombrik
