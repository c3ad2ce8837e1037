// Process maps: per-pixel weight planes on the scale 0..1024 (1024 = fully
// affected, 0 = not affected).  The pixel chooser builds one per frame and
// effects mix their output back towards the source through it; alpha and
// matte operations build maps from a channel of a world, combine, blur and
// reshape them, and write them back into a world's alpha.
//
// A ProcessMap is at once a band renderer (its passes run as bands on the
// shared pool, always without a host, so they neither report progress nor
// poll for a cancel) and an image (an XIImage whose pixels are the 32-bit
// weights).  Every band pass writes whole rows of one plane (ReduceColumns
// whole columns), so its output is the same whatever the number of bands.
//
//     ChannelProcessMap map(height, width, false, true);
//     map.BuildFromChannel(world, kMapChannelLuma);
//     map.BlurMap(4.0f, host, 1024);
//     map.ApplyMixMP(source, rendered, 0);
//
// Weights are int32; blends are base + ((w x (value - base)) >> 10) with an
// arithmetic shift.  World operations work on this build's pixels: at 16 bits
// a channel c maps to the weight c >> 5 (white 0x8000 gives 1024) and back
// with w << 5; hue and saturation are measured on the pixel narrowed to 8 bits.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "XPlatform/Classes/XIImage.h"

KIV_BEGIN_DEPTH

class Boost;
class Host;
class XGWorld;

constexpr int32_t kMapWeightFull = 1024;

// Band pass types of the map renderers (the argument of a band run).
enum : int32_t {
    kMapPassApplyMix = 0,
    kMapPassBuildFromChannel = 1,
    kMapPassColorThroughMap = 2,
    kMapPassReduceRows = 3,
    kMapPassReduceColumns = 4,
    kMapPassBuildFromWorld = 5,
};

// Channel types of ChannelProcessMap::BuildFromChannel.
enum : int32_t {
    kMapChannelRed = 0,
    kMapChannelGreen = 1,
    kMapChannelBlue = 2,
    kMapChannelAlpha = 3,
    kMapChannelLuma = 4,
    kMapChannelSaturation = 5,
    kMapChannelHue = 6,
    kMapChannelAverage = 7,
    kMapChannelPremulRed = 8,
    kMapChannelPremulGreen = 9,
    kMapChannelPremulBlue = 10,
    kMapChannelPremulLuma = 11,
    kMapChannelInversePremulLuma = 12,
    kMapChannelPremulAverage = 13,
    kMapChannelInverseAlpha = 14,
};

// The parameters of the map passes.  The caller stores them before a run and
// leaves them alone until it returns; the map never owns the worlds or maps
// named here.
struct ProcessMapPassParams {
    // BuildFromWorld: source world, channel 0..13, left shift, invert flag
    // and the (column, row) offset of the world in the map.
    const XGWorld* source = nullptr;
    int32_t channel = 0;
    int32_t shift = 0;
    bool invert = false;
    int32_t columnOffset = 0;
    int32_t rowOffset = 0;
    // ReduceRows / ReduceColumns: the first map and the second map of half
    // its width, the border width and the layout flag.
    class ProcessMap* reduceFirst = nullptr;
    class ProcessMap* reduceSecond = nullptr;
    int32_t border = 0;
    int32_t layout = 0;
    // ColorThroughMap: the world painted, the colour, an optional second map,
    // strength (4096 = whole), transfer mode (0 = none) and opacity (0..256).
    XGWorld* world = nullptr;
    Pixel colour{0, 0, 0, Channel(kWhite)};
    const class ProcessMap* secondMap = nullptr;
    int32_t strength = 4096;
    int32_t mode = 0;
    int32_t opacity = 256;
    // ApplyMixMP: source world, rendered world (changed) and amount x 4.
    const XGWorld* mixSource = nullptr;
    XGWorld* mixRendered = nullptr;
    int32_t mixAmount = 0;
};

class ProcessMap : public SimpleMPRenderer, public XIImage {
public:
    // A map of zeros.  allRows marks every row active with the span
    // [0, width).  A failed allocation throws an LException with the last
    // handle-memory error, or -108.
    ProcessMap(int32_t height, int32_t width, bool fieldRendered, bool allRows, int32_t kind = 2);
    ~ProcessMap() override;

    // Frees any buffers, then allocates height x width weights (zero) with
    // their row table, spans and active flags.
    void Allocate(int32_t height, int32_t width);
    // Frees the buffers and the boost objects.
    void Free();

    // ---- image side ----
    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fMapWidth; }
    int32_t GetHeight() const override { return fMapHeight; }
    int32_t GetRowBytes() const override { return fMapWidth * 4; }
    void* GetBaseAddress() const override { return fWeights; }
    int32_t GetColorSpace() const override { return 1; }
    int32_t GetBitDepth() const override { return 32; }
    int32_t GetWhiteLevel() const override { return kMapWeightFull; }
    bool IsBottomUp() const override { return false; }
    void* GetNative() const override { return nullptr; }

    // ---- storage ----
    int32_t* GetRow(int32_t y) const { return fRows[y]; }
    int32_t* const* GetRows() const { return fRows; }
    int32_t* GetWeights() const { return fWeights; }
    bool IsValid() const { return fValid; }
    bool IsFieldRendered() const { return fFieldRendered; }
    int32_t GetKind() const { return fKind; }
    int32_t GetRowStart(int32_t y) const { return fRowStart[y]; }
    int32_t GetRowEnd(int32_t y) const { return fRowEnd[y]; }
    bool IsRowActive(int32_t y) const { return fRowActive[y] != 0; }
    void SetRowSpan(int32_t y, int32_t start, int32_t end, bool active);
    // The host remembered by the last BlurMap that was given one.
    Host* GetMapHost() const { return fMapHost; }
    // Runs the passes of this map on the calling thread in one band (tests
    // and callers that must stay on their thread).
    void SetSingleBand(bool single) { fNoMultiProcessing = single; }

    // ---- whole-map operations ----
    void Fill(int32_t value);
    void FillRow(int32_t value, int32_t row);
    // Columns [from, to) of the row, clipped to the map.
    void FillRowRange(int32_t value, int32_t row, int32_t from, int32_t to);
    void ClearRow(int32_t row) { FillRow(0, row); }
    void ClearRowRange(int32_t row, int32_t from, int32_t to) { FillRowRange(0, row, from, to); }
    // Copies every row into another map (the common area when the sizes
    // differ).
    void CopyTo(ProcessMap& other) const;
    void Invert();
    // w = other.w x w >> 10 when both maps have the same size; else nothing.
    void MultiplyBy(const ProcessMap& other);
    // The pixel chooser's intensity x (1 = unchanged, 0 = all 1024, negative
    // values invert); nothing when apply is false.
    void ApplyIntensity(float x, bool apply);

    // ---- mixing ----
    // Mixes the rendered world towards the source through the map with the
    // straight per-channel blend, in bands.  amount is the source's share on
    // 0..256 (0 = effect only, 256 = source only); amounts outside it
    // over-drive and clamp.  Works on the area the map and both worlds share.
    void ApplyMixMP(const XGWorld& source, XGWorld& rendered, int32_t amount);

    // ---- blur ----
    // Blurs the map in place with radius in both directions (nothing for 0).
    void BlurMap(float radius, Host* host, int32_t value);
    // Horizontal and vertical radii into destination (which may be this map;
    // it must have this map's size).  The radii are scaled by 1.54, the
    // horizontal one divided by the host's pixel aspect, the vertical one
    // halved for a field map; a radius below 0.05 does not blur.  Both 0:
    // a copy.  Mirrored edges; results clamped to 0..value.
    void BlurMap(float horizontal, float vertical, Host* host, ProcessMap& destination, int32_t value);

    // ---- reshaping ----
    // Combines this map's weight b with the other's a by mode inside rect,
    // mixed with b by amount (0..256).  Nothing for mode or amount 0.
    void Combine(const ProcessMap& other, int32_t mode, int32_t amount, const Rect& rect);
    // Levels through a 1025-entry table (black and white on 0..255) inside
    // rect; nothing when the levels are the identity.
    void ApplyLevels(float black, float white, float gamma, const Rect& rect);
    // Remaps every weight through count curve samples (0..1) mixed with the
    // identity by amount.
    void ApplyCurve(const float* curve, int32_t count, float amount);
    // Pulls each weight to within limit of the other map's weight.
    void LimitTo(const ProcessMap& other, int32_t limit);
    // Inner zero weights between two non-zero neighbours become 1.
    void FillGaps();
    // Zero weights next to a non-zero one become value in destination.
    void Grow(ProcessMap& destination, int32_t value) const;
    // Bilinear 2x enlargement into a map of twice the size.
    void Upsample2x(ProcessMap& destination) const;

    // ---- band passes ----
    ProcessMapPassParams& PassParams() { return fPass; }
    const ProcessMapPassParams& PassParams() const { return fPass; }
    // Runs pass `type` over the map's rows (ReduceColumns: over the first
    // reduce map's columns) in bands on the shared pool.
    void RunPass(int32_t type);
    // The bias boost of transfer mode 33, stored by the caller.
    void SetBiasBoost(std::unique_ptr<Boost> boost);

    void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence* job) override;
    virtual void BuildFromWorld(const BandRect& rect);
    virtual void ReduceRows(const BandRect& rect);
    virtual void ReduceColumns(const BandRect& rect);
    void ColorThroughMap(const BandRect& rect);

protected:
    void MixBand(const BandRect& rect);
    void PrepareBoosts();

    int32_t fHeight24 = 0;      // height << 8
    int32_t fWidth24 = 0;       // width << 8
    int32_t fLastRow24 = 0;     // (height - 1) << 8
    int32_t fLastColumn24 = 0;  // (width - 1) << 8
    int32_t fKind;
    bool fFieldRendered;
    bool fValid = false;
    bool fAllRows;
    int32_t fMapHeight = 0;
    int32_t fMapWidth = 0;
    int32_t** fRows = nullptr;
    int32_t* fWeights = nullptr;
    int32_t* fRowStart = nullptr;
    int32_t* fRowEnd = nullptr;
    uint8_t* fRowActive = nullptr;
    Host* fMapHost = nullptr;
    ProcessMapPassParams fPass;
    std::unique_ptr<Boost> fBoosts[5];
};

class ChannelProcessMap : public ProcessMap {
public:
    ChannelProcessMap(int32_t height, int32_t width, bool fieldRendered, bool allRows);
    ~ChannelProcessMap() override;

    // Channel byte to weight: i x 4.0156865 rounded (single precision), 255
    // gives 1024.  Weight to channel byte: 255 i / 1024 rounded, 1024 gives 255.
    int32_t ToWeight(int32_t byte) const { return fToWeight[byte]; }
    int32_t ToByte(int32_t weight) const { return fToByte[weight]; }
    const int32_t* GetToWeightTable() const { return fToWeight.get(); }
    const int32_t* GetToByteTable() const { return fToByte.get(); }
    // weightRamp[i] = i x (to - from) / 1024 + from, i = 0..1024.
    void SetWeightRamp(float from, float to);
    const float* GetWeightRamp() const { return fWeightRamp.get(); }

    // Fills the map from one channel measure of a world, in bands.  insets:
    // the border (top, left, bottom, right) that the world does not cover;
    // without insets each active row's span [start, end) is measured.
    void BuildFromChannel(const XGWorld& world, int32_t channelType, const Rect& insets);
    void BuildFromChannel(const XGWorld& world, int32_t channelType);
    // The world's alpha inside rect (clipped to the world) from the map read
    // at the (top, left) offset; colours kept.  Pixels whose map position lies
    // outside the map are left as they are.
    void WriteToAlpha(XGWorld& world, const Rect& rect, const Rect& offset) const;
    void WriteToAlpha(XGWorld& world) const;
    // The world becomes the map as opaque grey over the common area.
    void ShowAsGrey(XGWorld& world) const;
    // Single-threaded mix with the alpha-weighted blend (see ApplyMixMP).
    void ApplyMix(const XGWorld& source, XGWorld& rendered, int32_t amount) const;

    // Weight of one channel value of this build's depth.
    int32_t ChannelToWeight(int32_t c) const;
    // Channel value of this build's depth for a weight (clamped to 0..1024).
    Channel WeightToChannel(int32_t w) const;

    void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence* job) override;

private:
    void BuildChannelBand(const BandRect& rect);
    void MeasureRow(const Pixel* row, int32_t* out, int32_t count) const;

    std::unique_ptr<int32_t[]> fToWeight;
    std::unique_ptr<int32_t[]> fToByte;
    std::unique_ptr<float[]> fWeightRamp;
    const XGWorld* fChannelWorld = nullptr;
    int32_t fChannelType = 0;
    Rect fInsets;
    bool fHasInsets = false;
};

// ---- free functions shared with other operations ----

// Without a map a copy; with one, the destination becomes the source with
// alpha a x w >> 10 over the area all three share.
void CopyThroughProcessMap(const ProcessMap* map, const XGWorld& source, XGWorld& destination);

// For count pixels: target = base + (w x (target - base) >> 10) on all four
// channels for w in 0..1024; any other w goes through LerpPixelClamped.
void LerpPixelRow(const Pixel* base, Pixel* target, int32_t count, int32_t w);
// Each channel base + (w x (target - base) >> 10), clamped to 0..white.
void LerpPixelClamped(Pixel& out, const Pixel& target, const Pixel& base, int32_t w);
// The alpha-weighted blend on the 1024 scale with every result clamped; a
// blended alpha of 0 leaves the colour channels as they were.
void LerpPixelPremultipliedClamped(Pixel& out, const Pixel& target, const Pixel& base, int32_t w);

// The pixel of this build's depth as an 8-bit pixel.
inline Pixel32 NarrowPixel(const Pixel& p) {
    return Pixel32{ToChannel8(p.b), ToChannel8(p.g), ToChannel8(p.r), ToChannel8(p.a)};
}

// HLS saturation on 0..1024 and hue on 0..254 of an 8-bit pixel.
int32_t GetPixelSaturation1024(const Pixel32& p);
int32_t GetPixelHue255(const Pixel32& p);

KIV_END_DEPTH
