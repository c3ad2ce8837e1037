#include "XPlatform/Classes/RowKernels.h"

#include <cstring>

KIV_BEGIN_DEPTH

namespace {

// white - c in every lane of kMask and c elsewhere, with the channel type's
// wrap-around: at 8 bits 255 - c is c ^ 255, so a pixel is one xor with the
// mask; at 16 bits (white 0x8000) it is a lane-wise subtraction.
template <bool kAlphaToo>
struct InvertOp {
    static constexpr uint64_t kColour16 = 0x0000800080008000ull;
    static constexpr uint64_t kAll16 = 0x8000800080008000ull;

    static inline Pixel One(Pixel p) {
        constexpr Channel w = Channel(kWhite);
        p.b = Channel(w - p.b);
        p.g = Channel(w - p.g);
        p.r = Channel(w - p.r);
        if constexpr (kAlphaToo) p.a = Channel(w - p.a);
        return p;
    }
};

// A vector of VB bytes of T lanes.
template <class T, int VB>
struct VecOf {
    typedef T type __attribute__((vector_size(VB)));
};

// Vectors of VB bytes; the loop handles whole vectors, the tail one pixel at
// a time.  Unaligned loads and stores through memcpy.
template <int VB, bool kAlphaToo>
__attribute__((always_inline)) inline void InvertRowBody(const Pixel* source, Pixel* output, int32_t count) {
    constexpr int32_t kPerVector = VB / int32_t(sizeof(Pixel));
    int32_t x = 0;
    if constexpr (!kIs16Bit) {
        using V = typename VecOf<uint32_t, VB>::type;
        constexpr uint32_t m = kAlphaToo ? 0xFFFFFFFFu : 0x00FFFFFFu;
        V mask;
        for (int i = 0; i < VB / 4; ++i) mask[i] = m;
        for (; x + 2 * kPerVector <= count; x += 2 * kPerVector) {
            V a, b;
            std::memcpy(&a, source + x, VB);
            std::memcpy(&b, source + x + kPerVector, VB);
            a ^= mask;
            b ^= mask;
            std::memcpy(output + x, &a, VB);
            std::memcpy(output + x + kPerVector, &b, VB);
        }
        for (; x + kPerVector <= count; x += kPerVector) {
            V a;
            std::memcpy(&a, source + x, VB);
            a ^= mask;
            std::memcpy(output + x, &a, VB);
        }
        for (; x < count; ++x) {
            uint32_t v;
            std::memcpy(&v, source + x, 4);
            v ^= m;
            std::memcpy(output + x, &v, 4);
        }
    } else {
        using V = typename VecOf<uint16_t, VB>::type;
        V white, keep;
        for (int i = 0; i < VB / 2; ++i) {
            const bool alphaLane = (i & 3) == 3;
            white[i] = (alphaLane && !kAlphaToo) ? 0 : 0x8000;
            keep[i] = (alphaLane && !kAlphaToo) ? 0xFFFF : 0;
        }
        for (; x + kPerVector <= count; x += kPerVector) {
            V a;
            std::memcpy(&a, source + x, VB);
            a = ((white - a) & ~keep) | (a & keep);
            std::memcpy(output + x, &a, VB);
        }
        for (; x < count; ++x) output[x] = InvertOp<kAlphaToo>::One(source[x]);
    }
}

template <bool kAlphaToo>
void InvertRowPortable(const Pixel* source, Pixel* output, int32_t count) {
    InvertRowBody<16, kAlphaToo>(source, output, count);
}

#if KIV_HAVE_AVX2_PATH
template <bool kAlphaToo>
KIV_TARGET_AVX2 void InvertRowAVX2(const Pixel* source, Pixel* output, int32_t count) {
    InvertRowBody<32, kAlphaToo>(source, output, count);
}
#endif

struct Entry {
    PixelRowFunction portable;
    PixelRowFunction avx2;
};

Entry EntryFor(RowKernelId id) {
#if KIV_HAVE_AVX2_PATH
    switch (id) {
        case RowKernelId::kInvertRGB: return {&InvertRowPortable<false>, &InvertRowAVX2<false>};
        case RowKernelId::kInvertRGBA: return {&InvertRowPortable<true>, &InvertRowAVX2<true>};
    }
#else
    switch (id) {
        case RowKernelId::kInvertRGB: return {&InvertRowPortable<false>, &InvertRowPortable<false>};
        case RowKernelId::kInvertRGBA: return {&InvertRowPortable<true>, &InvertRowPortable<true>};
    }
#endif
    return {nullptr, nullptr};
}

}  // namespace

PixelRowFunction FindRowKernel(RowKernelId id, kivsimd::KernelPath path) {
    const Entry e = EntryFor(id);
    return path == kivsimd::KernelPath::kAVX2 && kivsimd::KernelPathAvailable(path) ? e.avx2 : e.portable;
}

PixelRowFunction FindRowKernel(RowKernelId id) { return FindRowKernel(id, kivsimd::ActiveKernelPath()); }

KIV_END_DEPTH
