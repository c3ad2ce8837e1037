// HostDependent live below the shell, in BackEnd/HostServices/HostDependent.h; this name stays for the
// shell's own code.
#pragma once
#include "BackEnd/HostServices/HostDependent.h"
