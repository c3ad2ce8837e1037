// LayerCheckout: one layer of the composition checked out from the host for
// the length of a frame and seen as a PixWorld.  It brings the layer to a
// requested size (an own copy, resampled), stands in a constant-colour layer
// when given a colour, and samples a layer at another time (looped or
// ping-pong).  The destructor checks the layer back in.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixWorld.h"
#include "shell/AERecords.h"

KIV_BEGIN_DEPTH

class FilterShell;
class LayerWorldImage;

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
    // current time; a requested height or width of 0 takes the layer's.
    LayerCheckout(FilterShell* shell, int32_t index, int32_t height, int32_t width);
    // The chooser's form: a time t (in time steps) or the current time, a
    // time mode and an own copy on request.
    LayerCheckout(FilterShell* shell, int32_t index, int32_t height, int32_t width, int32_t t, bool useCurrentTime,
                  bool ownCopy, int32_t timeMode);
    // Presents a world the shell already has; with a colour, a constant
    // layer of that colour in an own copy.
    LayerCheckout(FilterShell* shell, const LayerWorld* world, bool ownCopy, const Pixel32* colour);
    ~LayerCheckout();
    LayerCheckout(const LayerCheckout&) = delete;
    LayerCheckout& operator=(const LayerCheckout&) = delete;

    int32_t CheckoutAt(int32_t index, int32_t height, int32_t width, int32_t t, bool useCurrentTime);
    int32_t Present(const LayerWorld* world, const Pixel32* colour);

    bool IsCheckedOut() const { return fCheckedOut; }
    bool NeedsCheckIn() const { return fNeedsCheckIn; }
    PixWorld& GetWorld() { return fWorld; }
    int32_t GetFrame() const { return fFrame; }
    bool HasOwnCopy() const { return fOwnCopy; }
    // The checkout time (host units) of the last CheckoutAt.
    int32_t GetCheckoutTime() const { return fCheckoutTime; }

    static bool IsStandardDefinitionSize(const LayerWorld& world);
    // Seconds v of a layer of duration d in a time mode: looped or
    // ping-pong into 0..d; plain time is returned unchanged.
    static double WrapLayerTime(double v, double duration, int32_t mode);

private:
    void CheckIn();

    bool fCheckedOut = false;
    bool fNeedsCheckIn = false;
    ParamDef fParam{};
    int32_t fFrame = -1;
    int32_t fCheckoutTime = 0;
    PixWorld fWorld;
    std::unique_ptr<LayerWorldImage> fImage;
    bool fOwnCopy = false;
    FilterShell* fShell = nullptr;
    int32_t fTimeMode = kLayerTimePlain;
};

KIV_END_DEPTH
