// The per-user defaults file: a bank chunk that new instances start from.
// GUI thread (or the host thread that constructs the plug-in); the file
// operations block and never run on the audio thread.
#include "core/plug.h"
#include "core/settings_file.h"

#include <cstdio>

namespace Ombrik {

namespace {

// Files of 1 MiB or more are not defaults files we wrote.
constexpr std::size_t kMaxDefaultsBytes = 0x100000 - 1;

std::string vendorFolder(const std::string& appData) { return appData + platform::pathSeparator() + "Halvorix"; }

}  // namespace

void Plug::snapshotDefaults() {
    for (std::uint32_t i = 0; i < params_.count(); ++i) params_[i].defaultValue = params_[i].get();
}

std::string Plug::defaultsPath() const {
    const std::string appData = platform::services().appDataFolder();
    if (appData.empty()) return {};
    return vendorFolder(appData) + platform::pathSeparator() + effectName_ + ".defaults";
}

bool Plug::saveDefaults() {
    std::vector<std::uint8_t> bank;
    writeChunk(bank, false);
    const std::string appData = platform::services().appDataFolder();
    if (appData.empty()) return false;
    platform::makeDirectories(vendorFolder(appData));  // a failure shows up in the write
    // Written beside the old file and renamed over it, so a write cut off
    // midway leaves the user's previous defaults as they were.
    if (!platform::writeFileAtomic(defaultsPath(), bank.data(), bank.size())) return false;
    snapshotDefaults();
    return true;
}

void Plug::loadDefaults() {
    const std::string path = defaultsPath();
    if (path.empty()) return;
    std::vector<std::uint8_t> bytes;
    if (!platform::readFile(path, bytes, kMaxDefaultsBytes)) {
        // Missing is the first start: nothing to say. Too large or
        // unreadable is a damaged file, said the way the loader says it;
        // the declared defaults stay.
        if (platform::pathExists(path)) {
            char caption[96];
            std::snprintf(caption, sizeof caption, "%s error", effectName_);
            platform::messageBox(caption, "Error loading chunk: The defaults file is too large or cannot be read.",
                                 platform::kMbIconError | platform::kMbTaskModal);
        }
        return;
    }
    setChunk(bytes.data(), static_cast<std::int64_t>(bytes.size()), false);
    snapshotDefaults();
}

std::string Plug::settingsPath() const {
    const std::string appData = platform::services().appDataFolder();
    if (appData.empty()) return {};
    return vendorFolder(appData) + platform::pathSeparator() + effectName_ + ".settings";
}

ScaleChoice Plug::editorScaleChoice() const {
    SettingsFile settings;
    readSettings(settingsPath(), settings);
    const auto value = settings.value(kEditorScaleKey);
    return value ? parseScaleChoice(*value) : ScaleChoice{};
}

bool Plug::saveEditorScaleChoice(ScaleChoice choice) {
    const std::string appData = platform::services().appDataFolder();
    if (appData.empty()) return false;
    // Read afresh, so lines another instance or version wrote stay.
    SettingsFile settings;
    readSettings(settingsPath(), settings);
    settings.set(kEditorScaleKey, formatScaleChoice(choice));
    platform::makeDirectories(vendorFolder(appData));  // a failure shows up in the write
    return writeSettings(settingsPath(), settings);
}

ReadingsChoice Plug::readingsChoice() const {
    std::uint32_t generation = 0;
    const ReadingsChoice now = processReadings(&generation);
    if (generation)
        return now;
    SettingsFile settings;
    readSettings(settingsPath(), settings);
    return loadProcessReadingsOnce(readingsFromSettings(settings));
}

bool Plug::saveReadingsChoice(ReadingsChoice choice) {
    setProcessReadings(choice);
    const std::string appData = platform::services().appDataFolder();
    if (appData.empty()) return false;
    // Read afresh, so lines another instance or version wrote stay.
    SettingsFile settings;
    readSettings(settingsPath(), settings);
    readingsToSettings(settings, choice);
    platform::makeDirectories(vendorFolder(appData));
    return writeSettings(settingsPath(), settings);
}

}  // namespace Ombrik
