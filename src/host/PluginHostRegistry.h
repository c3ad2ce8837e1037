// The host adapter's view of the plug-in's effect registry (gFilterManager).
// A library that serves the host (the plug-in, the 16-bit render library)
// installs it once when it loads.
#pragma once

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class HostRegistry;

// The forwarding registry (one per library, never destroyed before unload).
HostRegistry& PluginHostRegistry();
// Installs PluginHostRegistry as the host adapter's registry.
void InstallPluginHostRegistry();

KIV_END_DEPTH
