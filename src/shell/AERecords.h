// The host records live below the shell, in BackEnd/HostServices/AERecords.h; this name stays for the
// shell's own code.
#pragma once
#include "BackEnd/HostServices/AERecords.h"
