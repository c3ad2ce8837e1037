/*
 * Draws a straight segment by stepping one cell at a time along its longer axis and sharing the
 * coverage of each step between two neighbouring cells of the shorter axis. InitAntialiasedLine
 * must come first, because DrawAntialiasedLine draws nothing while the struct's size is zero. The
 * draw then records the fade extents, clips, orders the end points and walks the line, keeping its
 * position and error in that same struct. Plot turns each step's cells into rows and columns,
 * drops those outside the world, and either mixes in a solid colour or weights the colour's alpha
 * by coverage and fade.
 */
#include "imaging/dve/AntialiasedLine.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "imaging/world/ChannelMixer.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

void PlotLinePixelSolid(const AntialiasedLine& line, Pixel& pixel, int32_t c) {
    // Mixed on 256 (8 bits) or 0x8000 (16 bits): c = 0 gives the line's colour.
    constexpr int32_t kFull = kIs16Bit ? 0x8000 : 256;
    Pixel colour;
    colour.b = FromChannel8(uint8_t(line.colour));
    colour.g = FromChannel8(uint8_t(line.colour >> 8));
    colour.r = FromChannel8(uint8_t(line.colour >> 16));
    // Worked in 8 bits: c = 128, C = 200 and p = 100 give (51200 - 12800) >> 8 = 150, halfway
    // between the two colours.
    auto mix = [&](int32_t C, int32_t p) { return Channel(uint32_t(C * kFull - c * (C - p)) >> kProductShift); };
    pixel.b = mix(colour.b, pixel.b);
    pixel.g = mix(colour.g, pixel.g);
    pixel.r = mix(colour.r, pixel.r);
    pixel.a = Channel(kWhite);
}

namespace {

Pixel ColourPixel(uint32_t word) {
    Pixel p;
    p.b = FromChannel8(uint8_t(word));
    p.g = FromChannel8(uint8_t(word >> 8));
    p.r = FromChannel8(uint8_t(word >> 16));
    p.a = FromChannel8(uint8_t(word >> 24));
    return p;
}

// k: the coverage weight, 0..white.
void PlotCoverage(Pixel& pixel, Pixel colour, int32_t k, const RGBMix* mixer) {
    // The mixer is used only where the pixel already has some alpha; an empty pixel takes the
    // ordinary composite below. The copy hands MixPixel the old value apart from the pixel being
    // changed.
    if (mixer && pixel.a != 0) {
        colour.a = Channel((int32_t(colour.a) * k) >> kProductShift);
        const Pixel copy = pixel;
        mixer->MixPixel(pixel, colour, copy);
        return;
    }
    // Full weight skips the product because the shift would lose a level: in 8 bits (255 x 255) >>
    // 8 is 254.
    if (k < kWhite) colour.a = Channel((int32_t(colour.a) * k) >> kProductShift);
    CompositeOverFast(pixel, colour);
}

// a counts cells along the major axis and b along the minor one, with C the uncovered share. The
// bounds test lets the caller pass a + 1 and b + 1 without checking for the world's edge.
void Plot(AntialiasedLine& line, int32_t a, int32_t b, int32_t C) {
    const int32_t e = line.hMajor ? a : b;  // column
    const int32_t f = line.hMajor ? b : a;  // row
    if (!(0 < e && e < line.width && 0 < f && f < line.height)) return;
    Pixel& pixel = line.world->GetRow(f).row[e];
    if (line.fadeMode == 0) {
        PlotLinePixelSolid(line, pixel, C);
        return;
    }
    const Pixel colour = ColourPixel(line.colour);
    // The weights grow with the distance in quarter pixels: 64-bit products
    // for 16-bit coverages.
    int64_t k = kWhite - C;
    if (line.fadeMode == 2) {
        // The taper is measured along the longer extent, which also keeps the divisor above zero.
        // For columns 10 to 20, col0 is 40 and the half extent 20: column 12 gives d = 8, and
        // column 18 gives d = 32, mirrored to 8, so both get 8/20 of the weight.
        if (line.halfRowExtent < line.halfColumnExtent) {
            int32_t d = std::abs(4 * e - line.col0);
            if (d > line.halfColumnExtent) d = std::abs(line.columnExtent - d);
            k = k * d / line.halfColumnExtent;
        } else if (line.halfRowExtent != 0) {
            int32_t d = std::abs(4 * f - line.row0);
            if (d > line.halfRowExtent) d = std::abs(line.rowExtent - d);
            k = k * d / line.halfRowExtent;
        }
    } else if (line.fadeMode == 3) {
        // The weight falls to zero at the second point. With columns 10 to 20, col1 is 80 and the
        // extent 40, so column 15 keeps 20/40 of its coverage.
        if (line.rowExtent < line.columnExtent)
            k = k * std::abs(4 * e - line.col1) / line.columnExtent;
        else if (line.rowExtent != 0)
            k = k * std::abs(4 * f - line.row1) / line.rowExtent;
    }
    PlotCoverage(pixel, colour, int32_t(k), line.mixer);
}

// Moves the outside point of the segment onto the line coordinate `edge`
// of axis `axis` (0: v, 1: h); outside means below it (below true) or
// above it.
void ClipAgainst(FixedPoint16& p0, FixedPoint16& p1, bool horizontalAxis, int32_t edge, bool below) {
    auto coordinate = [&](const FixedPoint16& p) { return horizontalAxis ? p.h : p.v; };
    auto outside = [&](const FixedPoint16& p) { return below ? coordinate(p) < edge : coordinate(p) > edge; };
    const bool o0 = outside(p0), o1 = outside(p1);
    // Only a segment that crosses the edge changes; with both points on one side there is no
    // crossing to find.
    if (o0 == o1) return;
    FixedPoint16& out = o0 ? p0 : p1;
    const FixedPoint16& in = o0 ? p1 : p0;
    const float outAcross = float(coordinate(out)) / 65536.0f;
    const float inAcross = float(coordinate(in)) / 65536.0f;
    const float edgePixels = float(edge) / 65536.0f;
    const float extent = std::fabs(inAcross - outAcross);
    // t is the share of the way from the outside point to the edge. From h = -2 to h = 6 with the
    // edge at 0, t = 2/8, so v running from 10 to 18 is moved to 12. A vanishing extent takes the
    // inside point's other coordinate.
    const float t = extent <= 1e-9f ? 1.0f : std::fabs(outAcross - edgePixels) / extent;
    const float otherOut = float(horizontalAxis ? out.v : out.h) / 65536.0f;
    const float otherIn = float(horizontalAxis ? in.v : in.h) / 65536.0f;
    const auto moved = int32_t((t * (otherIn - otherOut) + otherOut) * 65536.0f + 0.5f);
    if (horizontalAxis) {
        out.h = edge;
        out.v = moved;
    } else {
        out.v = edge;
        out.h = moved;
    }
}

}  // namespace

void InitAntialiasedLine(AntialiasedLine& line, XGWorld* world, uint32_t colour, int32_t fadeMode,
                         const RGBMix* mixer) {
    line = AntialiasedLine{};
    line.world = world;
    // A missing or empty world gives size 0 x 0, which DrawAntialiasedLine treats as nothing to
    // draw. The world and mixer are kept as plain pointers and must outlive the line.
    const bool has = world && world->HasPixels();
    line.width = int16_t(has ? world->GetWidth() : 0);
    line.height = int16_t(has ? world->GetHeight() : 0);
    line.colour = colour;
    line.fadeMode = fadeMode;
    line.mixer = mixer;
}

void DrawAntialiasedLine(AntialiasedLine& line, FixedPoint16 p0, FixedPoint16 p1) {
    // Taken before clipping and before the swap below, so the fades follow the caller's whole
    // segment and keep its second point. The shift by 14 leaves quarter pixels: 2.5 becomes 10.
    line.row0 = p0.v >> 14;
    line.col0 = p0.h >> 14;
    line.row1 = p1.v >> 14;
    line.col1 = p1.h >> 14;
    line.columnExtent = std::abs(line.col0 - line.col1);
    line.rowExtent = std::abs(line.row0 - line.row1);
    line.halfColumnExtent = line.columnExtent / 2;
    line.halfRowExtent = line.rowExtent / 2;
    if (line.width <= 0 || line.height <= 0 || !line.world) return;

    const int32_t vMax = (int32_t(line.height) - 1) * 65536;
    const int32_t hMax = (int32_t(line.width) - 1) * 65536;
    if ((p0.v < 0 && p1.v < 0) || (p0.h < 0 && p1.h < 0) || (p0.h > hMax && p1.h > hMax) ||
        (p0.v > vMax && p1.v > vMax))
        return;
    ClipAgainst(p0, p1, true, 0, true);
    ClipAgainst(p0, p1, false, 0, true);
    ClipAgainst(p0, p1, true, hMax, false);
    ClipAgainst(p0, p1, false, vMax, false);
    // Catches segments the clips left long because both points lay outside the same edge. The
    // 64-bit differences avoid overflow for far-off points.
    if (int64_t(std::abs(int64_t(p1.h) - p0.h)) > int64_t(2) * line.width * 65536 ||
        int64_t(std::abs(int64_t(p1.v) - p0.v)) > int64_t(2) * line.height * 65536)
        return;

    // Stepping set-up.
    line.reversed = false;
    // Ordered top to bottom, or left to right on one row, so the row does not decrease from p0 to
    // p1 and only the column direction needs a flag.
    if (line.row0 > line.row1 || (line.row0 == line.row1 && line.col0 > line.col1)) {
        std::swap(p0, p1);
        line.reversed = true;
    }
    line.hMajor = std::abs(p1.h - p0.h) > std::abs(p1.v - p0.v);
    line.descending = p1.h < p0.h;
    int32_t majorStart, minorStart;
    if (line.hMajor) {
        majorStart = p0.h;
        line.majorEnd = p1.h;
        minorStart = p0.v;
        line.minorEnd = p1.v;
    } else if (line.descending) {
        // A steep line running down to the left is walked from its bottom end upwards. The column
        // then grows along the walk, as the loop only ever adds to the minor position.
        majorStart = p1.v;
        line.majorEnd = p0.v;
        minorStart = p1.h;
        line.minorEnd = p0.h;
    } else {
        majorStart = p0.v;
        line.majorEnd = p1.v;
        minorStart = p0.h;
        line.minorEnd = p1.h;
    }
    const float length = std::fabs(float(line.majorEnd) - float(majorStart)) / 65536.0f;
    const float ratio =
        length >= 1e-9f ? (std::fabs(float(line.minorEnd) - float(minorStart)) / 65536.0f) / length : 1.0f;
    // 65280 is one whole minor cell. A segment 10 across and 5 down has slope 32640 and moves to
    // the next row on every second step.
    line.slope = int32_t(ratio * 65280.0f);
    // The start's part of a cell, on the same scale: a minor start of 10.5 gives 128 x 65280 >> 8
    // = 32640, so in 8 bits cell 10 is left 127 uncovered and cell 11 is left 128.
    line.fraction = (((minorStart >> 8) & 0xFF) * 65280) >> 8;
    line.majorStep = line.descending ? -65536 : 65536;
    line.majorPosition = majorStart;
    line.minorPosition = minorStart;

    const int32_t endCell = line.majorEnd >> 16;
    // Bounded: the clipped segment spans at most twice the world.
    for (int32_t guard = 0; guard < 4 * (int32_t(line.width) + int32_t(line.height)) + 8; ++guard) {
        // The uncovered part of the nearer pixel, 0..white (the fraction's
        // full step 65280 stands for white).
        const int32_t C = kIs16Bit ? int32_t((int64_t(line.fraction) * kWhite) / 65280) : line.fraction >> 8;
        const int32_t a = line.majorPosition >> 16;
        const int32_t b = line.minorPosition >> 16;
        // The pair at a is repeated at a + 1 with the same weights, so neighbouring steps overlap
        // by one cell along the major axis.
        Plot(line, a, b, C);
        Plot(line, a, b + 1, kWhite - C);
        Plot(line, a + 1, b, C);
        Plot(line, a + 1, b + 1, kWhite - C);
        line.fraction += line.slope;
        line.majorPosition += line.majorStep;
        // One carry is enough: the slope is at most 65280 because the minor extent never exceeds
        // the major one.
        if (line.fraction >= 65280) {
            line.minorPosition += 65536;
            line.fraction -= 65280;
        }
        // Tested after the step and strictly past the end, so the end cell itself is still drawn.
        const int32_t cell = line.majorPosition >> 16;
        if (line.descending ? cell < endCell : cell > endCell) break;
    }
}

KIV_END_DEPTH
