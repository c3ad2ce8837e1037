// Motion-adaptive de-interlacing of a woven frame (two fields of one frame
// interleaved into one world).
//
// The rows of the field to keep are copied; a motion mask marks where the two
// fields disagree in a comb pattern (moving picture parts); only there are
// the other field's rows rebuilt, by edge-directed interpolation between the
// kept rows above and below.  Where nothing moves the woven row stays, so
// still areas keep their full vertical resolution.
//
//     DeInterlace(result, woven, keptFirstRow);   // 0 keeps rows 0, 2, 4 ...
//
// Every pass runs in bands on the shared pool (at most 64, across the rows or
// the columns); the result does not depend on the number of bands.  The luma
// of every comparison is (77 R + 150 G + 29 B) >> 8 of the 8-bit channels.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/ChannelBuffer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

using MotionMask = ChannelBuffer<unsigned char>;

// The comb level from which the mask is set: trunc((100^(1 - s) * 0.01 -
// 0.00654972) * 255) in single precision; 23 for sensitivity 0.5.
int32_t CombThreshold(float sensitivity);
// The factor that turns a comb sum of a window of 2 * radius rows into a
// level: trunc(5 / (2 * radius) * 65536 + 0.5); 40960 for radius 4.
int32_t CombScale(int32_t radius);

// Row f of a frame of the given height, mirrored at both edges without
// repeating the edge row (-1 is row 1, height is row height - 2), as often as
// needed, so any f lands inside even when the frame is shorter than the comb
// window.  A frame one row high answers 0.
int32_t MirrorRow(int32_t f, int32_t height);

// The band renderer of every pass.  RenderRect runs the band's part of the
// pass whose number the process was started with; other numbers do nothing.
class DeInterlaceMPRenderer final : public SimpleMPRenderer {
public:
    enum Pass : int32_t {
        kCombColumns = 0,
        kDilateRowsToTemp = 1,
        kDilateTempToMask = 2,
        kCountRowsToTemp = 3,
        kMajorityTempToMask = 4,
        kInterpolateRows = 5,
    };

    DeInterlaceMPRenderer(int32_t width, int32_t height, MotionMask* mask);
    ~DeInterlaceMPRenderer() override = default;

    void RenderRect(const BandRect& rect, int32_t pass, SimpleRenderLineSequence* job) override;

    // Builds the raw mask from the source's comb pattern (pass 0, column
    // bands).  radius is raised to at least 1.
    void DetectCombing(const PixelRowRef& source, int32_t radius, float sensitivity);
    // Sets pixels with seven or more set neighbours in their 3 x 3 block and
    // clears those with two or fewer (passes 3 and 4).
    void CleanUp(MotionMask* temp);
    // Spreads the mask by a 7-tap weighted maximum along rows, then columns
    // (passes 1 and 2).
    void Dilate(MotionMask* temp);
    // Rebuilds the rows of the rebuilt parity into the destination (pass 5,
    // row bands).
    void Interpolate(const PixelRowRef& source, const PixelRowRef& destination, int32_t searchRange,
                     int32_t rebuiltParity);

    int32_t GetRadius() const { return fRadius; }
    int32_t GetThreshold() const { return fThreshold; }

private:
    void RunPass(int32_t pass, bool columns);
    void CombColumns(const BandRect& rect, int32_t band);
    void DilateRowsToTemp(const BandRect& rect);
    void DilateTempToMask(const BandRect& rect);
    void CountRowsToTemp(const BandRect& rect);
    void MajorityTempToMask(const BandRect& rect);
    void InterpolateRows(const BandRect& rect);

    MotionMask* fMask;
    MotionMask* fTemp = nullptr;
    PixelRowRef fSource;
    PixelRowRef fDestination;
    int32_t fRadius = 1;
    int32_t fThreshold = 0;
    int32_t fScale = 0;
    int32_t fSearchRange = 1;
    int32_t fRebuiltParity = 1;
    // One line buffer of `height` values per band of the comb pass.
    int32_t fBandCount = 0;
    std::vector<int32_t> fLineBuffers;
};

// Copies the source rows firstRow, firstRow + 2 ... into the same rows of the
// destination, over the common width and height.
void CopyFieldRows(XGWorld& destination, const XGWorld& source, int32_t firstRow);
// The mask (width x height) of the source's comb pattern, cleaned and
// dilated.  Throws std::bad_alloc when the working buffer cannot be made.
void BuildMotionMask(MotionMask& mask, const PixelRowRef& source, int32_t radius, float sensitivity, int32_t height,
                     int32_t width);
void CleanMotionMask(MotionMask& mask, MotionMask& temp, int32_t height, int32_t width);
void DilateMotionMask(MotionMask& mask, MotionMask& temp, int32_t height, int32_t width);
void InterpolateMissingField(const PixelRowRef& destination, const PixelRowRef& source, MotionMask& mask,
                             int32_t searchRange, int32_t rebuiltParity, int32_t height, int32_t width);

// The whole operation, into the destination over the common size of the two
// worlds: keeps the rows of keptFirstRow's parity (0 or 1; any other value
// counts as 1), rebuilds the others where the mask of radius 4 and
// sensitivity 0.5 is set, with search range 1.  Worlds without pixels leave
// the destination unchanged.  Throws std::bad_alloc when a buffer cannot be
// made.
void DeInterlace(XGWorld& destination, const XGWorld& source, int32_t keptFirstRow);

KIV_END_DEPTH
