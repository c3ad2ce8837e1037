// The tracker data of an effect instance as a host user reaches it: the
// "Tracker Data" popup of the motion-tracker group, whose "Load..." reads a
// keyframe text file into the instance's tracks and whose "Save..." writes
// the tracks to one.  The host picks the item, answers the plug-in's file
// dialog with the given path and reports the change, as an editor's user
// choosing the item and then the file does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hostemu/HostDialogs.h"

namespace ruv2host {

class Host;
class EffectInstance;
struct ParameterInfo;

struct TrackerDataOutcome {
    bool hasTracker = false;   // the effect has the popup
    bool dialogShown = false;  // the plug-in asked for the file
    acf::Result result = acf::kOk;
    // What the plug-in showed while it worked (errors such as "There is
    // currently no tracked motion path to export.").
    std::vector<HostDialogState::Message> messages;
};

// The popup's parameter among the effect's, or null when it has none.
const ParameterInfo* FindTrackerDataParameter(const std::vector<ParameterInfo>& params);

// "Save...": writes the instance's tracks to path at a frame.
TrackerDataOutcome ExportTrackerData(Host& host, EffectInstance& effect, const std::vector<ParameterInfo>& params,
                                     const std::string& path, int32_t frame);
// "Load...": reads path into the instance's tracks at a frame.
TrackerDataOutcome ImportTrackerData(Host& host, EffectInstance& effect, const std::vector<ParameterInfo>& params,
                                     const std::string& path, int32_t frame);

}  // namespace ruv2host
