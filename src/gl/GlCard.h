// What the graphics card and its driver offer.  Extension and string queries
// run on the GL worker thread (they hand themselves over from any other
// thread, which creates the worker and its context on first use).  Most
// answers are worked out once and kept for the process; an answer that could
// not be obtained (no context) is not kept, and the next call tries again.
// Every function may be called from any thread.
//
// On this platform the window-system extension string is empty, the card's
// memory comes from the settings value "HardwareInformation.MemorySize" of the
// display adapter key (else 134217728), and the driver text is the
// vendor-specific part of GL_VERSION.
#pragma once
#include <string>

#include "common/KIV7_AVX.h"

namespace OGL_KIV7_AVX {

KIV7_AVX_API bool IsExtensionSupported(const char* name);
KIV7_AVX_API bool IsShortSupported();
KIV7_AVX_API bool IsFloatSupported();
KIV7_AVX_API bool IsHalfFloatSupported();
KIV7_AVX_API bool IsFrameBufferSupported();
KIV7_AVX_API bool IsDepthTextureSupported();
KIV7_AVX_API bool IsQuadro();
KIV7_AVX_API bool IsBasicQuadro();
KIV7_AVX_API bool IsGeforceGTX();
KIV7_AVX_API bool IsATI();
KIV7_AVX_API bool IsMacATI();
// Tests only: the card-class answers (IsQuadro, IsBasicQuadro, IsGeforceGTX,
// IsATI) are read from this renderer name instead of the card's own until it
// is cleared with null.  The card's kept answers are not touched.
KIV7_AVX_API void SetCardClassOverride(const char* renderer);

KIV7_AVX_API std::string GetVendor();
KIV7_AVX_API std::string GetCard();
KIV7_AVX_API std::string GetVersion();
KIV7_AVX_API std::string GetDriver();
KIV7_AVX_API long GetCardSeries();
KIV7_AVX_API long GetVersionMajorNumber();
KIV7_AVX_API long GetVersionMinorNumber();
KIV7_AVX_API bool VersionEqualOrBetterThan(int major, int minor);
KIV7_AVX_API unsigned int GetCardMemorySize();
KIV7_AVX_API std::string HardwareInfoString();

// The rules behind the cached answers, on given strings.
// The first non-zero decimal number read at any position ("GeForce2 MX" 2).
KIV7_AVX_API long GetCardSeries(const char* renderer);
// The fields of a version string before and after its first dot.
KIV7_AVX_API long GetVersionMajorNumber(const char* version);
KIV7_AVX_API long GetVersionMinorNumber(const char* version);
KIV7_AVX_API bool VersionEqualOrBetterThan(const char* version, int major, int minor);
// The vendor-specific text of a GL_VERSION string ("Mesa 22.3.6" of
// "4.5 (Compatibility Profile) Mesa 22.3.6").
KIV7_AVX_API std::string DriverFromVersion(const char* version);
// The report's status: "Unsupported model", "Insufficient texture memory" or
// "No error".
KIV7_AVX_API const char* HardwareStatus(const std::string& card, unsigned int memory);
// The hardware report of the given answers.
KIV7_AVX_API std::string HardwareReport(const std::string& card, const std::string& version,
                                        const std::string& driver, bool textureRectangle, unsigned int memory,
                                        int maxTextureSize);

// The settings key and value that give the card's memory.
inline constexpr char kDisplayAdapterKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000";
inline constexpr char kMemorySizeValue[] = "HardwareInformation.MemorySize";

}  // namespace OGL_KIV7_AVX
