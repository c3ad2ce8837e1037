/*
 * Turns a device point into a colour in 32-bit, 64-bit or float form, either from a colour ramp
 * run by angle around a centre or from a bitmap seen through an inverse mapping. Each constructor
 * decodes a record of int32 words and prepares the mapper. The Sample methods then choose between
 * one reading and PixelSampler's Supersample, while the PointSample methods read one exact point.
 * Mapping a point leaves its result in fMapper, so a texture object carries state between calls
 * even when it is only sampled.
 */
#include "vector/SampledTextures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vector/Rasterizer.h"

KIV_BEGIN_DEPTH

namespace {

// 1 / (2 pi) as a Fract.
constexpr int32_t kInverseTurn = 170890707;

// Converts an angle to a share of one turn: a quarter turn, about 102944 in 16.16 radians, becomes
// about 16384 and, shifted up by 14, about a quarter of kFractOne. Only one turn is added, so e
// must not lie below minus one turn; callers read a negative position as "no position".
Fract TurnFraction(FixedAngle e) {
    if (e < 0) e += kAngleFullTurn;
    return Fract(uint32_t(FractMultiply(e, kInverseTurn)) << 14);
}

}  // namespace

// ---------------------------------------------------------------- revolving

URevolveGradient::URevolveGradient(const int32_t* w, const Mapping& shape) {
    fCx = w[0];
    fCy = w[1];
    fStart = w[2];
    const int32_t count = w[3];
    const ColorStop* stops = reinterpret_cast<const ColorStop*>(w + 4);
    fRamp.Init(count, stops);
    // The first stop is read whatever the count says, so a record needs at least one stop.
    fCentre = stops[0].color;
    fCentre64 = Pixel32To64(fCentre);
    fCentreFloat = Pixel32ToFloat(fCentre);
    maxDepth = 4;
    fMapper.Init(shape);
}

Fract URevolveGradient::DirectPosition(Fixed x, Fixed y) {
    // The half pixel is added in unsigned arithmetic, which wraps where a signed sum would be
    // undefined.
    fMapper.Map(Fixed(uint32_t(x) + 0x8000u), Fixed(uint32_t(y) + 0x8000u));
    const int64_t dx = int64_t(fMapper.resultX) - fCx, dy = int64_t(fMapper.resultY) - fCy;
    const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    // 0x100000 is 16.0: in this square around the centre the angle turns too much across one pixel
    // for a single reading.
    if (ax <= 0x100000 && ay <= 0x100000) return -1;
    // The differences are 64-bit because two Fixed values can lie further apart than 32 bits hold;
    // they are clamped to fit FixedAtan2. In the seam test below, an angle of 0x1000 (1/16) at ax
    // + ay = 0x200000 (32.0) gives exactly 0x20000, so that pixel is still supersampled.
    const int64_t e = int64_t(FixedAtan2(int32_t(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX)),
                                         int32_t(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)))) -
                      fStart;
    // Within about two pixels of the seam (the arc |e| x distance).
    if (((std::llabs(e) * (ax + ay) + 0x8000) >> 16) <= 0x20000) return -1;
    return TurnFraction(FixedAngle(e));
}

Fract URevolveGradient::PointPosition(Fixed x, Fixed y) {
    fMapper.Map(x, y);
    // The centre has no direction, so it gets -1 and the callers use the first stop's colour.
    if (fMapper.resultX == fCx && fMapper.resultY == fCy) return -1;
    const int64_t dx = int64_t(fMapper.resultX) - fCx, dy = int64_t(fMapper.resultY) - fCy;
    const int64_t e = int64_t(FixedAtan2(int32_t(std::clamp<int64_t>(dx, INT32_MIN, INT32_MAX)),
                                         int32_t(std::clamp<int64_t>(dy, INT32_MIN, INT32_MAX)))) -
                      fStart;
    return TurnFraction(FixedAngle(e));
}

uint32_t URevolveGradient::PointSample(Fixed x, Fixed y) {
    const Fract p = PointPosition(x, y);
    return p < 0 ? fCentre : fRamp.Color(p);
}

uint64_t URevolveGradient::PointSample64(Fixed x, Fixed y) {
    const Fract p = PointPosition(x, y);
    return p < 0 ? fCentre64 : fRamp.Lookup64(p);
}

PixelFloat URevolveGradient::PointSampleFloat(Fixed x, Fixed y) {
    const Fract p = PointPosition(x, y);
    // Float samples are widened from the 64-bit ramp, so they carry no finer steps than its 16-bit
    // channels.
    return p < 0 ? fCentreFloat : Pixel64ToFloat(fRamp.Lookup64(p));
}

uint32_t URevolveGradient::Sample(Fixed x, Fixed y) {
    const Fract p = DirectPosition(x, y);
    return p >= 0 ? fRamp.Color(p) : Supersample(x, y);
}

uint64_t URevolveGradient::Sample64(Fixed x, Fixed y) {
    const Fract p = DirectPosition(x, y);
    return p >= 0 ? fRamp.Lookup64(p) : Supersample64(x, y);
}

PixelFloat URevolveGradient::SampleFloat(Fixed x, Fixed y) {
    const Fract p = DirectPosition(x, y);
    return p >= 0 ? Pixel64ToFloat(fRamp.Lookup64(p)) : SupersampleFloat(x, y);
}

// ---------------------------------------------------------------- bitmap

BaseBitmap* DefaultTextureBitmap() {
    static uint32_t pixels[16] = {
        0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu,  //
        0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu,  //
        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u,  //
        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u,
    };
    // Built once, whichever thread asks first; only read afterwards.  Each
    // texture reads it through its own clone (the row caches change on
    // every read).
    static DirectBitmap bitmap(MakeRect(0, 0, 4, 4), 16, pixels);
    // The bitmap stays owned by this function; callers must not delete it.
    return &bitmap;
}

UBitmapTexture::UBitmapTexture(const int32_t* w, BaseBitmap* bitmap, const Mapping& shape) {
    const int32_t flags = w[0];
    maxDepth = 4;
    fTile = (flags & kBitmapTile) != 0;
    Mapping M = ReadRecordMapping(w + 2);
    if (!(flags & kBitmapDeviceMapping)) ConcatMapping(M, M, shape);
    // Without perspective the translation can be taken off the device point before the inverse is
    // applied, which Locate does with fTx and fTy. In perspective the divisor varies with the
    // point, so the translation has to stay in the matrix.
    if (GetMappingType(M) != kMappingPerspective) {
        fTx = M.m[2][0];
        fTy = M.m[2][1];
        M.m[2][0] = M.m[2][1] = 0;
    }
    fMapper.Init(M);
    // Only negative opacity is clamped here; values of kFractOne or more leave the samples
    // unchanged.
    fOpacity = std::max(w[1], 0);
    // The products are compared after reduction to 16.16, so very small scales count as singular
    // too: 0x80 on both diagonal entries gives 0 on each side.
    if (FixedMultiply(M.m[0][0], M.m[1][1]) == FixedMultiply(M.m[0][1], M.m[1][0])) {
        // Singular: every sample is transparent.
        fBitmap = nullptr;
        fTop = fLeft = fBottom = fRight = 0;
        fHeight = fWidth = 1;
        fSupersample = false;
        return;
    }
    Mapping inverse;
    fScale = 0x10000;
    if (InvertMapping(M, inverse)) {
        // Maps one device pixel step along each axis back into the bitmap; the longer result
        // becomes fScale. A bitmap drawn at half size gives 0x20000. If the inversion fails,
        // fScale stays at 1.0.
        FixedPoint steps[2] = {{0x10000, 0}, {0, 0x10000}};
        MapPoints(inverse, steps, 2);
        auto length = [](const FixedPoint& p) {
            const double h = std::hypot(double(p.x), double(p.y)) + 0.5;
            return h >= 2147483647.0 ? INT32_MAX : int32_t(h);
        };
        fScale = std::max(length(steps[0]), length(steps[1]));
    }
    // Supersampled where a device pixel spans more than one bitmap pixel
    // (or in perspective).  At the bitmap's own size the corners of a
    // device pixel are four different bitmap pixels: averaging them would
    // blur the bitmap and shift it by half a pixel.
    fSupersample = !(flags & kBitmapNoSupersample) && (fScale > 0x10000 || M.m[0][2] != 0 || M.m[1][2] != 0);
    // Replaces the depth of 4 set above, rounding down: an fScale of 0x20000 gives 2, one just
    // above 0x10000 gives 1.
    if (fSupersample) maxDepth = fScale / 46341;
    if (bitmap) {
        // A bitmap passed in is only borrowed and must outlive the texture; the checkerboard clone
        // is owned through fDefaultCopy.
        fBitmap = bitmap;
    } else {
        fDefaultCopy = DefaultTextureBitmap()->Clone();
        fBitmap = fDefaultCopy.get();
        fTile = true;
    }
    const Rect& b = fBitmap->Bounds();
    fTop = b.top;
    fLeft = b.left;
    fBottom = b.bottom;
    fRight = b.right;
    fHeight = fBottom - fTop;
    fWidth = fRight - fLeft;
}

bool UBitmapTexture::Locate(Fixed x, Fixed y, int32_t& column, int32_t& row) {
    fMapper.Map(Fixed(uint32_t(x) - uint32_t(fTx)), Fixed(uint32_t(y) - uint32_t(fTy)));
    // Taking the upper 16 bits as signed rounds down, so -0.5 falls in column -1, not 0. Untiled
    // positions are returned without a bounds check.
    column = int16_t(uint32_t(fMapper.resultX) >> 16);
    row = int16_t(uint32_t(fMapper.resultY) >> 16);
    if (!fTile) return true;
    // An empty bitmap would make the remainders below divide by zero.
    if (fWidth <= 0 || fHeight <= 0) return false;
    int32_t c = (column - fLeft) % fWidth, r = (row - fTop) % fHeight;
    // The remainder keeps the sign of the dividend: with width 4 and left 0, column -1 gives -1
    // and is moved to 3.
    if (c < 0) c += fWidth;
    if (r < 0) r += fHeight;
    column = fLeft + c;
    row = fTop + r;
    return true;
}

uint32_t UBitmapTexture::PointSample(Fixed x, Fixed y) {
    int32_t c, r;
    if (!fBitmap || !Locate(x, y, c, r)) return 0;
    return fBitmap->GetPixel(c, r);
}

uint64_t UBitmapTexture::PointSample64(Fixed x, Fixed y) {
    int32_t c, r;
    if (!fBitmap || !Locate(x, y, c, r)) return 0;
    return fBitmap->GetPixel64(c, r);
}

PixelFloat UBitmapTexture::PointSampleFloat(Fixed x, Fixed y) {
    int32_t c, r;
    if (!fBitmap || !Locate(x, y, c, r)) return {};
    return fBitmap->GetPixelFloat(c, r);
}

uint32_t UBitmapTexture::Sample(Fixed x, Fixed y) {
    const uint32_t d = fSupersample ? Supersample(x, y) : PointSample(x, y);
    if (fOpacity >= kFractOne) return d;
    // Colours are straight, so opacity scales alpha alone: half opacity turns alpha 200 into 100.
    const uint32_t a = uint32_t(FractMultiply(fOpacity, int32_t(d >> 24))) & 0xFF;
    return (d & 0xFFFFFF) | (a << 24);
}

uint64_t UBitmapTexture::Sample64(Fixed x, Fixed y) {
    const uint64_t d = fSupersample ? Supersample64(x, y) : PointSample64(x, y);
    if (fOpacity >= kFractOne) return d;
    const uint64_t a = uint64_t(uint32_t(FractMultiply(fOpacity, int32_t(d >> 48)))) & 0xFFFF;
    return (d & 0xFFFFFFFFFFFFull) | (a << 48);
}

PixelFloat UBitmapTexture::SampleFloat(Fixed x, Fixed y) {
    PixelFloat d = fSupersample ? SupersampleFloat(x, y) : PointSampleFloat(x, y);
    // The divisor is kFractOne as a double.
    if (fOpacity < kFractOne) d.a *= float(double(fOpacity) / 1073741824.0);
    return d;
}

KIV_END_DEPTH
