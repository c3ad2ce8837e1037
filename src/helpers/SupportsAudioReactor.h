// The mix-in of the effects that let sound drive their parameters (the
// "Sonivo" group): the group's descriptions, the rules that enable its
// controls, the per-instance state that the evaluation and the graph share,
// and the evaluation before a frame renders.
//
// An effect carries the group with a table built by ParamTableBuilder::
// Reactor, answers its SupportsAudioReactor from GetAudioReactor and lists
// the parameters its "Apply Parameter" popups may drive (entry 0 stands for
// "Unused").  The effect frame then describes the group, evaluates it before
// the effect's render and keeps the chosen file in the sequence data.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "shell/media/AudioReactor.h"

KIV_BEGIN_DEPTH

class FileSpec;
class FilterShell;
class KeyFrame;
class XGWorld;

class SupportsAudioReactor {
public:
    SupportsAudioReactor();
    virtual ~SupportsAudioReactor();

    // Describes every id of the group the table does not describe yet
    // (3171 described already: only 3237).  afterEffectsHost chooses the
    // source popup's default (layer there, external file elsewhere).
    static void DescribeParams(ParamDescriptionTable& table, bool afterEffectsHost);

    // The enable rules of the group's controls: setEnabled(id, enabled) is
    // called for every control of the group that value(id) (0-based popups)
    // and hasControl(id) describe.
    static void UpdateReactorParamsUI(const std::function<float(int32_t)>& value,
                                      const std::function<bool(int32_t)>& hasControl,
                                      const std::function<void(int32_t, bool)>& setEnabled);

    // Out flags: the uses-audio bit is cleared on Premiere hosts.
    static uint32_t FilterOutFlags(uint32_t flags, bool premiereHost);

    // State shared by the evaluation and the graph.
    bool cacheOwnsAnalysis = false;
    std::vector<float> graphSpectrum;  // empty: no graph data
    float responses[kReactorTargets] = {-1.0f, -1.0f, -1.0f};
    ReactorSampler samplers[kReactorTargets];
};

// The group's values in a key frame: popups, checkboxes and buttons as their
// 0-based item, the others as floats.
std::function<float(int32_t)> ReactorValueReader(KeyFrame& keyFrame, ParamDescriptionOwner& descriptions);

// The evaluation before a frame renders: analyses the sound around time
// (seconds) and writes the modulated values of the driven parameters into
// the key frame.  targets[i] is the parameter id that item i of the
// "Apply Parameter" popups drives.  totalDuration is the clip's length in
// time units: with the whole-clip option the whole clip is analysed once,
// kept in the analysis cache under instanceKey and read at the frame's
// offset.  When the external file cannot be used, the message is drawn over
// output and errorFlag set.  showGraphData: compute the graph's spectrum,
// responses and samplers (see ReactorWantsGraphData).
void ApplyAudioReactor(KeyFrame& keyFrame, ParamDescriptionOwner& descriptions, SupportsAudioReactor& state,
                       const int32_t* targets, int32_t targetCount, int32_t targetSlots, float time,
                       int32_t timeScale, int32_t totalDuration, FileSpec& mediaFile, int32_t instanceKey,
                       bool showGraphData, XGWorld* output, bool& errorFlag);

// Whether a frame computes graph data for a "Show Graph" value (0-based):
// "Yes" and "With Black Background" always, "Only in Draft Mode" when the
// frame is downsampled below 0.99 in both directions, "No" never.
bool ReactorWantsGraphData(int32_t showGraph, float downsampleX, float downsampleY);

KIV_END_DEPTH
