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

KIV_BEGIN_DEPTH

// The signatures of the render libraries' exports.
extern "C" {
typedef void (*AVXGlobalSetupProc)(acf::IACFUnknown* host, int32_t flag);
typedef acf::Result (*AVXRenderProc)(const acf::UID* descriptor, acf::IACFUnknown* host, void* effectContext,
                                     void* framePosition, void* renderContext, void* outputHolder);
typedef void (*AVXGlobalSetdownProc)(acf::IACFUnknown* host);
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

KIV_END_DEPTH
