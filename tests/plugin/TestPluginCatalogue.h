// The catalogue of the test plug-in (KIV_TestPlugin): its filter ids, and
// the registry entries it yields, in entry order, for the tests that load
// the plug-in through the host emulator.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

struct CatalogueView;

// Free slots of the parameter-description tables.
inline constexpr int32_t kTestBlurFilterId = 100;
inline constexpr int32_t kTestGridWipeFilterId = 101;
inline constexpr int32_t kTestNotBuiltFilterId = 102;
inline constexpr int32_t kTestRealTimeOnlyFilterId = 103;
inline constexpr int32_t kTestTransitionRealTimeFilterId = 104;
inline constexpr int32_t kTestWideTimeFilterId = 105;

CatalogueView TestPluginCatalogue();

KIV_END_DEPTH

// The test plug-in's entries: component name of the effect component,
// display name, category, number of inputs (non-DS host).
struct TestPluginEntry {
    const char* componentName;
    const char* displayName;
    const char* category;
    int32_t inputs;
};
inline constexpr TestPluginEntry kTestPluginEntries[] = {
    {"KIV_207_Filter", "KIV Blur MT", "KIV Blur & Sharpen", 3},
    {"KIV_207_Filter_RT", "KIV Blur", "KIV Blur & Sharpen", 3},
    {"KIV_285_Filter", "KIV Grid Wipe OBS", "KIV Obsolete", 3},
    {"KIV_285_Trans", "KIV Grid Wipe TR OBS", "KIV Obsolete", 2},
    {"KIV_285_Filter_RT", "KIV Grid Wipe OBS", "KIV Obsolete", 3},
    {"KIV_272_Filter", "KIV Duzavoda Zezav", "KIV Particle", 3},
    {"KIV_273_Trans", "KIV Zerar Aruve TR OBS", "KIV Obsolete", 2},
    {"KIV_273_Filter", "KIV Zerar Aruve", "KIV Particle", 3},
    {"KIV_284_Filter", "KIV Wide Time", "KIV Time", 3},
};
inline constexpr int32_t kTestPluginEntryCount = 9;
