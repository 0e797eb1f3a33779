#include "core/readings_choice.h"

#include <atomic>
#include <cctype>
#include <string>

#include "core/settings_file.h"

namespace Ombrik {

namespace {

// generation << 4 | the choice's bits. Plain 32-bit words are lock-free on
// both systems, so the audio thread may read it.
std::atomic<std::uint32_t>& processWord() {
    static std::atomic<std::uint32_t> word{0};
    return word;
}

bool isOn(std::string_view value) {
    value = trimBlanks(value);
    if (value.size() != 2)
        return false;
    return std::tolower(static_cast<unsigned char>(value[0])) == 'o' &&
           std::tolower(static_cast<unsigned char>(value[1])) == 'n';
}

}  // namespace

std::uint32_t ReadingsChoice::bits() const {
    return (levels ? 1u : 0u) | (correlation ? 2u : 0u) | (peakLabel ? 4u : 0u) | (resetOnPlay ? 8u : 0u);
}

ReadingsChoice ReadingsChoice::fromBits(std::uint32_t bits) {
    ReadingsChoice c;
    c.levels = (bits & 1u) != 0;
    c.correlation = (bits & 2u) != 0;
    c.peakLabel = (bits & 4u) != 0;
    c.resetOnPlay = (bits & 8u) != 0;
    return c;
}

ReadingsChoice readingsFromSettings(const SettingsFile& settings) {
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto value = settings.value(kReadingsKeys[i]);
        if (value && isOn(*value))
            bits |= 1u << i;
    }
    return ReadingsChoice::fromBits(bits);
}

void readingsToSettings(SettingsFile& settings, ReadingsChoice choice) {
    const std::uint32_t bits = choice.bits();
    for (std::uint32_t i = 0; i < 4; ++i) settings.set(kReadingsKeys[i], (bits >> i) & 1u ? "on" : "off");
}

ReadingsChoice processReadings(std::uint32_t* generation) {
    const std::uint32_t word = processWord().load(std::memory_order_acquire);
    if (generation)
        *generation = word >> 4;
    return ReadingsChoice::fromBits(word & 15u);
}

void setProcessReadings(ReadingsChoice choice) {
    std::uint32_t word = processWord().load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        // Generation 0 means "not loaded"; the count skips it when it wraps.
        std::uint32_t generation = (word >> 4) + 1;
        if ((generation & 0x0FFFFFFFu) == 0)
            generation = 1;
        next = (generation << 4) | choice.bits();
    } while (!processWord().compare_exchange_weak(word, next, std::memory_order_acq_rel));
}

ReadingsChoice loadProcessReadingsOnce(ReadingsChoice choice) {
    std::uint32_t expected = 0;
    const std::uint32_t loaded = (1u << 4) | choice.bits();
    if (processWord().compare_exchange_strong(expected, loaded, std::memory_order_acq_rel))
        return choice;
    return ReadingsChoice::fromBits(expected & 15u);
}

}  // namespace Ombrik
