// Basic types of the host's component framework: the 16-byte UID and the
// 32-bit result codes.  Everything here is plain data with a stable layout,
// shared by the plug-in, the 16-bit render library and the host emulator.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace acf {

// A 16-byte identifier in the usual {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
// form: the first three groups are a 32-bit and two 16-bit numbers stored in
// machine order, the last two groups are eight bytes in text order.  Two UIDs
// are equal only when all 16 bytes are equal.
struct UID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(UID) == 16, "a UID is 16 bytes");

constexpr bool operator==(const UID& a, const UID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}
constexpr bool operator!=(const UID& a, const UID& b) { return !(a == b); }

// Strict weak order over all 16 bytes, the same order as the text form, so
// UIDs can key ordered maps.
constexpr bool operator<(const UID& a, const UID& b) {
    if (a.data1 != b.data1) return a.data1 < b.data1;
    if (a.data2 != b.data2) return a.data2 < b.data2;
    if (a.data3 != b.data3) return a.data3 < b.data3;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return a.data4[i] < b.data4[i];
    return false;
}
constexpr bool operator>(const UID& a, const UID& b) { return b < a; }
constexpr bool operator<=(const UID& a, const UID& b) { return !(b < a); }
constexpr bool operator>=(const UID& a, const UID& b) { return !(a < b); }

// The all-zero UID.
inline constexpr UID kNilUID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

constexpr bool IsNil(const UID& u) { return u == kNilUID; }

// Length of the text form with braces, without the terminator.
inline constexpr int kUIDTextLength = 38;

// Writes the braced upper-case text form and a terminator into out (at least
// kUIDTextLength + 1 characters).
inline void FormatUID(const UID& u, char* out) {
    static const char kHex[] = "0123456789ABCDEF";
    auto put = [&out](uint32_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(v >> (4 * i)) & 0xF];
    };
    *out++ = '{';
    put(u.data1, 8);
    *out++ = '-';
    put(u.data2, 4);
    *out++ = '-';
    put(u.data3, 4);
    *out++ = '-';
    put(u.data4[0], 2);
    put(u.data4[1], 2);
    *out++ = '-';
    for (int i = 2; i < 8; ++i) put(u.data4[i], 2);
    *out++ = '}';
    *out = '\0';
}

inline std::string ToString(const UID& u) {
    char text[kUIDTextLength + 1];
    FormatUID(u, text);
    return std::string(text, kUIDTextLength);
}

// Reads the text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (hex digits of
// either case; the braces may both be left off) from a NUL-terminated text.
// Nothing may follow.  Answers false and leaves *out untouched for any other
// text or a null argument.
inline bool ParseUID(const char* text, UID* out) {
    if (!text || !out) return false;
    size_t len = std::strlen(text);
    bool braced = len == size_t(kUIDTextLength) && text[0] == '{' && text[len - 1] == '}';
    if (!braced && len != size_t(kUIDTextLength - 2)) return false;
    const char* p = braced ? text + 1 : text;
    uint8_t bytes[16];
    int n = 0;
    for (int i = 0; i < kUIDTextLength - 2; ++i) {
        char c = p[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        if (n % 2 == 0) bytes[n / 2] = uint8_t(v << 4);
        else bytes[n / 2] = uint8_t(bytes[n / 2] | v);
        ++n;
    }
    UID u;
    u.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    u.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    u.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) u.data4[i] = bytes[8 + i];
    *out = u;
    return true;
}

// ---------------------------------------------------------------- results
// Every operation that can fail answers a 32-bit code: 0 is success, a
// negative code a failure.
using Result = int32_t;

constexpr Result MakeResult(uint32_t bits) { return static_cast<Result>(bits); }

inline constexpr Result kOk = 0;
// The request is not served (an unknown host query id).
inline constexpr Result kENotImplemented = MakeResult(0x80000001u);
// An object could not be allocated.
inline constexpr Result kEOutOfMemory = MakeResult(0x80000002u);
// A required argument is missing or not acceptable (null host, null out
// pointer, aggregation with an interface other than the unknown).
inline constexpr Result kEInvalidArg = MakeResult(0x80000003u);
// The object does not implement the interface asked for.
inline constexpr Result kENoInterface = MakeResult(0x80000004u);
// A null pointer where the registration exports need one.
inline constexpr Result kENullPointer = MakeResult(0x80000005u);
// Refused or failed without a more specific code (objects still alive at
// unload, no UID for a name, no conform file).
inline constexpr Result kEFail = MakeResult(0x80000008u);
// Unexpected failure that carried no code of its own.
inline constexpr Result kEUnexpected = MakeResult(0x8000FFFFu);
// The class id belongs to no component of the plug-in.
inline constexpr Result kEClassNotAvailable = MakeResult(0x80040111u);
// A failure inside the command section of an in-process render.
inline constexpr Result kERenderFailed = MakeResult(0xA0000069u);

constexpr bool Succeeded(Result r) { return r >= 0; }
constexpr bool Failed(Result r) { return r < 0; }

}  // namespace acf
