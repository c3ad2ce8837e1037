// Whole-world copies, fills and channel operations.  Every loop walks picture
// rows through GetRow / ImageRow, so top-down and bottom-up images behave alike.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"

// Edits on whole pixels are small lambdas run by ForEachPixel or ForEachPixelPair, which check for
// pixels and clip to the common area. Copies and fills that work on raw rows do their own
// clipping, and some of them go by the depth of the image itself, which can differ from this
// build's. No operation here resizes a world: missing pixels make it a no-op, and areas that do
// not overlap are left alone.
KIV_BEGIN_DEPTH

namespace {

// The four bytes of an 8-bit BGRA word (alpha in the top byte) at this depth.
uint64_t WidenWord(uint32_t colour) {
    // Byte i of the word becomes 16-bit lane i, so blue stays lowest and the alpha byte lands in
    // bits 48 to 63, the order in which a 64-bit pixel is stored on a little-endian machine.
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = uint8_t(colour >> (8 * i));
        out |= uint64_t(kivdepth::Widen8To16(c)) << (16 * i);
    }
    return out;
}

// Calls fn(thisPixel, sourcePixel) over the common area of the two worlds;
// nothing when either has no pixels or both share one base address.
template <class Fn>
void ForEachPixelPair(XGWorld& self, const XGWorld& source, Fn fn) {
    if (!self.HasPixels() || !source.HasPixels()) return;
    // Worlds on the same pixels would only copy each channel onto itself.
    if (self.GetBaseAddress() == source.GetBaseAddress()) return;
    const int32_t height = std::min(self.GetHeight(), source.GetHeight());
    const int32_t width = std::min(self.GetWidth(), source.GetWidth());
    for (int32_t y = 0; y < height; ++y) {
        Pixel* d = self.GetRow(y).row;
        const Pixel* s = source.GetRow(y).row;
        for (int32_t x = 0; x < width; ++x) fn(d[x], s[x]);
    }
}

// Calls fn(pixel, x, y) for the whole world, with y counted from the top of the picture; does
// nothing without pixels.
template <class Fn>
void ForEachPixel(XGWorld& self, Fn fn) {
    if (!self.HasPixels()) return;
    const int32_t height = self.GetHeight();
    const int32_t width = self.GetWidth();
    for (int32_t y = 0; y < height; ++y) {
        Pixel* p = self.GetRow(y).row;
        for (int32_t x = 0; x < width; ++x) fn(p[x], x, y);
    }
}

}  // namespace

void XGWorld::CopyTo(XGWorld& destination, const Rect* source) const {
    Rect copy = GetBounds();
    // The rectangle is cut to this world's bounds first, so the offsets below cannot be negative.
    if (source != nullptr && !source->Intersect(copy, copy)) return;
    const XIImage* src = GetImage();
    const XIImage* dst = destination.GetImage();
    if (src == nullptr || dst == nullptr || !HasPixels() || !destination.HasPixels()) return;

    // Widths are compared in bytes because the two images may differ in depth; the bytes are
    // copied as they are, without conversion.
    const int64_t srcPixelBytes = src->GetBitDepth() / 8;
    // Row bytes are signed: rows that step downward in memory hold as many
    // bytes as rows that step upward.
    int64_t rowBytes = std::min<int64_t>(int64_t(GetWidth()) * src->GetBitDepth() / 8,
                                         std::llabs(int64_t(src->GetRowBytes())));
    rowBytes = std::min<int64_t>(rowBytes, int64_t(destination.GetWidth()) * dst->GetBitDepth() / 8);
    rowBytes = std::min<int64_t>(rowBytes, std::llabs(int64_t(dst->GetRowBytes())));
    // One row starts at the rectangle's left edge and covers the rectangle's
    // width at most, never running past the end of the source row.
    const int64_t offset = int64_t(copy.left) * srcPixelBytes;
    // For a 32-bit world 100 pixels wide and a rectangle from 90 to 120, the cut rectangle is 10
    // wide: the offset is 360 and 40 bytes remain. A destination 8 pixels wide lowers that to 32.
    rowBytes = std::min(rowBytes, int64_t(copy.Width()) * srcPixelBytes);
    rowBytes = std::min(rowBytes, int64_t(GetWidth()) * srcPixelBytes - offset);
    const int32_t rows = std::min(destination.GetHeight(), copy.Height());
    if (rowBytes <= 0 || rows <= 0) return;
    for (int32_t y = 0; y < rows; ++y)
        std::memmove(ImageRow(*dst, y), ImageRow(*src, copy.top + y) + offset, size_t(rowBytes));
}

void XGWorld::CopyFrom(const XGWorld& source) {
    if (!source.HasPixels() || !HasPixels()) return;
    if (GetBaseAddress() == source.GetBaseAddress()) return;
    const XIImage& s = *source.GetImage();
    const XIImage& d = *GetImage();
    const int32_t rows = std::min(GetHeight(), source.GetHeight());
    const int32_t width = std::min(GetWidth(), source.GetWidth());
    // Asked of the images, because XGWorld::GetBitDepth answers this build's depth whatever the
    // image holds.
    const int32_t sd = s.GetBitDepth();
    const int32_t dd = d.GetBitDepth();
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* sp = ImageRow(s, y);
        uint8_t* dp = ImageRow(d, y);
        // Equal depths need no conversion, so a row moves as one block.
        if (sd == dd && (sd == 32 || sd == 64)) {
            std::memmove(dp, sp, size_t(width) * size_t(sd / 8));
        } else if (sd == 32 && dd == 64) {
            const Pixel32* in = reinterpret_cast<const Pixel32*>(sp);
            Pixel64* out = reinterpret_cast<Pixel64*>(dp);
            for (int32_t x = 0; x < width; ++x) {
                out[x].b = kivdepth::Widen8To16(in[x].b);
                out[x].g = kivdepth::Widen8To16(in[x].g);
                out[x].r = kivdepth::Widen8To16(in[x].r);
                out[x].a = kivdepth::Widen8To16(in[x].a);
            }
        } else if (sd == 64 && dd == 32) {
            const Pixel64* in = reinterpret_cast<const Pixel64*>(sp);
            Pixel32* out = reinterpret_cast<Pixel32*>(dp);
            for (int32_t x = 0; x < width; ++x) {
                out[x].b = kivdepth::Narrow16To8(in[x].b);
                out[x].g = kivdepth::Narrow16To8(in[x].g);
                out[x].r = kivdepth::Narrow16To8(in[x].r);
                out[x].a = kivdepth::Narrow16To8(in[x].a);
            }
        } else {
            return;  // no conversion between these depths
        }
    }
}

void XGWorld::FillRect(const Rect& rect, uint32_t colour) {
    if (!HasPixels()) return;
    // The rectangle may reach outside the world; it is cut to the picture here, and an empty
    // remainder returns before any row is touched.
    const int32_t top = std::max<int32_t>(rect.top, 0);
    const int32_t left = std::max<int32_t>(rect.left, 0);
    const int32_t bottom = std::min<int32_t>(rect.bottom, GetHeight());
    const int32_t right = std::min<int32_t>(rect.right, GetWidth());
    if (bottom <= top || right <= left) return;
    const XIImage& image = *GetImage();
    const int32_t depth = image.GetBitDepth();
    // The word is stored whole, so alpha is overwritten together with the colour. Depths other
    // than 32 and 64 are left unfilled.
    if (depth == 32) {
        for (int32_t y = top; y < bottom; ++y) {
            uint32_t* p = reinterpret_cast<uint32_t*>(ImageRow(image, y)) + left;
            std::fill(p, p + (right - left), colour);
        }
    } else if (depth == 64) {
        const uint64_t wide = WidenWord(colour);
        for (int32_t y = top; y < bottom; ++y) {
            uint64_t* p = reinterpret_cast<uint64_t*>(ImageRow(image, y)) + left;
            std::fill(p, p + (right - left), wide);
        }
    }
}

// The rectangle has 16-bit sides, so this relies on a world of at most 32767 pixels each way.
void XGWorld::Fill(uint32_t colour) { FillRect(MakeRect(0, 0, int16_t(GetHeight()), int16_t(GetWidth())), colour); }

// Alpha is kept, unlike in Fill.
void XGWorld::FillRGB(Channel red, Channel green, Channel blue) {
    ForEachPixel(*this, [=](Pixel& p, int32_t, int32_t) {
        p.r = red;
        p.g = green;
        p.b = blue;
    });
}

void XGWorld::SetAlpha(Channel alpha) {
    ForEachPixel(*this, [=](Pixel& p, int32_t, int32_t) { p.a = alpha; });
}

void XGWorld::ApplyThresholdDeviation(XGWorld& destination, float threshold, float deviation) const {
    // Both limits round to the nearest whole channel step, halves upward: 2.5 becomes 3.
    const int32_t t = int32_t(std::floor(threshold + 0.5f));
    const int32_t l = int32_t(std::floor(deviation + 0.5f));
    const auto limit = [t, l](int32_t s, int32_t d) {
        // With t = 4, l = 10 and s = 100: d = 103 is within the threshold and returns to 100; d =
        // 120 shrinks to 116 and is then limited to 110; d = 90 becomes 94 and stays.
        if (t != 0) d = d > s + t ? d - t : (d < s - t ? d + t : s);
        // A deviation of 0 meets one of these two tests for every d and so gives back s.
        if (d >= s + l) return Channel(ClampChannel(s + l));
        if (d <= s - l) return Channel(ClampChannel(s - l));
        // No clamp is needed here: d has at most moved towards s, so it still lies between two
        // channel values.
        return Channel(d);
    };
    // The destination is the side written to; this world is only the reference. Alpha is limited
    // like the colours.
    ForEachPixelPair(destination, *this, [&limit](Pixel& d, const Pixel& s) {
        d = Pixel{limit(s.b, d.b), limit(s.g, d.g), limit(s.r, d.r), limit(s.a, d.a)};
    });
}

void XGWorld::CopyRGBFrom(const XGWorld& source) {
    ForEachPixelPair(*this, source, [](Pixel& d, const Pixel& s) {
        d.r = s.r;
        d.g = s.g;
        d.b = s.b;
    });
}
void XGWorld::CopyAlphaFrom(const XGWorld& source) {
    ForEachPixelPair(*this, source, [](Pixel& d, const Pixel& s) { d.a = s.a; });
}
// This and the copies below write only the channels they are named after; the others, alpha
// included, stay as they were.
void XGWorld::CopyRedFrom(const XGWorld& source) {
    ForEachPixelPair(*this, source, [](Pixel& d, const Pixel& s) { d.r = s.r; });
}
void XGWorld::CopyGreenFrom(const XGWorld& source) {
    ForEachPixelPair(*this, source, [](Pixel& d, const Pixel& s) { d.g = s.g; });
}
void XGWorld::CopyBlueFrom(const XGWorld& source) {
    ForEachPixelPair(*this, source, [](Pixel& d, const Pixel& s) { d.b = s.b; });
}
void XGWorld::CopyRedGreenFrom(const XGWorld& source) {
    ForEachPixelPair(*this, source, [](Pixel& d, const Pixel& s) {
        d.r = s.r;
        d.g = s.g;
    });
}
void XGWorld::CopyRedBlueFrom(const XGWorld& source) {
    ForEachPixelPair(*this, source, [](Pixel& d, const Pixel& s) {
        d.r = s.r;
        d.b = s.b;
    });
}
void XGWorld::CopyGreenBlueFrom(const XGWorld& source) {
    ForEachPixelPair(*this, source, [](Pixel& d, const Pixel& s) {
        d.g = s.g;
        d.b = s.b;
    });
}

void XGWorld::SpreadChannel(int32_t kind) {
    switch (kind) {
        case 1:
            // The chain assigns from right to left, so the source channel is read first and is
            // itself unchanged. Alpha is not written in any of the cases.
            ForEachPixel(*this, [](Pixel& p, int32_t, int32_t) { p.g = p.b = p.r; });
            break;
        case 2:
            ForEachPixel(*this, [](Pixel& p, int32_t, int32_t) { p.r = p.b = p.g; });
            break;
        case 3:
            ForEachPixel(*this, [](Pixel& p, int32_t, int32_t) { p.r = p.g = p.b; });
            break;
        case 4:
            ForEachPixel(*this, [](Pixel& p, int32_t, int32_t) { p.r = p.g = p.b = p.a; });
            break;
        default:
            break;
    }
}

void XGWorld::Flip(int32_t kind) {
    // Other kinds are refused here because the bit tests below would accept them: 5, for one, has
    // bit 1 set and would mirror.
    if (!HasPixels() || (kind != 1 && kind != 2 && kind != 3)) return;
    const int32_t height = GetHeight();
    const int32_t width = GetWidth();
    // The kind is used as two bits, so 3 runs both steps and turns the picture by 180 degrees.
    if (kind & 1) {
        for (int32_t y = 0; y < height; ++y) {
            Pixel* p = GetRow(y).row;
            std::reverse(p, p + width);
        }
    }
    if (kind & 2) {
        const size_t bytes = size_t(width) * sizeof(Pixel);
        // Rows are swapped through a one-row buffer; if it cannot be allocated, the upside-down
        // step is skipped.
        std::unique_ptr<uint8_t[]> temp(new (std::nothrow) uint8_t[bytes]);
        if (!temp) return;
        // Going only to half the height swaps each pair once; going further would swap them back.
        // With 5 rows, 0 and 4, then 1 and 3 change places, and row 2 stays.
        for (int32_t y = 0; y < height / 2; ++y) {
            void* a = GetRow(y).row;
            void* b = GetRow(height - 1 - y).row;
            std::memcpy(temp.get(), a, bytes);
            std::memcpy(a, b, bytes);
            std::memcpy(b, temp.get(), bytes);
        }
    }
}

void XGWorld::CopyField(const XGWorld& source, bool odd) {
    if (!HasPixels() || !source.HasPixels()) return;
    const int32_t width = std::min(GetWidth(), source.GetWidth());
    const int32_t sourceHeight = source.GetHeight();
    for (int32_t y = 0; y < GetHeight(); ++y) {
        const int32_t from = 2 * y + (odd ? 1 : 0);
        // Rows beyond the end of the field keep their content. A source of 5 rows supplies 0, 2
        // and 4 as the even field, but only 1 and 3 as the odd one.
        if (from >= sourceHeight) break;
        std::memmove(GetRow(y).row, source.GetRow(from).row, size_t(width) * sizeof(Pixel));
    }
}

void XGWorld::DoubleRowsFrom(const XGWorld& source) {
    if (!HasPixels() || !source.HasPixels()) return;
    const int32_t width = std::min(GetWidth(), source.GetWidth());
    // Only whole pairs are written: a world 5 rows high takes 2 source rows and its last row is
    // untouched.
    const int32_t rows = std::min(source.GetHeight(), GetHeight() / 2);
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* s = source.GetRow(y).row;
        std::memmove(GetRow(2 * y).row, s, size_t(width) * sizeof(Pixel));
        std::memmove(GetRow(2 * y + 1).row, s, size_t(width) * sizeof(Pixel));
    }
}

// With keep, the alpha survives on one side of the rectangle's edge and becomes 0 on the other;
// without it, the surviving side is set to white instead. The surviving side is the inside, or the
// outside with invert.
void XGWorld::MaskAlphaToRect(const Rect& rect, bool keep, bool invert) {
    // What happens inside and outside: -1 keeps the alpha, else the new alpha.
    const int32_t inside = keep ? (invert ? 0 : -1) : (invert ? 0 : kWhite);
    const int32_t outside = keep ? (invert ? -1 : 0) : (invert ? kWhite : 0);
    ForEachPixel(*this, [&](Pixel& p, int32_t x, int32_t y) {
        // Right and bottom are exclusive, so an empty rectangle has no inside and every pixel gets
        // the outside treatment.
        const bool in = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
        const int32_t v = in ? inside : outside;
        if (v >= 0) p.a = Channel(v);
    });
}

// At 8 bits, a channel of 200 with alpha 128 over a black colour has w = 32896 and becomes
// (6579200 + 32768) >> 16 = 100.
void XGWorld::FlattenOnColor(Pixel colour, bool keepAlpha) {
    ForEachPixel(*this, [&](Pixel& p, int32_t, int32_t) { FlattenPixelOnColor(p, colour, keepAlpha); });
}

void XGWorld::StampColorCentered(XGWorld& target, const XGWorld* mask, Pixel colour) const {
    if (!HasPixels() || !target.HasPixels()) return;
    const bool useMask = mask != nullptr && mask->HasPixels();
    const int32_t height = GetHeight();
    const int32_t width = GetWidth();
    // The offsets go negative when this world is larger than the target, and its middle part is
    // then used. A height of 40 in a target of 100 gives e = 30 and fills rows 30 to 69; a height
    // of 140 gives e = -20, and target rows 0 to 99 read rows 20 to 119.
    const int32_t e = (target.GetHeight() - height) / 2;
    const int32_t f = (target.GetWidth() - width) / 2;
    const int32_t yEnd = std::min(height + e, target.GetHeight());
    const int32_t xEnd = std::min(width + f, target.GetWidth());
    for (int32_t y = std::max(e, 0); y < yEnd; ++y) {
        const Pixel* cover = GetRow(y - e).row;
        Pixel* out = target.GetRow(y).row;
        const Pixel* maskRow = nullptr;
        // The mask is read at the target's coordinates, aligned to its top-left corner, and is not
        // centred with this world.
        if (useMask && y < mask->GetHeight()) maskRow = mask->GetRow(y).row;
        for (int32_t x = std::max(f, 0); x < xEnd; ++x) {
            int32_t coverage = cover[x - f].a;
            if (useMask) {
                // Outside the mask nothing is painted.
                const int32_t m = (maskRow != nullptr && x < mask->GetWidth()) ? maskRow[x].a : 0;
                // White is 255 at 8 bits, not a power of two, so the shifted product only
                // approximates a division by white. Full coverage bypasses it and keeps the mask
                // value exact.
                coverage = coverage == kWhite ? m : (m * coverage) >> kProductShift;
            }
            // Each pixel starts from a new copy of the colour, so the scaling of its alpha does
            // not build up from pixel to pixel. Full coverage leaves the colour's alpha exact.
            Pixel c = colour;
            if (coverage != kWhite) c.a = Channel((int32_t(c.a) * coverage) >> kProductShift);
            CompositeOverFast(out[x], c);
        }
    }
}

bool XGWorld::HasTransparency() const { return !IsOpaque(); }

KIV_END_DEPTH
