// The guard without the interposer, for the sanitizer builds: the marks
// cost nothing and nothing is counted.
#include "rt_guard.h"

namespace rtguard {

bool active() { return false; }
void enter() {}
void leave() {}
std::uint64_t violations() { return 0; }
void printFirst(std::FILE*) {}
void resetViolations() {}
std::int64_t liveBytes() { return 0; }
void warmUp() {}

}  // namespace rtguard
