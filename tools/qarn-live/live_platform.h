// What the live program needs of its system before the first instance.
#pragma once

namespace liveplatform {

// Main thread, once, before the plug-in is created.
void prepare();

}  // namespace liveplatform
