/*
 * Writes 0 into the popup only when it differs, and swallows whatever either call throws.
 */
#include "host/TrackerDataMenu.h"

#include "shell/ParamHelper.h"
#include "params/FrameworkIds.h"

KIV_BEGIN_DEPTH

void ResetTrackerDataMenu(ParamHelper& helper) {
    try {
        if (helper.GetIntValue(kTrkDataId) != 0) helper.SetIntValue(kTrkDataId, 0);
    } catch (...) {
    }
}

KIV_END_DEPTH
