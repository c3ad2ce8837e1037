/*
 * Runs separable blurs over images and weight maps: a row pass with one kernel, then a column pass
 * with the other over the first pass's output. The base lab works tap by tap over the whole source
 * bounds, with iterations and mixing. The Gaussian and spread blurs build their kernels in the
 * constructor and then, because the areas to process depend on the kernel sizes, create stepped
 * convolutions for them. The unsharp mask has a Gaussian blur fill the destination and then
 * sharpens there against the source. A true result means the run stopped early; an image run that
 * lacks memory copies the source through and returns false.
 */
#include "imaging/convolution/Blurs.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "imaging/world/PixmapApply.h"
#include "imaging/convolution/TwoDConvolution.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

// A temporary world of the source's bounds; false (out of memory reported,
// source copied to the destination) when it has no pixels.
bool MakeTemporary(Host* host, const XGWorld& source, XGWorld& destination, PixWorld& temporary) {
    const Rect bounds = source.GetBounds();
    temporary.Reallocate(bounds);
    if (temporary.HasPixels()) return true;
    // The host is the only channel for this failure: callers return false here, which otherwise
    // means a run that was not aborted. The copy leaves the unblurred picture in the destination
    // rather than old pixels.
    if (host) host->SetOutOfMemory();
    source.CopyTo(destination);
    return false;
}

// A null world or one without pixels counts as size 0. Areas clipped against that size end at 0 or
// before, so they cover nothing.
int32_t SizeOf(const XGWorld* world, bool height) {
    if (!world || !world->HasPixels()) return 0;
    return height ? world->GetHeight() : world->GetWidth();
}

}  // namespace

// ---------------------------------------------------------------- lab

ConvolutionLab::ConvolutionLab(Host* host, const XGWorld* source, XGWorld* destination, int32_t runMode,
                               int32_t mixMode, int32_t mixAmount, int32_t mixOpacity)
    : HostDependent(host),
      fRunMode(runMode),
      fSource(source),
      fDestination(destination),
      fMixOpacity(mixOpacity),
      fMixMode(mixMode),
      fMixAmount(mixAmount) {}

// Defined here because the header only forward-declares TwoDKernel, and the unique_ptr needs the
// complete type to delete it.
ConvolutionLab::~ConvolutionLab() = default;

void ConvolutionLab::SetTwoDKernel(std::unique_ptr<TwoDKernel> kernel) { fTwoD = std::move(kernel); }

// Combines the given world into whatever the destination holds now, so it has to follow the pass
// whose result it modifies. Run ignores the returned value.
bool ConvolutionLab::MixFrom(const XGWorld& world) {
    PixMapApply apply(world, *fDestination, fMixMode, fMixAmount, fMixOpacity, 0);
    return apply.Apply(false);
}

// Each pass reads t2 and writes the destination, so between passes the destination is copied back
// to t2. The one-dimensional convolutions are made here from pointers to the kernels, so weights
// set through KernelX() and KernelY() before the call are the ones used.
bool ConvolutionLab::Run() {
    if (!fSource || !fDestination) return false;
    const Rect bounds = fSource->GetBounds();
    OneDConvolution convolutionX(fHost, &fKernelX, bounds);
    OneDConvolution convolutionY(fHost, &fKernelY, bounds);
    PixWorld t1(&bounds);
    PixWorld t2(&bounds);
    if (!t1.HasPixels() || !t2.HasPixels()) {
        if (fHost) fHost->SetOutOfMemory();
        fSource->CopyTo(*fDestination);
        return false;
    }
    fSource->CopyTo(t2);
    bool aborted = false;
    // In the single-pass modes a pass is a whole iteration, so timings 0 and 1 come to the same
    // mix. The two-pass modes below have to tell them apart.
    const bool mixEachPass = fMixTiming == 0 || fMixTiming == 1;
    for (int32_t iteration = 0; iteration < fIterations && !aborted; ++iteration) {
        switch (fRunMode) {
            case kLabRows:
                aborted = convolutionX.ConvolveRows(t2, *fDestination);
                if (mixEachPass) MixFrom(t2);
                break;
            case kLabColumns:
                aborted = convolutionY.ConvolveColumns(t2, *fDestination);
                if (mixEachPass) MixFrom(t2);
                break;
            case kLabRowsThenColumns:
            case kLabColumnsThenRows: {
                const bool rowsFirst = fRunMode == kLabRowsThenColumns;
                // Keeps the input of this iteration, because t2 is overwritten with the first
                // pass's output before the mix at the end of the iteration can use it.
                if (fMixTiming == 1) t2.CopyTo(t1);
                aborted = rowsFirst ? convolutionX.ConvolveRows(t2, *fDestination)
                                    : convolutionY.ConvolveColumns(t2, *fDestination);
                // Mixing comes before the copy to t2, so with timing 0 the second pass convolves
                // the mixed result, and its own mix then uses that same intermediate picture.
                if (fMixTiming == 0) MixFrom(t2);
                fDestination->CopyTo(t2);
                if (!aborted)
                    aborted = rowsFirst ? convolutionY.ConvolveColumns(t2, *fDestination)
                                        : convolutionX.ConvolveRows(t2, *fDestination);
                if (fMixTiming == 0) MixFrom(t2);
                if (fMixTiming == 1) MixFrom(t1);
                break;
            }
            case kLabTwoD:
            case kLabTwoDAlternate:
                if (fTwoD) aborted = fTwoD->Run(fHost, t2, *fDestination);
                if (mixEachPass) MixFrom(t2);
                break;
            default:
                break;
        }
        // Feeds the result to the next iteration; the last one skips the copy since nothing reads
        // t2 afterwards.
        if (iteration + 1 < fIterations) fDestination->CopyTo(t2);
    }
    // Uses the original source, not t2, so the source must still be unblurred here: with this
    // timing it cannot be the same world as the destination. The mix also runs after an aborted
    // pass.
    if (fMixTiming == 2) MixFrom(*fSource);
    return aborted;
}

// ---------------------------------------------------------------- Gaussian

GaussianBlur::GaussianBlur(Host* host, const XGWorld* source, XGWorld* destination, float sigmaX, float sigmaY,
                           int32_t quantisationStep, bool fieldRendering, const Rect& area, bool useStepped)
    : ConvolutionLab(host, source, destination, kLabRowsThenColumns, 0, 0, 256),
      fUseStepped(useStepped ? 1 : 0),
      fQuantisationStep(quantisationStep) {
    // A field holds every other line of the frame, so half the sigma in field lines spans the same
    // height. This must precede the kernel build and the tests of sigmaY below.
    if (fieldRendering) sigmaY *= 0.5f;
    GaussianKernelSettings settings;
    settings.scale = fScale;
    settings.threshold = fThreshold;
    settings.quantisationStep = quantisationStep;
    if (sigmaX > 0.0f) BuildGaussianKernel(fKernelX, sigmaX, 0.0f, settings, source);
    if (sigmaY > 0.0f) BuildGaussianKernel(fKernelY, sigmaY, 0.0f, settings, source);

    const int32_t width = SizeOf(source, false);
    const int32_t height = SizeOf(source, true);
    const int32_t cX = fKernelX.count;
    const int32_t cY = fKernelY.count;
    // The column pass reads rows above and below the area, so the row pass must also fill those.
    // Growing by the full count is more than the kernel's reach: with cY = 5 the reach is 2 rows,
    // and an area of rows 10..20 becomes 5..25 before clipping to the image.
    const Rect rowArea = MakeRect(int16_t(std::max(area.top - cY, 0)), int16_t(std::max(area.left - cX, 0)),
                                  int16_t(std::min(area.bottom + cY, height)),
                                  int16_t(std::min(area.right + cX, width)));
    const Rect columnArea = MakeRect(int16_t(std::max<int32_t>(area.top, 0)), int16_t(std::max<int32_t>(area.left, 0)),
                                     int16_t(std::min<int32_t>(area.bottom, height)),
                                     int16_t(std::min<int32_t>(area.right, width)));
    if (fUseStepped && sigmaX > 0.0f)
        fSteppedX = std::make_unique<SteppedConvolution>(host, &fKernelX, rowArea, 1, 0, nullptr, 0, 0.0f, 0);
    if (fUseStepped && sigmaY > 0.0f)
        fSteppedY = std::make_unique<SteppedConvolution>(host, &fKernelY, columnArea, 1, 0, nullptr, 0, 0.0f, 0);
    // The tap form has no per-direction objects to leave out, so a direction without a kernel is
    // dropped through the run mode. The negated comparisons also catch NaN, for which no kernel
    // was built above.
    if (!fUseStepped) {
        if (!(sigmaX > 0.0f)) fRunMode = kLabColumns;
        if (!(sigmaY > 0.0f)) fRunMode = kLabRows;
    }
}

GaussianBlur::~GaussianBlur() = default;

// With count = 2 * half - 1 this gives half, which counts the centre: a count of 5 gives 3, one
// more than the 2 pixels the kernel really reaches. An empty kernel gives 0.
void GaussianBlur::GetMargins(int32_t& x, int32_t& y) const {
    x = (fKernelX.count + 1) / 2;
    y = (fKernelY.count + 1) / 2;
}

bool GaussianBlur::Run() {
    if (!fUseStepped) return ConvolutionLab::Run();
    if (!fSource || !fDestination) return false;
    const bool hasX = fKernelX.count > 0;
    const bool hasY = fKernelY.count > 0;
    // Neither direction blurs, so the source is the result and no temporary world is needed.
    if (!hasX && !hasY) {
        fSource->CopyTo(*fDestination);
        return false;
    }
    // The temporary world is kept for the next run of this blur.
    PixWorld& temporary = fTemporary;
    if (!MakeTemporary(fHost, *fSource, *fDestination, temporary)) return false;
    if (hasX && fSteppedX) {
        // A kernel of more than 50 boxes is refused by the box form; the tap
        // form gives its pixels instead of leaving the destination stale.
        const bool aborted = fSteppedX->IsRunnable() ? fSteppedX->ConvolveRows(*fSource, temporary, nullptr)
                                                     : fSteppedX->ConvolveRowsDirect(*fSource, temporary);
        if (aborted) return true;
    } else {
        // Without a row pass the temporary still has to hold the picture, since both the column
        // pass and the final copy read from it.
        fSource->CopyTo(temporary);
    }
    if (hasY && fSteppedY) {
        return fSteppedY->IsRunnable() ? fSteppedY->ConvolveColumnsChecked(temporary, *fDestination, nullptr)
                                       : fSteppedY->ConvolveColumnsDirect(temporary, *fDestination);
    }
    temporary.CopyTo(*fDestination);
    return false;
}

// ---------------------------------------------------------------- unsharp mask

UnSharpMask::UnSharpMask(Host* host, const XGWorld* source, XGWorld* destination, float radiusX, float radiusY,
                         bool fieldRendering, const Rect& area, int32_t amount, int32_t strength,
                         int32_t channelMode, PixelChooser* choosers, int32_t chooserCount)
    : ConvolutionLab(host, source, destination, kLabRowsThenColumns, 0, 0, 256),
      fAmount(amount),
      fStrength(strength),
      fChannelMode(channelMode),
      fChoosers(choosers),
      fChooserCount(chooserCount),
      fRadiusX(radiusX),
      fRadiusY(radiusY),
      fArea(area) {
    // The quantisation step of 100 equals the scale of the Gaussian weights, whose peak is 100, so
    // the only levels left are 0 and 100 and the kernel becomes a box. The blur shares this
    // object's destination, where Run expects to find its result.
    fBlur = std::make_unique<GaussianBlur>(host, source, destination, radiusX, radiusY, 100, fieldRendering, area,
                                           true);
}

UnSharpMask::~UnSharpMask() = default;

void UnSharpMask::GetMargins(int32_t& x, int32_t& y) const {
    if (!fBlur) {
        x = y = 0;
        return;
    }
    fBlur->GetMargins(x, y);
}

bool UnSharpMask::Run() {
    if (!fSource || !fDestination) return false;
    // The blur has to come first: the sharpen step compares the untouched source with the blurred
    // pixels now in the destination. On an abort those are incomplete, so nothing is sharpened.
    if (fBlur && fBlur->Run()) return true;
    PixMapApply sharpen(*fSource, *fDestination, fAmount, fStrength, fChannelMode, fChoosers, fChooserCount,
                        &fArea);
    sharpen.ApplySharpen();
    return false;
}

// ---------------------------------------------------------------- spread

namespace {

constexpr int32_t kSpreadSteps[6] = {50, 28, 14, 8, 4, 1};

}  // namespace

// Out-of-range indices take the nearest end: -1 gives 50 steps and 9 gives 1 step. A higher index
// means fewer distinct weights.
int32_t SpreadQualitySteps(int32_t qualityIndex) { return kSpreadSteps[std::clamp(qualityIndex, 0, 5)]; }

// Indices 0 to 5 give 20, 30, 50, 50, 100 and 100. The scale is the kernel's peak before
// quantising, and as weights below the threshold end the kernel, a smaller scale also gives a
// shorter one.
float SpreadQualityScale(int32_t qualityIndex) {
    const int32_t steps = SpreadQualitySteps(qualityIndex);
    if (steps < 5) return 100.0f;
    if (steps < 20) return 50.0f;
    if (steps < 50) return 30.0f;
    return 20.0f;
}

SpreadBlur::SpreadBlur(Host* host, const XGWorld* source, XGWorld* destination, float sigmaX, float sigmaY,
                       const Rect& area, int32_t qualityIndex, float limit, int32_t mapPassSwitch, int32_t c,
                       const void* stopValue, int32_t alphaMode)
    : ConvolutionLab(host, source, destination, kLabRowsThenColumns, 0, 0, 256), fStopValue(stopValue) {
    // Skew, shape and contrast keep their defaults of 0, so this form gets an unskewed kernel with
    // the plain Gaussian curve.
    SpreadBlurSettings settings;
    settings.sigmaX = sigmaX;
    settings.sigmaY = sigmaY;
    settings.area = area;
    settings.qualityIndex = qualityIndex;
    settings.limit = limit;
    settings.mapPassSwitch = mapPassSwitch;
    settings.c = c;
    Build(settings, SizeOf(source, true), SizeOf(source, false), 0, alphaMode);
}

SpreadBlur::SpreadBlur(Host* host, const XGWorld* source, XGWorld* destination, const SpreadBlurSettings& settings,
                       const void* stopValue, const ProcessMap* map, int32_t alphaMode)
    : ConvolutionLab(host, source, destination, kLabRowsThenColumns, 0, 0, 256), fStopValue(stopValue) {
    // The map's size only clips the areas. The kernel lengths are still limited by the source
    // image, if there is one with pixels.
    const int32_t height = map ? map->GetHeight() : SizeOf(source, true);
    const int32_t width = map ? map->GetWidth() : SizeOf(source, false);
    Build(settings, height, width, 0, alphaMode);
}

SpreadBlur::~SpreadBlur() = default;

void SpreadBlur::Build(const SpreadBlurSettings& settings, int32_t height, int32_t width, int32_t boundsLeft,
                       int32_t alphaMode) {
    fLimit = settings.limit;
    fC = settings.c;
    fMapPassSwitch = settings.mapPassSwitch;
    fShape = settings.shape;
    fSkipColumns = fStopValue != nullptr && fC != 0 && fC != 1;
    // Steps and scale must be set before the kernels are built, because both go into the kernel
    // settings below.
    fSteps = SpreadQualitySteps(settings.qualityIndex);
    fScale = SpreadQualityScale(settings.qualityIndex);
    float sigmaY = settings.sigmaY;
    if (fHost && fHost->IsRenderingFields()) sigmaY *= 0.5f;
    SpreadKernelSettings kernelSettings;
    kernelSettings.scale = fScale;
    kernelSettings.threshold = fThreshold;
    kernelSettings.steps = fSteps;
    kernelSettings.shape = fShape;
    BuildSpreadKernel(fKernelX, settings.sigmaX, settings.skew, kernelSettings, fSource);
    BuildSpreadKernel(fKernelY, sigmaY, settings.skew, kernelSettings, fSource);

    const Rect& area = settings.area;
    const int32_t cX = fKernelX.count;
    const int32_t cY = fKernelY.count;
    // Taken from the finished kernels: the row pass also has to cover the rows that the column
    // pass will read around the area.
    const Rect rowArea = MakeRect(int16_t(std::max(area.top - cY, 0)), int16_t(std::max(area.left - cX, 0)),
                                  int16_t(std::min(area.bottom + cY, height)),
                                  int16_t(std::min(area.right + cX, width - boundsLeft)));
    const Rect columnArea = MakeRect(int16_t(std::max<int32_t>(area.top, 0)), area.left,
                                     int16_t(std::min<int32_t>(area.bottom, height)), area.right);
    // A sigma of exactly 0 gives an empty kernel and no convolution object; RunOnMaps tests for
    // both.
    if (settings.sigmaX != 0.0f)
        fSteppedX = std::make_unique<SteppedConvolution>(fHost, &fKernelX, rowArea, alphaMode, 0, nullptr,
                                                         fMapPassSwitch, settings.contrast, settings.contrastCentre);
    if (sigmaY != 0.0f)
        fSteppedY = std::make_unique<SteppedConvolution>(fHost, &fKernelY, columnArea, alphaMode, 0, nullptr,
                                                         fMapPassSwitch, settings.contrast, settings.contrastCentre);
}

void SpreadBlur::GetMargins(int32_t& x, int32_t& y) const {
    x = (fKernelX.count + 1) / 2;
    y = (fKernelY.count + 1) / 2;
}

// Rows go from the source to a temporary map and columns from there to the destination. The source
// is not read after the destination is first written, which is why both may be the same map. The
// stop value goes to the row pass alone.
bool SpreadBlur::RunOnMaps(const ProcessMap& source, ProcessMap& destination, int32_t bits) {
    ProcessMap temporary(source.GetHeight(), source.GetWidth(), source.IsFieldRendered(), true, 2);
    if (fKernelX.count <= 0 || !fSteppedX) {
        if (fKernelY.count <= 0 || !fSteppedY) {
            if (&source != &destination) source.CopyTo(destination);
            return false;
        }
        // No row pass: the column pass below still reads the temporary, so it gets the unblurred
        // values.
        source.CopyTo(temporary);
    } else if (fSteppedX->ConvolveMapRows(source, temporary, fStopValue, bits)) {
        return true;
    }
    if (fKernelY.count <= 0 || !fSteppedY) {
        temporary.CopyTo(destination);
        return false;
    }
    if (!fSkipColumns) return fSteppedY->ConvolveMapColumns(temporary, destination, nullptr, bits);
    return false;
}

bool SpreadBlur::RunOnMapLimited(ProcessMap& map, int32_t bits) {
    if (fLimit == 0.0f) return RunOnMaps(map, map, bits);
    // The blur goes to a second map because the limiting step needs the original values of the map
    // beside the blurred ones.
    ProcessMap blurred(map.GetHeight(), map.GetWidth(), map.IsFieldRendered(), true, 2);
    if (RunOnMaps(map, blurred, bits)) return true;
    // The limit loses its fraction: 2.9 acts as 2. A limit of 0.5 becomes 0 here but still takes
    // this path, since the test above compares the untruncated value.
    map.LimitTo(blurred, static_cast<int32_t>(fLimit));
    // The host's answer decides whether this counts as an abort; without a host the result is
    // false.
    return fHost && fHost->ReportProgress(0, 0, false);
}

KIV_END_DEPTH
