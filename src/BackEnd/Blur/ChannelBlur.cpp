#include "BackEnd/Blur/ChannelBlur.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SharedRanges.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "platform/KernelPath.h"
#if KIV_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

KIV_BEGIN_DEPTH

namespace blur {

namespace {

constexpr int32_t kParamErr = -50;

// One job of a blur pass: runs of lines taken from a counter the jobs share
// until none is left.
class BlurPassJob : public Job {
public:
    const std::function<void(int32_t, int32_t)>* body = nullptr;
    RowSlices* runs = nullptr;
    void Run() override {
        int32_t first = 0, end = 0;
        while (runs->Take(first, end)) (*body)(first, end);
    }
};

// Submits count jobs to the pool as one cycle and waits for them; throws
// the cycle's error, else the first job's.
template <class J>
void RunJobCycle(MultiProcessor* pool, Host* host, J* jobs, int32_t count) {
    pool->RunCycleOrThrowJobError(count, [jobs](int32_t i) { return &jobs[i]; }, host);
}

}  // namespace

BlurPassProcess::~BlurPassProcess() = default;

void BlurPassProcess::Run(int32_t rows, const std::function<void(int32_t, int32_t)>& body) {
    if (rows <= 0) return;
    MultiProcessor* pool = RenderPoolFor(fHost);
    if (!pool) {
        body(0, rows);
        return;
    }
    // A job for every thread of the cycle (the workers and this one), each
    // taking runs of lines from a shared counter: runs of a fourth of a
    // thread's share while many lines are left, then shorter ones, down to
    // one line (a band of whole cache lines where the caller counts such
    // bands), so that the threads run out of lines together and the others
    // take over all but a short run from a thread the system holds back.
    // Lines are blurred one by one, so any cut gives the same values.
    const int32_t threads = MPWorkerCountFor(GetProcessorCount()) + 1;
    constexpr int32_t kLeast = 1;
    const int32_t jobCount = std::clamp(std::min(threads, rows / kLeast), 1, int32_t(kMaxBands));
    RowSlices runs;
    runs.Plan(rows, threads, std::max(rows / (4 * threads), kLeast), kLeast);
    auto jobs = std::make_unique<BlurPassJob[]>(size_t(jobCount));
    for (int32_t i = 0; i < jobCount; ++i) {
        jobs[size_t(i)].body = &body;
        jobs[size_t(i)].runs = &runs;
    }
    RunJobCycle(pool, fHost, jobs.get(), jobCount);
}

bool BlurUsesPool(Host* host) { return host != nullptr && RenderPoolFor(host) != nullptr; }

namespace {

struct KeptMemory {
    std::unique_ptr<uint8_t[]> memory;
    size_t bytes;
};

class BlurMemoryCache {
public:
    static BlurMemoryCache& Instance() {
        // Never destroyed: blurs may end during static destruction.
        static BlurMemoryCache* cache = new BlurMemoryCache;
        return *cache;
    }
    std::unique_ptr<uint8_t[]> Take(size_t bytes) {
        std::lock_guard<std::mutex> lock(fMutex);
        for (size_t i = 0; i < fKept.size(); ++i) {
            if (fKept[i].bytes != bytes) continue;
            std::unique_ptr<uint8_t[]> m = std::move(fKept[i].memory);
            fKept.erase(fKept.begin() + ptrdiff_t(i));
            return m;
        }
        return nullptr;
    }
    void Give(std::unique_ptr<uint8_t[]> memory, size_t bytes) {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fKept.size() >= kKept) fKept.erase(fKept.begin());
        fKept.push_back(KeptMemory{std::move(memory), bytes});
    }

private:
    static constexpr size_t kKept = 4;
    std::mutex fMutex;
    std::vector<KeptMemory> fKept;
};

}  // namespace

std::unique_ptr<uint8_t[]> TakeBlurMemory(size_t bytes) {
    if (std::unique_ptr<uint8_t[]> m = BlurMemoryCache::Instance().Take(bytes)) return m;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]);
}

void GiveBlurMemory(std::unique_ptr<uint8_t[]> memory, size_t bytes) {
    if (!memory) return;
    try {
        BlurMemoryCache::Instance().Give(std::move(memory), bytes);
    } catch (...) {
        // No room to keep it: the memory is simply freed.
    }
}

}  // namespace blur

namespace {

using blur::Vec;

template <class T>
void CheckPassPlanes(const ChannelBuffer<T>& dst, const ChannelBuffer<T>& src) {
    if (dst.GetWidth() < src.GetHeight() || dst.GetHeight() < src.GetWidth()) throw int32_t(blur::kParamErr);
    const bool srcEmpty = src.GetWidth() <= 0 || src.GetHeight() <= 0;
    if (!srcEmpty && (src.GetData() == nullptr || dst.GetData() == nullptr)) throw int32_t(blur::kParamErr);
}

// Column y of dst, as a strided pointer.
template <class T>
struct Column {
    uint8_t* base;
    int32_t rowBytes;
    T& operator[](int32_t x) const { return *reinterpret_cast<T*>(base + ptrdiff_t(x) * rowBytes); }
};
template <class T>
Column<T> ColumnOf(ChannelBuffer<T>& dst, int32_t y) {
    return Column<T>{reinterpret_cast<uint8_t*>(dst.GetData()) + ptrdiff_t(y) * ptrdiff_t(sizeof(T)),
                     dst.GetRowBytes()};
}

// Rows of a pass whose radius does not blur are transposed unchanged.
template <class T>
void TransposeRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t firstRow, int32_t endRow) {
    const int32_t n = src.GetWidth();
    for (int32_t y = firstRow; y < endRow; ++y) {
        const T* p = src.GetRow(y);
        const Column<T> out = ColumnOf(dst, y);
        for (int32_t x = 0; x < n; ++x) out[x] = p[x];
    }
}

// The first w samples of the first h rows of src copied into dst.
template <class T>
void CopyPlane(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t w, int32_t h) {
    if (dst.GetData() == src.GetData() && dst.GetRowBytes() == src.GetRowBytes()) return;
    for (int32_t y = 0; y < h; ++y) std::copy(src.GetRow(y), src.GetRow(y) + w, dst.GetRow(y));
}

template <class T>
auto SampleGetter(const T* p) {
    if constexpr (std::is_same_v<T, float>)
        return [p](int32_t i) { return Vec<float, 1>{{p[i]}}; };
    else
        return [p](int32_t i) { return Vec<int64_t, 1>{{int64_t(p[i])}}; };
}

// The integer sums of a plane type: 32-bit for byte and 16-bit planes, 64-bit
// for 32-bit planes.
template <class T>
using SumOf = std::conditional_t<std::is_same_v<T, int32_t>, int64_t, int32_t>;

// Working memory of the row passes, kept by each thread across passes and
// frames: grown when a longer row asks for more, never shrunk.  Throws -108
// when the memory is not available.
template <int Slot>
uint8_t* ThreadScratch(size_t bytes) {
    thread_local std::unique_ptr<uint8_t[]> memory;
    thread_local size_t size = 0;
    if (bytes > size) {
        memory.reset();
        size = 0;
        memory.reset(new (std::nothrow) uint8_t[bytes]);
        if (!memory) throw int32_t(-108);
        size = bytes;
    }
    return memory.get();
}
uint8_t* LineScratch(size_t bytes) { return ThreadScratch<0>(bytes); }
// The rows of a prepared group of the row pass (beside the row kernels' own
// scratch).
uint8_t* GroupScratch(size_t bytes) { return ThreadScratch<1>(bytes); }

constexpr size_t CacheLines(size_t bytes) { return (bytes + 63) & ~size_t(63); }

// Runs body() compiled for the active kernel path: the column passes keep
// rows of sums across a strip of columns, and their loops over the strip
// vectorise to the width of the path's registers.  Every path does the same
// integer or floating-point operations per sample, so the results agree.
template <class Body>
__attribute__((flatten)) void RunPortable(const Body& body) {
    body();
}
#if KIV_HAVE_AVX2_PATH
template <class Body>
KIV_TARGET_AVX2 __attribute__((flatten)) void RunAVX2(const Body& body) {
    body();
}
#endif
template <class Body>
void RunOnKernelPath(const Body& body) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) return RunAVX2(body);
#endif
    RunPortable(body);
}
#if KIV_HAVE_AVX2_PATH
// The AVX-512 path's instruction sets; GCC also told to fill whole 512-bit
// registers when it vectorises (its tuning may prefer 256 bits).
#if defined(__clang__)
#define KIV_BLUR_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512dq,avx512vl")))
#else
#define KIV_BLUR_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512dq,avx512vl,prefer-vector-width=512")))
#endif
template <class Body>
KIV_BLUR_TARGET_AVX512 __attribute__((flatten)) void RunAVX512(const Body& body) {
    body();
}
#endif
// As RunOnKernelPath, with the AVX-512 path's own form: eight double lanes
// fill one register there (the float triangle's running sums).
template <class Body>
void RunOnWidestPath(const Body& body) {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512) return RunAVX512(body);
#endif
    RunOnKernelPath(body);
}

// Edge-mapped rows of a plane: row i for any i, as the pass's edge mode maps
// it into 0 .. n - 1.
template <bool Mirror, class T>
struct MappedRows {
    const ChannelBuffer<T>& plane;
    int32_t n;
    const T* operator()(int32_t i) const {
        if (uint32_t(i) >= uint32_t(n)) i = Mirror ? blur::MirrorIndex(i, n) : blur::ClampIndex(i, n);
        return plane.GetRow(i);
    }
};

// Running sums modulo 2^32: out[i] = in[0] + ... + in[i] for i < n.  The
// additions are the same on every path.
using ScanFn = void (*)(const uint32_t* in, uint32_t* out, int32_t n);

void ScanPortable(const uint32_t* in, uint32_t* out, int32_t n) {
    uint32_t run = 0;
    for (int32_t i = 0; i < n; ++i) out[i] = run += in[i];
}

#if KIV_HAVE_AVX2_PATH
// The running sums of eight values: within each half of the register, then
// the lower half's total added to the upper half.
KIV_TARGET_AVX2 inline __m256i ScanEight(const uint32_t* in) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi32(x, _mm256_slli_si256(x, 8));
    return _mm256_add_epi32(x, _mm256_shuffle_epi32(_mm256_permute2x128_si256(x, x, 0x08), 0xFF));
}

// Sixteen sums a step, in two registers of eight: the second takes the
// first one's total, and both the carry of the steps before.
KIV_TARGET_AVX2 void ScanAVX2(const uint32_t* in, uint32_t* out, int32_t n) {
    const __m256i last = _mm256_set1_epi32(7);
    __m256i carry = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i x0 = ScanEight(in + i);
        const __m256i x1 = _mm256_add_epi32(ScanEight(in + i + 8), _mm256_permutevar8x32_epi32(x0, last));
        const __m256i y1 = _mm256_add_epi32(x1, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_add_epi32(x0, carry));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), y1);
        carry = _mm256_permutevar8x32_epi32(y1, last);
    }
    uint32_t run = uint32_t(_mm256_cvtsi256_si32(carry));
    _mm256_zeroupper();
    for (; i < n; ++i) out[i] = run += in[i];
}
#endif

ScanFn ActiveScan() {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) return &ScanAVX2;
#endif
    return &ScanPortable;
}

// out[i] = out[i - 1] + in[i] for 0 <= i < n (from out[-1]), modulo the
// width of U; 32-bit sums through the scan of the active path.
template <class S, class U>
inline void PrefixSums(const S* in, U* out, int32_t n, ScanFn scan) {
    if constexpr (sizeof(U) == sizeof(uint32_t)) {
        const U before = out[-1];
        scan(reinterpret_cast<const uint32_t*>(in), reinterpret_cast<uint32_t*>(out), n);
        if (before != 0)
            for (int32_t i = 0; i < n; ++i) out[i] += before;
    } else {
        for (int32_t i = 0; i < n; ++i) out[i] = out[i - 1] + U(in[i]);
    }
}

// One straight row of IntegerRows from its padded samples p and fractional
// parts d (indexes -R .. n + R - 1), through the prefix sums P, Q and D
// (indexes -R - 2 .. n + R - 1).
template <bool Triangle, bool Frac, class T, class S, class U, class Finish>
void StraightRow(T* __restrict out, const T* row, int32_t n, int32_t R, const S* p, const S* d, U* P, U* Q, U* D,
                 const Finish& finishStage, ScanFn scan) {
    const Finish finish = finishStage;
    P[-R - 2] = P[-R - 1] = 0;
    PrefixSums(p - R, P - R, n + 2 * R, scan);
    if constexpr (Frac) {
        D[-R - 1] = 0;
        PrefixSums(d - R, D - R, n + 2 * R, scan);
    }
    if constexpr (Triangle) {
        Q[-R - 2] = 0;
        PrefixSums(P - R - 1, Q - R - 1, n + 2 * R + 1, scan);
        for (int32_t x = 0; x < n; ++x) {
            U tent = Q[x + R] - U(2) * Q[x - 1] + Q[x - R - 2];
            if constexpr (Frac) tent -= D[x + R] - D[x - R - 1];
            out[x] = finish(S(tent), row[x]);
        }
    } else {
        for (int32_t x = 0; x < n; ++x) {
            U box = P[x + R] - P[x - R - 1];
            if constexpr (Frac) box -= U(d[x - R]) + U(d[x + R]);
            out[x] = finish(S(box), row[x]);
        }
    }
}

// Byte, 16-bit and 32-bit integer planes in fixed point, along rows: each row
// is read once into a padded row of sums (edge mapping done there), the
// rounded fractional parts d(s) = (e s + 2^29) >> 30 come from a table
// (bytes) or are computed, and finish(sum, sample) turns the kernel sum of
// an output and the source sample at its place into the stored sample.
// Rows go straight into the rows of dst, or (Transposed) are collected in a
// block that is written into the columns of dst a block at a time.
//
// Straight rows take their window sums from prefix sums instead of running
// sums, so that the outputs of a row are independent and vectorise: with
// P[i] = p[-R] + ... + p[i] and Q[i] = P[-R] + ... + P[i] (zero before -R),
//     box(x)  = P[x + R] - P[x - R - 1],
//     tent(x) = Q[x + R] - 2 Q[x - 1] + Q[x - R - 2],
// and the fractional parts the same way.  The prefix sums are kept modulo
// 2^32 (2^64 for 32-bit planes): the differences are exact wherever the
// sums themselves fit, as they do for the running sums.
template <bool Triangle, bool Mirror, bool Frac, bool Transposed, class T, class Step, class Finish>
void IntegerRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t R, int64_t e, int32_t first,
                 int32_t end, const Step& step, const Finish& finish) {
    using S = SumOf<T>;
    const int32_t n = src.GetWidth();
    if (n <= 0 || first >= end) return;
    constexpr int32_t kBlock = !Transposed ? 1 : (blur::kBlockRows<T> < 64 ? 64 : blur::kBlockRows<T>);
    const size_t padded = size_t(n) + 2 * size_t(R);
    const size_t laneBytes = CacheLines(padded * sizeof(S));
    using U = std::make_unsigned_t<S>;
    const size_t prefixBytes = CacheLines((padded + 2) * sizeof(U));
    const size_t blockBytes = Transposed ? CacheLines(size_t(n) * size_t(kBlock) * sizeof(T)) : 3 * prefixBytes;
    uint8_t* const scratch = LineScratch(laneBytes * (Frac ? 2 : 1) + blockBytes);
    S* const p = reinterpret_cast<S*>(scratch) + R;
    S* const d = Frac ? reinterpret_cast<S*>(scratch + laneBytes) + R : nullptr;
    T* const block = reinterpret_cast<T*>(scratch + laneBytes * (Frac ? 2 : 1));
    // The prefix sums of straight rows, indexed from -R - 2.
    U* const P = reinterpret_cast<U*>(block) + R + 2;
    U* const Q = reinterpret_cast<U*>(reinterpret_cast<uint8_t*>(block) + prefixBytes) + R + 2;
    U* const D = reinterpret_cast<U*>(reinterpret_cast<uint8_t*>(block) + 2 * prefixBytes) + R + 2;
    constexpr bool kBytes = std::is_same_v<T, unsigned char>;
    const ScanFn scan = ActiveScan();
    S table[kBytes ? 256 : 1];
    if constexpr (kBytes)
        for (int32_t v = 0; v < 256; ++v) table[v] = S(blur::Fix30(e, v));
    for (int32_t y0 = first; y0 < end; y0 += kBlock) {
        const int32_t count = std::min(kBlock, end - y0);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t y = y0 + k;
            step(y, src.GetHeight());
            const T* row = src.GetRow(y);
            for (int32_t x = 0; x < n; ++x) p[x] = row[x];
            blur::FillPads<Mirror>(p, n, R);
            if constexpr (Frac) {
                if constexpr (kBytes)
                    for (int32_t i = -R; i < n + R; ++i) d[i] = table[p[i]];
                else
                    for (int32_t i = -R; i < n + R; ++i) d[i] = S(blur::Fix30(e, p[i]));
            }
            if constexpr (!Transposed) {
                StraightRow<Triangle, Frac>(dst.GetRow(y), row, n, R, p, d, P, Q, D, finish, scan);
                continue;
            }
            T* out = block + ptrdiff_t(k) * n;
            const auto emit = [&](int32_t x, S sum) { out[x] = finish(sum, row[x]); };
            if constexpr (Triangle) blur::TriangleRowPadded<Frac>(n, R, p, d, emit);
            else blur::BoxRowPadded<Frac>(n, R, p, d, emit);
        }
        if constexpr (Transposed)
            blur::FlushTransposed(block, n, count, y0, [&](int32_t x) { return dst.GetRow(x); });
    }
}

// The same kernels along the columns x0 <= x < x1 of src into those of dst,
// a strip of columns at a time: the strip's running sums sit in rows of sums
// that move down the plane, every step reading whole rows of the strip.
template <bool Triangle, bool Mirror, bool Frac, class T, class Step, class Finish>
inline void IntegerColumns(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t R, int64_t e, int32_t x0,
                           int32_t x1, const Step& step, const Finish& finishStage) {
    using S = SumOf<T>;
    constexpr int32_t kStrip = int32_t(2048 / sizeof(S));
    const int32_t n = src.GetHeight(), columns = src.GetWidth();
    // A copy of the output stage: its factors stay in registers, as the
    // stores of byte samples could otherwise write over the caller's.
    const Finish finish = finishStage;
    const MappedRows<Mirror, T> at{src, n};
    const auto d = [e](T v) { return S(blur::Fix30(e, int64_t(v))); };
    alignas(64) S a[kStrip], b[kStrip], tent[kStrip], cut[kStrip];
    for (int32_t xs = x0; xs < x1; xs += kStrip) {
        const int32_t m = std::min(kStrip, x1 - xs);
        for (int32_t x = xs; x < xs + m; ++x) step(x, columns);
        for (int32_t i = 0; i < m; ++i) a[i] = b[i] = tent[i] = cut[i] = 0;
        for (int32_t k = -R; k <= R; ++k) {
            const T* q = at(k) + xs;
            if constexpr (Triangle) {
                const S weight = S(R + 1 - (k < 0 ? -k : k));
                S* const side = k >= 0 ? a : b;
                for (int32_t i = 0; i < m; ++i) {
                    tent[i] += weight * S(q[i]);
                    side[i] += S(q[i]);
                }
                if constexpr (Frac)
                    for (int32_t i = 0; i < m; ++i) cut[i] += d(q[i]);
            } else {
                for (int32_t i = 0; i < m; ++i) a[i] += S(q[i]);
            }
        }
        for (int32_t y = 0;;) {
            T* __restrict const out = dst.GetRow(y) + xs;
            const T* const c = src.GetRow(y) + xs;
            if constexpr (Triangle) {
                for (int32_t i = 0; i < m; ++i) out[i] = finish(Frac ? S(tent[i] - cut[i]) : tent[i], c[i]);
            } else if constexpr (Frac) {
                const T* const lo = at(y - R) + xs;
                const T* const hi = at(y + R) + xs;
                for (int32_t i = 0; i < m; ++i) out[i] = finish(S(a[i] - d(lo[i]) - d(hi[i])), c[i]);
            } else {
                for (int32_t i = 0; i < m; ++i) out[i] = finish(a[i], c[i]);
            }
            if (++y >= n) break;
            const T* const enter = at(y + R) + xs;
            const T* const leave = at(y - R - 1) + xs;
            if constexpr (Triangle) {
                const T* const centre = at(y - 1) + xs;
                for (int32_t i = 0; i < m; ++i) {
                    const S in = S(enter[i]), mid = S(centre[i]), gone = S(leave[i]);
                    a[i] += in - mid;
                    tent[i] += a[i] - (b[i] + mid);
                    b[i] += mid - gone;
                }
                if constexpr (Frac)
                    for (int32_t i = 0; i < m; ++i) cut[i] += d(enter[i]) - d(leave[i]);
            } else {
                for (int32_t i = 0; i < m; ++i) a[i] += S(enter[i]) - S(leave[i]);
            }
        }
    }
}

// Lines first <= i < end of an integer pass in the given layout.
template <bool Triangle, bool Mirror, class T, class Step, class Finish>
void IntegerLines(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t R, int64_t e, int32_t first,
                  int32_t end, blur::PassLayout layout, const Step& step, const Finish& finish) {
    switch (layout) {
    case blur::PassLayout::kColumns:
        RunOnKernelPath([&] {
            if (e != 0) IntegerColumns<Triangle, Mirror, true>(dst, src, R, e, first, end, step, finish);
            else IntegerColumns<Triangle, Mirror, false>(dst, src, R, e, first, end, step, finish);
        });
        return;
    case blur::PassLayout::kRows:
        RunOnKernelPath([&] {
            if (e != 0) IntegerRows<Triangle, Mirror, true, false>(dst, src, R, e, first, end, step, finish);
            else IntegerRows<Triangle, Mirror, false, false>(dst, src, R, e, first, end, step, finish);
        });
        return;
    case blur::PassLayout::kTransposed:
        if (e != 0) IntegerRows<Triangle, Mirror, true, true>(dst, src, R, e, first, end, step, finish);
        else IntegerRows<Triangle, Mirror, false, true>(dst, src, R, e, first, end, step, finish);
        return;
    }
}

// Float box along the columns x0 <= x < x1: per column the same single-
// precision steps as blur::BoxRowFloat along a row.
template <bool Mirror, class T, class Finish>
inline void BoxColumnsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t R, float w, int32_t x0,
                            int32_t x1, const Finish& finishStage) {
    constexpr int32_t kStrip = 512;
    const Finish finish = finishStage;
    const int32_t n = src.GetHeight();
    const MappedRows<Mirror, T> at{src, n};
    alignas(64) float sum[kStrip], carry[kStrip];
    for (int32_t xs = x0; xs < x1; xs += kStrip) {
        const int32_t m = std::min(kStrip, x1 - xs);
        for (int32_t i = 0; i < m; ++i) sum[i] = 0.0f;
        for (int32_t k = -2 * R; k <= -1; ++k) {
            const T* q = at(k) + xs;
            for (int32_t i = 0; i < m; ++i) sum[i] += float(q[i]);
        }
        const T* const q = at(-2 * R) + xs;
        for (int32_t i = 0; i < m; ++i) {
            const float qv = float(q[i]);
            carry[i] = qv * w - (qv - qv * w);
            sum[i] = sum[i] - carry[i];
        }
        for (int32_t y = -R; y < n; ++y) {
            const T* const enter = at(y + R) + xs;
            const T* const far = at(y - R) + xs;
            for (int32_t i = 0; i < m; ++i) {
                const float in = float(enter[i]), gone = float(far[i]);
                sum[i] = (in - in * w) + (sum[i] + carry[i]) - gone * w;
                carry[i] = in * w - (gone - gone * w);
            }
            if (y < 0) continue;
            T* __restrict const out = dst.GetRow(y) + xs;
            for (int32_t i = 0; i < m; ++i) out[i] = finish(sum[i]);
        }
    }
}

// Rows of the float box's row pass run in groups of eight up to this radius
// (beyond it, the group's scratch block would grow with the radius).
constexpr int32_t kGroupRows = 8;
constexpr int32_t kGroupedMaxRadius = 4096;

// Eight rows of n floats and their interleaved form (at[i * 8 + r] is
// sample i of row r), copied into at or, with toRows, back into the rows.
using Interleave8Fn = void (*)(float* const* rows, float* at, int32_t n, bool toRows);

void Interleave8Portable(float* const* rows, float* at, int32_t n, bool toRows) {
    for (int32_t i = 0; i < n; ++i)
        for (int32_t r = 0; r < 8; ++r) {
            if (toRows) rows[r][i] = at[ptrdiff_t(i) * 8 + r];
            else at[ptrdiff_t(i) * 8 + r] = rows[r][i];
        }
}

#if KIV_HAVE_AVX2_PATH
// Eight registers (rows) turned into eight registers (columns).
KIV_TARGET_AVX2 inline void Transpose8x8(__m256* v) {
    __m256 t[8], u[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(v[k], v[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(v[k], v[k + 1]);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        v[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// Blocks of eight samples of the eight rows a step.
KIV_TARGET_AVX2 void Interleave8AVX2(float* const* rows, float* at, int32_t n, bool toRows) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 v[8];
        float* block = at + ptrdiff_t(i) * 8;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(toRows ? block + 8 * k : rows[k] + i);
        Transpose8x8(v);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) _mm256_storeu_ps(toRows ? rows[k] + i : block + 8 * k, v[k]);
    }
    _mm256_zeroupper();
    float* rest[8];
    for (int k = 0; k < 8; ++k) rest[k] = rows[k] + i;
    Interleave8Portable(rest, at + ptrdiff_t(i) * 8, n - i, toRows);
}
#endif

Interleave8Fn ActiveInterleave8() {
#if KIV_HAVE_AVX2_PATH
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) return &Interleave8AVX2;
#endif
    return &Interleave8Portable;
}

// Edge-mapped samples -lead .. n + tail - 1 of rows first .. first + K - 1,
// interleaved: at0[i * K + r] is sample i of row first + r (at0 points at
// sample 0 of a block of (lead + n + tail) K values).  The samples inside
// the rows go through the interleaving kernel.
template <bool Mirror>
void InterleaveRows(float* at0, const ChannelBuffer<float>& src, int32_t first, int32_t lead, int32_t tail,
                    Interleave8Fn interleave) {
    constexpr int32_t K = kGroupRows;
    static_assert(K == 8, "the interleaving kernel takes eight rows");
    const int32_t n = src.GetWidth();
    float* rows[K];
    for (int32_t r = 0; r < K; ++r) rows[r] = const_cast<float*>(src.GetRow(first + r));
    interleave(rows, at0, n, false);
    for (int32_t r = 0; r < K; ++r) {
        const float* row = rows[r];
        const auto pad = [&](int32_t i) {
            at0[ptrdiff_t(i) * K + r] = row[Mirror ? blur::MirrorIndex(i, n) : blur::ClampIndex(i, n)];
        };
        for (int32_t i = -lead; i < 0; ++i) pad(i);
        for (int32_t i = n; i < n + tail; ++i) pad(i);
    }
}

// Float box rows, eight at a time: the rows' samples (edge-mapped, indexes
// -2R .. n + R - 1) are interleaved in a scratch block, and the eight running
// sums move along together, each doing the same single-precision steps as
// blur::BoxRowFloat along its own row.  Answers the first row not done (the
// rows left over that do not fill a group).
template <bool Mirror, class Finish>
inline int32_t BoxRowGroupsFloat(ChannelBuffer<float>& dst, const ChannelBuffer<float>& src, int32_t R, float w,
                                 int32_t first, int32_t end, const Finish& finishStage) {
    constexpr int32_t K = kGroupRows;
    const Finish finish = finishStage;
    const int32_t n = src.GetWidth();
    if (end - first < K || n <= 0) return first;
    const int32_t span = n + 3 * R;
    // The interleaved samples, then the interleaved outputs.
    float* const lanes = reinterpret_cast<float*>(LineScratch((size_t(span) + size_t(n)) * K * sizeof(float)));
    float* const at0 = lanes + ptrdiff_t(2 * R) * K;  // index 0
    float* const results = lanes + ptrdiff_t(span) * K;
    const Interleave8Fn interleave = ActiveInterleave8();
    for (; first + K <= end; first += K) {
        InterleaveRows<Mirror>(at0, src, first, 2 * R, R, interleave);
        float sum[K] = {}, carry[K];
        for (int32_t k = -2 * R; k <= -1; ++k)
            for (int32_t r = 0; r < K; ++r) sum[r] += at0[ptrdiff_t(k) * K + r];
        for (int32_t r = 0; r < K; ++r) {
            const float qv = at0[ptrdiff_t(-2 * R) * K + r];
            carry[r] = qv * w - (qv - qv * w);
            sum[r] = sum[r] - carry[r];
        }
        for (int32_t x = -R; x < n; ++x) {
            const float* enter = at0 + ptrdiff_t(x + R) * K;
            const float* far = at0 + ptrdiff_t(x - R) * K;
            for (int32_t r = 0; r < K; ++r) {
                const float in = enter[r], gone = far[r];
                sum[r] = (in - in * w) + (sum[r] + carry[r]) - gone * w;
                carry[r] = in * w - (gone - gone * w);
            }
            if (x < 0) continue;
            float* const result = results + ptrdiff_t(x) * K;
            for (int32_t r = 0; r < K; ++r) result[r] = finish(sum[r]);
        }
        float* out[K];
        for (int32_t r = 0; r < K; ++r) out[r] = dst.GetRow(first + r);
        interleave(out, results, n, true);
    }
    return first;
}

// A float plane's triangle output: the sums times the pass's scale, as a
// float (the finish of the one-thread sweeps' and the bands' row passes).
struct ScaledToFloat {
    double scale;
    float operator()(double s) const { return float(s * scale); }
};

#if KIV_HAVE_AVX2_PATH
// The x loop of TriangleRowGroupsFloat on the AVX-512 path for a
// ScaledToFloat finish: the eight rows' sums in one register each, the same
// steps in the same order as the eight lanes there (the compiler, left to
// itself, splits them into halves and moves samples between them), the
// result of row r at x in out[x * outStep + r].  A call a group of rows.
// GCC 12's AVX-512 headers start the lanes a conversion leaves alone as
// uninitialized on purpose, which its uninitialized-use analysis reports.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
KIV_BLUR_TARGET_AVX512 __attribute__((noinline)) void TriangleGroupStepsAVX512(const float* at0, int32_t R, int32_t n, double w, double scale,
                                                     const double* sums, float* out, ptrdiff_t outStep) {
    __m512d a = _mm512_loadu_pd(sums), b = _mm512_loadu_pd(sums + 8);
    __m512d tent = _mm512_loadu_pd(sums + 16), window = _mm512_loadu_pd(sums + 24);
    const __m512d wv = _mm512_set1_pd(w), sv = _mm512_set1_pd(scale);
    for (int32_t x = 0;;) {
        const __m512d t = _mm512_sub_pd(tent, _mm512_mul_pd(wv, window));
        _mm256_storeu_ps(out + ptrdiff_t(x) * outStep, _mm512_cvtpd_ps(_mm512_mul_pd(t, sv)));
        if (++x >= n) break;
        const __m512d in = _mm512_cvtps_pd(_mm256_loadu_ps(at0 + ptrdiff_t(x + R) * 8));
        const __m512d mid = _mm512_cvtps_pd(_mm256_loadu_ps(at0 + ptrdiff_t(x - 1) * 8));
        const __m512d gone = _mm512_cvtps_pd(_mm256_loadu_ps(at0 + ptrdiff_t(x - R - 1) * 8));
        a = _mm512_add_pd(a, _mm512_sub_pd(in, mid));
        tent = _mm512_add_pd(tent, _mm512_sub_pd(a, _mm512_add_pd(b, mid)));
        b = _mm512_add_pd(b, _mm512_sub_pd(mid, gone));
        window = _mm512_add_pd(window, _mm512_sub_pd(in, gone));
    }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Float triangle rows, eight at a time: the rows' samples (edge-mapped,
// indexes -R .. n + R - 1) are interleaved in a scratch block, and the eight
// sets of running sums move along together, each doing the same
// double-precision steps as blur::TriangleRowFloat along its own row.  A
// transposed pass writes each column's eight results in place; a row pass
// interleaves them back into the rows; with Kept, only the results at the
// listed columns are made, column kept[k]'s into row k of dst (the sums
// still move along every sample, and stop after the last listed column).
// Answers the first row not done (the rows left over that do not fill a
// group).
template <bool Mirror, bool Kept, class Step, class Finish>
inline int32_t TriangleRowGroupsFloat(ChannelBuffer<float>& dst, const ChannelBuffer<float>& src, int32_t R, double w,
                                      int32_t first, int32_t end, blur::PassLayout layout, const Step& step,
                                      const Finish& finishStage, const int32_t* kept, int32_t keptCount) {
    constexpr int32_t K = kGroupRows;
    const Finish finish = finishStage;
    const int32_t n = src.GetWidth();
    if (end - first < K || n <= 0) return first;
    const bool transposed = layout == blur::PassLayout::kTransposed;
    const int32_t span = n + 2 * R;
    float* const lanes = reinterpret_cast<float*>(LineScratch((size_t(span) + size_t(n)) * K * sizeof(float)));
    float* const at0 = lanes + ptrdiff_t(R) * K;  // index 0
    float* const results = lanes + ptrdiff_t(span) * K;
    const Interleave8Fn interleave = ActiveInterleave8();
    for (; first + K <= end; first += K) {
        for (int32_t r = 0; r < K; ++r) step(first + r, src.GetHeight());
        InterleaveRows<Mirror>(at0, src, first, R, R, interleave);
        double a[K] = {}, b[K] = {}, tent[K] = {}, window[K] = {};
        for (int32_t k = -R; k <= R; ++k) {
            const float* const v = at0 + ptrdiff_t(k) * K;
            const double weight = double(R + 1 - (k < 0 ? -k : k));
            double* const side = k >= 0 ? a : b;
            for (int32_t r = 0; r < K; ++r) {
                const double sample = double(v[r]);
                tent[r] += weight * sample;
                window[r] += sample;
                side[r] += sample;
            }
        }
#if KIV_HAVE_AVX2_PATH
        if constexpr (!Kept && std::is_same_v<Finish, ScaledToFloat>) {
            // A transposed pass writes column x's results at row x of dst.
            const bool evenRows = dst.GetRowBytes() % int32_t(sizeof(float)) == 0;
            if ((!transposed || evenRows) && kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512) {
                double sums[4 * K];
                for (int32_t r = 0; r < K; ++r) {
                    sums[r] = a[r];
                    sums[K + r] = b[r];
                    sums[2 * K + r] = tent[r];
                    sums[3 * K + r] = window[r];
                }
                if (transposed) {
                    TriangleGroupStepsAVX512(at0, R, n, w, finish.scale, sums, dst.GetRow(0) + first,
                                             dst.GetRowBytes() / int32_t(sizeof(float)));
                    continue;
                }
                TriangleGroupStepsAVX512(at0, R, n, w, finish.scale, sums, results, K);
                float* out[K];
                for (int32_t r = 0; r < K; ++r) out[r] = dst.GetRow(first + r);
                interleave(out, results, n, true);
                continue;
            }
        }
#endif
        int32_t next = 0;  // the next listed column
        for (int32_t x = 0;;) {
            if constexpr (Kept) {
                if (x == kept[next]) {
                    float* const result = dst.GetRow(next) + first;
                    for (int32_t r = 0; r < K; ++r) result[r] = finish(tent[r] - w * window[r]);
                    if (++next >= keptCount) break;
                }
            } else {
                float* const result = transposed ? dst.GetRow(x) + first : results + ptrdiff_t(x) * K;
                for (int32_t r = 0; r < K; ++r) result[r] = finish(tent[r] - w * window[r]);
            }
            if (++x >= n) break;
            const float* const enter = at0 + ptrdiff_t(x + R) * K;
            const float* const centre = at0 + ptrdiff_t(x - 1) * K;
            const float* const leave = at0 + ptrdiff_t(x - R - 1) * K;
            for (int32_t r = 0; r < K; ++r) {
                const double in = double(enter[r]), mid = double(centre[r]), gone = double(leave[r]);
                a[r] += in - mid;
                tent[r] += a[r] - (b[r] + mid);
                b[r] += mid - gone;
                window[r] += in - gone;
            }
        }
        if (!Kept && !transposed) {
            float* out[K];
            for (int32_t r = 0; r < K; ++r) out[r] = dst.GetRow(first + r);
            interleave(out, results, n, true);
        }
    }
    return first;
}

// One row down a column of the triangle's running sums: the sample that
// enters, the one at the centre and the one that leaves.
[[gnu::always_inline]] inline void TriangleColumnStep(double in, double mid, double gone, double& a, double& b,
                                                      double& tent, double& window) {
    a += in - mid;
    tent += a - (b + mid);
    b += mid - gone;
    window += in - gone;
}

// The running sums of the triangle down a strip of m columns (column i of
// the strip at i): a, b, the tent and the window, as blur::TriangleRowFloat
// keeps them along a row.
struct ColumnSums {
    double* a;
    double* b;
    double* tent;
    double* window;
};

// The sums of the strip's first row, from rows -R .. R (at(i) is row i, edge
// mapped, at the strip's first column).
template <class T, class At>
inline void SeedTriangleColumns(const ColumnSums& s, const At& at, int32_t R, int32_t m) {
    for (int32_t i = 0; i < m; ++i) s.a[i] = s.b[i] = s.tent[i] = s.window[i] = 0.0;
    for (int32_t k = -R; k <= R; ++k) {
        const T* q = at(k);
        const double weight = double(R + 1 - (k < 0 ? -k : k));
        double* const side = k >= 0 ? s.a : s.b;
        for (int32_t i = 0; i < m; ++i) {
            const double v = double(q[i]);
            s.tent[i] += weight * v;
            s.window[i] += v;
            side[i] += v;
        }
    }
}

// Rows y0 <= y < y1 of a column pass over n rows, with the sums at row y0:
// each row's outputs written (out(y) is row y of the output at the strip's
// first column), then the sums moved a row down (except after row n - 1).
// With Ahead, each step asks for the rows that enter some rows later: a
// band's strip is too short a run for the processor to find them.
template <bool Ahead, class T, class At, class Out, class Finish>
inline void TriangleColumnRows(const ColumnSums& s, const At& at, const Out& out, int32_t n, int32_t R, double w,
                               int32_t m, int32_t y0, int32_t y1, const Finish& finish) {
    constexpr int32_t kAhead = 6;
    const auto askAhead = [&](int32_t y) {
        if constexpr (Ahead) {
            const char* const ahead = reinterpret_cast<const char*>(at(y + R + kAhead));
            for (size_t b = 0; b < size_t(m) * sizeof(T); b += 64) __builtin_prefetch(ahead + b);
        }
    };
    double* const a = s.a;
    double* const b = s.b;
    double* const tent = s.tent;
    double* const window = s.window;
    int32_t y = y0;
    // Four rows (then two) for each pass over the sums (each column the
    // same steps in the same order): a quarter of the sums' loads and
    // stores.  The pass writes a plane other than the one it reads.
    const auto rowsAtOnce = [&]<int32_t kRows>() __attribute__((always_inline)) {
        for (; y + kRows <= y1 && y + kRows < n; y += kRows) {
            T* outs[kRows];
            const T* enter[kRows];
            const T* centre[kRows];
            const T* leave[kRows];
            for (int32_t k = 0; k < kRows; ++k) {
                outs[k] = out(y + k);
                enter[k] = at(y + k + 1 + R);
                centre[k] = at(y + k);
                leave[k] = at(y + k - R);
            }
            for (int32_t k = 1; k <= kRows; ++k) askAhead(y + k);
#pragma GCC ivdep
            for (int32_t i = 0; i < m; ++i) {
                double ai = a[i], bi = b[i], ti = tent[i], wi = window[i];
#pragma GCC unroll 4
                for (int32_t k = 0; k < kRows; ++k) {
                    outs[k][i] = finish(ti - w * wi);
                    TriangleColumnStep(double(enter[k][i]), double(centre[k][i]), double(leave[k][i]), ai, bi, ti,
                                       wi);
                }
                a[i] = ai, b[i] = bi, tent[i] = ti, window[i] = wi;
            }
        }
    };
    rowsAtOnce.template operator()<4>();
    rowsAtOnce.template operator()<2>();
    for (; y < y1; ++y) {
        T* __restrict const row = out(y);
        for (int32_t i = 0; i < m; ++i) row[i] = finish(tent[i] - w * window[i]);
        if (y + 1 >= n) break;
        const T* const enter = at(y + 1 + R);
        const T* const centre = at(y);
        const T* const leave = at(y - R);
        askAhead(y + 1);
        for (int32_t i = 0; i < m; ++i)
            TriangleColumnStep(double(enter[i]), double(centre[i]), double(leave[i]), a[i], b[i], tent[i], window[i]);
    }
}

// Triangle in double precision along the columns x0 <= x < x1: per column
// the same steps as blur::TriangleRowFloat along a row.  A strip takes up to
// 2048 columns (64 KB of sums), so that on one thread a frame's rows are
// read and written in one run each.
template <bool Mirror, class T, class Step, class Finish>
inline void TriangleColumnsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t R, double w, int32_t x0,
                                 int32_t x1, const Step& step, const Finish& finishStage) {
    constexpr int32_t kStrip = 2048;
    const Finish finish = finishStage;
    const int32_t n = src.GetHeight(), columns = src.GetWidth();
    const MappedRows<Mirror, T> mapped{src, n};
    alignas(64) double a[kStrip], b[kStrip], tent[kStrip], window[kStrip];
    const ColumnSums sums{a, b, tent, window};
    for (int32_t xs = x0; xs < x1; xs += kStrip) {
        const int32_t m = std::min(kStrip, x1 - xs);
        for (int32_t x = xs; x < xs + m; ++x) step(x, columns);
        const auto at = [&](int32_t i) { return mapped(i) + xs; };
        const auto out = [&](int32_t y) { return dst.GetRow(y) + xs; };
        SeedTriangleColumns<T>(sums, at, R, m);
        TriangleColumnRows<true, T>(sums, at, out, n, R, w, m, 0, n, finish);
    }
}

// Runs body(out) for row y of a row pass: out is row y of dst, or column y
// when the pass stores transposed.
template <class T, class Body>
void WithRowOutput(ChannelBuffer<T>& dst, int32_t y, blur::PassLayout layout, const Body& body) {
    if (layout == blur::PassLayout::kRows) body(dst.GetRow(y));
    else body(ColumnOf(dst, y));
}

// Float triangle rows first <= y < end in double precision, as
// ChannelTriangleBlur::FloatRows lays them out (row groups for float planes,
// one row at a time for the rest); kept as in TriangleRowGroupsFloat.
template <bool Mirror, class T, class Step, class Finish>
void TriangleRowsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t R, double w, int32_t first,
                       int32_t end, blur::PassLayout layout, const Step& step, const Finish& finish,
                       const int32_t* kept, int32_t keptCount) {
    // Row groups are made for float planes only.
    if constexpr (std::is_same_v<T, float>) {
        if (R <= kGroupedMaxRadius)
            first = kept ? TriangleRowGroupsFloat<Mirror, true>(dst, src, R, w, first, end, layout, step, finish,
                                                                kept, keptCount)
                         : TriangleRowGroupsFloat<Mirror, false>(dst, src, R, w, first, end, layout, step, finish,
                                                                 kept, keptCount);
    }
    const int32_t n = src.GetWidth();
    for (int32_t y = first; y < end; ++y) {
        step(y, src.GetHeight());
        const auto fetch = blur::MakeFetch<Mirror>(SampleGetter(src.GetRow(y)), n);
        if (kept) {
            int32_t next = 0;
            blur::TriangleRowFloat<double, 1>(n, R, w, fetch, [&](int32_t x, const double* s) {
                if (next < keptCount && x == kept[next]) dst.GetRow(next++)[y] = finish(s[0]);
            });
            continue;
        }
        WithRowOutput(dst, y, layout, [&](auto out) {
            blur::TriangleRowFloat<double, 1>(n, R, w, fetch,
                                              [&](int32_t x, const double* s) { out[x] = finish(s[0]); });
        });
    }
}

// The float triangle's weights for radius r: R, the part w of the outer
// taps left out and the scale of a sum to the weighted mean.
struct FloatTriangle {
    int32_t R;
    double w;
    double scale;
    explicit FloatTriangle(float radius) {
        const float r = blur::LimitRadius(radius);
        R = blur::KernelRadius(r);
        w = double(R) - double(r);
        const double total = double(R + 1) * double(R + 1) - double(2 * R + 1) * w;
        scale = 1.0 / total;
    }
};

}  // namespace

// ---------------------------------------------------------------- frame

// Rows of a transposed float plane of `lines` values start on whole cache
// lines, so that the pool's bands, which write bands of 16 of its columns,
// never write one line together.
constexpr int32_t kCacheLine = 64;
template <class T>
int32_t TransposedRowBytes(int32_t lines) {
    return (ChannelBuffer<T>::RowBytesFor(lines) + kCacheLine - 1) / kCacheLine * kCacheLine;
}

// Bytes of the intermediate plane of a blur of source (0 for none or for
// sizes a plane refuses): a float plane's memory holds it transposed too.
template <class T>
size_t IntermediateBytes(const ChannelBuffer<T>* source) {
    if (!source) return 0;
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    if (w < 0 || h < 0 || w > 0x1FFFFFFF / int32_t(sizeof(T)) || h > 0x1FFFFFFF / int32_t(sizeof(T))) return 0;
    const size_t rows = size_t(ChannelBuffer<T>::RowBytesFor(w)) * size_t(h);
    if constexpr (!std::is_same_v<T, float>) return rows;
    else return std::max(rows, size_t(TransposedRowBytes<T>(h)) * size_t(w));
}

// The first whole cache line of memory that holds a cache line more than
// its plane.
inline uint8_t* FirstWholeLine(uint8_t* memory) {
    if (!memory) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(memory);
    return memory + ((kCacheLine - at % kCacheLine) % kCacheLine);
}

template <class T>
ChannelBlur<T>::ChannelBlur(ChannelBuffer<T>* source, ChannelBuffer<T>* destination, ProgressCounter* progress,
                            Host* host, int32_t edgeMode)
    : fSource(source),
      fDestination(destination),
      fIntermediateBytes(IntermediateBytes<T>(source)),
      fIntermediateMemory(blur::TakeBlurMemory(fIntermediateBytes + kCacheLine)),
      fIntermediateStart(FirstWholeLine(fIntermediateMemory.get())),
      fIntermediate(source ? source->GetWidth() : 0, source ? source->GetHeight() : 0,
                    reinterpret_cast<T*>(fIntermediateStart),
                    ChannelBuffer<T>::RowBytesFor(source ? source->GetWidth() : 0)),
      fProgress(progress),
      fHost(host),
      fMultiProcessing(blur::BlurUsesPool(host)),
      fEdgeMode(edgeMode) {
    if (!source || !destination) throw int32_t(blur::kParamErr);
    const bool refused = fIntermediateBytes == 0 && source->GetWidth() > 0 && source->GetHeight() > 0;
    if (fIntermediate.GetData() == nullptr || refused) throw int32_t(-108);
}

template <class T>
ChannelBlur<T>::~ChannelBlur() {
    blur::GiveBlurMemory(std::move(fIntermediateMemory), fIntermediateBytes + kCacheLine);
}

template <class T>
void ChannelBlur<T>::StepRow(int32_t y, int32_t rows) {
    if (!fMultiProcessing && fProgress) fProgress->Step(y, rows, 0.0f, 1.0f);
}

// The rows of the source into the intermediate plane, then its columns into
// the destination.  A pass whose radius does not blur copies; the kernels'
// ranges and clamps come from the planes they write (the intermediate plane
// carries the destination's range).
template <class T>
void ChannelBlur<T>::RunPasses(float h, float v) {
    if (fDestination->GetWidth() < fSource->GetWidth() || fDestination->GetHeight() < fSource->GetHeight())
        throw int32_t(blur::kParamErr);
    const int32_t w = fSource->GetWidth(), rows = fSource->GetHeight();
    if (w <= 0 || rows <= 0) return;
    if (fSource->GetData() == nullptr || fDestination->GetData() == nullptr) throw int32_t(blur::kParamErr);
    const bool blursRows = blur::PassBlurs(h), blursColumns = blur::PassBlurs(v);
    if (fPrepare && !blursRows) PrepareSourceRows(0, rows);
    if (!blursRows && !blursColumns) return CopyPlane(*fDestination, *fSource, w, rows);
    if (blursRows) LinePass(fIntermediate, *fSource, h, blur::PassLayout::kRows);
    else CopyPlane(fIntermediate, *fSource, w, rows);
    if (blursColumns) LinePass(*fDestination, fIntermediate, v, blur::PassLayout::kColumns);
    else CopyPlane(*fDestination, fIntermediate, w, rows);
}

template <class T>
void ChannelBlur<T>::PrepareSourceRows(int32_t first, int32_t end) {
    for (int32_t y = first; y < end; y += kGroupRows) {
        const int32_t stop = std::min(y + kGroupRows, end);
        T* rows[kGroupRows];
        for (int32_t r = y; r < stop; ++r) rows[r - y] = fSource->GetRow(r);
        (*fPrepare)(y, stop, rows);
    }
}

template <class T>
void ChannelBlur<T>::LinePass(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius,
                              blur::PassLayout layout) {
    const bool columns = layout == blur::PassLayout::kColumns;
    const int32_t lines = columns ? src.GetWidth() : src.GetHeight();
    const bool prepares = fPrepare && !columns && &src == fSource;
    const auto blurLines = [&](int32_t first, int32_t end) {
        if (!prepares) return BlurLines(dst, src, radius, first, end, layout);
        // A group of rows written, then blurred while it is in the cache.
        for (int32_t y = first; y < end; y += kGroupRows) {
            const int32_t stop = std::min(y + kGroupRows, end);
            PrepareSourceRows(y, stop);
            BlurLines(dst, src, radius, y, stop, layout);
        }
    };
    if (!fMultiProcessing) {
        blurLines(0, lines);
        return;
    }
    // Column bands start on whole cache lines of both planes; float row bands
    // on whole groups of the row kernels (a band's last rows short of a group
    // would take the one-row form).
    const int32_t unit = columns ? int32_t(64 / sizeof(T)) : std::is_same_v<T, float> ? kGroupRows : 1;
    blur::BlurPassProcess process(fHost);
    process.Run((lines + unit - 1) / unit, [&](int32_t first, int32_t end) {
        blurLines(first * unit, std::min(end * unit, lines));
    });
}

template <class T>
void ChannelBlur<T>::BlurPass(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius) {
    CheckPassPlanes(dst, src);
    if (src.GetWidth() <= 0 || src.GetHeight() <= 0) return;
    if (!fMultiProcessing) {
        BlurRows(dst, src, radius, 0, src.GetHeight());
        return;
    }
    blur::BlurPassProcess process(fHost);
    process.Run(src.GetHeight(),
                [&](int32_t first, int32_t end) { BlurRows(dst, src, radius, first, end); });
}

template <class T>
void ChannelBlur<T>::TransposeCopy(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src) {
    CheckPassPlanes(dst, src);
    const int32_t w = src.GetWidth(), h = src.GetHeight();
    constexpr int32_t kTile = 32;
    for (int32_t y0 = 0; y0 < h; y0 += kTile)
        for (int32_t x0 = 0; x0 < w; x0 += kTile) {
            const int32_t y1 = std::min(y0 + kTile, h), x1 = std::min(x0 + kTile, w);
            for (int32_t x = x0; x < x1; ++x) {
                T* out = dst.GetRow(x);
                for (int32_t y = y0; y < y1; ++y) out[y] = src.GetRow(y)[x];
            }
        }
}

// ---------------------------------------------------------------- box

template <class T>
ChannelBoxBlur<T>::~ChannelBoxBlur() = default;

template <class T>
void ChannelBoxBlur<T>::Blur(float h, float v) {
    // Float box passes clamp to the range of the plane they write; the
    // intermediate plane carries the destination's range.
    this->fIntermediate.SetMaxValue(this->fDestination->GetMaxValue());
    this->RunPasses(h, v);
}

template <class T>
bool ChannelBoxBlur<T>::UseFloatMath(const ChannelBuffer<T>&, float) const {
    return std::is_same_v<T, float>;
}

template <class T>
void ChannelBoxBlur<T>::BlurRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first,
                                 int32_t end) {
    if (!blur::PassBlurs(radius)) return TransposeRows(dst, src, first, end);
    BlurLines(dst, src, radius, first, end, blur::PassLayout::kTransposed);
}

template <class T>
void ChannelBoxBlur<T>::BlurLines(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first,
                                  int32_t end, blur::PassLayout layout) {
    const bool mirror = this->MirrorsEdges();
    if constexpr (std::is_same_v<T, float>) {
        if (mirror) FloatRows<true>(dst, src, radius, first, end, layout);
        else FloatRows<false>(dst, src, radius, first, end, layout);
    } else {
        if (mirror) FixedRows<true>(dst, src, radius, first, end, layout);
        else FixedRows<false>(dst, src, radius, first, end, layout);
    }
}

template <class T>
void ChannelBoxBlur<T>::BlurRowsFixed(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r, int32_t first,
                                      int32_t end)
    requires(!std::is_same_v<T, float>)
{
    // Guarded again: some compilers instantiate a constrained member of an
    // explicitly instantiated class whose constraint fails.
    if constexpr (!std::is_same_v<T, float>) FixedRows<false>(dst, src, r, first, end, blur::PassLayout::kTransposed);
}
template <class T>
void ChannelBoxBlur<T>::BlurRowsFixedMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                              int32_t first, int32_t end)
    requires(!std::is_same_v<T, float>)
{
    // Guarded again: some compilers instantiate a constrained member of an
    // explicitly instantiated class whose constraint fails.
    if constexpr (!std::is_same_v<T, float>) FixedRows<true>(dst, src, r, first, end, blur::PassLayout::kTransposed);
}
template <class T>
void ChannelBoxBlur<T>::BlurRowsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r, int32_t first,
                                      int32_t end)
    requires std::is_same_v<T, float>
{
    FloatRows<false>(dst, src, r, first, end, blur::PassLayout::kTransposed);
}
template <class T>
void ChannelBoxBlur<T>::BlurRowsFloatMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                              int32_t first, int32_t end)
    requires std::is_same_v<T, float>
{
    FloatRows<true>(dst, src, r, first, end, blur::PassLayout::kTransposed);
}

// Fixed point: e = w in 2.30; N, the weight sum in units of 1/white, and
// g ~ white / N in 2.30 turn the sum m into (g m + 2^29) >> 30, never above
// white (255, or 0x8000 for 16-bit planes).  16-bit windows stop at radius
// 32000, where their sums would leave 32 bits (wider than any plane).
// A blurring radius is at least 0.05, so N > white and g < 2^31, and a
// window sum m (the fractional end samples taken off samples it holds) is
// never negative: g m is a product of two unsigned 32-bit numbers, which
// vector units form in one step.
template <class T>
template <bool Mirror>
void ChannelBoxBlur<T>::FixedRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first,
                                  int32_t end, blur::PassLayout layout) {
    constexpr int64_t kWhite = ChannelBuffer<T>::kMaxValue;
    float r = blur::LimitRadius(radius);
    if constexpr (!std::is_same_v<T, unsigned char>) r = std::min(r, 32000.0f);
    const int32_t R = blur::KernelRadius(r);
    const int64_t e = int64_t((float(R) - r) * 1073741824.0f);
    const int64_t N = kWhite * (2 * R + 1) - 2 * blur::Fix30(e, kWhite);
    const int64_t g = ((N < 0 ? -N : N) / 2 + (kWhite << 30)) / N;
    const auto step = [this](int32_t i, int32_t count) { this->StepRow(i, count); };
    if constexpr (std::is_same_v<T, unsigned char>) {
        // Byte windows up to radius 127 sum below 2^16, and then the product
        // splits into 32-bit halves: with g = 2^15 gh + gl,
        //     (g m + 2^29) >> 30 = (gh m + ((gl m + 2^29) >> 15)) >> 15,
        // exact as long as the outer sum stays below 2^32.
        const uint64_t most = uint64_t(2 * R + 1) * 255u;
        const auto gh = uint32_t(g >> 15), gl = uint32_t(g & 0x7FFF);
        if (most < 65536u && uint64_t(gh) * most + (uint64_t(1) << 17) < (uint64_t(1) << 32)) {
            IntegerLines<false, Mirror>(dst, src, R, e, first, end, layout, step, [gh, gl](int32_t m, T) {
                const auto u = uint32_t(m);
                return T((gh * u + ((gl * u + (1u << 29)) >> 15)) >> 15);
            });
            return;
        }
    }
    IntegerLines<false, Mirror>(dst, src, R, e, first, end, layout, step, [g32 = uint32_t(g)](int32_t m, T) {
        return T((uint64_t(g32) * uint32_t(m) + (uint64_t(1) << 29)) >> 30);
    });
}

// Single precision; outputs clamped to 0..the written plane's maximum (1 for
// unit planes, 255 for byte-valued maps; NaN gives 0); no progress.
template <class T>
template <bool Mirror>
void ChannelBoxBlur<T>::FloatRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first,
                                  int32_t end, blur::PassLayout layout) {
    const float r = blur::LimitRadius(radius);
    const int32_t R = blur::KernelRadius(r);
    const float w = float(R) - r;
    const float c = 1.0f / (2.0f * r + 1.0f);
    const float high = dst.GetMaxValue() > 0 ? float(dst.GetMaxValue()) : 1.0f;
    const auto finish = [c, high](float s) {
        const float v = s * c;
        return T(!(v >= 0.0f) ? 0.0f : (v > high ? high : v));
    };
    if (layout == blur::PassLayout::kColumns) {
        RunOnKernelPath([&] { BoxColumnsFloat<Mirror>(dst, src, R, w, first, end, finish); });
        return;
    }
    // Row groups are made for float planes only.
    if constexpr (std::is_same_v<T, float>) {
        if (layout == blur::PassLayout::kRows && R <= kGroupedMaxRadius)
            RunOnKernelPath([&] { first = BoxRowGroupsFloat<Mirror>(dst, src, R, w, first, end, finish); });
    }
    const int32_t n = src.GetWidth();
    for (int32_t y = first; y < end; ++y) {
        const auto fetch = blur::MakeFetch<Mirror>(SampleGetter(src.GetRow(y)), n);
        WithRowOutput(dst, y, layout, [&](auto out) {
            blur::BoxRowFloat<1>(n, R, w, fetch, [&](int32_t x, const float* s) { out[x] = finish(s[0]); });
        });
    }
}

// ---------------------------------------------------------------- triangle

template <class T>
ChannelTriangleBlur<T>::~ChannelTriangleBlur() = default;

template <class T>
void ChannelTriangleBlur<T>::Blur(float h, float v) {
    // The fixed-point routines clamp to the range of the plane they write,
    // and the second pass decides between fixed and floating point by the
    // intermediate plane's range.
    this->fIntermediate.SetMaxValue(this->fDestination->GetMaxValue());
    if constexpr (std::is_same_v<T, float>) {
        if (TransposedFloatPasses(h, v)) return;
        if (this->MirrorsEdges() ? StreamedFloatPasses<true>(h, v) : StreamedFloatPasses<false>(h, v)) return;
    }
    this->RunPasses(h, v);
}

template <class T>
bool ChannelTriangleBlur<T>::BlursBothWays(float h, float v) const {
    const ChannelBuffer<T>& src = *this->fSource;
    const ChannelBuffer<T>& dst = *this->fDestination;
    const int32_t width = src.GetWidth(), height = src.GetHeight();
    if (!blur::PassBlurs(h) || !blur::PassBlurs(v)) return false;
    if (width <= 0 || height <= 0 || dst.GetWidth() < width || dst.GetHeight() < height) return false;
    return src.GetData() != nullptr && dst.GetData() != nullptr;
}

// On the pool, float planes take both passes as rows written into columns:
// the rows of the source into the columns of a transposed intermediate plane
// (in the intermediate plane's memory, which holds both shapes, the
// transposed rows starting on whole cache lines), then its rows, the
// source's columns,
// into the columns of the destination.  Every pass then reads whole rows in
// bands of rows, which on many threads runs about twice as fast as summing
// the columns in strips down the plane; each line takes the same steps as
// in the column pass, so the samples are the same.  The source preparation
// writes each group of rows just before the first pass blurs it.  Answers
// false (nothing done) where the passes run as rows and columns.
template <class T>
bool ChannelTriangleBlur<T>::TransposedFloatPasses(float h, float v) {
    if constexpr (!std::is_same_v<T, float>) {
        return false;
    } else {
        ChannelBuffer<T>& src = *this->fSource;
        ChannelBuffer<T>& dst = *this->fDestination;
        const int32_t width = src.GetWidth(), height = src.GetHeight();
        if (!this->fMultiProcessing || !BlursBothWays(h, v)) return false;
        const int32_t acrossBytes = TransposedRowBytes<T>(height);
        if (size_t(acrossBytes) * size_t(width) > this->fIntermediateBytes) return false;
        BlurPlane<T> across(height, width, reinterpret_cast<T*>(this->fIntermediateStart), acrossBytes);
        across.SetMaxValue(this->fIntermediate.GetMaxValue());
        across.SetMinValue(this->fIntermediate.GetMinValue());
        // Bands of whole cache lines of the columns they write.
        constexpr int32_t kUnit = 16;
        const auto pass = [&](ChannelBuffer<T>& out, const ChannelBuffer<T>& in, float radius, bool prepares) {
            const int32_t lines = in.GetHeight();
            blur::BlurPassProcess process(this->fHost);
            process.Run((lines + kUnit - 1) / kUnit, [&](int32_t first, int32_t end) {
                const int32_t y0 = first * kUnit, y1 = std::min(end * kUnit, lines);
                if (!prepares || !this->fPrepare)
                    return this->BlurLines(out, in, radius, y0, y1, blur::PassLayout::kTransposed);
                // Each group is prepared into rows of this thread's, not into
                // the source (whose rows the second pass writes anyway), and
                // blurred from there into its columns of the output.
                T* const kept = reinterpret_cast<T*>(
                    GroupScratch(size_t(ChannelBuffer<T>::RowBytesFor(width)) * size_t(kGroupRows)));
                T* rows[kGroupRows];
                for (int32_t r = 0; r < kGroupRows; ++r)
                    rows[r] = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(kept) +
                                                   ptrdiff_t(r) * ChannelBuffer<T>::RowBytesFor(width));
                for (int32_t y = y0; y < y1; y += kGroupRows) {
                    const int32_t stop = std::min(y + kGroupRows, y1);
                    (*this->fPrepare)(y, stop, rows);
                    BlurPlane<T> group(width, stop - y, kept, ChannelBuffer<T>::RowBytesFor(width));
                    group.SetMaxValue(in.GetMaxValue());
                    group.SetMinValue(in.GetMinValue());
                    // Row r of the group goes to column y + r of the output.
                    BlurPlane<T> columns(out.GetWidth() - y, out.GetHeight(), out.GetRow(0) + y, out.GetRowBytes());
                    columns.SetMaxValue(out.GetMaxValue());
                    columns.SetMinValue(out.GetMinValue());
                    this->BlurLines(columns, group, radius, 0, stop - y, blur::PassLayout::kTransposed);
                }
            });
        };
        pass(across, src, h, true);
        pass(dst, across, v, false);
        return true;
    }
}

template <class T>
bool ChannelTriangleBlur<T>::UseFloatMath(const ChannelBuffer<T>& src, float radius) const {
    if constexpr (std::is_same_v<T, float>) {
        return true;
    } else {
        return radius >= 180.0f || float(src.GetMaxValue()) * radius * radius > 2147483648.0f;
    }
}

template <class T>
void ChannelTriangleBlur<T>::BlurRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius,
                                      int32_t first, int32_t end) {
    if (!blur::PassBlurs(radius)) return TransposeRows(dst, src, first, end);
    BlurLines(dst, src, radius, first, end, blur::PassLayout::kTransposed);
}

template <class T>
void ChannelTriangleBlur<T>::BlurRowsAtColumns(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius,
                                               int32_t first, int32_t end, const int32_t* columns, int32_t count)
    requires std::is_same_v<T, float>
{
    if (count <= 0 || first >= end) return;
    if (dst.GetWidth() < end || dst.GetHeight() < count) throw int32_t(blur::kParamErr);
    if (!blur::PassBlurs(radius)) {
        for (int32_t y = first; y < end; ++y) {
            const T* row = src.GetRow(y);
            for (int32_t k = 0; k < count; ++k) dst.GetRow(k)[y] = row[columns[k]];
        }
        return;
    }
    if (this->MirrorsEdges()) FloatRows<true>(dst, src, radius, first, end, blur::PassLayout::kTransposed, columns, count);
    else FloatRows<false>(dst, src, radius, first, end, blur::PassLayout::kTransposed, columns, count);
}

template <class T>
void ChannelTriangleBlur<T>::BlurLines(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius,
                                       int32_t first, int32_t end, blur::PassLayout layout) {
    const bool mirror = this->MirrorsEdges();
    if (UseFloatMath(src, radius)) {
        if (mirror) FloatRows<true>(dst, src, radius, first, end, layout);
        else FloatRows<false>(dst, src, radius, first, end, layout);
    } else if constexpr (!std::is_same_v<T, float>) {
        if (mirror) FixedRows<true>(dst, src, radius, first, end, layout);
        else FixedRows<false>(dst, src, radius, first, end, layout);
    }
}

template <class T>
void ChannelTriangleBlur<T>::BlurRowsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                           int32_t first, int32_t end) {
    FloatRows<false>(dst, src, r, first, end, blur::PassLayout::kTransposed);
}
template <class T>
void ChannelTriangleBlur<T>::BlurRowsFloatMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                                   int32_t first, int32_t end) {
    FloatRows<true>(dst, src, r, first, end, blur::PassLayout::kTransposed);
}
template <class T>
void ChannelTriangleBlur<T>::BlurRowsFixed(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                           int32_t first, int32_t end)
    requires(!std::is_same_v<T, float>)
{
    // Guarded again: some compilers instantiate a constrained member of an
    // explicitly instantiated class whose constraint fails.
    if constexpr (!std::is_same_v<T, float>) FixedRows<false>(dst, src, r, first, end, blur::PassLayout::kTransposed);
}
template <class T>
void ChannelTriangleBlur<T>::BlurRowsFixedMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                                   int32_t first, int32_t end)
    requires(!std::is_same_v<T, float>)
{
    // Guarded again: some compilers instantiate a constrained member of an
    // explicitly instantiated class whose constraint fails.
    if constexpr (!std::is_same_v<T, float>) FixedRows<true>(dst, src, r, first, end, blur::PassLayout::kTransposed);
}

// Fixed point.  Radii below 1 blur with the radius-1 tent (1, 2, 1) and mix
// it with the unblurred sample by f = r in 16.16 (16-bit planes with f
// halved to 15 bits, so that its product with a 16-bit difference stays
// inside 32 bits).  V is the weight sum in 16.16 and E ~ 1 / V in 2.46, so
// (E S + 2^29) >> 30 is the weighted mean.
template <class T>
template <bool Mirror>
void ChannelTriangleBlur<T>::FixedRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius,
                                       int32_t first, int32_t end, blur::PassLayout layout) {
    float r = radius;
    int64_t f = 65536;
    if (r < 1.0f) {
        f = std::max<int64_t>(int64_t(65536.0f * r + 0.5f), 0);
        r = 1.0f;
    }
    const int32_t R = blur::KernelRadius(r);
    const int64_t t = int64_t((float(R) - r) * 1073741824.0f + 0.5f);
    const int64_t V =
        int64_t((double((R + 1) * (R + 1)) - double(t) * (1.0 / 1073741824.0) * double(2 * R + 1)) * 65536.0 + 0.5);
    const int64_t E = ((V < 0 ? -V : V) / 2 + (int64_t(1) << 46)) / V;
    const int64_t lo = dst.GetMinValue(), hi = dst.GetMaxValue();
    const auto step = [this](int32_t i, int32_t count) { this->StepRow(i, count); };
    const auto mean = [=](int64_t sum) {
        const int64_t k = (E * sum + (int64_t(1) << 29)) >> 30;
        return k < lo ? lo : (k > hi ? hi : k);
    };
    if constexpr (std::is_same_v<T, unsigned short>) {
        const int32_t f15 = int32_t(f >> 1);
        if (f > 0xFFFF)
            IntegerLines<true, Mirror>(dst, src, R, t, first, end, layout, step,
                                       [=](int32_t sum, T) { return T(mean(sum)); });
        else
            IntegerLines<true, Mirror>(dst, src, R, t, first, end, layout, step, [=](int32_t sum, T p) {
                const int32_t v = p;
                return T(v + ((f15 * (int32_t(mean(sum)) - v)) >> 15));
            });
    } else {
        if (f >= 65536)
            IntegerLines<true, Mirror>(dst, src, R, t, first, end, layout, step,
                                       [=](SumOf<T> sum, T) { return T(mean(sum)); });
        else
            IntegerLines<true, Mirror>(dst, src, R, t, first, end, layout, step, [=](SumOf<T> sum, T p) {
                const int64_t v = p;
                return T(v + ((f * (mean(sum) - v)) >> 16));
            });
    }
}

// Double-precision sums; integer planes round to the nearest level.
template <class T>
template <bool Mirror>
void ChannelTriangleBlur<T>::FloatRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius,
                                       int32_t first, int32_t end, blur::PassLayout layout, const int32_t* kept,
                                       int32_t keptCount) {
    const FloatTriangle k(radius);
    const int32_t R = k.R;
    const double w = k.w, scale = k.scale;
    const auto step = [this](int32_t i, int32_t count) { this->StepRow(i, count); };
    const auto run = [&](const auto& finish) {
        if (layout == blur::PassLayout::kColumns) {
            RunOnWidestPath([&] { TriangleColumnsFloat<Mirror>(dst, src, R, w, first, end, step, finish); });
            return;
        }
        RunOnWidestPath(
            [&] { TriangleRowsFloat<Mirror>(dst, src, R, w, first, end, layout, step, finish, kept, keptCount); });
    };
    if constexpr (std::is_same_v<T, float>) {
        run(ScaledToFloat{scale});
    } else {
        run([scale](double s) { return T(int64_t(float(s * scale) + 0.5f)); });
    }
}

// On one thread, float planes without progress take both passes in one
// sweep down the plane: each group of rows is blurred along the rows into a
// ring of rows (in the intermediate memory) just before the column sums,
// kept for the whole width, move down past it, so the row pass's results are
// read back from the cache instead of from a whole intermediate plane.  The
// ring holds the rows a group's column steps read (2R + 1 around the group,
// and a group produced ahead); a plane no taller than that is kept whole.
// Every row and every column takes the steps of the two passes in their
// order, so the samples are the same.  Each source row is read (and, with a
// preparation, written first) before the sweep writes that row of the
// destination, so the two may be one plane.  Answers false (nothing done)
// where the passes run one after the other.
template <class T>
template <bool Mirror>
bool ChannelTriangleBlur<T>::StreamedFloatPasses(float h, float v) {
    if constexpr (!std::is_same_v<T, float>) {
        return false;
    } else {
        ChannelBuffer<T>& src = *this->fSource;
        ChannelBuffer<T>& dst = *this->fDestination;
        const int32_t width = src.GetWidth(), height = src.GetHeight();
        if (this->fMultiProcessing || this->fProgress || !BlursBothWays(h, v)) return false;
        const FloatTriangle across(h), down(v);
        const int64_t wanted = (int64_t(2) * down.R + 24 + kGroupRows - 1) / kGroupRows * kGroupRows;
        const int32_t ringRows = wanted >= height ? height : int32_t(wanted);
        const int32_t rowBytes = ChannelBuffer<T>::RowBytesFor(width);
        if (size_t(rowBytes) * size_t(ringRows) > this->fIntermediateBytes) return false;
        T* const ring = reinterpret_cast<T*>(this->fIntermediateStart);
        double* const sums = reinterpret_cast<double*>(ThreadScratch<2>(size_t(width) * 4 * sizeof(double)));
        const ColumnSums columns{sums, sums + width, sums + 2 * ptrdiff_t(width), sums + 3 * ptrdiff_t(width)};
        const int32_t n = height;
        const auto ringRow = [&](int32_t i) { return ring + ptrdiff_t(i % ringRows) * (rowBytes / int32_t(sizeof(T))); };
        const auto at = [&](int32_t i) -> const T* {
            if (uint32_t(i) >= uint32_t(n)) i = Mirror ? blur::MirrorIndex(i, n) : blur::ClampIndex(i, n);
            return ringRow(i);
        };
        const auto out = [&](int32_t y) { return dst.GetRow(y); };
        const auto noStep = [](int32_t, int32_t) {};
        const double acrossScale = across.scale, downScale = down.scale;
        const ScaledToFloat acrossFinish{acrossScale};
        const auto downFinish = [downScale](double s) { return float(s * downScale); };
        RunOnWidestPath([&] {
            int32_t produced = 0;
            // Rows up to (not including) upTo blurred along into the ring,
            // a group at a time.
            const auto produce = [&](int32_t upTo) {
                while (produced < upTo) {
                    const int32_t count = std::min(kGroupRows, height - produced);
                    if (this->fPrepare) this->PrepareSourceRows(produced, produced + count);
                    BlurPlane<T> in(width, count, src.GetRow(produced), src.GetRowBytes());
                    BlurPlane<T> into(width, count, ringRow(produced), rowBytes);
                    TriangleRowsFloat<Mirror>(into, in, across.R, across.w, 0, count, blur::PassLayout::kRows, noStep,
                                              acrossFinish, nullptr, 0);
                    produced += count;
                }
            };
            produce(std::min(n, down.R + 1));
            SeedTriangleColumns<T>(columns, at, down.R, width);
            for (int32_t y = 0; y < n; y += kGroupRows) {
                const int32_t y1 = std::min(y + kGroupRows, n);
                // The step after row y1 - 1 reads row y1 + R.
                produce(int32_t(std::min<int64_t>(n, int64_t(y1) + down.R + 1)));
                TriangleColumnRows<false, T>(columns, at, out, n, down.R, down.w, width, y, y1, downFinish);
            }
        });
        return true;
    }
}

namespace {

// One job of a pool cycle that knows its place among the cycle's jobs.
class IndexedJob : public Job {
public:
    const std::function<void(int32_t)>* body = nullptr;
    int32_t index = 0;
    void Run() override { (*body)(index); }
};

// Whether each of a row's n values is +0 or lies in least .. most, compared
// as float bits: negative values, NaNs, infinities and values below least
// (subnormals among them) fail.
inline bool ValuesWithin(const float* row, int32_t n, uint32_t least, uint32_t most) {
    uint32_t outside = 0;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t b;
        std::memcpy(&b, row + i, sizeof b);
        outside |= uint32_t(b != 0) & uint32_t(b - least > most - least);
    }
    return outside == 0;
}

// The largest column radius the banded form takes: each job keeps rings of
// rows that grow with it, and the sums are exact over fewer values.
constexpr int32_t kBandedMaxRadius = 64;

}  // namespace

template <class T>
bool ChannelTriangleBlur<T>::BlurTwiceInBands(float h, float v, const std::function<void(int32_t, int32_t)>* finish,
                                              bool withoutPool)
    requires std::is_same_v<T, float>
{
    if constexpr (!std::is_same_v<T, float>) return false;
    else
        return this->MirrorsEdges() ? BandedFloatPasses<true>(h, v, true, finish, withoutPool, nullptr, nullptr, 0)
                                    : BandedFloatPasses<false>(h, v, true, finish, withoutPool, nullptr, nullptr, 0);
}

template <class T>
bool ChannelTriangleBlur<T>::BlurTwiceInBandsTaking(float h, float v, const TakeRows& take, bool withoutPool)
    requires std::is_same_v<T, float>
{
    if constexpr (!std::is_same_v<T, float>) return false;
    else
        return this->MirrorsEdges()
                   ? BandedFloatPasses<true>(h, v, true, nullptr, withoutPool, nullptr, nullptr, 0, &take)
                   : BandedFloatPasses<false>(h, v, true, nullptr, withoutPool, nullptr, nullptr, 0, &take);
}

template <class T>
bool ChannelTriangleBlur<T>::BlurInBands(float h, float v, ChannelBuffer<T>* keptLines, const int32_t* kept,
                                         int32_t count)
    requires std::is_same_v<T, float>
{
    if constexpr (!std::is_same_v<T, float>) return false;
    else {
        if (kept && (count <= 0 || !keptLines || keptLines->GetHeight() < count ||
                     keptLines->GetWidth() < this->fSource->GetHeight()))
            return false;
        if (!kept) keptLines = nullptr, count = 0;
        return this->MirrorsEdges() ? BandedFloatPasses<true>(h, v, false, nullptr, false, keptLines, kept, count)
                                    : BandedFloatPasses<false>(h, v, false, nullptr, false, keptLines, kept, count);
    }
}

// Two blurs of a float plane in bands of rows, each job's band through all
// four passes: the source rows (prepared into a row of the job's, or read)
// blurred along into ring A, whose column sums make a group of the first
// blur's rows at a time; each group is blurred along into ring C, whose
// column sums make the destination's rows.  The rows a band needs beyond its
// ends (R of ring C, 2R of ring A) are made again by each band that needs
// them, whole rows as in the plain passes.  One blur: ring A's column sums
// make the destination's rows (R rows of ring A made again at a band's
// top), or, with kept columns, rows of the job's that are blurred along
// once more into the kept lines' columns.
//
// Why a band's column sums may start at its own first row.  The column
// steps keep, for each column, the running sums a (samples y .. y + R), b
// (y - R .. y - 1), the window and the tent, adding and taking away
// samples.  Let every sample the sums read be +0 or a float in 2^(23 - q) ..
// M: such a float is m 2^(e - 23) with e >= 23 - q, an integer multiple of
// 2^-q.  Every value the steps form (in - mid, b + mid, a - (b + mid),
// weight x sample in the seed, and the sums themselves) is then, as a real
// number, an integer multiple of 2^-q of magnitude at most (R + 1)^2 M,
// which a double holds exactly when (R + 1)^2 M <= 2^(53 - q).  So no step
// rounds: the sums at row y are the exact sums of the samples around y,
// whether run down from the plane's top or seeded at y, and the outputs,
// made from them by the same operations, are the same floats.  The rows of
// both rings are checked as they are made; every row of each is made by
// some band, so when no job finds a value outside, the plain passes' sums
// are exact too.
template <class T>
template <bool Mirror>
bool ChannelTriangleBlur<T>::BandedFloatPasses(float h, float v, bool twice,
                                               const std::function<void(int32_t, int32_t)>* finish, bool withoutPool,
                                               ChannelBuffer<T>* keptLines, const int32_t* kept,
                                               int32_t keptCount, const TakeRows* take) {
    if constexpr (!std::is_same_v<T, float>) {
        return false;
    } else {
        ChannelBuffer<T>& src = *this->fSource;
        ChannelBuffer<T>& dst = *this->fDestination;
        const int32_t width = src.GetWidth(), n = src.GetHeight();
        if (this->fProgress || !BlursBothWays(h, v)) return false;
        const typename ChannelBlur<T>::Preparation* const prepare = this->fPrepare;
        // Without a preparation, bands read source rows that others would
        // be writing (kept lines and taken rows leave the destination
        // unwritten).
        if (take && !twice) return false;
        if (!prepare && !kept && !take && src.GetData() == dst.GetData()) return false;
        MultiProcessor* const pool = this->fMultiProcessing ? RenderPoolFor(this->fHost) : nullptr;
        // One band from the top: its sums are the plain passes' sums, so
        // its rows need no check.
        const bool oneBand = !pool;
        if (oneBand && !withoutPool) return false;
        const FloatTriangle across(h), down(v);
        const int32_t R = down.R;
        if (R > kBandedMaxRadius || n < (twice ? 4 : 2) * (R + 1) + 2 * kGroupRows) return false;
        // Samples up to M, twice the plane's range (at least 2) rounded up
        // to a power of two, and the sums' bound (R + 1)^2 M = 2^bits.
        int32_t rangeBits = 1;
        while ((int64_t(1) << rangeBits) < 2 * int64_t(std::max(src.GetMaxValue(), 1))) ++rangeBits;
        int32_t bits = rangeBits;
        while ((int64_t(1) << bits) < (int64_t(R + 1) * (R + 1)) << rangeBits) ++bits;
        const int32_t q = 53 - bits;
        const uint32_t least = uint32_t(127 + 23 - q) << 23;       // 2^(23 - q)
        const uint32_t most = uint32_t(127 + rangeBits) << 23;     // M
        // A ring holds the rows a group's column steps read (2R + 1 around
        // it) and the groups made ahead of them.
        const int32_t ringRows = (2 * R + 17 + kGroupRows - 1) / kGroupRows * kGroupRows;
        const int32_t stride = (width + 15) & ~15;  // floats, whole cache lines
        const int32_t strideBytes = stride * int32_t(sizeof(float));
        const size_t sumsBytes = CacheLines(size_t(width) * 4 * sizeof(double));
        const size_t scratchBytes =
            2 * sumsBytes + (2 * size_t(ringRows) + 2 * size_t(kGroupRows)) * size_t(strideBytes) + kCacheLine;
        const int32_t threads = oneBand ? 1 : MPWorkerCountFor(GetProcessorCount()) + 1;
        const int32_t jobCount = std::clamp(threads, 1, int32_t(kMaxBands));
        // Each job's rows from the front; an idle job takes the back half of
        // the largest range left, worth it while that half is longer than
        // what a new band makes again.
        int32_t starts[kMaxBands + 1];
        for (int32_t k = 0; k < jobCount; ++k) starts[k] = int32_t(int64_t(n) * k / jobCount);
        starts[jobCount] = n;
        SharedRanges ranges;
        ranges.Plan(starts, jobCount, twice ? std::max(8, 3 * R + 4) : std::max(8, 2 * R + 4));
        constexpr int32_t kPiece = 2 * kGroupRows;
        std::atomic<bool> inexact{false};
        const auto noStep = [](int32_t, int32_t) {};
        const double acrossScale = across.scale, downScale = down.scale;
        const ScaledToFloat acrossFinish{acrossScale};
        const auto downFinish = [downScale](double s) { return float(s * downScale); };
        const std::function<void(int32_t)> body = [&](int32_t job) {
            uint8_t* const memory = FirstWholeLine(ThreadScratch<3>(scratchBytes));
            double* const s1 = reinterpret_cast<double*>(memory);
            double* const s2 = reinterpret_cast<double*>(memory + sumsBytes);
            float* const ringA = reinterpret_cast<float*>(memory + 2 * sumsBytes);
            float* const ringC = ringA + ptrdiff_t(ringRows) * stride;
            float* const prepared = ringC + ptrdiff_t(ringRows) * stride;
            float* const groupB = prepared + ptrdiff_t(kGroupRows) * stride;
            const ptrdiff_t w = width;
            const ColumnSums first{s1, s1 + w, s1 + 2 * w, s1 + 3 * w};
            const ColumnSums second{s2, s2 + w, s2 + 2 * w, s2 + 3 * w};
            RunOnWidestPath([&] {
                int32_t baseA = 0, doneA = 0, baseC = 0, doneC = 0;
                bool exact = true;
                const auto mapped = [n](int32_t i) {
                    if (uint32_t(i) >= uint32_t(n)) i = Mirror ? blur::MirrorIndex(i, n) : blur::ClampIndex(i, n);
                    return i;
                };
                const auto slotA = [&](int32_t i) { return ringA + ptrdiff_t((i - baseA) % ringRows) * stride; };
                const auto slotC = [&](int32_t i) { return ringC + ptrdiff_t((i - baseC) % ringRows) * stride; };
                const auto atA = [&](int32_t i) -> const T* { return slotA(mapped(i)); };
                const auto atC = [&](int32_t i) -> const T* { return slotC(mapped(i)); };
                const auto check = [&](const float* rows, int32_t count) {
                    if (oneBand) return;
                    for (int32_t r = 0; r < count; ++r)
                        exact &= ValuesWithin(rows + ptrdiff_t(r) * stride, width, least, most);
                };
                // Ring A up to (not including) row upTo, a group at a time.
                const auto produceA = [&](int32_t upTo) {
                    while (doneA < upTo) {
                        const int32_t count = std::min(kGroupRows, n - doneA);
                        float* const into = slotA(doneA);
                        BlurPlane<T> out(width, count, into, strideBytes);
                        if (prepare) {
                            T* rows[kGroupRows];
                            for (int32_t r = 0; r < count; ++r) rows[r] = prepared + ptrdiff_t(r) * stride;
                            (*prepare)(doneA, doneA + count, rows);
                            const BlurPlane<T> in(width, count, prepared, strideBytes);
                            TriangleRowsFloat<Mirror>(out, in, across.R, across.w, 0, count, blur::PassLayout::kRows,
                                                      noStep, acrossFinish, nullptr, 0);
                        } else {
                            const BlurPlane<T> in(width, count, src.GetRow(doneA), src.GetRowBytes());
                            TriangleRowsFloat<Mirror>(out, in, across.R, across.w, 0, count, blur::PassLayout::kRows,
                                                      noStep, acrossFinish, nullptr, 0);
                        }
                        check(into, count);
                        doneA += count;
                    }
                };
                // Ring C up to row upTo: the first blur's rows, a group at a
                // time, blurred along.
                const auto produceC = [&](int32_t upTo) {
                    while (doneC < upTo) {
                        const int32_t j0 = doneC, j1 = std::min(j0 + kGroupRows, n);
                        // The step after row j1 - 1 reads row j1 + R.
                        produceA(std::min(n, j1 + R + 1));
                        const auto outB = [&](int32_t y) { return groupB + ptrdiff_t(y - j0) * stride; };
                        TriangleColumnRows<false, T>(first, atA, outB, n, R, down.w, width, j0, j1, downFinish);
                        float* const into = slotC(j0);
                        const BlurPlane<T> in(width, j1 - j0, groupB, strideBytes);
                        BlurPlane<T> out(width, j1 - j0, into, strideBytes);
                        TriangleRowsFloat<Mirror>(out, in, across.R, across.w, 0, j1 - j0, blur::PassLayout::kRows,
                                                  noStep, acrossFinish, nullptr, 0);
                        check(into, j1 - j0);
                        doneC = j1;
                    }
                };
                // Both rings and both sets of sums for output rows from s on
                // (one blur: ring A and its sums).
                const auto startAt = [&](int32_t s) {
                    if (!twice) {
                        baseA = doneA = std::max(0, s - R);
                        produceA(std::min(n, s + R + 1));
                        SeedTriangleColumns<T>(first, [&](int32_t k) { return atA(s + k); }, R, width);
                        return;
                    }
                    const int32_t b0 = std::max(0, s - R), a0 = std::max(0, b0 - R);
                    baseA = doneA = a0;
                    baseC = doneC = b0;
                    produceA(std::min(n, b0 + R + 1));
                    SeedTriangleColumns<T>(first, [&](int32_t k) { return atA(b0 + k); }, R, width);
                    produceC(std::min(n, s + R + 1));
                    SeedTriangleColumns<T>(second, [&](int32_t k) { return atC(s + k); }, R, width);
                };
                const auto outRow = [&](int32_t y) { return dst.GetRow(y); };
                int32_t next = -1, from = 0, to = 0;
                while (!inexact.load(std::memory_order_relaxed) && ranges.Next(job, kPiece, from, to)) {
                    if (from != next) startAt(from);
                    for (int32_t y = from; y < to; y += kGroupRows) {
                        const int32_t y1 = std::min(y + kGroupRows, to);
                        if (twice && take) {
                            // Into the group rows, free again once ring C is
                            // made up to here.
                            produceC(std::min(n, y1 + R + 1));
                            const auto outB = [&](int32_t i) { return groupB + ptrdiff_t(i - y) * stride; };
                            TriangleColumnRows<false, T>(second, atC, outB, n, R, down.w, width, y, y1, downFinish);
                            (*take)(y, y1, groupB, stride);
                        } else if (twice) {
                            produceC(std::min(n, y1 + R + 1));
                            TriangleColumnRows<false, T>(second, atC, outRow, n, R, down.w, width, y, y1, downFinish);
                        } else if (!kept) {
                            // The step after row y1 - 1 reads row y1 + R.
                            produceA(std::min(n, y1 + R + 1));
                            TriangleColumnRows<false, T>(first, atA, outRow, n, R, down.w, width, y, y1, downFinish);
                        } else {
                            produceA(std::min(n, y1 + R + 1));
                            const auto outB = [&](int32_t i) { return groupB + ptrdiff_t(i - y) * stride; };
                            TriangleColumnRows<false, T>(first, atA, outB, n, R, down.w, width, y, y1, downFinish);
                            // Row i of the group into column y + i of the kept lines.
                            const BlurPlane<T> in(width, y1 - y, groupB, strideBytes);
                            BlurPlane<T> lines(keptLines->GetWidth() - y, keptCount, keptLines->GetRow(0) + y,
                                               keptLines->GetRowBytes());
                            TriangleRowsFloat<Mirror>(lines, in, across.R, across.w, 0, y1 - y,
                                                      blur::PassLayout::kTransposed, noStep, acrossFinish, kept,
                                                      keptCount);
                        }
                        if (finish) (*finish)(y, y1);
                    }
                    next = to;
                    if (!exact) {
                        inexact.store(true, std::memory_order_relaxed);
                        break;
                    }
                }
            });
        };
        if (oneBand) {
            body(0);
            return true;
        }
        auto jobs = std::make_unique<IndexedJob[]>(size_t(jobCount));
        for (int32_t i = 0; i < jobCount; ++i) {
            jobs[size_t(i)].body = &body;
            jobs[size_t(i)].index = i;
        }
        blur::RunJobCycle(pool, this->fHost, jobs.get(), jobCount);
        return !inexact.load(std::memory_order_relaxed);
    }
}

template class ChannelBlur<unsigned char>;
template class ChannelBlur<unsigned short>;
template class ChannelBlur<int32_t>;
template class ChannelBlur<float>;
template class ChannelBoxBlur<unsigned char>;
template class ChannelBoxBlur<unsigned short>;
template class ChannelBoxBlur<float>;
template class ChannelTriangleBlur<unsigned char>;
template class ChannelTriangleBlur<unsigned short>;
template class ChannelTriangleBlur<int32_t>;
template class ChannelTriangleBlur<float>;

KIV_END_DEPTH
