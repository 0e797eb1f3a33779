#include "vst3/factory.h"

#include "vst3/strings.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace vst3 {

namespace {

// The interface version these declarations follow, as hosts read it.
constexpr const char* kSdkVersion = "VST 3.7.14";

struct Factory {
    const IPluginFactory3Vtbl* vtbl;
    const ModuleInfo* info;
};

const ModuleInfo& infoOf(void* self) { return *static_cast<Factory*>(self)->info; }

void copyText(char* dst, std::size_t size, const char* text) { std::snprintf(dst, size, "%s", text ? text : ""); }

tresult queryFactory(void* self, const char* iid, void** obj) {
    if (!obj) return kInvalidArgument;
    const bool ours = iid && (iidEquals(iid, kFUnknownIid) || iidEquals(iid, kIPluginFactoryIid) ||
                              iidEquals(iid, kIPluginFactory2Iid) || iidEquals(iid, kIPluginFactory3Iid));
    *obj = ours ? self : nullptr;
    return ours ? kResultOk : kNoInterface;
}

tresult getFactoryInfo(void* self, PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    copyText(info->vendor, sizeof info->vendor, infoOf(self).vendor);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

void fillClass(const ModuleInfo& m, char* cid, int32* cardinality, char* category, char* name) {
    std::memcpy(cid, classId().bytes, 16);
    *cardinality = PClassInfo::kManyInstances;
    copyText(category, 32, kVstAudioEffectClass);
    copyText(name, 64, m.name);
}

tresult getClassInfo(void* self, int32 index, PClassInfo* info) {
    if (!info || index != 0) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    fillClass(infoOf(self), info->cid, &info->cardinality, info->category, info->name);
    return kResultOk;
}

tresult getClassInfo2(void* self, int32 index, PClassInfo2* info) {
    if (!info || index != 0) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    const ModuleInfo& m = infoOf(self);
    fillClass(m, info->cid, &info->cardinality, info->category, info->name);
    copyText(info->subCategories, sizeof info->subCategories, m.subCategories);
    copyText(info->vendor, sizeof info->vendor, m.vendor);
    copyText(info->version, sizeof info->version, m.version);
    copyText(info->sdkVersion, sizeof info->sdkVersion, kSdkVersion);
    return kResultOk;
}

tresult getClassInfoUnicode(void* self, int32 index, PClassInfoW* info) {
    if (!info || index != 0) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    const ModuleInfo& m = infoOf(self);
    std::memcpy(info->cid, classId().bytes, 16);
    info->cardinality = PClassInfo::kManyInstances;
    copyText(info->category, sizeof info->category, kVstAudioEffectClass);
    toUtf16(m.name, info->name, 64);
    copyText(info->subCategories, sizeof info->subCategories, m.subCategories);
    toUtf16(m.vendor, info->vendor, 64);
    toUtf16(m.version, info->version, 64);
    toUtf16(kSdkVersion, info->sdkVersion, 64);
    return kResultOk;
}

tresult createInstance(void* self, FIDString cid, FIDString iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    if (!iidEquals(cid, classId())) return kNoInterface;
    Component* component = new (std::nothrow) Component(infoOf(self).plug);
    if (!component) return kOutOfMemory;
    const tresult r = component->queryInterface(iid, obj);
    component->release();  // the host's reference, if any, keeps it
    return r;
}

const IPluginFactory3Vtbl kFactoryVtbl = {
    {{{queryFactory, [](void*) -> uint32 { return 1; }, [](void*) -> uint32 { return 1; }}, getFactoryInfo,
      [](void*) -> int32 { return 1; }, getClassInfo, createInstance},
     getClassInfo2},
    getClassInfoUnicode,
    [](void*, FUnknown*) { return kResultOk; },  // the component asks the host for nothing
};

}  // namespace

FUnknown* pluginFactory(const ModuleInfo& info) {
    static Factory factory{&kFactoryVtbl, &info};
    return reinterpret_cast<FUnknown*>(&factory);
}

}  // namespace vst3
