#include "analyzer/analysis.h"

namespace analyzer {

int weightingRow(float weightValue) { return 0; }
void spectralFrame(const DisplayTables&, const CaptureBuffer&, Complex*, SpectrumLevels&) {}
void clearPeakHold(float*) {}
void updatePeakHold(float*, const SpectrumLevels&, bool) {}
void bandEnergies(const DisplayTables&, const CaptureBuffer&, Complex*, double*) {}
void bandEnergiesFull(const DisplayTables&, const CaptureBuffer&, Complex*, double*) {}
void barLevels(const double*, double*) {}
void BarState::clear() {}
void updateBars(BarState&, const double*, int*) {}
void ScopeAlignment::clear() {}
void alignScope(const DisplayTables&, const CaptureBuffer&, ScopeAlignment&, bool) {}
std::uint32_t scopeLeftStart(const CaptureBuffer&, const ScopeAlignment&) { return 0; }
std::uint32_t scopeRightStart(const CaptureBuffer&, const ScopeAlignment&) { return 0; }

}  // namespace analyzer
