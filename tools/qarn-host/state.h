// Plug-in state as standard VST preset and bank files: .fxp with an opaque
// program chunk ('FPCh') and .fxb with an opaque bank chunk ('FBCh'). The
// headers are big-endian; the chunk is stored exactly as the plug-in gave it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace host {

// The plug-in's chunk through effGetChunk (preset: index 1, bank: index 0).
std::vector<std::uint8_t> getChunk(Host& h, bool preset);

// Builds the file image around a chunk.
std::vector<std::uint8_t> makeStateFile(Host& h, const std::vector<std::uint8_t>& chunk, bool bank);

bool saveState(Host& h, const std::string& path, bool bank, std::string& error);
// Loads a .fxp or .fxb file, whichever the file holds, through effSetChunk.
// False with `error` set for files that are not an opaque-chunk preset or
// bank of this plug-in, or are cut short.
bool loadState(Host& h, const std::string& path, std::string& error);

bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& data, std::string& error);

}  // namespace host
