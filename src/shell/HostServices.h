// Small services of the host adapter: the error boxes and the debug sink,
// the process-wide host kind (DS host or not, DS host of version 10.2) and
// the host application's name and version.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- messages

// Shows an error box: the title is entry index of string list listId ("Kivara
// Error" when it is missing or empty), the text as given ("No resource string
// for this error" when empty).  Sounds the warning beep first.  Answers 1
// (the box's only button).
int32_t ShowErrorBox(int16_t listId, int16_t index, const char* text);
// Shows entry errorNumber of the error-message list, translated, under the
// title of list 424 entry 1.
int32_t ShowErrorString(int32_t errorNumber);
// Shows a ready text under the title of list 424 entry 1.
int32_t ShowErrorText(const char* text);
// The adapter's debug sink: diagnostic texts of the host-parameter code go
// here and nowhere else.  A hook lets tests watch them.
void DebugOutput(const char* text);
using DebugSink = void (*)(const char* text);
DebugSink SetDebugSink(DebugSink sink);

// ---------------------------------------------------------------- host kind

// Tri-state process-wide answers: -1 undecided, 0 no, 1 yes.
int32_t GetSicoreState();
int32_t GetSicore102State();
void SetSicore102State(int32_t state);
// Forgets the decided answers and the last good duration (tests).
void ResetHostKindForTesting();

// True on a DS host (application name containing "SICORE" or "Sicore").  The
// first host that answers decides it for the life of the process; while it
// is undecided (no host, no application information, a name that is not
// text) the answer is false.
bool IsSicoreHost(acf::IACFUnknown* host);

// True when the host says its frames carry the footage's own alpha (the
// application property kProp_FramesCarryAlpha set); false when it does not
// answer, as hosts that never heard of it do.  Asked anew each time.
bool HostFramesCarryAlpha(acf::IACFUnknown* host);

// The application name, major and minor version of the host.
struct HostApplicationInfo {
    std::string name;
    int32_t major = 0;
    int32_t minor = 0;
    std::string VersionText() const;  // "%i.%i"
};
// Reads the host's application information; false (info untouched) when the
// host has none or a read fails.  A name that is not text reads as empty,
// versions that are not integers as 0.
bool ReadHostApplicationInfo(acf::IACFUnknown* host, HostApplicationInfo& info);

// Decides the DS 10.2 state when it is still undecided: 1 when the host is a
// DS host whose version text is "10.2", else 0.  Answers the state.
int32_t DecideSicore102(acf::IACFUnknown* host);

// The duration guard of DS hosts: an answer above 950000 frames is replaced
// by the last good duration (30 before any), any other becomes the last good
// duration.
int32_t GuardSicoreDuration(int32_t frames);

// Low byte of each of the first n UTF-16 units, NUL at position n - 1.
void WideToNarrow(const char16_t* text, char* buffer, int32_t n);
// Each byte widened to one UTF-16 unit.
std::u16string NarrowToWide(const std::string& text);

KIV_END_DEPTH
