/*
 * Corrects levels through a lookup table, and copies, pads, clamps and blends pixels or points.
 * The levels path builds its table first and then maps rows through it, either directly inside a
 * clip rectangle or from a band renderer. Both routes end in the same row loop, so a pixel gets
 * the same result either way. The remaining functions do not use the table, and nothing here keeps
 * state between calls.
 */
#include "imaging/LevelsFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Classes/PadRowEdges.h"

KIV_BEGIN_DEPTH

void LevelsTable::Build(float inBlack, float inWhite, float gamma, float outBlack, float outWhite) {
    // An empty output range makes the table constant, so input points and gamma play no part.
    if (outWhite - outBlack == 0.0f) {
        std::fill(std::begin(entry), std::end(entry), uint8_t(std::clamp(int32_t(outBlack), 0, 255)));
        return;
    }
    float g = inWhite - inBlack;
    // Guards the division below. With equal input points the first two branches already take every
    // index, giving a hard step from outBlack to outWhite.
    if (g == 0.0f) g = 0.01f;
    const int32_t black = int32_t(inBlack), white = int32_t(inWhite);
    for (int32_t i = 0; i < 256; ++i) {
        // Tested before the white point, so crossed inputs still fill the table: black 200 and
        // white 100 give outBlack up to entry 200 and outWhite from 201.
        if (i <= black) {
            entry[i] = uint8_t(std::clamp(int32_t(outBlack), 0, 255));
        } else if (i >= white) {
            entry[i] = uint8_t(std::clamp(int32_t(outWhite), 0, 255));
        } else {
            // Here black < i < white, so g is positive and the base of the power is above zero.
            // With input and output 0..255 and gamma 2, entry 64 is sqrt(64/255) * 255 + 0.5 =
            // 128.25, stored as 128.
            const float v = std::pow((float(i) - inBlack) / g, 1.0f / gamma) * (outWhite - outBlack) + outBlack + 0.5f;
            // The range is tested before the conversion because a float outside the integer's
            // range has no defined result.
            entry[i] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(int32_t(v));
        }
    }
}

namespace {

// The index is the channel's 8-bit value, so a deeper channel also comes out with at most 256
// distinct levels.
inline Channel Lookup(const LevelsTable& table, Channel c) { return FromChannel8(table.entry[ToChannel8(c)]); }

void ApplyRow(const LevelsTable& table, const Pixel* from, Pixel* to, int32_t left, int32_t right) {
    for (int32_t x = left; x < right; ++x) {
        // The pixel is copied before the write, which lets from and to be the same row.
        const Pixel p = from[x];
        to[x] = Pixel{Lookup(table, p.b), Lookup(table, p.g), Lookup(table, p.r), p.a};
    }
}

// Keeps references, so both worlds and the table must outlive the rendering.
class PixelFilter final : public SimpleMPRenderer {
public:
    PixelFilter(Host* host, const XGWorld& source, XGWorld& destination, const LevelsTable& table)
        : SimpleMPRenderer(destination.GetWidth(), destination.GetHeight(), host, false, nullptr, &destination),
          fSource(source), fDestination(destination), fTable(table) {}

    // Uses just the rectangle's top and bottom and maps the full common width. Rectangles must
    // therefore not share rows, or an in-place correction would be applied twice there.
    void RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) override {
        const int32_t width = std::min(fSource.GetWidth(), fDestination.GetWidth());
        for (int32_t y = rect.top; y < rect.bottom && y < fSource.GetHeight(); ++y)
            ApplyRow(fTable, fSource.GetRow(y).row, fDestination.GetRow(y).row, 0, width);
    }

private:
    const XGWorld& fSource;
    XGWorld& fDestination;
    const LevelsTable& fTable;
};

}  // namespace

void ApplyLevelsFilter(Host* host, const XGWorld& source, XGWorld& destination, float inBlack, float inWhite,
                       float gamma, float outBlack, float outWhite, const Rect* clipRect) {
    if (!source.HasPixels() || !destination.HasPixels()) return;
    LevelsTable table;
    table.Build(inBlack, inWhite, gamma, outBlack, outWhite);
    const bool whole = !clipRect || (clipRect->top == 0 && clipRect->left == 0 &&
                                     clipRect->bottom == destination.GetHeight() && clipRect->right == destination.GetWidth());
    if (!whole) {
        // The clip is cut to both worlds; a rectangle lying outside them leaves an empty range and
        // changes nothing.
        const int32_t top = std::max<int32_t>(clipRect->top, 0);
        const int32_t bottom = std::min({int32_t(clipRect->bottom), destination.GetHeight(), source.GetHeight()});
        const int32_t left = std::max<int32_t>(clipRect->left, 0);
        const int32_t right = std::min({int32_t(clipRect->right), destination.GetWidth(), source.GetWidth()});
        for (int32_t y = top; y < bottom; ++y) ApplyRow(table, source.GetRow(y).row, destination.GetRow(y).row, left, right);
        return;
    }
    PixelFilter filter(host, source, destination, table);
    SimpleRenderProcess process(host, &filter, false, false, 1, false);
    process.Run(0, kRenderRects);
}

void CopyChannelsOfRow(const Pixel* from, Pixel* to, int32_t width, int32_t type) {
    // One loop a channel set, chosen once for the row.
    const auto copy = [&](auto take) {
        for (int32_t x = 0; x < width; ++x) take(from[x], to[x]);
    };
    switch (type) {
    case kCopyAlpha: copy([](const Pixel& f, Pixel& t) { t.a = f.a; }); break;
    case kCopyColour: copy([](const Pixel& f, Pixel& t) { t = Pixel{f.b, f.g, f.r, t.a}; }); break;
    case kCopyBlueGreenAlpha: copy([](const Pixel& f, Pixel& t) { t = Pixel{f.b, f.g, t.r, f.a}; }); break;
    case kCopyBlueRedAlpha: copy([](const Pixel& f, Pixel& t) { t = Pixel{f.b, t.g, f.r, f.a}; }); break;
    case kCopyGreenRedAlpha: copy([](const Pixel& f, Pixel& t) { t = Pixel{t.b, f.g, f.r, f.a}; }); break;
    // Channels outside the set are taken from t and so keep their value: {1, 2, 3, 4} over {10,
    // 20, 30, 40} gives {1, 20, 30, 4}.
    case kCopyBlueAlpha: copy([](const Pixel& f, Pixel& t) { t = Pixel{f.b, t.g, t.r, f.a}; }); break;
    case kCopyGreenAlpha: copy([](const Pixel& f, Pixel& t) { t = Pixel{t.b, f.g, t.r, f.a}; }); break;
    case kCopyRedAlpha: copy([](const Pixel& f, Pixel& t) { t = Pixel{t.b, t.g, f.r, f.a}; }); break;
    default: break;
    }
}

void CopyChannels(const XGWorld& source, XGWorld& destination, int32_t type) {
    // Relies on the channel sets being numbered without gaps from kCopyAlpha to kCopyRedAlpha.
    if (type < kCopyAlpha || type > kCopyRedAlpha) return;
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    for (int32_t y = 0; y < height; ++y) CopyChannelsOfRow(source.GetRow(y).row, destination.GetRow(y).row, width, type);
}

void PadColumnEdges(int32_t count, const XGWorld* world, int32_t x, int32_t pad, Pixel* buffer, int32_t mode,
                    Pixel value) {
    if (!buffer || count < 0 || pad < 0) return;
    // Without a world, or with x outside it, the caller's own pixels from buffer[pad] on stay in
    // place and the margins are made from them. The same holds for entries below a world shorter
    // than count.
    if (world && x >= 0 && x < world->GetWidth()) {
        const int32_t rows = std::min(count, world->GetHeight());
        for (int32_t y = 0; y < rows; ++y) buffer[pad + y] = world->GetRow(y).row[x];
    }
    PadRowEdges(count, nullptr, pad, buffer, mode, value);
}

void ClampRowToVideoRange(const PixelRowRef& row) {
    // The limits are converted to the channel's depth, so values between them keep their full
    // precision.
    const Channel low = FromChannel8(16), high = FromChannel8(235);
    for (int32_t x = 0; x < row.width; ++x) {
        Pixel& p = row.row[x];
        p.b = std::clamp(p.b, low, high);
        p.g = std::clamp(p.g, low, high);
        p.r = std::clamp(p.r, low, high);
    }
}

void LerpPoints2D(const float* a, const float* b, float* out, float t, int32_t count) {
    // t is not limited, so values outside 0..1 extrapolate. out may be a or b itself, as each
    // index is read before it is written.
    const float s = 1.0f - t;
    for (int32_t k = 0; k < 2 * count; ++k) out[k] = s * a[k] + t * b[k];
}

KIV_END_DEPTH
