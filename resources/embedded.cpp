// The module's resources on Linux: the files are assembled into read-only
// data and listed by name and type for platform::services().findResource.
#include "platform/posix/embedded_resources.h"

// Paths come from the build (QARN_ATLAS_PNG, QARN_VERA_TTF).
// clang-format off
__asm__(".pushsection .rodata.qarn_resources, \"a\"\n"
        ".balign 16\n"
        ".globl qarn_res_atlas_begin\n.hidden qarn_res_atlas_begin\nqarn_res_atlas_begin:\n"
        ".incbin \"" QARN_ATLAS_PNG "\"\n"
        ".globl qarn_res_atlas_end\n.hidden qarn_res_atlas_end\nqarn_res_atlas_end:\n"
        ".balign 16\n"
        ".globl qarn_res_vera_begin\n.hidden qarn_res_vera_begin\nqarn_res_vera_begin:\n"
        ".incbin \"" QARN_VERA_TTF "\"\n"
        ".globl qarn_res_vera_end\n.hidden qarn_res_vera_end\nqarn_res_vera_end:\n"
        ".popsection\n");
// clang-format on

extern "C" {
__attribute__((visibility("hidden"))) extern const unsigned char qarn_res_atlas_begin[], qarn_res_atlas_end[];
__attribute__((visibility("hidden"))) extern const unsigned char qarn_res_vera_begin[], qarn_res_vera_end[];
}

namespace platform {

const EmbeddedResource* embeddedResources(std::size_t* count) {
    static const EmbeddedResource table[] = {
        {"commonTextures", "PNG", qarn_res_atlas_begin,
         static_cast<std::size_t>(qarn_res_atlas_end - qarn_res_atlas_begin)},
        {"Vera", "TTF", qarn_res_vera_begin, static_cast<std::size_t>(qarn_res_vera_end - qarn_res_vera_begin)},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

}  // namespace platform
