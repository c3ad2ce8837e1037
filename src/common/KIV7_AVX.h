// Export macro and version of the common library.
#pragma once

#if defined(KIV7_AVX_BUILD)
#define KIV7_AVX_API __attribute__((visibility("default")))
#else
#define KIV7_AVX_API
#endif

namespace KIV7_AVX {
// Version of the common library, "major.minor.patch".
KIV7_AVX_API const char* LibraryVersion();
}  // namespace KIV7_AVX
