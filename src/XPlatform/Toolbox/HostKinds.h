// The process-wide host kind.  The shell keeps one host code naming the host
// application and, for the two Adobe hosts, its API generation; effects branch
// on it through the predicates below.  The plug-in's own adapter always
// identifies itself as 'AVX0', so inside this plug-in the code is 27 from the
// moment the registry builds its component maps, and 0 before.
//
// A separate DS-host flag (-1 until known, then 0 or 1) records whether the
// plug-in runs inside the DS host; it is set from the host application name.
#pragma once
#include <cstdint>

// A four-character application code as the host stores it: the first
// character in the top byte ('FXTC' -> 0x46585443).
constexpr std::uint32_t HostAppId(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr std::uint32_t kAfterEffectsAppId = HostAppId("FXTC");
constexpr std::uint32_t kPremiereAppId = HostAppId("PrMr");
constexpr std::uint32_t kQEfxAppId = HostAppId("QEfx");
constexpr std::uint32_t kAvxAppId = HostAppId("AVX0");  // this plug-in's own adapter
constexpr std::uint32_t k844xAppId = HostAppId("844x");
constexpr std::uint32_t kCombustionAppId = HostAppId("Cbst");
constexpr std::uint32_t kOfxAppId = HostAppId("OFX1");

constexpr int kAvxHostCode = 27;

// The host code that an application id and API version (major.minor) name;
// 0 for an unknown application.
int HostCodeFor(std::uint32_t appId, std::int16_t apiMajor, std::int16_t apiMinor);

// Sets the process-wide host code from the in-data's application id and API
// version.  Without force, a code that is already set (non-zero) is kept.
void UpdateHostCode(std::uint32_t appId, std::int16_t apiMajor, std::int16_t apiMinor, bool force);
int GetHostCode();

bool IsAfterEffectsHost();       // 1..14
bool IsAfterEffectsHost4Plus();  // 4..14
bool IsAfterEffectsHost6Plus();  // 6..14
bool IsAfterEffectsHost8Plus();  // 8..14
bool IsPremiereHost();           // 15..22
bool IsPremiereHost16Plus();     // 16..22
bool IsPremiereHost17Plus();     // 17..22
bool IsPremiereHost18Plus();     // 18..22
bool IsHostCode23();             // never produced by UpdateHostCode
bool IsHostCode24();             // never produced by UpdateHostCode
bool IsHostCode26();
bool IsCombustionHost();         // 29
bool IsPremiereOrCode23Host();   // 15..23
bool IsAdobeOrCombustionHost();  // 1..22 and 29

// DS-host flag: -1 until known, then 0 or 1.
void SetDSHostFlag(int flag);
int GetDSHostFlag();
// True when the flag is known and non-zero.
bool IsDSHost();
bool IsDSOrCode26MultiHost();
