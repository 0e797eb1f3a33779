/*
 * Reads the calling thread's name through pthreads into a 64-byte buffer.
 */
#include <pthread.h>

#include "thread_name.h"

bool readCurrentThreadName(std::string& name) {
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
        return false;
    name = buffer;
    return true;
}
