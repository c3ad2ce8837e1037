// The tracker data popup ("Import-Export", "Load...", "Save...") is a menu
// of commands: the tracker layer runs the picked item during the user-change
// command, and the adapter then shows the popup's title again.
#pragma once

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class ParamHelper;

// Sets the host's tracker data popup back to "Import-Export" when it shows
// another item.
void ResetTrackerDataMenu(ParamHelper& helper);

KIV_END_DEPTH
