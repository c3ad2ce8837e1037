/*
 * Supplies version text and one shared planner lock.
 */
#include "common/KIV7_AVX.h"

namespace KIV7_AVX {
const char* LibraryVersion() { return "7.0.0"; }
std::mutex& FftPlannerMutex() {
    // Built once, even if first calls race.
    static std::mutex planner;
    return planner;
}
}  // namespace KIV7_AVX
