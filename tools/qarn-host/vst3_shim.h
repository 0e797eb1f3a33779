// qarn-host's VST 3 loader: the first audio effect class of a VST 3 module,
// presented as a VST 2.4 AEffect so that every command (info, run, MIDI,
// .fxp/.fxb state) drives it unchanged. Main thread only, like the host.
//
// The translation, as a VST 3 host does it: parameters are the ones the
// controller does not hide, in its order; setParameter goes to the
// controller and, as a change at frame 0, into the next process call;
// control changes and pitch bend go through IMidiMapping to parameter
// changes at their frames, notes to the event list; the chunk is the
// component state (a bank and a preset are the same bytes); the unique ID
// is the VST 2.4 build's hash of the class name, so .fxp/.fxb files move
// between the two builds. The editor opcodes drive the "editor" view:
// effEditOpen attaches it to the host's window (HWND, or X11 window id
// with an IRunLoop of the shim's on the IPlugFrame), effEditClose removes
// and releases it.
#pragma once

#include <string>

#include "vst/vst24.h"

namespace host {

// True for a path that names a VST 3 bundle or module (".vst3").
bool isVst3Path(const std::string& path);

// Loads the module (a bundle folder, or the module file inside one) and
// creates one instance. `module` receives the loaded module for closeVst3.
// Null with `error` set on failure.
vst::AEffect* openVst3(const std::string& path, vst::AudioMasterCallback master, void*& module, std::string& error);

// The editor window's loop, every 10 ms or sooner: on Linux the run loop the
// shim gives a VST 3 view (its timers and descriptors); nothing for other
// effects. effEditIdle does the same.
void serviceVst3(vst::AEffect* effect);

// After effClose: the module's exit hook, then the module is unloaded.
void closeVst3(void* module);

}  // namespace host
