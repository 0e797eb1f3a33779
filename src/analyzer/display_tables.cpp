#include "analyzer/display_tables.h"

#include <xmmintrin.h>

#include <new>

namespace analyzer {

TruncatingFpMode::TruncatingFpMode() : saved_(_mm_getcsr()) { _mm_setcsr(0xFFC0); }

// Restores the caller's mode without the flags raised in between.
TruncatingFpMode::~TruncatingFpMode() { _mm_setcsr(saved_ & ~0x3Fu); }

double bandFrequency(int b) { return 0.0; }
int bandKernelLength(int b) { return 0; }

namespace {
void* buildTablesSlot() { return buildDisplayTables(); }
void freeTablesSlot(void* t) { freeDisplayTables(static_cast<DisplayTables*>(t)); }
SharedTable gTablesSlot(buildTablesSlot, freeTablesSlot);
}  // namespace

SharedTable& displayTablesSlot() { return gTablesSlot; }

DisplayTables* buildDisplayTables() { return nullptr; }

void freeDisplayTables(DisplayTables* tables) {
    if (!tables) return;
    delete[] tables->bandPower;
    delete tables;
}

}  // namespace analyzer
