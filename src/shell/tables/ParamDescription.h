// Parameter descriptions live below the shell, in XPlatform/Toolbox/ParamDescription.h; this name stays for the
// shell's own code.
#pragma once
#include "XPlatform/Toolbox/ParamDescription.h"
