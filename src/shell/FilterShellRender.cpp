// FilterShell: frame set-up, render, frame set-down, the key frame of a
// command, message frames and host-world helpers, and the mask-path queries.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "params/FrameworkIds.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "shell/KeyFrameWithLazyCheckout.h"
#include "imaging/world/Composite.h"
#include "XPlatform/Classes/PixWorld.h"
#include "vector/TextDrawing.h"
#include "imaging/world/WorldResize.h"
#include "XPlatform/Toolbox/LString.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "resources/StringTables.h"

// Turns one host command into finished pixels. Render wraps the host's layer worlds in PixWorld
// views, publishes them as the current source and output, builds the controls, fills a key frame
// from them and passes both worlds to RenderFrame, with the tracker steps around it. The order
// matters: CreateKeyFrame copies from the controls, and it builds a key frame only while
// fCurrentHost is set. Some conditions are drawn into the frame as a message and count as success,
// while others return a shell error code.
KIV_BEGIN_DEPTH

namespace {

// Atomic because a render may load the drawer while another thread replaces it. Null is a valid
// value and sends the text to stderr instead.
std::atomic<FrameLabelDrawer> sLabelDrawer{&DrawFrameLabel};

constexpr uint32_t kTransparentBlack = 0x00000000u;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// Text size of a message frame by message number.
int32_t MessageTextSize(int32_t message) {
    // Numbers not listed fall to 28. Of the two messages Render draws, 115 is listed and gets 32,
    // while 99 is not and gets 28.
    switch (message) {
    case 98: case 124: case 125: return 18;
    case 81: case 119: case 120: return 20;
    case 78: case 82: case 91: case 111: case 112: return 24;
    case 85: case 109: case 110: return 26;
    case 84: return 30;
    case 106: case 108: case 115: return 32;
    default: return 28;
    }
}

// An unknown number gives an empty string, so callers can append the result without a test. The
// range check comes before the int16_t cast because a number such as 65537 would otherwise wrap to
// 1 and fetch another message.
std::string MessageText(int32_t number) {
    unsigned char text[256];
    std::string s;
    if (number >= 0 && number <= 0x7FFF && GetIndString(kErrorMessageList, int16_t(number), text, 256))
        PStrToString(text, s);
    return s;
}

// Draws a label, or says that it could not.
void DrawLabelOrLog(XGWorld& world, const std::string& text, int32_t size, int32_t alpha) {
    // The pointer is loaded once, so the test and the call use the same drawer even if
    // SetFrameLabelDrawer stores null in between.
    if (FrameLabelDrawer draw = sLabelDrawer.load())
        draw(world, text.c_str(), size, alpha, 0);
    else
        std::fprintf(stderr, "KIV: message frame drawn without text (no text renderer): %s\n", text.c_str());
}

// The worlds a render makes and frees on every way out.
struct RenderWorlds {
    // Members are destroyed in reverse order, so each view must stay declared after the image it
    // was built on, or it would outlive that image.
    std::unique_ptr<LayerWorldImage> sourceImage;
    std::unique_ptr<PixWorld> source;       // checked-out source (view of a host world)
    std::unique_ptr<PixWorld> ownSource;    // a source world the render allocated
    std::unique_ptr<LayerWorldImage> outputImage;
    std::unique_ptr<PixWorld> output;
    // An allocated source takes precedence over the checked-out layer, even when its allocation
    // gave no pixels; the caller has to test HasPixels.
    PixWorld* Source() { return ownSource ? ownSource.get() : source.get(); }
};

}  // namespace

void SetFrameLabelDrawer(FrameLabelDrawer drawer) { sLabelDrawer.store(drawer); }
FrameLabelDrawer GetFrameLabelDrawer() { return sLabelDrawer.load(); }

// ---------------------------------------------------------------- frame set-up and set-down

int32_t FilterShell::FrameSetup() {
    // Returning here leaves fOutData as the host passed it.
    if (IsHostCode23()) return 0;
    OutputSizeRequest request;
    // The request starts at the input size, so an effect that does not change its output size
    // reports the input size unchanged.
    request.width = fInputWidth;
    request.height = fInputHeight;
    AEHostScope scope(this);
    if (ChangesOutputSize()) {
        CreateControls();
        // The controls are built before this test and before the size is computed, so both can
        // read them. A skipped set-up writes nothing to fOutData.
        if (SkipsFrameSetup()) return 0;
        ComputeOutputSize(request);
    }
    if (fOutData) {
        fOutData->width = request.width;
        fOutData->height = request.height;
        fOutData->originH = request.originH;
        fOutData->originV = request.originV;
        // FrameSetdown passes this value back to the effect's hook, which is how data made at
        // set-up reaches set-down.
        fOutData->frameData = request.frameData;
    }
    return 0;
}

int32_t FilterShell::FrameSetdown() {
    if (IsHostCode23()) return 0;
    if (ChangesOutputSize()) return FrameSetdownHook(fOutData ? fOutData->frameData : 0);
    return 0;
}

// ---------------------------------------------------------------- render

namespace {
// Depth of the shell renders running on this thread.
thread_local int32_t tRenderDepth = 0;
// Counting in a constructor and destructor keeps the depth right through the many early returns of
// Render.
struct RenderDepthScope {
    RenderDepthScope() { ++tRenderDepth; }
    ~RenderDepthScope() { --tRenderDepth; }
};
}  // namespace

// The outermost render has depth 1, so a nested one starts at 2. The count is per thread: a worker
// thread that runs no Render of its own sees 0 and gets false.
bool FilterShell::IsNestedRender() { return tRenderDepth > 1; }

// Returns 0 or a shell error. Returns before the end bypass AfterRender, so an effect cannot count
// on that call for a cancelled or failed set-up.
int32_t FilterShell::Render() {
    const RenderDepthScope depth;
    // Effects that work on host images get a key frame but no PixWorld views, so fCurrentSource
    // and fCurrentOutput are not set on this path.
    if (UsesHostImages()) {
        CreateControls();
        int32_t result;
        {
            AEHostScope scope(this);
            CreateKeyFrame(nullptr);
            result = RenderHostImages();
            // Cancellation is asked for only after success, so it cannot replace an error the
            // effect returned.
            if (result == 0 && scope.Get().ReportProgress(0, 0, true)) result = kShellErrCancelled;
            SetError(result);
        }
        return result;
    }

    RenderWorlds worlds;
    // Source check-out.
    LayerWorld* sourceLayer = nullptr;
    if (!IsGenerator()) {
        if (IsSmartRenderCommand()) {
            auto* request = static_cast<SmartRenderRequest*>(fExtra);
            if (!request || !request->checkoutLayer) return kShellErrInternal;
            const int32_t err = request->checkoutLayer(fInData ? fInData->effectRef : nullptr, 0, &sourceLayer);
            if (err != 0) return err;
            if (ReportProgress(0, 0, 0) != 0) return kShellErrCancelled;
        } else if (fParams && fParams[0]) {
            sourceLayer = &fParams[0]->u.layer.world;
        }
        // sourceLayer can still be null after a check-out that returned 0. The source then stays
        // null unless a result rectangle supplies a transparent one, and the pixel test further
        // down ends the render.
        if (sourceLayer) {
            worlds.sourceImage = std::make_unique<LayerWorldImage>(sourceLayer);
            worlds.source = std::make_unique<PixWorld>(worlds.sourceImage.get());
        }
    }

    // Output.
    LayerWorld* outputLayer = fOutput;
    if (IsSmartRenderCommand()) {
        auto* request = static_cast<SmartRenderRequest*>(fExtra);
        // fOutput is dropped for a smart render, so that a check-out which returns 0 without
        // giving a world is caught by the null test instead of drawing into fOutput.
        outputLayer = nullptr;
        if (!request || !request->checkoutOutput) return kShellErrInternal;
        const int32_t err = request->checkoutOutput(fInData ? fInData->effectRef : nullptr, &outputLayer);
        if (err != 0) return err;
        if (!outputLayer) return kShellErrInternal;
    }
    if (!outputLayer) return kShellErrInternal;
    worlds.outputImage = std::make_unique<LayerWorldImage>(outputLayer);
    worlds.output = std::make_unique<PixWorld>(worlds.outputImage.get());
    PixWorld* output = worlds.output.get();
    fCurrentOutput = output;
    // Declared after worlds and therefore destroyed before it, so the shell's pointers are cleared
    // before the worlds they point to are freed.
    struct ResetCurrent {
        FilterShell* shell;
        ~ResetCurrent() {
            shell->fCurrentOutput = nullptr;
            shell->fCurrentSource = nullptr;
        }
    } resetCurrent{this};

    // A whole-frame write before the effect's own pooled render: cleared in
    // slices of rows on the shared pool, before anything reads or writes the
    // output.
    if (ClearsOutput() && output->HasPixels()) FillRowsInBands(nullptr, *output, kTransparentBlack);

    // Source world.
    if (IsGenerator()) {
        // A generator has no layer, so it gets a transparent source of the output's size. This
        // passes the null and pixel tests below and needs no resampling.
        worlds.ownSource = std::make_unique<PixWorld>(output->GetWidth(), output->GetHeight());
        if (worlds.ownSource->HasPixels()) worlds.ownSource->Fill(kTransparentBlack);
    } else if (IsSmartRenderCommand() && static_cast<SmartRenderRequest*>(fExtra)->hasResultRect) {
        const auto* request = static_cast<SmartRenderRequest*>(fExtra);
        const int32_t w = request->resultRight - request->resultLeft;
        const int32_t h = request->resultBottom - request->resultTop;
        worlds.ownSource = std::make_unique<PixWorld>(w, h);
        if (worlds.ownSource->HasPixels()) {
            worlds.ownSource->Fill(kTransparentBlack);
            if (worlds.source && worlds.source->HasPixels()) {
                // Offset from layer columns to columns of the result rectangle. With originX 10
                // and resultLeft 30, dx is -20: layer column 20 lands on column 0 and columns 0 to
                // 19 are dropped. With resultLeft 0, dx is 10 and columns 0 to 9 stay transparent.
                const int32_t dx = sourceLayer->originX - request->resultLeft;
                const int32_t dy = sourceLayer->originY - request->resultTop;
                for (int32_t y = 0; y < worlds.source->GetHeight(); ++y) {
                    const int32_t ty = y + dy;
                    if (ty < 0 || ty >= h) continue;
                    const PixelRowRef from = worlds.source->GetRow(y);
                    const PixelRowRef to = worlds.ownSource->GetRow(ty);
                    for (int32_t x = 0; x < from.width; ++x) {
                        const int32_t tx = x + dx;
                        if (tx >= 0 && tx < w) to.row[tx] = from.row[x];
                    }
                }
            }
        }
        // Source() already prefers ownSource, so the layer view is finished with. If the
        // allocation failed, the render stops at the pixel test and does not fall back to the
        // layer.
        worlds.source.reset();
    }
    PixWorld* source = worlds.Source();
    fCurrentSource = source;

    // This host gets a message frame in place of the effect, before any control or key frame is
    // made. An opacity of 160 on the 256 scale is 62.5 percent.
    if (IsHostCode23()) {
        DrawFrameMessage(source, output, 160, 115, false, 0, 0);
        return 0;
    }

    CreateControls();
    // Too many parameters for the host: the source is passed through with a label, and 0 is
    // returned so that the frame counts as rendered. The text is recorded even if there are no
    // pixels to draw it on.
    if (fParamOverflow) {
        if (source && source->HasPixels() && output->HasPixels()) source->CopyTo(*output);
        const std::string text = "This filter is not supported in this host.";
        fLastFrameMessage = text;
        if (output->HasPixels()) DrawLabelOrLog(*output, text, 18, 255);
        return 0;
    }

    int32_t result = 0;
    {
        AEHostScope scope(this);
        AEHost& host = scope.Get();
        host.SetWorld(*output);
        CreateKeyFrame(nullptr);

        // Covers a missing source as well as failed allocations. Everything below uses both worlds
        // without testing them again.
        if (!source || !source->HasPixels() || !output->HasPixels()) return kShellErrOutOfMemory;

        // An effect without the tracker layer cannot track: a frame whose
        // settings ask for it fails rather than rendering untracked.
        if (!HasMotionTracker() && RequestsMotionTracking()) {
            std::fprintf(stderr, "KIV: %s asks for motion tracking, which this effect does not have\n",
                         GetEffectName().c_str());
            return kShellErrInternal;
        }

        bool runEffect = true;
        if (HasMotionTracker() && !(fVariantFlags & 4)) {
            // Result 0 lets the effect run, 3 cancels and 2 draws message 99. Other values skip
            // the effect but leave result at 0, so the frame still counts as done.
            switch (TrackerPrePass(source, output, 0, 0)) {
            case 0: break;
            case 3: return kShellErrCancelled;
            case 2:
                DrawFrameMessage(source, output, 160, 99, false, 0, 0);
                runEffect = false;
                break;
            default: runEffect = false; break;
            }
        }

        if (runEffect) {
            const bool sameSize =
                source->GetWidth() == output->GetWidth() && source->GetHeight() == output->GetHeight();
            if (IsAdobeOrCombustionHost() || sameSize) {
                // Effects that support the compare mode compose its view in
                // their own frame (effects/framework), around RenderFrame.
                result = RenderFrame(source, output);
            } else {
                // On other hosts a source of another size is resampled to
                // the output's size before the effect sees it.
                PixWorld resized(output->GetWidth(), output->GetHeight());
                // The resampled world lives only for this one RenderFrame call. fCurrentSource
                // keeps pointing at the source in its own size.
                if (!resized.HasPixels()) return kShellErrOutOfMemory;
                ResizePixMaps(fFilterId, &host, *source, resized, true, true);
                result = RenderFrame(&resized, output);
            }
            if (HasTrackerPreprocess() && GetParamValue(kTrkShowPathId) != 0) {
                // The view changes from 2 to 1 only after RenderFrame, so the effect renders with
                // the value that was set while the tracker step sees 1.
                if (GetParamValue(kTrkViewId) == 2) SetParamValue(kTrkViewId, 1);
                ApplyTrackerPreprocess(output);
            }
        }

        if (result == 0 && host.ReportProgress(0, 0, true)) result = kShellErrCancelled;
        SetError(result);
    }
    // Runs after the host scope has closed, but while fCurrentSource and fCurrentOutput are still
    // set.
    AfterRender();
    return result;
}

// ---------------------------------------------------------------- key frame

void FilterShell::CreateKeyFrame(KeyFrame** target) {
    // A null target means the shell's own key frame. Otherwise *target must be null or a heap key
    // frame, since it is deleted here, and the caller owns the new one. Without a current host
    // nothing is built and the existing key frame, possibly null, is announced again.
    if (fCurrentHost) {
        KeyFrame*& slot = target ? *target : fOwnKeyFrame;
        delete slot;
        // Cleared before the allocation, so that a constructor that throws does not leave a
        // deleted pointer to be deleted again.
        slot = nullptr;
        // Lazy check-out is kept to the shell's own key frame in a smart render; a caller's target
        // gets a plain one.
        if (IsSmartRender() && !target)
            slot = new KeyFrameWithLazyCheckout(fFilterId, this);
        else
            slot = new KeyFrame(fFilterId, fCurrentHost);
        // Time is stored as a fraction: when computed from the clock, 25 in a total of 100 is 25
        // percent, stored as 0.25.
        slot->SetTime(PercentDone(false, 0, false) / 100.0f);
        FillKeyFrameFromControls(*slot);
        KeyFrameCreated(slot);
        return;
    }
    KeyFrameCreated(target ? *target : fOwnKeyFrame);
}

// ---------------------------------------------------------------- message frames

void FilterShell::DrawFrameMessage(PixWorld* source, PixWorld* output, int32_t opacity, int32_t message,
                                   bool withNumber, int32_t number, int32_t secondMessage) {
    std::string text = MessageText(message);
    if (withNumber) text += std::to_string(number) + MessageText(secondMessage);
    // Recorded before the output is tested, so the text can be read back even when nothing can be
    // drawn.
    fLastFrameMessage = text;
    if (!output || !output->HasPixels()) return;

    output->Fill(kOpaqueBlack);
    const int32_t W = output->GetWidth();
    const int32_t H = output->GetHeight();
    // Margins scale with the frame: 720 by 480 gives 20 and 120, 1440 by 1080 gives 40 and 270.
    // Inside them the source is copied at full strength; the area between starts black, and the
    // composite below lays the source over it at the given opacity.
    const int32_t marginX = W * 20 / 720;
    const int32_t marginY = H * 120 / 480;
    if (source && source->HasPixels()) {
        // Only the part both worlds cover is copied.
        const int32_t rows = std::min(H, source->GetHeight());
        const int32_t cols = std::min(W, source->GetWidth());
        for (int32_t y = 0; y < rows; ++y) {
            const PixelRowRef from = source->GetRow(y);
            const PixelRowRef to = output->GetRow(y);
            if (y < marginY || y >= H - marginY) {
                std::memcpy(to.row, from.row, size_t(cols) * sizeof(Pixel));
                continue;
            }
            const int32_t edge = std::min(marginX, cols);
            std::memcpy(to.row, from.row, size_t(edge) * sizeof(Pixel));
            // The right margin is counted from each world's own right edge. With an output 720
            // wide and a source 640 wide, i = 1 copies column 639 to column 719. The tests drop
            // columns that fall off the left of a narrow world.
            for (int32_t i = 1; i <= marginX; ++i) {
                const int32_t tx = W - i;
                const int32_t sx = from.width - i;
                if (tx >= 0 && sx >= 0) to.row[tx] = from.row[sx];
            }
        }
        CompositeWorlds(*source, *output, nullptr, float(opacity), false);  // opacity on the 0..256 scale
    }
    DrawLabelOrLog(*output, text, MessageTextSize(message), 255);
}

void FilterShell::FillLayerWorld(uint32_t colour, LayerWorld* world, const Rect* rect) {
    if (!world || !world->data) return;
    LayerWorldImage image(world);
    PixWorld view(&image);
    if (rect)
        view.FillRect(*rect, colour);
    else
        view.Fill(colour);
}

void FilterShell::SyncControlsToTime() {
    if (!IsAdobeOrCombustionHost()) return;
    CreateControls();
    // Controls are checked out at the current time only during a smart
    // render, which this shell does not receive.
}

// Returns 0 on every path, including when a world or its pixels are missing and nothing is copied,
// so the result does not tell whether a copy took place.
int32_t FilterShell::CopyWorld(const LayerWorld* source, LayerWorld* destination) {
    if (!source || !destination || !source->data || !destination->data) return 0;
    if (source->width == destination->width && source->height == destination->height) {
        // The destination takes over the source's depth flag here, so its rows must have room for
        // the source's pixel size.
        destination->flags = source->flags;
        destination->originX = source->originX;
        destination->originY = source->originY;
        const size_t rowLength = size_t(source->width) * ((source->flags & kLayerWorldDeep) ? 8u : 4u);
        if (source->rowBytes == destination->rowBytes) {
            // Equal strides allow one block copy, padding included. Otherwise rows are copied one
            // by one, each world stepping by its own stride, and only the pixel bytes are written:
            // 400 for 100 pixels, or 800 when deep.
            std::memcpy(destination->data, source->data, size_t(source->rowBytes) * size_t(source->height));
        } else {
            for (int32_t y = 0; y < source->height; ++y)
                std::memcpy(static_cast<uint8_t*>(destination->data) + ptrdiff_t(y) * destination->rowBytes,
                            static_cast<const uint8_t*>(source->data) + ptrdiff_t(y) * source->rowBytes, rowLength);
        }
        return 0;
    }
    // Worlds of different sizes: the source is resampled into the
    // destination's size.
    LayerWorldImage sourceImage(source), destinationImage(destination);
    const PixWorld from(&sourceImage);
    PixWorld to(&destinationImage);
    ResizePixMaps(fFilterId, fCurrentHost, from, to, true, true);
    return 0;
}

// ---------------------------------------------------------------- mask paths

int32_t FilterShell::GetMaskPath(float, bool, int32_t, void**) {
    // The path suites are not served by the host adapter: no mask is found.
    return 0;
}

int32_t FilterShell::GetAllMaskPaths(float, bool, void**) { return 0; }

// The vector is left as the caller passed it, so old entries are not cleared.
int32_t FilterShell::CollectLayerMasks(std::vector<float>&, float) { return 0; }

KIV_END_DEPTH
