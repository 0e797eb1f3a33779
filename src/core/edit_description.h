// What a plug-in tells its editor: the editor's size, the size of the record
// the audio thread hands over, the parameter count, the accent colour and an
// optional background image. Read-only once the plug-in is built.
#pragma once

#include <cstdint>

struct EditDescription {
    std::int32_t editorWidth;
    std::int32_t editorHeight;
    std::int32_t dataSize;  // bytes of one hand-off record; 0: none
    std::int32_t parameterCount;
    std::uint32_t accentColour;       // 0x00RRGGBB
    const char* backgroundImageName;  // PNG resource name, or null
};
