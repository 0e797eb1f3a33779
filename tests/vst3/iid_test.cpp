// Interface IDs against their registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}:
// COM's GUID layout stores Data1, Data2 and Data3 little-endian and Data4 as
// written; the other order stores every byte as written.
#include "vst3/abi/gui.h"
#include "vst3/component.h"
#include "vst3/factory.h"
#include "vst3/strings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <cstring>
#include <string>

using namespace vst3;

namespace {

// The 16 bytes of a registry-form GUID in the given order, parsed from the
// text alone.
std::string registryBytes(std::string text, IidOrder order) {
    std::string hex;
    for (char ch : text)
        if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
    std::string bytes;
    for (std::size_t i = 0; i < 32; i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    if (order == IidOrder::Com) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
        std::swap(bytes[4], bytes[5]);
        std::swap(bytes[6], bytes[7]);
    }
    return bytes;
}

struct Case {
    const char* registry;
    uint32 words[4];
    const Iid* native;
};

const Case kCases[] = {
    // The first is COM's own IUnknown, whose bytes Windows code knows by heart.
    {"{00000000-0000-0000-C000-000000000046}", {0x00000000, 0x00000000, 0xC0000000, 0x00000046}, &kFUnknownIid},
    {"{E831FF31-F2D5-4301-928E-BBEE25697802}", {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802}, &kIComponentIid},
    {"{42043F99-B7DA-453C-A569-E79D9AAEC33D}", {0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D}, &kIAudioProcessorIid},
    {"{DCD7BBE3-7742-448D-A874-AACC979C759E}", {0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E}, &kIEditControllerIid},
    {"{0007B650-F24B-4C0B-A464-EDB9F00B2ABB}", {0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB}, &kIPluginFactory2Iid},
    {"{65ED9690-8AC4-4525-8AAD-EF7A72EA703F}", {0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F},
     &kIPlugViewContentScaleSupportIid},
};

}  // namespace

TEST(Vst3Iid, BothByteOrdersMatchTheRegistryForm) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.registry);
        for (IidOrder order : {IidOrder::Com, IidOrder::BigEndian}) {
            const Iid id = makeIid(c.words[0], c.words[1], c.words[2], c.words[3], order);
            EXPECT_EQ(std::string(id.bytes, 16), registryBytes(c.registry, order))
                << (order == IidOrder::Com ? "COM order" : "big-endian order");
        }
        // The declared constant is in this platform's order.
        EXPECT_EQ(std::string(c.native->bytes, 16), registryBytes(c.registry, kNativeIidOrder));
    }
}

TEST(Vst3Iid, EqualityReadsAllSixteenBytesAndRefusesNull) {
    Iid id = kIComponentIid;
    EXPECT_TRUE(iidEquals(id.bytes, kIComponentIid));
    id.bytes[15] ^= 1;
    EXPECT_FALSE(iidEquals(id.bytes, kIComponentIid));
    EXPECT_FALSE(iidEquals(nullptr, kIComponentIid));
}

// moduleinfo.json is written by the build, the class ID by the code: hosts
// that read the file before loading the module must find the same class.
TEST(Vst3ModuleInfo, NamesTheFactorysClass) {
    std::ifstream file(QARN_VST3_MODULEINFO);
    ASSERT_TRUE(file.good()) << QARN_VST3_MODULEINFO;
    const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    char cid[33];
    std::snprintf(cid, sizeof cid, "%08X%08X%08X%08X", kClassIdWords[0], kClassIdWords[1], kClassIdWords[2],
                  kClassIdWords[3]);
    EXPECT_NE(json.find("\"CID\": \"" + std::string(cid) + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"Version\": \"" QARN_VERSION_STRING "\""), std::string::npos);
}

// The three class descriptions a host may read (plain, extended, UTF-16)
// name the same class, as moduleinfo.json does.
TEST(Vst3ModuleInfo, FactoryAnswersAgree) {
    static const ModuleInfo info = {{nullptr, nullptr}, "Qarn Analyzer", "Halvorix", QARN_VERSION_STRING, "Fx|Analyzer"};
    void* f = pluginFactory(info);
    void* f3 = nullptr;
    ASSERT_EQ(kResultOk, (*static_cast<const FUnknownVtbl* const*>(f))->queryInterface(f, kIPluginFactory3Iid.bytes, &f3));
    const auto& vt = **static_cast<const IPluginFactory3Vtbl* const*>(f3);
    ASSERT_EQ(vt.factory2.factory.countClasses(f3), 1);
    PClassInfo plain{};
    PClassInfo2 two{};
    PClassInfoW wide{};
    ASSERT_EQ(kResultOk, vt.factory2.factory.getClassInfo(f3, 0, &plain));
    ASSERT_EQ(kResultOk, vt.factory2.getClassInfo2(f3, 0, &two));
    ASSERT_EQ(kResultOk, vt.getClassInfoUnicode(f3, 0, &wide));
    EXPECT_EQ(kInvalidArgument, vt.getClassInfoUnicode(f3, 1, &wide));
    for (const char* cid : {plain.cid, two.cid, wide.cid}) EXPECT_TRUE(iidEquals(cid, classId()));
    char name[64], vendor[64], version[64];
    toUtf8(wide.name, 64, name, sizeof name);
    toUtf8(wide.vendor, 64, vendor, sizeof vendor);
    toUtf8(wide.version, 64, version, sizeof version);
    for (const char* n : std::initializer_list<const char*>{plain.name, two.name, name}) EXPECT_STREQ(n, "Qarn Analyzer");
    for (const char* c : {plain.category, two.category, wide.category}) EXPECT_STREQ(c, "Audio Module Class");
    EXPECT_STREQ(two.vendor, vendor);
    EXPECT_STREQ(two.version, version);
    EXPECT_STREQ(two.subCategories, wide.subCategories);
}
