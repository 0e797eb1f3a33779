// The interposer's C side, for rt_guard.cpp. Any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

void qrt_hit(const char* name);
void qrt_enter(void);
void qrt_leave(void);
uint64_t qrt_violations(void);
int64_t qrt_live_bytes(void);
void qrt_reset(void);
void qrt_warm_up(void);
void qrt_print_first(FILE* out);
// Allocation without counting a call, for operator new and delete.
void* qrt_alloc(size_t n);
void* qrt_alloc_aligned(size_t align, size_t n);
void qrt_release(void* p);

#ifdef __cplusplus
}
#endif
