// The render libraries and the process-wide global set-up and set-down of
// every effect.
//
// Frames of 16-bit and float components are rendered by separate shared
// libraries built from the same effect code: "KIV7_16bit.dll" and
// "KIV7_Float.dll" (names as the registry gives them; the module loader maps
// them to this system's file names).  They are looked for in the folder
// "BitDepthSupport" under the install folder (the "BaseDirectory" setting,
// else the plug-in's own folder) and loaded privately (RTLD_LOCAL).  Their
// exports "AVXGlobalSetup", "AVXRender" and "AVXGlobalSetdown" are bound by
// name each time they are needed.
//
// The global set-up state: 0 not set up, 1 effects set up without render
// libraries (registration on a non-DS host), 2 effects set up with them
// (start-up).  Set-up runs once until the next set-down.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"

namespace acf {
class IAVXEffectContext;
class IAVXFramePosition;
class IAVXRenderContext;
class IAVXOutputHolder;
}  // namespace acf

KIV_BEGIN_DEPTH

// The signatures of the render libraries' exports.  Each answers a result
// code: 0, or the failure (a null host answers 0x80000003).
extern "C" {
typedef int32_t (*AVXGlobalSetupProc)(acf::IACFUnknown* host, int32_t flag);
typedef acf::Result (*AVXRenderProc)(const acf::UID* descriptor, acf::IACFUnknown* host, void* effectContext,
                                     void* framePosition, void* renderContext, void* outputHolder);
typedef int32_t (*AVXGlobalSetdownProc)(acf::IACFUnknown* host);
}

// Loads the library unless it is loaded; failure leaves the handle null and,
// with report, shows "Unable to find 16bit lib: <path> \n" (float: "Unable to
// find Float lib: <path> \n") through the UI services.
void Load16BitLibrary(acf::IACFUnknown* host, bool report);
void LoadFloatLibrary(acf::IACFUnknown* host, bool report);
// The module handles, null until loaded.
void* Get16BitLibrary();
void* GetFloatLibrary();
// The full path a library is looked for at (the install folder's
// "BitDepthSupport" plus the file name).
std::string RenderLibraryPath(bool floatLibrary);

// Global set-up of every registry entry that is not set up yet (command 1),
// then, with libraries, the 16-bit library's "AVXGlobalSetup" (and on a DS
// host the float library's).  Answers 0; 0x80000003 for a null host; when an
// effect's set-up fails, the loop stops there and the answer is the effect's
// code when it is negative, else 0x80000008.
acf::Result GlobalSetupAll(acf::IACFUnknown* host, bool withLibraries);
// Global set-down of every registry entry (command 3); in state 2 the render
// libraries' "AVXGlobalSetdown" runs and they are unloaded.  Answers as
// GlobalSetupAll.
acf::Result GlobalSetdownAll(acf::IACFUnknown* host);
// 0, 1 or 2 (see above).
int32_t GetGlobalSetupState();

// ---- the render library's side, behind its exports ----
// In the render library the same state says whether the library has run its
// global set-up: 0 not set up, 1 set up (2 with a non-zero flag).

// Global set-up of every effect of the library that is not set up yet
// (command 1), once until the next set-down: 0, also when already set up;
// 0x80000003 for a null host; the status of the first effect whose set-up
// fails (later effects are not set up; the library counts as set up).
int32_t LibraryGlobalSetup(acf::IACFUnknown* host, int32_t flag);
// Global set-down of every effect (command 3) after a set-up: 0, also
// without a set-up (nothing is sent); 0x80000003 for a null host; the status
// of the first effect whose set-down fails (the state is left as it was).
int32_t LibraryGlobalSetdown(acf::IACFUnknown* host);
// One frame of the effect whose effect component has the class id
// `descriptor`: the registry is filled and attached to the host on first
// use, then a driver made for this frame alone renders it and is deleted.
// 0 when the frame is rendered; 0x80000003 for a null host or descriptor;
// 0xA0000069 when the effect's commands fail; a failing host query's own
// code; 0x8000FFFF for anything else.  Renders of the library run one at a
// time.
acf::Result LibraryRender(const acf::UID* descriptor, acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                          acf::IAVXFramePosition* framePosition, acf::IAVXRenderContext* renderContext,
                          acf::IAVXOutputHolder* outputHolder);

KIV_END_DEPTH
