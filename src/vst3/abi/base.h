// Our own declarations of the VST 3 base interfaces (FUnknown, IPluginBase,
// IBStream, the plug-in factory), written from the published facts on the
// binary interface. No SDK header is used.
//
// Interfaces are tables of function pointers rather than C++ virtual
// classes: the slot order is then written down and checked here (offsets
// are static_asserted) instead of being left to a compiler's vtable rules,
// and an object may carry several interface pointers without multiple
// inheritance. Every slot takes the interface pointer as its first argument,
// as a COM method receives `this`; on x86-64 Windows and Linux that is the
// platform's only calling convention, so no attribute is needed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst3 {

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using tresult = std::int32_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;  // UTF-16 on every platform
using FIDString = const char8*;

// ---- interface identifiers ------------------------------------------------
//
// An IID is written once as four 32-bit words, as the registry form
// {l1-hi(l2)-lo(l2)-hi(l3)-lo(l3)l4} reads. Windows stores it in COM's GUID
// layout (the first word and the two halves of the second little-endian);
// other platforms store all four words big-endian.
enum class IidOrder { Com, BigEndian };

#if defined(_WIN32)
constexpr IidOrder kNativeIidOrder = IidOrder::Com;
#else
constexpr IidOrder kNativeIidOrder = IidOrder::BigEndian;
#endif

struct Iid {
    char bytes[16];
};

constexpr Iid makeIid(uint32 l1, uint32 l2, uint32 l3, uint32 l4, IidOrder order = kNativeIidOrder) {
    Iid id{};
    auto put = [&id](int at, uint32 word, bool littleEndian) {
        for (int i = 0; i < 4; ++i) {
            const int shift = littleEndian ? 8 * i : 24 - 8 * i;
            id.bytes[at + i] = static_cast<char>(static_cast<uint8>(word >> shift));
        }
    };
    if (order == IidOrder::Com) {
        put(0, l1, true);
        // Data2 and Data3 are the halves of l2, each little-endian.
        id.bytes[4] = static_cast<char>(static_cast<uint8>(l2 >> 16));
        id.bytes[5] = static_cast<char>(static_cast<uint8>(l2 >> 24));
        id.bytes[6] = static_cast<char>(static_cast<uint8>(l2));
        id.bytes[7] = static_cast<char>(static_cast<uint8>(l2 >> 8));
    } else {
        put(0, l1, false);
        put(4, l2, false);
    }
    put(8, l3, false);
    put(12, l4, false);
    return id;
}

// Compares a host's 16 bytes (any alignment, may be null) with an IID.
inline bool iidEquals(const char* bytes, const Iid& id) {
    if (!bytes) return false;
    for (int i = 0; i < 16; ++i)
        if (bytes[i] != id.bytes[i]) return false;
    return true;
}

// ---- result codes ----------------------------------------------------------
//
// Windows uses COM's HRESULTs; Linux a small table of its own.
struct ResultCodes {
    tresult noInterface, ok, resultFalse, invalidArgument, notImplemented, internalError, notInitialized,
        outOfMemory;
};

constexpr ResultCodes kComResults{static_cast<tresult>(0x80004002u), 0, 1, static_cast<tresult>(0x80070057u),
                                  static_cast<tresult>(0x80004001u), static_cast<tresult>(0x80004005u),
                                  static_cast<tresult>(0x8000FFFFu), static_cast<tresult>(0x8007000Eu)};
constexpr ResultCodes kLinuxResults{-1, 0, 1, 2, 3, 4, 5, 6};

#if defined(_WIN32)
constexpr ResultCodes kResults = kComResults;
#else
constexpr ResultCodes kResults = kLinuxResults;
#endif

constexpr tresult kNoInterface = kResults.noInterface;
constexpr tresult kResultOk = kResults.ok;
constexpr tresult kResultTrue = kResults.ok;
constexpr tresult kResultFalse = kResults.resultFalse;
constexpr tresult kInvalidArgument = kResults.invalidArgument;
constexpr tresult kNotImplemented = kResults.notImplemented;
constexpr tresult kInternalError = kResults.internalError;
constexpr tresult kNotInitialized = kResults.notInitialized;
constexpr tresult kOutOfMemory = kResults.outOfMemory;

// ---- FUnknown ---------------------------------------------------------------

struct FUnknownVtbl {
    tresult (*queryInterface)(void* self, const char* iid, void** obj);
    uint32 (*addRef)(void* self);
    uint32 (*release)(void* self);
};
struct FUnknown {
    const FUnknownVtbl* vtbl;
};
constexpr Iid kFUnknownIid = makeIid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

// ---- IPluginBase ------------------------------------------------------------

struct IPluginBaseVtbl {
    FUnknownVtbl unknown;
    tresult (*initialize)(void* self, FUnknown* context);
    tresult (*terminate)(void* self);
};
constexpr Iid kIPluginBaseIid = makeIid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

// ---- IBStream (host-owned; we only call it) --------------------------------

enum SeekMode : int32 { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

struct IBStreamVtbl {
    FUnknownVtbl unknown;
    tresult (*read)(void* self, void* buffer, int32 numBytes, int32* numBytesRead);
    tresult (*write)(void* self, void* buffer, int32 numBytes, int32* numBytesWritten);
    tresult (*seek)(void* self, int64 pos, int32 mode, int64* result);
    tresult (*tell)(void* self, int64* pos);
};
struct IBStream {
    const IBStreamVtbl* vtbl;
};
constexpr Iid kIBStreamIid = makeIid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

// ---- the plug-in factory -----------------------------------------------------

struct PFactoryInfo {
    enum : int32 { kUnicode = 1 << 4 };
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};

struct PClassInfo {
    enum : int32 { kManyInstances = 0x7FFFFFFF };
    char cid[16];
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

struct PClassInfo2 {
    char cid[16];
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdkVersion[64];
};

struct PClassInfoW {
    char cid[16];
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 classFlags;
    char8 subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};

struct IPluginFactoryVtbl {
    FUnknownVtbl unknown;
    tresult (*getFactoryInfo)(void* self, PFactoryInfo* info);
    int32 (*countClasses)(void* self);
    tresult (*getClassInfo)(void* self, int32 index, PClassInfo* info);
    tresult (*createInstance)(void* self, FIDString cid, FIDString iid, void** obj);
};
struct IPluginFactory2Vtbl {
    IPluginFactoryVtbl factory;
    tresult (*getClassInfo2)(void* self, int32 index, PClassInfo2* info);
};
struct IPluginFactory3Vtbl {
    IPluginFactory2Vtbl factory2;
    tresult (*getClassInfoUnicode)(void* self, int32 index, PClassInfoW* info);
    tresult (*setHostContext)(void* self, FUnknown* context);
};
constexpr Iid kIPluginFactoryIid = makeIid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
constexpr Iid kIPluginFactory2Iid = makeIid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
constexpr Iid kIPluginFactory3Iid = makeIid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

// ---- layout checks (x86-64) --------------------------------------------------

constexpr std::size_t kSlot = sizeof(void*);
static_assert(sizeof(Iid) == 16, "IID size");
static_assert(offsetof(FUnknownVtbl, release) == 2 * kSlot, "FUnknown slots");
static_assert(offsetof(IPluginBaseVtbl, terminate) == 4 * kSlot, "IPluginBase slots");
static_assert(offsetof(IBStreamVtbl, tell) == 6 * kSlot, "IBStream slots");
static_assert(offsetof(IPluginFactoryVtbl, createInstance) == 6 * kSlot, "IPluginFactory slots");
static_assert(offsetof(IPluginFactory2Vtbl, getClassInfo2) == 7 * kSlot, "IPluginFactory2 slots");
static_assert(sizeof(PFactoryInfo) == 452, "PFactoryInfo layout");
static_assert(sizeof(PClassInfo) == 116, "PClassInfo layout");
static_assert(offsetof(PClassInfo2, classFlags) == 116, "PClassInfo2 layout");
static_assert(offsetof(PClassInfo2, sdkVersion) == 376, "PClassInfo2 layout");
static_assert(sizeof(PClassInfo2) == 440, "PClassInfo2 layout");
static_assert(offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
                  offsetof(PClassInfoW, vendor) == 312 && sizeof(PClassInfoW) == 696,
              "PClassInfoW layout");
static_assert(offsetof(IPluginFactory3Vtbl, setHostContext) == 9 * kSlot, "IPluginFactory3 slots");

}  // namespace vst3
