/*
 * Implements the effect, pixel layer and host that the shell tests run commands with.
 * TestHost::Run takes a command through prepare, dispatch and finish, and the shell calls back
 * into the TestEffect hooks, which count calls, log commands and return values set in the effect's
 * fields. Sequence data travels from the output record back to the input record between commands,
 * so one host must serve a whole series of calls.
 */
#include "shell/TestEffects.h"

#include <cstring>

#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {
ParamTableRow Row(int32_t id, const char* name) {
    ParamTableRow r;
    r.id = id;
    r.name = name;
    return r;
}
void* LockToolboxHandle(Handle h) { return h ? h->data : nullptr; }
void UnlockToolboxHandle(Handle) {}
}  // namespace

// Id 7 is left out, so from "Mode" on the row index and the id differ: index 7 holds id 8.
const ParamTableRow kTestEffectRows[] = {
    Row(0, ""),         Row(1, "Preset"),  Row(2, "Amount"),  Row(3, "Angle"),   Row(4, "Enable"),
    Row(5, "Colour"),   Row(6, "Centre"),  Row(8, "Mode"),    Row(9, "Matte"),   Row(10, "Blend"),
};
const int32_t kTestEffectRowCount = int32_t(sizeof kTestEffectRows / sizeof kTestEffectRows[0]);

int32_t TestEffect::GetAboutText(char* buffer) {
    std::strcpy(buffer, "KIV Test Effect");
    return 0;
}

void TestEffect::BuildControls() {
    ++buildControlsCalls;
    // Stored negated, while RenderFrame logs the plain command, so one list shows both hooks in
    // call order.
    log.push_back(-GetCommand());
    if (onBuildControls) onBuildControls(*this);
}

int32_t TestEffect::ComputeOutputSize(OutputSizeRequest& request) {
    request.width *= 2;
    request.height += 10;
    request.originH = 3;
    request.originV = 4;
    request.frameData = 77;
    return 0;
}

int32_t TestEffect::TrackerPrePass(PixWorld*, PixWorld*, int32_t, int32_t) { return trackerAnswer; }

int32_t TestEffect::RenderFrame(PixWorld* source, PixWorld* output) {
    ++renderCalls;
    log.push_back(GetCommand());
    hadHostDuringRender = GetCurrentHost() != nullptr;
    if (onRender) onRender(*this);
    if (renderWrites && source && output) {
        // Stops at the smaller height, and below at the smaller width, so worlds of different
        // sizes stay in bounds. Alpha is copied unchanged.
        for (int32_t y = 0; y < output->GetHeight() && y < source->GetHeight(); ++y) {
            const PixelRowRef s = source->GetRow(y);
            const PixelRowRef d = output->GetRow(y);
            for (int32_t x = 0; x < d.width && x < s.width; ++x) {
                Pixel p = s.row[x];
                p.r = Channel(kWhite - p.r);
                p.g = Channel(kWhite - p.g);
                p.b = Channel(kWhite - p.b);
                d.row[x] = p;
            }
        }
    }
    return renderResult;
}

void TestEffect::KeyFrameCreated(KeyFrame*) { ++keyFramesCreated; }

TestLayer::TestLayer(int32_t width, int32_t height, uint32_t fill)
    : pixels(size_t(width) * size_t(height) * (kIs16Bit ? 2 : 1), fill) {
    world.width = width;
    world.height = height;
    world.rowBytes = width * int32_t(sizeof(Pixel));
    world.data = pixels.data();
    world.flags = kIs16Bit ? kLayerWorldDeep : 0;
}

TestHost::TestHost() {
    utils.newHandle = NewHandle;
    utils.lockHandle = LockToolboxHandle;
    utils.unlockHandle = UnlockToolboxHandle;
    utils.disposeHandle = DisposeHandle;
    utils.getHandleSize = GetHandleSize;
    // The records point at members of this same object, as params does below, so a copied host
    // would still refer to the original.
    in.utils = &utils;
    in.appId = kAvxAppId;
    in.versionMajor = 13;
    in.versionMinor = 0;
    in.quality = 1;
    in.timeStep = 1001;
    in.localTimeStep = 1001;
    in.totalTime = 1001 * 100;
    in.timeScale = 30000;
    in.width = 64;
    in.height = 48;
    in.downsampleX = {1, 1};
    in.downsampleY = {1, 1};
    in.pixelAspectRatio = {1, 1};
    inputParam.paramType = kParamTypeLayer;
    params.push_back(&inputParam);
}

int16_t TestHost::Run(FilterShell& shell, int32_t command, void* extra) {
    shell.SetFieldTimingKnown(true);
    shell.PrepareCall(command, &in, &out, params.data(), output, extra);
    shell.DoCommand();
    shell.FinishCall();
    // The range test relies on the sequence commands being numbered without others in between.
    // After set-down this copies null, which drops the old handle.
    if (command >= kCmdSequenceSetup && command <= kCmdSequenceSetdown) in.sequenceData = out.sequenceData;
    return shell.GetStatus();
}

void UseAvxHostCode() { UpdateHostCode(kAvxAppId, 13, 0, true); }

KIV_END_DEPTH
