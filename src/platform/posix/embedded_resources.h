// Resources embedded in a Linux module, found by name and type like Win32
// module resources. The resources library defines embeddedResources(); the
// weak default in posix_services.cpp answers an empty table.
#pragma once

#include <cstddef>

namespace platform {

struct EmbeddedResource {
    const char* name;
    const char* type;
    const unsigned char* data;
    std::size_t size;
};

const EmbeddedResource* embeddedResources(std::size_t* count);

}  // namespace platform
