// The calling thread's name as the OS reports it, for the pool tests that
// run natively and under Wine.
#pragma once

#include <string>

// False when this system cannot tell thread names.
bool readCurrentThreadName(std::string& name);
