// The string tables live below the shell, in resources/StringTables.h; this name stays for the
// shell's own code.
#pragma once
#include "resources/StringTables.h"
