#include "XPlatform/Classes/RowKernels.h"

#include <cstring>
#include <type_traits>

KIV_BEGIN_DEPTH

namespace {

// A pixel operation as masks over its lanes.  At 8 bits, white - c is
// c ^ 255, so every kernel is p ^ flip | set on the pixel's 32 bits.  At 16
// bits (white 0x8000) a lane is white - c (with the channel type's
// wrap-around) where `invert` is set, kept where `keep` is set, and `set`
// is or-ed in.
template <RowKernelId Id>
struct Masks {
    static constexpr bool kColour = Id == RowKernelId::kInvertRGB || Id == RowKernelId::kInvertRGBA;
    static constexpr bool kAlpha = Id == RowKernelId::kInvertRGBA;
    static constexpr uint32_t kFlip32 = (kColour ? 0x00FFFFFFu : 0u) | (kAlpha ? 0xFF000000u : 0u);
    static constexpr uint32_t kSet32 = Id == RowKernelId::kCopyOpaque ? 0xFF000000u : 0u;
    // Lane i of a pixel: 0 blue, 1 green, 2 red, 3 alpha.
    static constexpr uint16_t Invert16(int lane) { return (lane == 3 ? kAlpha : kColour) ? 0xFFFF : 0; }
    static constexpr uint16_t Set16(int lane) { return Id == RowKernelId::kCopyOpaque && lane == 3 ? 0x8000 : 0; }
    static constexpr uint16_t Keep16(int lane) { return (Invert16(lane) || Set16(lane)) ? 0 : 0xFFFF; }

    static inline Pixel One(Pixel p) {
        if constexpr (!kIs16Bit) {
            uint32_t v;
            std::memcpy(&v, &p, 4);
            v = (v ^ kFlip32) | kSet32;
            std::memcpy(&p, &v, 4);
            return p;
        } else {
            uint16_t c[4] = {p.b, p.g, p.r, p.a};
            for (int i = 0; i < 4; ++i)
                c[i] = uint16_t((uint16_t(0x8000 - c[i]) & Invert16(i)) | (c[i] & Keep16(i)) | Set16(i));
            return Pixel{Channel(c[0]), Channel(c[1]), Channel(c[2]), Channel(c[3])};
        }
    }
};

// A vector of VB bytes of T lanes.
template <class T, int VB>
struct VecOf {
    typedef T type __attribute__((vector_size(VB)));
};

// One vector through the masks (by reference: no vector crosses a call).
template <class V>
__attribute__((always_inline)) inline void ApplyMasks(V& v, const V& invert, const V& keep, const V& set) {
    if constexpr (!kIs16Bit) {
        v = (v ^ invert) | set;
    } else {
        const V white = V{} + 0x8000;
        v = ((white - v) & invert) | (v & keep) | set;
    }
}

// Vectors of VB bytes, two at a time; the tail one pixel at a time.
// Unaligned loads and stores through memcpy.
template <int VB, RowKernelId Id>
__attribute__((always_inline)) inline void LaneRowBody(const Pixel* source, Pixel* output, int32_t count) {
    using M = Masks<Id>;
    constexpr int32_t kPerVector = VB / int32_t(sizeof(Pixel));
    using V = std::conditional_t<kIs16Bit, typename VecOf<uint16_t, VB>::type, typename VecOf<uint32_t, VB>::type>;
    V invert, keep, set;
    if constexpr (!kIs16Bit) {
        for (int i = 0; i < VB / 4; ++i) {
            invert[i] = M::kFlip32;
            set[i] = M::kSet32;
        }
        keep = V{} - 1;
    } else {
        for (int i = 0; i < VB / 2; ++i) {
            invert[i] = M::Invert16(i & 3);
            keep[i] = M::Keep16(i & 3);
            set[i] = M::Set16(i & 3);
        }
    }
    int32_t x = 0;
    for (; x + 2 * kPerVector <= count; x += 2 * kPerVector) {
        V a, b;
        std::memcpy(&a, source + x, VB);
        std::memcpy(&b, source + x + kPerVector, VB);
        ApplyMasks(a, invert, keep, set);
        ApplyMasks(b, invert, keep, set);
        std::memcpy(output + x, &a, VB);
        std::memcpy(output + x + kPerVector, &b, VB);
    }
    for (; x + kPerVector <= count; x += kPerVector) {
        V a;
        std::memcpy(&a, source + x, VB);
        ApplyMasks(a, invert, keep, set);
        std::memcpy(output + x, &a, VB);
    }
    for (; x < count; ++x) output[x] = M::One(source[x]);
}

template <RowKernelId Id>
void LaneRowPortable(const Pixel* source, Pixel* output, int32_t count) {
    LaneRowBody<16, Id>(source, output, count);
}

#if KIV_HAVE_AVX2_PATH
template <RowKernelId Id>
KIV_TARGET_AVX2 void LaneRowAVX2(const Pixel* source, Pixel* output, int32_t count) {
    LaneRowBody<32, Id>(source, output, count);
}
#endif

struct Entry {
    PixelRowFunction portable;
    PixelRowFunction avx2;
};

template <RowKernelId Id>
Entry EntryOf() {
#if KIV_HAVE_AVX2_PATH
    return {&LaneRowPortable<Id>, &LaneRowAVX2<Id>};
#else
    return {&LaneRowPortable<Id>, &LaneRowPortable<Id>};
#endif
}

Entry EntryFor(RowKernelId id) {
    switch (id) {
        case RowKernelId::kInvertRGB: return EntryOf<RowKernelId::kInvertRGB>();
        case RowKernelId::kInvertRGBA: return EntryOf<RowKernelId::kInvertRGBA>();
        case RowKernelId::kCopyOpaque: return EntryOf<RowKernelId::kCopyOpaque>();
    }
    return {nullptr, nullptr};
}

}  // namespace

PixelRowFunction FindRowKernel(RowKernelId id, kivsimd::KernelPath path) {
    const Entry e = EntryFor(id);
    return kivsimd::UsesAVX2(path) && kivsimd::KernelPathAvailable(path) ? e.avx2 : e.portable;
}

PixelRowFunction FindRowKernel(RowKernelId id) { return FindRowKernel(id, kivsimd::ActiveKernelPath()); }

KIV_END_DEPTH
