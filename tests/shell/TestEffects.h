// Small effects and a small host for driving the shell in tests: the effects
// answer their identity from fields, count the hooks the shell calls and
// render with a plain per-pixel rule; the host holds the command records and
// real toolbox handles, the way the adapter does.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "shell/controls/ParamTableRow.h"
#include "XPlatform/Classes/AERecords.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

// Filter id used by the test effects (a free slot of the description tables).
constexpr int32_t kTestFilterId = 460;

// The parameter table of the test effects: input layer, preset header and a
// few plain parameters.
extern const ParamTableRow kTestEffectRows[];
extern const int32_t kTestEffectRowCount;

class TestEffect : public FilterShell {
public:
    explicit TestEffect(int32_t filterId = kTestFilterId) : FilterShell(filterId) {}

    const char* GetDisplayName() override { return displayName.c_str(); }
    int32_t GetEffectId() override { return effectId; }
    int32_t GetLimitValue() override { return 9000; }
    int16_t GetParamCount() override { return paramCount; }
    uint32_t GetOutFlags() override { return outFlags; }
    uint32_t GetOutFlags2() override { return outFlags2; }
    int32_t GetAboutText(char* buffer) override;
    void BuildControls() override;
    bool ClearsOutput() override { return clearsOutput; }
    bool ChangesOutputSize() override { return changesSize; }
    int32_t ComputeOutputSize(OutputSizeRequest& request) override;
    bool HasMotionTracker() override { return trackerAnswer >= 0; }
    int32_t TrackerPrePass(PixWorld* source, PixWorld* output, int32_t a, int32_t b) override;
    int32_t RenderFrame(PixWorld* source, PixWorld* output) override;
    void AfterRender() override { ++afterRenderCalls; }
    void KeyFrameCreated(KeyFrame* keyFrame) override;
    const char* GetScriptName() override { return scriptName.empty() ? nullptr : scriptName.c_str(); }

    std::string displayName = "KIV Test Effect";
    std::string scriptName;
    int32_t effectId = 0;
    int16_t paramCount = 1;
    uint32_t outFlags = 4;
    uint32_t outFlags2 = 0x1000;
    bool clearsOutput = true;
    bool changesSize = false;
    int32_t trackerAnswer = -1;        // -1: no tracker
    int32_t renderResult = 0;          // what RenderFrame answers
    bool renderWrites = true;          // RenderFrame inverts the colours of source into output
    std::function<void(TestEffect&)> onRender;
    std::function<void(TestEffect&)> onBuildControls;

    int32_t renderCalls = 0;
    int32_t afterRenderCalls = 0;
    int32_t keyFramesCreated = 0;
    int32_t buildControlsCalls = 0;
    bool hadHostDuringRender = false;
    std::vector<int32_t> log;          // the commands seen by the hooks
};

// A pixel world in memory described by a host world record.
struct TestLayer {
    TestLayer(int32_t width, int32_t height, uint32_t fill = 0);
    TestLayer(const TestLayer&) = delete;
    TestLayer& operator=(const TestLayer&) = delete;
    uint32_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(world.width) + size_t(x)]; }

    std::vector<uint32_t> pixels;
    LayerWorld world;
};

// The command records of one instance, with the toolbox handles as the
// host's memory services.
struct TestHost {
    TestHost();
    // Runs one command the way the adapter does: prepare, dispatch, finish;
    // the input record then takes the output record's sequence data.
    int16_t Run(FilterShell& shell, int32_t command, void* extra = nullptr);

    InDataUtils utils;
    InData in;
    OutData out;
    ParamDef inputParam;
    std::vector<ParamDef*> params;
    LayerWorld* output = nullptr;
};

// Makes the shell's host code the AVX adapter's (27).
void UseAvxHostCode();

KIV_END_DEPTH
