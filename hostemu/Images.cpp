/*
 * Keeps a frame's pixels in one zero-filled block laid out for a given format, and converts whole
 * pictures between that block and RGBA rows. The constructor derives the row size and the total
 * size from the format; the address queries, the pixel accessors and the converters find their
 * places from the same numbers, so a change to the memory layout has to reach all of them. The two
 * row converters mirror each other: both refuse a wrong size or an unknown format, then choose a
 * path by layout, component type and sample depth, in integers on some paths and in doubles on the
 * others. The 8-bit vector versions only wrap a vector as rows and call them. A descriptor answers
 * from its own copy of the format.
 */
#include "hostemu/Images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acf/ACFIds.h"

namespace ruv2host {

namespace {

// Interface id of the layout descriptor as the emulator answers it; the
// plug-in only ever receives it from the image's operation 10.
constexpr acf::UID kIID_LayoutDescriptor = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x56, 0x4C, 0x44, 0x01}};

// Luma weights of red and blue. Green has no field because the three sum to 1: users compute it as
// 1 - kr - kb, here 0.587.
struct Matrix {
    double kr, kb;
};
// Both YCbCr models: the full-range Rec. 601 (JFIF) weights (see Images.h).
Matrix MatrixOf(int32_t) { return Matrix{0.299, 0.114}; }

double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// One component at an offset (in components) of a row: unsigned values 0..1
// (luma, RGB, alpha) or signed chroma -0.5..0.5.
void Store(uint8_t* row, int32_t index, int32_t component, double value, bool chroma) {
    // The index counts components, not bytes, so each case scales it by its own sample size. An
    // unknown type writes nothing.
    switch (component) {
    case kComponent8: {
        // Unsigned bytes hold chroma with its zero moved to the middle: 0.0 becomes 0.5 x 255 =
        // 127.5, which rounds to 128, while -0.5 gives 0 and 0.5 gives 255.
        const double v = chroma ? value + 0.5 : value;
        row[index] = uint8_t(std::lround(Clamp01(v) * 255.0));
        break;
    }
    case kComponent16: {
        if (chroma) {
            // 16-bit chroma is a signed word around 0, with no offset as in the 8-bit case: the
            // limits -0.5 and 0.5 become -8192 and 8192.
            const double v = std::clamp(value, -0.5, 0.5) * 0x4000;
            const int16_t s = int16_t(std::lround(v));
            std::memcpy(row + size_t(index) * 2, &s, 2);
        } else {
            const uint16_t s = uint16_t(std::lround(Clamp01(value) * 0x4000));
            std::memcpy(row + size_t(index) * 2, &s, 2);
        }
        break;
    }
    case kComponentFloat: {
        // Float samples are not clamped, so values outside the nominal range survive in the image;
        // SetUnit clamps them on the way out.
        const float f = float(value);
        std::memcpy(row + size_t(index) * 4, &f, 4);
        break;
    }
    default: break;
    }
}

double Load(const uint8_t* row, int32_t index, int32_t component, bool chroma) {
    // Reads back what Store writes, with the same index unit and the same chroma offset per type.
    // The 16-bit case must choose the signed type for chroma: read as unsigned, a word of -8192
    // would come out as 3.5 instead of -0.5.
    switch (component) {
    case kComponent8: return row[index] / 255.0 - (chroma ? 0.5 : 0.0);
    case kComponent16: {
        if (chroma) {
            int16_t s;
            std::memcpy(&s, row + size_t(index) * 2, 2);
            return double(s) / 0x4000;
        }
        uint16_t s;
        std::memcpy(&s, row + size_t(index) * 2, 2);
        return double(s) / 0x4000;
    }
    case kComponentFloat: {
        float f;
        std::memcpy(&f, row + size_t(index) * 4, 4);
        return double(f);
    }
    default: return 0.0;
    }
}

// Positions of B, G, R, A in a 4-component layout.
void ChannelOrder(int32_t layout, int32_t order[4]) {
    // Each entry is the place of one channel in the pixel, indexed by channel and not by position:
    // in RGBA, blue (entry 0) lies at place 2. Any code other than RGBA and ARGB gets BGRA order,
    // so callers check for a 4-component layout first.
    switch (layout) {
    case kLayoutRGBA: order[0] = 2, order[1] = 1, order[2] = 0, order[3] = 3; break;
    case kLayoutARGB: order[0] = 3, order[1] = 2, order[2] = 1, order[3] = 0; break;
    default: order[0] = 0, order[1] = 1, order[2] = 2, order[3] = 3; break;
    }
}

bool IsUYVYOrder(int32_t layout) { return layout == kLayoutUYVY || layout == kLayoutUYVYAlpha; }

}  // namespace

int32_t LayoutComponents(int32_t layout) {
    // A 4:2:2 pixel counts as 2 components, its own luma and one of the two chroma samples it
    // shares with its neighbour. The separate alpha plane is not counted; the constructor adds its
    // bytes on its own.
    switch (layout) {
    case kLayoutYUYV:
    case kLayoutUYVY:
    case kLayoutUYVYAlpha:
    case kLayoutYUYVAlpha: return 2;
    case kLayoutBGRA:
    case kLayoutRGBA:
    case kLayoutARGB: return 4;
    default: return 0;
    }
}

int32_t ComponentBits(int32_t component) {
    switch (component) {
    case kComponent8: return 8;
    case kComponent16: return 16;
    case kComponentFloat: return 32;
    default: return 0;
    }
}

bool LayoutHasAlphaPlane(int32_t layout) { return layout == kLayoutUYVYAlpha || layout == kLayoutYUYVAlpha; }
bool IsYCbCrLayout(int32_t layout) { return LayoutComponents(layout) == 2; }

int32_t LayoutFromName(const std::string& name) {
    // Names match exactly, in lower case. The result for an unknown name, 0, is no layout code, so
    // LayoutComponents gives 0 for it and the converters refuse an image made with it.
    if (name == "bgra") return kLayoutBGRA;
    if (name == "rgba") return kLayoutRGBA;
    if (name == "argb") return kLayoutARGB;
    if (name == "uyvy") return kLayoutUYVY;
    if (name == "yuyv") return kLayoutYUYV;
    if (name == "uyvya") return kLayoutUYVYAlpha;
    if (name == "yuyva") return kLayoutYUYVAlpha;
    return 0;
}

// ---------------------------------------------------------------- descriptor

LayoutDescriptorObject::LayoutDescriptorObject(std::shared_ptr<ObjectTracker> tracker, const ImageFormat& format)
    : RefCounted(std::move(tracker), "layout descriptor"), fFormat(format) {}

acf::Result LayoutDescriptorObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_LayoutDescriptor)
        return Answer(static_cast<acf::IAVXLayoutDescriptor*>(this), out);
    return NoInterface(out);
}

// ---------------------------------------------------------------- image

HostImage::HostImage(std::shared_ptr<ObjectTracker> tracker, int32_t width, int32_t height, const ImageFormat& format)
    : RefCounted(std::move(tracker), "host image"), fWidth(std::max(width, 0)), fHeight(std::max(height, 0)),
      fFormat(format) {
    // Gives for example 2 for 8-bit UYVY, 8 for 16-bit BGRA and 16 for float BGRA. An unknown
    // layout or component type makes it 0, which leaves the image without memory whatever its
    // size.
    const int32_t bytesPerPixel = LayoutComponents(format.layout) * ComponentBits(format.component) / 8;
    // Rows of 4:2:2 layouts hold whole pixel pairs.
    const int32_t pixels = IsYCbCrLayout(format.layout) ? (fWidth + 1) & ~1 : fWidth;
    // A UYVY image 5 pixels wide stores 6 per row: 12 bytes with 8-bit components. The converters
    // rely on that extra pixel, since they write both lumas of the last pair.
    fRowBytes = pixels * bytesPerPixel;
    size_t bytes = size_t(fRowBytes) * size_t(fHeight);
    // The alpha plane follows the last colour row. It has one component per pixel against two in
    // the colour plane, hence half the row bytes: 6 for the 12-byte row of a 5-pixel image, so
    // alpha rows are padded to an even width too.
    if (LayoutHasAlphaPlane(format.layout)) bytes += size_t(fRowBytes / 2) * size_t(fHeight);
    fPixels.assign(bytes, 0);
    SetLabel(std::to_string(fWidth) + "x" + std::to_string(fHeight));
}

HostImage::~HostImage() = default;

acf::Result HostImage::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_IAVXHostImage)
        return Answer(static_cast<acf::IAVXHostImage*>(this), out);
    return NoInterface(out);
}

acf::Result HostImage::GetLayoutDescriptor(acf::IAVXLayoutDescriptor** out) {
    if (!out) return acf::kEInvalidArg;
    // The descriptor copies the format, so it keeps answering correctly even if it outlives this
    // image.
    auto* d = new LayoutDescriptorObject(TrackerPtr(), fFormat);
    d->AddRefCount();
    *out = d;
    return acf::kOk;
}

int32_t HostImage::GetRowBytes(int32_t plane) {
    if (plane == 0) return fRowBytes;
    if (plane == 1 && LayoutHasAlphaPlane(fFormat.layout)) return fRowBytes / 2;
    return 0;
}

void* HostImage::GetBaseAddress(int32_t plane, int32_t) {
    // The block is sized once in the constructor and not resized afterwards, so a returned address
    // stays valid for as long as the image lives. The second argument has no effect.
    if (fPixels.empty()) return nullptr;
    if (plane == 0) return fPixels.data();
    if (plane == 1 && LayoutHasAlphaPlane(fFormat.layout)) return fPixels.data() + size_t(fRowBytes) * fHeight;
    return nullptr;
}

uint32_t HostImage::PixelBGRA(int32_t x, int32_t y) const {
    // Outside the image, and for formats other than 8-bit RGB, the answer is 0. That is also the
    // value of a fully transparent black pixel, so the result alone does not tell the two apart.
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || LayoutComponents(fFormat.layout) != 4 ||
        fFormat.component != kComponent8)
        return 0;
    int32_t order[4];
    ChannelOrder(fFormat.layout, order);
    const uint8_t* p = fPixels.data() + size_t(y) * fRowBytes + size_t(x) * 4;
    // Reads the channels by name instead of copying the four bytes, so the word is the same for
    // all three RGB layouts and on any byte order. An RGBA pixel with bytes 10 20 30 40 (hex)
    // gives 0x40102030.
    return uint32_t(p[order[0]]) | uint32_t(p[order[1]]) << 8 | uint32_t(p[order[2]]) << 16 |
           uint32_t(p[order[3]]) << 24;
}

void HostImage::SetPixelBGRA(int32_t x, int32_t y, uint32_t bgra) {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || LayoutComponents(fFormat.layout) != 4 ||
        fFormat.component != kComponent8)
        return;
    int32_t order[4];
    ChannelOrder(fFormat.layout, order);
    uint8_t* p = fPixels.data() + size_t(y) * fRowBytes + size_t(x) * 4;
    // Channel c sits in bits 8c to 8c + 7 of the word, in the B, G, R, A order of ChannelOrder,
    // which makes this the exact inverse of PixelBGRA.
    for (int c = 0; c < 4; ++c) p[order[c]] = uint8_t(bgra >> (8 * c));
}

namespace {

// ---- 8-bit and 16-bit samples between the file's range and the host's.

// Alpha: 0..255 to the 16-bit host's 0..0x4000, rounded to nearest.
inline uint16_t Host16Of8(uint32_t v) { return uint16_t((v * 0x4000u + 127u) / 255u); }
// Alpha: 0..65535 to 0..0x4000, and back, rounded to nearest.
inline uint16_t Host16Of16(uint32_t v) { return uint16_t((v * 0x4000u + 32767u) / 65535u); }
// Host words can lie outside the nominal range, so they are limited before scaling; this also
// keeps the products below within 32 bits.
inline uint32_t Clamp4000(int32_t s) { return s < 0 ? 0u : s > 0x4000 ? 0x4000u : uint32_t(s); }
// Adding 0x2000, half the divisor 0x4000, turns the shift into rounding to nearest: 0x4000 gives
// 255 and 0 gives 0.
inline uint8_t Byte8OfHost16(int32_t s) { return uint8_t((Clamp4000(s) * 255u + 0x2000u) >> 14); }
inline uint16_t Word16OfHost16(int32_t s) { return uint16_t((Clamp4000(s) * 65535u + 0x2000u) >> 14); }

// Colour: a 16-bit host frame holds the picture of an 8-bit frame with
// 8-bit level 16 at 0 and 235 at 0x4000; the full range spans -1197..17881
// (stored as signed words).  So a file and a 16-bit render of it meet the
// plug-in at the same levels as an 8-bit render.  8-bit samples take the exact
// studio scale (16384 / 219 per level); 16-bit samples map 0..65535 onto
// -1197..17881 so that black and white come back exactly.
inline int64_t DivRound(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }
inline int64_t ClampTo(int64_t v, int64_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }
constexpr int64_t kHostColourLow = -1197, kHostColourSpan = 17881 - kHostColourLow;
// Level 16 gives 0, 235 gives 16384, 0 gives -1197 and 255 gives 17880. The cast through int16_t
// keeps the negative levels as two's complement words: -1197 is stored as 64339.
inline uint16_t HostColourOf8(uint32_t v) { return uint16_t(int16_t(DivRound((int64_t(v) - 16) * 16384, 219))); }
inline uint16_t HostColourOf16(uint32_t v) {
    return uint16_t(int16_t(DivRound(int64_t(v) * kHostColourSpan, 65535) + kHostColourLow));
}
// The cast to int16_t recovers the sign before scaling; without it the word for -1197 would read
// as 64339 and clamp to 255 instead of 0. The term 16 x 16384 puts level 16 back before the
// division, so word 0 gives 16.
inline uint8_t Byte8OfHostColour(uint16_t w) {
    return uint8_t(ClampTo(DivRound(int64_t(int16_t(w)) * 219 + 16 * 16384, 16384), 255));
}
inline uint16_t Word16OfHostColour(uint16_t w) {
    // Words below -1197 or above 17881, which a render can produce, end at 0 and 65535 instead of
    // wrapping.
    return uint16_t(ClampTo(DivRound((int64_t(int16_t(w)) - kHostColourLow) * 65535, kHostColourSpan), 65535));
}
inline uint8_t Byte8Of16(uint32_t v) { return uint8_t((v * 255u + 32767u) / 65535u); }

// An RGBA sample of a row as a value 0..1 (the float and 16-bit 4:2:2 paths).
inline double Unit(const RgbaRows& rows, const uint8_t* row, int32_t index) {
    if (rows.bits == 16) {
        uint16_t v;
        std::memcpy(&v, row + size_t(index) * 2, 2);
        return v / 65535.0;
    }
    return row[index] / 255.0;
}
inline void SetUnit(const RgbaRows& rows, uint8_t* row, int32_t index, double v) {
    // Clamping comes before the conversion because float images and decoded YCbCr can lie outside
    // 0..1; a value of 1.2 is stored as full scale instead of wrapping.
    v = Clamp01(v);
    if (rows.bits == 16) {
        const uint16_t w = uint16_t(std::lround(v * 65535.0));
        std::memcpy(row + size_t(index) * 2, &w, 2);
    } else {
        row[index] = uint8_t(std::lround(v * 255.0));
    }
}

// ---- 8-bit YCbCr in integer arithmetic (full range, Rec. 601 weights,
// 16 fractional bits; each row of chroma weights sums to zero).
constexpr int32_t kYR = 19595, kYG = 38470, kYB = 7471;
// A grey pixel, with equal R, G and B, cancels out here and leaves exactly the neutral chroma.
constexpr int32_t kCbR = -11059, kCbG = -21709, kCbB = 32768;
constexpr int32_t kCrR = 32768, kCrG = -27439, kCrB = -5329;
// Inverse, for chroma doubled (2 x Cb - 255): half of 1.402, 1.772 and of
// the green weights 0.344136 and 0.714136.
constexpr int32_t kRCr = 45941, kBCb = 58065, kGCb = 11277, kGCr = 23401;

inline uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

bool HostImage::FromRGBA(const RgbaRows& rows) {
    // Nothing is scaled or cropped: the rows must have exactly the image's size. All refusals come
    // before the first write, so a false result leaves the pixels as they were.
    if (rows.width != fWidth || rows.height != fHeight || (rows.bits != 8 && rows.bits != 16)) return false;
    const int32_t comps = LayoutComponents(fFormat.layout);
    if (comps == 0 || ComponentBits(fFormat.component) == 0) return false;
    // An image without pixels succeeds before the base pointer is looked at, so a null base is
    // acceptable for it.
    if (fPixels.empty()) return true;
    if (fHeight > 0 && !rows.base) return false;
    const int32_t type = fFormat.component;
    const bool in16 = rows.bits == 16;
    for (int32_t y = 0; y < fHeight; ++y) {
        const uint8_t* in = rows.Row(y);
        uint8_t* row = fPixels.data() + size_t(y) * fRowBytes;
        if (comps == 4) {
            int32_t order[4];
            ChannelOrder(fFormat.layout, order);
            // B, G, R, A of the host pixel from R, G, B, A of the row.
            const int32_t at[4] = {order[0], order[1], order[2], order[3]};
            if (type == kComponent8 && !in16) {
                for (int32_t x = 0; x < fWidth; ++x) {
                    const uint8_t* px = in + size_t(x) * 4;
                    uint8_t* o = row + size_t(x) * 4;
                    o[at[0]] = px[2], o[at[1]] = px[1], o[at[2]] = px[0], o[at[3]] = px[3];
                }
            } else if (type == kComponent8) {
                // 16-bit rows are read through a uint16_t pointer here, so their base and row
                // pitch must both be even.
                const auto* px16 = reinterpret_cast<const uint16_t*>(in);
                for (int32_t x = 0; x < fWidth; ++x) {
                    const uint16_t* px = px16 + size_t(x) * 4;
                    uint8_t* o = row + size_t(x) * 4;
                    o[at[0]] = Byte8Of16(px[2]), o[at[1]] = Byte8Of16(px[1]), o[at[2]] = Byte8Of16(px[0]),
                    o[at[3]] = Byte8Of16(px[3]);
                }
            } else if (type == kComponent16) {
                auto* o16 = reinterpret_cast<uint16_t*>(row);
                for (int32_t x = 0; x < fWidth; ++x) {
                    uint16_t* o = o16 + size_t(x) * 4;
                    if (in16) {
                        const uint16_t* px = reinterpret_cast<const uint16_t*>(in) + size_t(x) * 4;
                        // Colour and alpha use different scales: full-scale colour 65535 becomes
                        // 17881, above the nominal white, while opaque alpha 65535 becomes exactly
                        // 0x4000. Passing alpha through the colour scale would make opaque pixels
                        // exceed the host's maximum.
                        o[at[0]] = HostColourOf16(px[2]), o[at[1]] = HostColourOf16(px[1]),
                        o[at[2]] = HostColourOf16(px[0]), o[at[3]] = Host16Of16(px[3]);
                    } else {
                        const uint8_t* px = in + size_t(x) * 4;
                        o[at[0]] = HostColourOf8(px[2]), o[at[1]] = HostColourOf8(px[1]),
                        o[at[2]] = HostColourOf8(px[0]), o[at[3]] = Host16Of8(px[3]);
                    }
                }
            } else {
                for (int32_t x = 0; x < fWidth; ++x) {
                    // Only float components reach this branch, the other two types being handled
                    // above and unknown ones refused at the start. Full scale becomes 1.0, without
                    // the studio scaling of the 16-bit branch.
                    const double bgra[4] = {Unit(rows, in, x * 4 + 2), Unit(rows, in, x * 4 + 1),
                                            Unit(rows, in, x * 4), Unit(rows, in, x * 4 + 3)};
                    for (int c = 0; c < 4; ++c) Store(row, x * 4 + at[c], type, bgra[c], false);
                }
            }
            continue;
        }
        const bool uyvy = IsUYVYOrder(fFormat.layout);
        uint8_t* alphaRow = LayoutHasAlphaPlane(fFormat.layout)
                                ? fPixels.data() + size_t(fRowBytes) * fHeight + size_t(y) * (fRowBytes / 2)
                                : nullptr;
        // Only 8-bit rows take the integer path. 16-bit rows going to 8-bit YCbCr use the general
        // path below, so they are rounded once, after the matrix, and not before it as well.
        if (type == kComponent8 && !in16) {
            for (int32_t x = 0; x < fWidth; x += 2) {
                const uint8_t* p0 = in + size_t(x) * 4;
                // In an odd width the last pair has no second pixel, so the last one is used
                // twice. Its second luma falls into the padding pixel of the row.
                const uint8_t* p1 = in + size_t(std::min(x + 1, fWidth - 1)) * 4;
                // The luma weights sum to 65536, so a grey of level v gives exactly v and white
                // gives 255; the result fits a byte without a clamp.
                const int32_t y0 = (kYR * p0[0] + kYG * p0[1] + kYB * p0[2] + 32768) >> 16;
                const int32_t y1 = (kYR * p1[0] + kYG * p1[1] + kYB * p1[2] + 32768) >> 16;
                // The pair's chroma averaged (an odd last pixel counts twice).
                const int32_t cb = kCbR * (p0[0] + p1[0]) + kCbG * (p0[1] + p1[1]) + kCbB * (p0[2] + p1[2]);
                const int32_t cr = kCrR * (p0[0] + p1[0]) + kCrG * (p0[1] + p1[1]) + kCrB * (p0[2] + p1[2]);
                // The sums cover two pixels, hence a shift of 17 instead of 16. The offset 128 is
                // the chroma centre 127.5 plus 0.5 for rounding, and it keeps the shifted value
                // positive. Two red pixels (255, 0, 0) give Y 76, Cb 84 and Cr 255.
                const uint8_t cbByte = ClampByte((cb + (128 << 17)) >> 17);
                const uint8_t crByte = ClampByte((cr + (128 << 17)) >> 17);
                uint8_t* o = row + size_t(x) * 2;
                if (uyvy) o[0] = cbByte, o[1] = uint8_t(y0), o[2] = crByte, o[3] = uint8_t(y1);
                else o[0] = uint8_t(y0), o[1] = cbByte, o[2] = uint8_t(y1), o[3] = crByte;
                if (alphaRow) {
                    alphaRow[x] = p0[3];
                    // The padding alpha sample of an odd width is left alone, unlike the padding
                    // luma.
                    if (x + 1 < fWidth) alphaRow[x + 1] = p1[3];
                }
            }
            continue;
        }
        const Matrix m = MatrixOf(fFormat.model);
        for (int32_t x = 0; x < fWidth; x += 2) {
            double luma[2], cb = 0.0, cr = 0.0;
            // Real pixels in this pair: 1 only for the last column of an odd width.
            const int32_t count = x + 1 < fWidth ? 2 : 1;
            // Runs twice even for a single pixel so that both lumas are set, while chroma is
            // summed over real pixels only and divided by their count.
            for (int32_t i = 0; i < 2; ++i) {
                const int32_t px = std::min(x + i, fWidth - 1) * 4;
                const double r = Unit(rows, in, px), g = Unit(rows, in, px + 1), b = Unit(rows, in, px + 2);
                const double yv = m.kr * r + (1.0 - m.kr - m.kb) * g + m.kb * b;
                luma[i] = yv;
                if (i < count) {
                    // The divisor scales the difference to -0.5..0.5, the chroma range Store
                    // expects. For pure blue, luma is 0.114 and (1 - 0.114) / 1.772 = 0.5.
                    cb += (b - yv) / (2.0 * (1.0 - m.kb));
                    cr += (r - yv) / (2.0 * (1.0 - m.kr));
                }
                if (alphaRow && x + i < fWidth) Store(alphaRow, x + i, type, Unit(rows, in, px + 3), false);
            }
            cb /= count;
            cr /= count;
            // A pair starts at an even x and each pixel has 2 components, so pixel 4 starts at
            // component 8.
            const int32_t base = x * 2;
            if (uyvy) {
                Store(row, base, type, cb, true);
                Store(row, base + 1, type, luma[0], false);
                Store(row, base + 2, type, cr, true);
                Store(row, base + 3, type, luma[1], false);
            } else {
                Store(row, base, type, luma[0], false);
                Store(row, base + 1, type, cb, true);
                Store(row, base + 2, type, luma[1], false);
                Store(row, base + 3, type, cr, true);
            }
        }
    }
    return true;
}

bool HostImage::ToRGBA(const RgbaRows& rows) const {
    if (rows.width != fWidth || rows.height != fHeight || (rows.bits != 8 && rows.bits != 16)) return false;
    const int32_t comps = LayoutComponents(fFormat.layout);
    if (comps == 0 || ComponentBits(fFormat.component) == 0) return false;
    if (fHeight > 0 && fWidth > 0 && !rows.base) return false;
    const size_t rowSamples = size_t(fWidth) * 4;
    if (fPixels.empty()) {
        if (rowSamples)
            for (int32_t y = 0; y < fHeight; ++y) std::memset(rows.Row(y), 0, rowSamples * size_t(rows.bits / 8));
        return true;
    }
    const int32_t type = fFormat.component;
    const bool out16 = rows.bits == 16;
    for (int32_t y = 0; y < fHeight; ++y) {
        uint8_t* out = rows.Row(y);
        const uint8_t* row = fPixels.data() + size_t(y) * fRowBytes;
        if (comps == 4) {
            int32_t order[4];
            ChannelOrder(fFormat.layout, order);
            // R, G, B, A of the row from their places in the host pixel.
            const int32_t at[4] = {order[2], order[1], order[0], order[3]};
            if (type == kComponent8 && !out16) {
                for (int32_t x = 0; x < fWidth; ++x) {
                    const uint8_t* p = row + size_t(x) * 4;
                    uint8_t* o = out + size_t(x) * 4;
                    o[0] = p[at[0]], o[1] = p[at[1]], o[2] = p[at[2]], o[3] = p[at[3]];
                }
            } else if (type == kComponent8) {
                auto* o16 = reinterpret_cast<uint16_t*>(out);
                for (int32_t x = 0; x < fWidth; ++x) {
                    const uint8_t* p = row + size_t(x) * 4;
                    // Multiplying by 257 repeats the byte in both halves of the word, so 0 and 255
                    // map exactly to 0 and 65535.
                    for (int c = 0; c < 4; ++c) o16[size_t(x) * 4 + size_t(c)] = uint16_t(p[at[c]] * 257u);
                }
            } else if (type == kComponent16) {
                const auto* p16 = reinterpret_cast<const uint16_t*>(row);
                for (int32_t x = 0; x < fWidth; ++x) {
                    const uint16_t* p = p16 + size_t(x) * 4;
                    if (out16) {
                        auto* o = reinterpret_cast<uint16_t*>(out) + size_t(x) * 4;
                        // Only the three colour channels go through the signed studio scale; alpha
                        // has its own 0..0x4000 scale and is converted separately.
                        for (int c = 0; c < 3; ++c) o[c] = Word16OfHostColour(p[at[c]]);
                        o[3] = Word16OfHost16(p[at[3]]);
                    } else {
                        uint8_t* o = out + size_t(x) * 4;
                        for (int c = 0; c < 3; ++c) o[c] = Byte8OfHostColour(p[at[c]]);
                        o[3] = Byte8OfHost16(p[at[3]]);
                    }
                }
            } else {
                for (int32_t x = 0; x < fWidth; ++x)
                    for (int c = 0; c < 4; ++c) SetUnit(rows, out, x * 4 + c, Load(row, x * 4 + at[c], type, false));
            }
            continue;
        }
        const bool uyvy = IsUYVYOrder(fFormat.layout);
        const uint8_t* alphaRow = LayoutHasAlphaPlane(fFormat.layout)
                                      ? fPixels.data() + size_t(fRowBytes) * fHeight + size_t(y) * (fRowBytes / 2)
                                      : nullptr;
        if (type == kComponent8) {
            for (int32_t x = 0; x < fWidth; ++x) {
                // Both pixels of a pair read the same four bytes and so share one chroma sample,
                // without interpolation. For x = 5 in UYVY the pair starts at byte 8, and the luma
                // is its byte 3.
                const uint8_t* pair = row + size_t(x & ~1) * 2;
                const int32_t yv = pair[(uyvy ? 1 : 0) + (x & 1) * 2] << 16;
                // Doubling lets the centre 127.5 be taken off in integers: byte 128 becomes 1, 255
                // becomes 255 and 0 becomes -255. The inverse weights are halved to match.
                const int32_t cb2 = 2 * int32_t(pair[uyvy ? 0 : 1]) - 255;
                const int32_t cr2 = 2 * int32_t(pair[uyvy ? 2 : 3]) - 255;
                // Saturated colours overshoot after rounding, so each channel is clamped. Y 76, Cb
                // 84, Cr 255 gives 255 for red, 0 for green and -1 for blue, which the clamp turns
                // into 0. Layouts without an alpha plane come out opaque.
                const uint8_t rgba[4] = {ClampByte((yv + kRCr * cr2 + 32768) >> 16),
                                         ClampByte((yv - kGCb * cb2 - kGCr * cr2 + 32768) >> 16),
                                         ClampByte((yv + kBCb * cb2 + 32768) >> 16),
                                         alphaRow ? alphaRow[x] : uint8_t(255)};
                if (out16) {
                    auto* o = reinterpret_cast<uint16_t*>(out) + size_t(x) * 4;
                    for (int c = 0; c < 4; ++c) o[c] = uint16_t(rgba[c] * 257u);
                } else {
                    std::memcpy(out + size_t(x) * 4, rgba, 4);
                }
            }
            continue;
        }
        const Matrix m = MatrixOf(fFormat.model);
        for (int32_t x = 0; x < fWidth; ++x) {
            const int32_t base = (x & ~1) * 2;
            const double yv = Load(row, base + (uyvy ? 1 : 0) + (x & 1) * 2, type, false);
            const double cb = Load(row, base + (uyvy ? 0 : 1), type, true);
            const double cr = Load(row, base + (uyvy ? 2 : 3), type, true);
            const double r = yv + 2.0 * (1.0 - m.kr) * cr;
            const double b = yv + 2.0 * (1.0 - m.kb) * cb;
            // Green is solved from the luma equation, so it needs red and blue exactly as
            // computed. Clamping those two first would shift green; SetUnit clamps all three only
            // when storing.
            const double g = (yv - m.kr * r - m.kb * b) / (1.0 - m.kr - m.kb);
            SetUnit(rows, out, x * 4, r);
            SetUnit(rows, out, x * 4 + 1, g);
            SetUnit(rows, out, x * 4 + 2, b);
            SetUnit(rows, out, x * 4 + 3, alphaRow ? Load(alphaRow, x, type, false) : 1.0);
        }
    }
    return true;
}

bool HostImage::FromRGBA8(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    // A vector longer than the picture is accepted and its tail ignored; a shorter one is refused,
    // since the rows carry no length to check later.
    if (width != fWidth || height != fHeight || rgba.size() < size_t(width) * size_t(height) * 4) return false;
    // The row type has a writable base, so the const has to be cast away; FromRGBA only reads
    // through it.
    RgbaRows rows{const_cast<uint8_t*>(rgba.data()), ptrdiff_t(width) * 4, width, height, 8};
    return FromRGBA(rows);
}

bool HostImage::ToRGBA8(std::vector<uint8_t>& rgba) const {
    // Checked here as well as in ToRGBA so that an unknown format returns before the caller's
    // vector is resized and cleared.
    if (LayoutComponents(fFormat.layout) == 0 || ComponentBits(fFormat.component) == 0) return false;
    rgba.assign(size_t(fWidth) * size_t(fHeight) * 4, 0);
    RgbaRows rows{rgba.data(), ptrdiff_t(fWidth) * 4, fWidth, fHeight, 8};
    return ToRGBA(rows);
}

HostRef<HostImage> MakeHostImage(const std::shared_ptr<ObjectTracker>& tracker, int32_t width, int32_t height,
                                 const ImageFormat& format) {
    return MakeHostObject<HostImage>(tracker, width, height, format);
}

}  // namespace ruv2host
