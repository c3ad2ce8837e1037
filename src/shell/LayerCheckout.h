// LayerCheckout: one layer of the composition checked out from the host for
// the length of a frame and seen as a PixWorld.  It brings the layer to a
// requested size and pixel aspect (an own copy, resampled), stands in a
// constant-colour layer when given a colour, samples a layer at another time
// (looped or ping-pong), rebuilds one field of a standard-definition layer on
// hosts that hand over interlaced frames while rendering fields, and can hand
// an own copy of a float world back to it.  The destructor checks the layer
// back in.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/XIImageAE.h"
#include "XPlatform/Classes/AERecords.h"

KIV_BEGIN_DEPTH

class FilterShell;

// Time modes of a checkout.
enum : int32_t {
    kLayerTimePlain = 0,
    kLayerTimeLoop = 1,
    kLayerTimePingPong = 2,
};

// Error codes of a checkout.
enum : int32_t {
    kLayerNoHostIndexErr = 512,
    kLayerNoPixelsErr = 516,
};

class LayerCheckout {
public:
    LayerCheckout();
    // Checks the layer parameter at control index `index` out at the shell's
    // current time; a requested height or width of 0 takes the layer's.  With
    // a height of 0 the width follows the frame's pixel aspect when the
    // effect asks for it (FilterShell::WantsLayerAspectCorrection).
    LayerCheckout(FilterShell* shell, int32_t index, int32_t height, int32_t width);
    // The chooser's form: a time t (in time steps) or the current time, a
    // time mode, an own copy on request, the layer's own pixel aspect applied
    // on request, and the field rendered (0: the shell's).
    LayerCheckout(FilterShell* shell, int32_t index, int32_t height, int32_t width, int32_t t, bool useCurrentTime,
                  bool ownCopy, int32_t timeMode, bool useLayerAspect = false, int32_t field = 0);
    // Presents a world the shell already has; with a colour, a constant
    // layer of that colour in an own copy.  parity picks the field rebuilt
    // on hosts that need it; writeBack hands an own copy of a float world
    // back to it at the end.
    LayerCheckout(FilterShell* shell, LayerWorld* world, bool ownCopy, const Pixel32* colour, int32_t parity = 0,
                  bool writeBack = false);
    ~LayerCheckout();
    LayerCheckout(const LayerCheckout&) = delete;
    LayerCheckout& operator=(const LayerCheckout&) = delete;

    int32_t CheckoutAt(int32_t index, int32_t height, int32_t width, int32_t t, bool useCurrentTime,
                       int32_t field = 0);
    int32_t Present(LayerWorld* world, const Pixel32* colour, int32_t parity = 0);

    bool IsCheckedOut() const { return fCheckedOut; }
    bool NeedsCheckIn() const { return fNeedsCheckIn; }
    PixWorld& GetWorld() { return fWorld; }
    int32_t GetFrame() const { return fFrame; }
    bool HasOwnCopy() const { return fOwnCopy; }
    bool UsesFrameAspect() const { return fUseFrameAspect; }
    // The checkout time (host units) of the last CheckoutAt.
    int32_t GetCheckoutTime() const { return fCheckoutTime; }

    static bool IsStandardDefinitionSize(const LayerWorld& world);
    // Seconds v of a layer of duration d in a time mode: looped or
    // ping-pong into 0..d; plain time is returned unchanged.
    static double WrapLayerTime(double v, double duration, int32_t mode);
    // Checkouts running inside a nested render, process-wide.
    static int32_t GetNestingCount();

    // The own copy's pixels back into a float world of the same size (each
    // channel over this build's white); nothing for other worlds.
    static void HandBack(const XGWorld& own, LayerWorld& layer);
    // A float world's pixels into a world of this build's depth (the common
    // area; values clamped, NaN as 0).
    static void ConvertFromFloat(const LayerWorld& layer, XGWorld& to);

private:
    void CheckIn();
    // The layer's width after the pixel-aspect corrections.
    int32_t CorrectedWidth(const LayerWorld& layer);
    // Rebuilds one field of the own copy when the host hands over whole
    // interlaced standard-definition frames while the shell renders fields.
    void RebuildField(const LayerWorld& layer, bool lower);
    bool RendersFieldsOnFrameHost() const;

    bool fCheckedOut = false;
    bool fNeedsCheckIn = false;
    ParamDef fParam{};
    int32_t fFrame = -1;
    int32_t fCheckoutTime = 0;
    PixWorld fWorld;
    std::unique_ptr<XIImageAE> fImage;
    bool fOwnCopy = false;
    LayerWorld* fLayerWorld = nullptr;
    bool fOwnWorldAllocated = false;
    FilterShell* fShell = nullptr;
    bool fWriteBack = false;
    int32_t fTimeMode = kLayerTimePlain;
    bool fUseLayerAspect = false;
    bool fUseFrameAspect = false;
};

KIV_END_DEPTH
