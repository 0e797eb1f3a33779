#include "meters/readings_text.h"

#include <cmath>
#include <cstdio>

namespace meters {

void levelText(double db, char* out, std::size_t size) {
    // NaN has no level either; a level never reads "nan".
    if (!(db > -HUGE_VAL))
        std::snprintf(out, size, "-inf");
    else
        std::snprintf(out, size, "%.1f", db);
}

void correlationText(double correlation, char* out, std::size_t size) {
    if (std::isnan(correlation))
        std::snprintf(out, size, "n/a");
    else
        std::snprintf(out, size, "%+.2f", correlation);
}

}  // namespace meters
