#include "host.h"

#include <cstdio>
#include <cstring>

#include "clap_shim.h"
#include "system.h"
#include "vst3_shim.h"

namespace host {

namespace {
// The callback has no user pointer until the entry returns; during the entry
// call the plug-in may call back with a null effect.
Host* g_current = nullptr;
}  // namespace

Host::~Host() {
    close();
}

// Closes what is open; the transport starts stopped at 120 bpm in 4/4.
void Host::reset() {
    close();
    timeInfo.sampleRate = sampleRate_;
    timeInfo.tempo = 120.0;
    timeInfo.timeSigNumerator = 4;
    timeInfo.timeSigDenominator = 4;
    timeInfo.flags = vst::kVstTempoValid | vst::kVstTimeSigValid;
}

bool Host::load(const std::string& path, std::string& error) {
    reset();
    if (isVst3Path(path) || isClapPath(path)) {
        format_ = isClapPath(path) ? Format::Clap : Format::Vst3;
        effect_ = format_ == Format::Clap ? openClap(path, &Host::callback, module_, error)
                                          : openVst3(path, &Host::callback, module_, error);
        if (!effect_) {
            module_ = nullptr;
            return false;
        }
        effect_->resvd1 = reinterpret_cast<std::intptr_t>(this);
        return true;
    }
    format_ = Format::Vst2;
    module_ = openModule(path, error);
    if (!module_) {
        error = "cannot load plug-in " + path + ": " + error;
        return false;
    }
    auto entry = reinterpret_cast<vst::EntryProc>(findSymbol(module_, "VSTPluginMain"));
    if (!entry)
        entry = reinterpret_cast<vst::EntryProc>(findSymbol(module_, "main"));
    if (!entry) {
        error = path + " has no VSTPluginMain or main entry point";
        close();
        return false;
    }
    if (!instantiate(entry, error)) {
        error = path + ": " + error;
        close();
        return false;
    }
    return true;
}

bool Host::create(vst::EntryProc entry, std::string& error) {
    reset();
    format_ = Format::Vst2;
    return instantiate(entry, error);
}

bool Host::instantiate(vst::EntryProc entry, std::string& error) {
    g_current = this;
    effect_ = entry(&Host::callback);
    if (!effect_) {
        error = "the entry point returned no plug-in";
        return false;
    }
    if (effect_->magic != vst::kEffectMagic) {
        error = "the plug-in record has a wrong magic number";
        effect_ = nullptr;
        return false;
    }
    effect_->resvd1 = reinterpret_cast<std::intptr_t>(this);
    dispatch(vst::effOpen);
    return true;
}

void Host::close() {
    if (effect_) {
        dispatch(vst::effMainsChanged, 0, 0);
        dispatch(vst::effClose);
        effect_ = nullptr;
    }
    if (module_) {
        if (format_ == Format::Vst3)
            closeVst3(module_);
        else if (format_ == Format::Clap)
            closeClap(module_);
        else
            closeModule(module_);
    }
    module_ = nullptr;
}

std::intptr_t Host::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) {
    return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

std::string Host::text(std::int32_t opcode, std::int32_t index) {
    char buffer[256] = {};
    dispatch(opcode, index, 0, buffer, 0.0f);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

void Host::start(double sampleRate, int blockSize) {
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    timeInfo.sampleRate = sampleRate;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(vst::effSetBlockSize, 0, blockSize);
    dispatch(vst::effMainsChanged, 0, 1);
}

void Host::stop() {
    dispatch(vst::effMainsChanged, 0, 0);
}

std::intptr_t Host::callback(vst::AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                             void* ptr, float opt) {
    Host* self = effect && effect->resvd1 ? reinterpret_cast<Host*>(effect->resvd1) : g_current;
    char line[128];
    switch (opcode) {
        case vst::audioMasterVersion:
            return vst::kVstVersion;
        case vst::audioMasterCurrentId:
            return 0;
        case vst::audioMasterGetTime:
            return self && self->answerTime ? reinterpret_cast<std::intptr_t>(&self->timeInfo) : 0;
        case vst::audioMasterGetSampleRate:
            return self ? static_cast<std::intptr_t>(self->sampleRate_) : 44100;
        case vst::audioMasterGetBlockSize:
            return self ? self->blockSize_ : 512;
        case vst::audioMasterAutomate:
            std::snprintf(line, sizeof line, "automate %d %.6f", index, static_cast<double>(opt));
            break;
        case vst::audioMasterBeginEdit:
            std::snprintf(line, sizeof line, "beginEdit %d", index);
            break;
        case vst::audioMasterEndEdit:
            std::snprintf(line, sizeof line, "endEdit %d", index);
            break;
        case vst::audioMasterUpdateDisplay:
            std::snprintf(line, sizeof line, "updateDisplay");
            break;
        case vst::audioMasterSizeWindow: {
            const bool resized = self && self->answerSizeWindow && self->resizeWindow &&
                                 self->resizeWindow(index, static_cast<int>(value));
            std::snprintf(line, sizeof line, "sizeWindow %d %d: %d", index, static_cast<int>(value), resized ? 1 : 0);
            if (self && self->logCalls)
                std::fprintf(stderr, "[host] %s\n", line);
            return resized ? 1 : 0;
        }
        case vst::audioMasterGetVendorString:
            if (ptr)
                std::strcpy(static_cast<char*>(ptr), "Halvorix");
            return 1;
        case vst::audioMasterGetProductString:
            if (ptr)
                std::strcpy(static_cast<char*>(ptr), "qarn-host");
            return 1;
        case vst::audioMasterCanDo: {
            const char* s = static_cast<const char*>(ptr);
            return s && (!std::strcmp(s, "sendVstEvents") || !std::strcmp(s, "sendVstMidiEvent") ||
                         !std::strcmp(s, "sendVstTimeInfo"))
                       ? 1
                       : 0;
        }
        case vst::audioMasterGetCurrentProcessLevel:
            return 2;
        default:
            return 0;
    }
    if (self && self->logCalls)
        std::fprintf(stderr, "[host] %s\n", line);
    (void)value;
    return 0;
}

}  // namespace host
