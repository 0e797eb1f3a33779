// qarn-host's CLAP loader: the first plug-in of a CLAP module, presented as
// a VST 2.4 AEffect so that every command (info, run, MIDI, .fxp/.fxb
// state) drives it unchanged. Main thread only, like the host.
//
// The translation, as a CLAP host does it: parameters in the plug-in's
// order, a VST 2.4 value v in 0..1 being the plain value min + v (max -
// min), rounded for a stepped one; setParameter goes into the next process
// call as a value event at frame 0, or through params.flush while
// inactive; MIDI goes in as MIDI events at their frames; the plug-in's
// output events reach the host's callback as automation and edit gestures;
// the chunk is the state extension's bytes (a bank and a preset are the
// same), through streams that move at most 7 bytes a call, as a stingy
// host's may; the unique ID is the VST 2.4 build's hash of the plug-in's name,
// so .fxp/.fxb files move between the two builds. The editor: the gui
// extension in the editor window qarn-host makes, with its timer and
// posix-fd support served from that window's loop on Linux.
#pragma once

#include <string>

#include "vst/vst24.h"

namespace host {

// True for a path that names a CLAP module (".clap").
bool isClapPath(const std::string& path);

// Loads the module, calls its entry's init with the path and creates one
// instance of its first plug-in. `module` receives the loaded module for
// closeClap. Null with `error` set on failure.
vst::AEffect* openClap(const std::string& path, vst::AudioMasterCallback master, void*& module, std::string& error);

// The plug-in's due timers and readable descriptors, from the editor
// window's 10 ms loop; nothing for other effects.
void serviceClap(vst::AEffect* effect);

// After effClose: the entry's deinit, then the module is unloaded.
void closeClap(void* module);

}  // namespace host
