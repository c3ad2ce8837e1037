// Export macro and version of the common library.
#pragma once

#if defined(KIV7_AVX_BUILD)
#define KIV7_AVX_API __attribute__((visibility("default")))
#else
#define KIV7_AVX_API
#endif

#include <mutex>

namespace KIV7_AVX {
// Version of the common library, "major.minor.patch".
KIV7_AVX_API const char* LibraryVersion();
// Held around every making and destroying of an FFT plan: the planner is not
// thread-safe, and the plug-in and the 16-bit library, each with its own
// locks, share one FFT library in a process.
KIV7_AVX_API std::mutex& FftPlannerMutex();
}  // namespace KIV7_AVX
