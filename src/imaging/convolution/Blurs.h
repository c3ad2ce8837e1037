// The library's separable blurs.  A lab owns a horizontal and a vertical
// kernel and runs a row pass and a column pass from a source into a
// destination.
//
//   GaussianBlur  8-bit images (the tracker pre-filter, the unsharp mask)
//   UnSharpMask   sharpens against a box-shaped Gaussian
//   SpreadBlur    weight maps (alpha edges, drop shadows): a shaped, skewed
//                 and posterized kernel, optionally limited to move a value
//                 at most `limit` away from the unblurred map
//
//     GaussianBlur blur(host, &source, &destination, 2.0f, 2.0f, 1, false, source.GetBounds(), true);
//     blur.Run();
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/HostServices/HostDependent.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "imaging/convolution/ConvolutionKernel.h"
#include "imaging/convolution/OneDConvolution.h"

KIV_BEGIN_DEPTH

class Host;
class PixelChooser;
class ProcessMap;
class TwoDKernel;
class XGWorld;

// Run modes of a lab.
enum : int32_t {
    kLabRows = 0,
    kLabColumns = 1,
    kLabRowsThenColumns = 2,
    kLabColumnsThenRows = 3,
    kLabTwoD = 4,
    kLabTwoDAlternate = 5,
};

class ConvolutionLab : public HostDependent {
public:
    ConvolutionLab(Host* host, const XGWorld* source, XGWorld* destination, int32_t runMode, int32_t mixMode,
                   int32_t mixAmount, int32_t mixOpacity);
    ~ConvolutionLab() override;
    ConvolutionLab(const ConvolutionLab&) = delete;
    ConvolutionLab& operator=(const ConvolutionLab&) = delete;

    // Runs the passes of the run mode tap by tap (see OneDConvolution) the
    // iteration count times, with the mix step the mix timing asks for.
    // True when a pass aborted.
    bool Run();

    // 0 after every pass, 1 after every iteration, 2 once at the end.
    void SetMixTiming(int32_t timing) { fMixTiming = timing; }
    void SetIterations(int32_t count) { fIterations = count; }
    // A two-dimensional kernel for run modes 4 and 5 (owned).
    void SetTwoDKernel(std::unique_ptr<TwoDKernel> kernel);

    ConvolutionKernel& KernelX() { return fKernelX; }
    ConvolutionKernel& KernelY() { return fKernelY; }
    int32_t GetRunMode() const { return fRunMode; }

protected:
    bool MixFrom(const XGWorld& world);

    ConvolutionKernel fKernelX;
    ConvolutionKernel fKernelY;
    bool fReady = true;
    int32_t fRunMode;
    const XGWorld* fSource;
    XGWorld* fDestination;
    int32_t fIterations = 1;
    int32_t fMixOpacity;
    int32_t fMixMode;
    int32_t fMixTiming = 2;
    int32_t fMixAmount;
    std::unique_ptr<TwoDKernel> fTwoD;
};

class GaussianBlur : public ConvolutionLab {
public:
    // A sigma of 0 (or less) runs no pass in that direction; fieldRendering
    // halves sigma Y.  area: the rectangle of the destination to blur.
    GaussianBlur(Host* host, const XGWorld* source, XGWorld* destination, float sigmaX, float sigmaY,
                 int32_t quantisationStep, bool fieldRendering, const Rect& area, bool useStepped);
    ~GaussianBlur() override;

    // Blurs the source into the destination.  A kernel of more than 50
    // distinct weights is run tap by tap (the same pixels).  True when the
    // user aborted (the destination is then not complete).
    bool Run();
    // How far the blur reaches beyond a pixel: (count + 1) / 2 per direction.
    void GetMargins(int32_t& x, int32_t& y) const;

    const SteppedConvolution* GetSteppedX() const { return fSteppedX.get(); }
    const SteppedConvolution* GetSteppedY() const { return fSteppedY.get(); }
    bool UsesStepped() const { return fUseStepped != 0; }

private:
    float fThreshold = 1.0f;
    int32_t fUseStepped;
    float fScale = 100.0f;
    std::unique_ptr<SteppedConvolution> fSteppedX;
    std::unique_ptr<SteppedConvolution> fSteppedY;
    int32_t fQuantisationStep;
    PixWorld fTemporary;
};

class UnSharpMask : public ConvolutionLab {
public:
    // amount 0..255 (the threshold is 255 - amount), strength the
    // extrapolation away from a box blur of radius X / Y; channelMode and the
    // choosers as PixMapApply's sharpen form.
    UnSharpMask(Host* host, const XGWorld* source, XGWorld* destination, float radiusX, float radiusY,
                bool fieldRendering, const Rect& area, int32_t amount, int32_t strength, int32_t channelMode,
                PixelChooser* choosers, int32_t chooserCount);
    ~UnSharpMask() override;

    // True when the blur aborted (the destination is then not sharpened).
    bool Run();
    void GetMargins(int32_t& x, int32_t& y) const;

private:
    std::unique_ptr<GaussianBlur> fBlur;
    int32_t fAmount;
    int32_t fStrength;
    int32_t fChannelMode;
    PixelChooser* fChoosers;
    int32_t fChooserCount;
    float fRadiusX;
    float fRadiusY;
    Rect fArea;
};

// What the callers of SpreadBlur pass.
struct SpreadBlurSettings {
    float sigmaX = 0.0f;
    float sigmaY = 0.0f;
    Rect area;
    float skew = 0.0f;
    float shape = 0.0f;
    int32_t mapPassSwitch = 0;
    int32_t c = 0;
    int32_t qualityIndex = 0;
    float limit = 0.0f;
    float contrast = 0.0f;
    int32_t contrastCentre = 0;
};

// Posterizing steps and scale of the spread kernel by quality index 0..5.
int32_t SpreadQualitySteps(int32_t qualityIndex);
float SpreadQualityScale(int32_t qualityIndex);

class SpreadBlur : public ConvolutionLab {
public:
    // The direct form (its kernels give the margins).
    SpreadBlur(Host* host, const XGWorld* source, XGWorld* destination, float sigmaX, float sigmaY,
               const Rect& area, int32_t qualityIndex, float limit, int32_t mapPassSwitch, int32_t c,
               const void* stopValue, int32_t alphaMode);
    // The settings form; map (may be null) gives the size that limits the
    // areas, else the source's.
    SpreadBlur(Host* host, const XGWorld* source, XGWorld* destination, const SpreadBlurSettings& settings,
               const void* stopValue, const ProcessMap* map, int32_t alphaMode);
    ~SpreadBlur() override;

    // Blurs source into destination (may be the same map); true when
    // aborted or refused.
    bool RunOnMaps(const ProcessMap& source, ProcessMap& destination, int32_t bits);
    // Blurs the map in place, then (limit not 0) keeps each value within
    // trunc(limit) of the blurred value.  True when aborted or refused.
    bool RunOnMapLimited(ProcessMap& map, int32_t bits);
    void GetMargins(int32_t& x, int32_t& y) const;

    int32_t GetSteps() const { return fSteps; }
    float GetScale() const { return fScale; }
    const SteppedConvolution* GetSteppedX() const { return fSteppedX.get(); }
    const SteppedConvolution* GetSteppedY() const { return fSteppedY.get(); }

private:
    void Build(const SpreadBlurSettings& settings, int32_t height, int32_t width, int32_t boundsLeft,
               int32_t alphaMode);

    float fThreshold = 1.0f;
    float fScale = 100.0f;
    std::unique_ptr<SteppedConvolution> fSteppedX;
    std::unique_ptr<SteppedConvolution> fSteppedY;
    int32_t fSteps = 1;
    float fLimit = 0.0f;
    int32_t fC = 0;
    const void* fStopValue;
    bool fSkipColumns = false;
    int32_t fMapPassSwitch = 0;
    float fShape = 0.0f;
};

KIV_END_DEPTH
