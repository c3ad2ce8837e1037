#pragma once

#include "acf/ACFTypes.h"

// The range a slider's value may take where it is wider than the slider
// (a typed or preset value beyond the slider's ends).  The host's own
// minimum and maximum are the slider's ends; this range goes with the
// parameter as two attributes of the plug-in's own, in the slider's units,
// which a host that does not know them keeps or ignores.
struct ValidRange {
    double minimum = 0.0, maximum = 0.0;
};
inline constexpr acf::UID kAttr_KivValidMinimum =
    acf::UID{0x5B1E7C20, 0x41D3, 0x4E0A, {0x9C, 0x61, 0x2F, 0x0D, 0x8A, 0x33, 0x71, 0x01}};
inline constexpr acf::UID kAttr_KivValidMaximum =
    acf::UID{0x5B1E7C20, 0x41D3, 0x4E0A, {0x9C, 0x61, 0x2F, 0x0D, 0x8A, 0x33, 0x71, 0x02}};
