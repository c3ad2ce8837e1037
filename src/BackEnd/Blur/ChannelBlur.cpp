#include "BackEnd/Blur/ChannelBlur.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "BackEnd/Blur/BlurKernels.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Renderers/RendererBases.h"

KIV_BEGIN_DEPTH

namespace blur {

namespace {

constexpr int32_t kParamErr = -50;

// One band job of a blur pass.
class BlurPassLineSequence : public LineSequence, public Job {
public:
    const std::function<void(int32_t, int32_t)>* body = nullptr;
    void Run() override { (*body)(fFirstLine, fLastLine + 1); }
};

}  // namespace

BlurPassProcess::~BlurPassProcess() = default;

void BlurPassProcess::Run(int32_t rows, const std::function<void(int32_t, int32_t)>& body) {
    if (rows <= 0) return;
    MultiProcessor* pool = RenderPoolFor(fHost);
    if (!pool) {
        body(0, rows);
        return;
    }
    SplitLines(rows, std::min(GetProcessorCount(), kMaxBands), 0, false);
    auto jobs = std::make_unique<BlurPassLineSequence[]>(size_t(fBandCount));
    for (int32_t i = 0; i < fBandCount; ++i) {
        jobs[size_t(i)].body = &body;
        jobs[size_t(i)].SetLines(fFirstLine[i], fLastLine[i]);
    }
    pool->LockProcessing();
    for (int32_t i = 0; i < fBandCount; ++i) pool->Submit(&jobs[size_t(i)]);
    const int32_t rc = pool->WaitForJobs(fBandCount, fHost);
    if (rc != 0) throw rc;
    for (int32_t i = 0; i < fBandCount; ++i)
        if (const int32_t error = jobs[size_t(i)].GetError(); error != 0) throw error;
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

template <class T>
auto SampleGetter(const T* p) {
    if constexpr (std::is_same_v<T, float>)
        return [p](int32_t i) { return Vec<float, 1>{{p[i]}}; };
    else
        return [p](int32_t i) { return Vec<int64_t, 1>{{int64_t(p[i])}}; };
}

// Byte and 16-bit planes in fixed point: each row is read once into a padded
// row of 32-bit samples (edge mapping done there), the rounded fractional
// parts d(s) = (e s + 2^29) >> 30 come from a table (bytes) or are computed
// (16-bit), and finished rows are collected in a block that is written
// transposed a block at a time.  finish(x, sum, row) turns the kernel sum of
// output x into the stored sample.
template <bool Triangle, bool Mirror, bool Frac, class T, class Step, class Finish>
void IntegerRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t R, int64_t e, int32_t first,
                 int32_t end, const Step& step, const Finish& finish) {
    const int32_t n = src.GetWidth();
    if (n <= 0 || first >= end) return;
    constexpr int32_t kBlock = blur::kBlockRows<T> < 64 ? 64 : blur::kBlockRows<T>;
    std::vector<int32_t> lanes, parts;
    std::vector<T> block;
    try {
        lanes.resize(size_t(n) + 2 * size_t(R));
        if (Frac) parts.resize(lanes.size());
        block.resize(size_t(n) * size_t(kBlock));
    } catch (const std::bad_alloc&) {
        throw int32_t(-108);
    }
    constexpr bool kBytes = std::is_same_v<T, unsigned char>;
    int32_t table[kBytes ? 256 : 1];
    if constexpr (kBytes)
        for (int32_t v = 0; v < 256; ++v) table[v] = int32_t(blur::Fix30(e, v));
    int32_t* const p = lanes.data() + R;
    int32_t* const d = Frac ? parts.data() + R : nullptr;
    for (int32_t y0 = first; y0 < end; y0 += kBlock) {
        const int32_t count = std::min(kBlock, end - y0);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t y = y0 + k;
            step(y);
            const T* row = src.GetRow(y);
            for (int32_t x = 0; x < n; ++x) p[x] = row[x];
            blur::FillPads<Mirror>(p, n, R);
            if constexpr (Frac) {
                if constexpr (kBytes)
                    for (int32_t i = -R; i < n + R; ++i) d[i] = table[p[i]];
                else
                    for (int32_t i = -R; i < n + R; ++i) d[i] = int32_t(blur::Fix30(e, p[i]));
            }
            T* out = block.data() + ptrdiff_t(k) * n;
            const auto emit = [&](int32_t x, int32_t sum) { out[x] = finish(x, sum, row); };
            if constexpr (Triangle) blur::TriangleRowPadded<Frac>(n, R, p, d, emit);
            else blur::BoxRowPadded<Frac>(n, R, p, d, emit);
        }
        blur::FlushTransposed(block.data(), n, count, y0, [&](int32_t x) { return dst.GetRow(x); });
    }
}

template <bool Triangle, bool Mirror, class T, class Step, class Finish>
void IntegerRowsFor(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, int32_t R, int64_t e, int32_t first,
                    int32_t end, const Step& step, const Finish& finish) {
    if (e != 0) IntegerRows<Triangle, Mirror, true>(dst, src, R, e, first, end, step, finish);
    else IntegerRows<Triangle, Mirror, false>(dst, src, R, e, first, end, step, finish);
}

}  // namespace

// ---------------------------------------------------------------- frame

// Bytes of the transposed intermediate plane of a blur of source (0 for
// none or for sizes a plane refuses).
template <class T>
size_t IntermediateBytes(const ChannelBuffer<T>* source) {
    if (!source) return 0;
    const int32_t w = source->GetHeight(), h = source->GetWidth();
    if (w < 0 || h < 0 || w > 0x1FFFFFFF / int32_t(sizeof(T)) || h > 0x1FFFFFFF / int32_t(sizeof(T))) return 0;
    return size_t(ChannelBuffer<T>::RowBytesFor(w)) * size_t(h);
}

template <class T>
ChannelBlur<T>::ChannelBlur(ChannelBuffer<T>* source, ChannelBuffer<T>* destination, ProgressCounter* progress,
                            Host* host, int32_t edgeMode)
    : fSource(source),
      fDestination(destination),
      fIntermediateBytes(IntermediateBytes<T>(source)),
      fIntermediateMemory(blur::TakeBlurMemory(fIntermediateBytes)),
      fIntermediate(source ? source->GetHeight() : 0, source ? source->GetWidth() : 0,
                    reinterpret_cast<T*>(fIntermediateMemory.get()),
                    ChannelBuffer<T>::RowBytesFor(source ? source->GetHeight() : 0)),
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
    blur::GiveBlurMemory(std::move(fIntermediateMemory), fIntermediateBytes);
}

template <class T>
void ChannelBlur<T>::StepRow(int32_t y, int32_t rows) {
    if (!fMultiProcessing && fProgress) fProgress->Step(y, rows, 0.0f, 1.0f);
}

template <class T>
void ChannelBlur<T>::RunPasses(float h, float v) {
    if (fDestination->GetWidth() < fSource->GetWidth() || fDestination->GetHeight() < fSource->GetHeight())
        throw int32_t(blur::kParamErr);
    if (blur::PassBlurs(h)) BlurPass(fIntermediate, *fSource, h);
    else TransposeCopy(fIntermediate, *fSource);
    if (blur::PassBlurs(v)) BlurPass(*fDestination, fIntermediate, v);
    else TransposeCopy(*fDestination, fIntermediate);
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
    if constexpr (std::is_same_v<T, float>) {
        if (this->MirrorsEdges()) BlurRowsFloatMirrored(dst, src, radius, first, end);
        else BlurRowsFloat(dst, src, radius, first, end);
    } else {
        if (this->MirrorsEdges()) BlurRowsFixedMirrored(dst, src, radius, first, end);
        else BlurRowsFixed(dst, src, radius, first, end);
    }
}

template <class T>
void ChannelBoxBlur<T>::BlurRowsFixed(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r, int32_t first,
                                      int32_t end)
    requires(!std::is_same_v<T, float>)
{
    // Guarded again: some compilers instantiate a constrained member of an
    // explicitly instantiated class whose constraint fails.
    if constexpr (!std::is_same_v<T, float>) FixedRows<false>(dst, src, r, first, end);
}
template <class T>
void ChannelBoxBlur<T>::BlurRowsFixedMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                              int32_t first, int32_t end)
    requires(!std::is_same_v<T, float>)
{
    // Guarded again: some compilers instantiate a constrained member of an
    // explicitly instantiated class whose constraint fails.
    if constexpr (!std::is_same_v<T, float>) FixedRows<true>(dst, src, r, first, end);
}
template <class T>
void ChannelBoxBlur<T>::BlurRowsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r, int32_t first,
                                      int32_t end)
    requires std::is_same_v<T, float>
{
    FloatRows<false>(dst, src, r, first, end);
}
template <class T>
void ChannelBoxBlur<T>::BlurRowsFloatMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                              int32_t first, int32_t end)
    requires std::is_same_v<T, float>
{
    FloatRows<true>(dst, src, r, first, end);
}

// Fixed point: e = w in 2.30; N, the weight sum in units of 1/white, and
// g ~ white / N in 2.30 turn the sum m into (g m + 2^29) >> 30, never above
// white (255, or 0x8000 for 16-bit planes).  16-bit windows stop at radius
// 32000, where their sums would leave 32 bits (wider than any plane).
template <class T>
template <bool Mirror>
void ChannelBoxBlur<T>::FixedRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first,
                                  int32_t end) {
    constexpr int64_t kWhite = ChannelBuffer<T>::kMaxValue;
    float r = blur::LimitRadius(radius);
    if constexpr (!std::is_same_v<T, unsigned char>) r = std::min(r, 32000.0f);
    const int32_t R = blur::KernelRadius(r);
    const int64_t e = int64_t((float(R) - r) * 1073741824.0f);
    const int64_t N = kWhite * (2 * R + 1) - 2 * blur::Fix30(e, kWhite);
    const int64_t g = ((N < 0 ? -N : N) / 2 + (kWhite << 30)) / N;
    const int32_t rows = src.GetHeight();
    IntegerRowsFor<false, Mirror>(
        dst, src, R, e, first, end, [&](int32_t y) { this->StepRow(y, rows); },
        [g](int32_t, int32_t m, const T*) { return T((g * m + (int64_t(1) << 29)) >> 30); });
}

// Single precision; outputs clamped to 0..the written plane's maximum (1 for
// unit planes, 255 for byte-valued maps; NaN gives 0); no progress.
template <class T>
template <bool Mirror>
void ChannelBoxBlur<T>::FloatRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius, int32_t first,
                                  int32_t end) {
    const float r = blur::LimitRadius(radius);
    const int32_t R = blur::KernelRadius(r);
    const float w = float(R) - r;
    const float c = 1.0f / (2.0f * r + 1.0f);
    const float high = dst.GetMaxValue() > 0 ? float(dst.GetMaxValue()) : 1.0f;
    const int32_t n = src.GetWidth();
    for (int32_t y = first; y < end; ++y) {
        const Column<T> out = ColumnOf(dst, y);
        const auto fetch = blur::MakeFetch<Mirror>(SampleGetter(src.GetRow(y)), n);
        blur::BoxRowFloat<1>(n, R, w, fetch, [&](int32_t x, const float* s) {
            const float v = s[0] * c;
            out[x] = T(!(v >= 0.0f) ? 0.0f : (v > high ? high : v));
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
    this->RunPasses(h, v);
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
    if constexpr (std::is_same_v<T, float>) {
        if (this->MirrorsEdges()) BlurRowsFloatMirrored(dst, src, radius, first, end);
        else BlurRowsFloat(dst, src, radius, first, end);
    } else {
        const bool useFloat = UseFloatMath(src, radius);
        if (this->MirrorsEdges()) {
            if (useFloat) BlurRowsFloatMirrored(dst, src, radius, first, end);
            else BlurRowsFixedMirrored(dst, src, radius, first, end);
        } else {
            if (useFloat) BlurRowsFloat(dst, src, radius, first, end);
            else BlurRowsFixed(dst, src, radius, first, end);
        }
    }
}

template <class T>
void ChannelTriangleBlur<T>::BlurRowsFloat(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                           int32_t first, int32_t end) {
    FloatRows<false>(dst, src, r, first, end);
}
template <class T>
void ChannelTriangleBlur<T>::BlurRowsFloatMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                                   int32_t first, int32_t end) {
    FloatRows<true>(dst, src, r, first, end);
}
template <class T>
void ChannelTriangleBlur<T>::BlurRowsFixed(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                           int32_t first, int32_t end)
    requires(!std::is_same_v<T, float>)
{
    // Guarded again: some compilers instantiate a constrained member of an
    // explicitly instantiated class whose constraint fails.
    if constexpr (!std::is_same_v<T, float>) FixedRows<false>(dst, src, r, first, end);
}
template <class T>
void ChannelTriangleBlur<T>::BlurRowsFixedMirrored(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float r,
                                                   int32_t first, int32_t end)
    requires(!std::is_same_v<T, float>)
{
    // Guarded again: some compilers instantiate a constrained member of an
    // explicitly instantiated class whose constraint fails.
    if constexpr (!std::is_same_v<T, float>) FixedRows<true>(dst, src, r, first, end);
}

// Fixed point.  Radii below 1 blur with the radius-1 tent (1, 2, 1) and mix
// it with the unblurred sample by f = r in 16.16.  V is the weight sum in
// 16.16 and E ~ 1 / V in 2.46, so (E S + 2^29) >> 30 is the weighted mean.
template <class T>
template <bool Mirror>
void ChannelTriangleBlur<T>::FixedRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius,
                                       int32_t first, int32_t end) {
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
    if constexpr (std::is_same_v<T, unsigned char>) {
        const int32_t rows = src.GetHeight();
        const auto step = [&](int32_t y) { this->StepRow(y, rows); };
        const auto finish = [=](int32_t x, int32_t sum, const T* p) {
            int64_t k = (E * sum + (int64_t(1) << 29)) >> 30;
            k = k < lo ? lo : (k > hi ? hi : k);
            if (f < 65536) {
                const int64_t v = p[x];
                k = v + ((f * (k - v)) >> 16);
            }
            return T(k);
        };
        IntegerRowsFor<true, Mirror>(dst, src, R, t, first, end, step, finish);
        return;
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        // The mix weight is halved to 15 bits, so that its product with a
        // 16-bit difference stays inside 32 bits.
        const int32_t rows = src.GetHeight();
        const auto step = [&](int32_t y) { this->StepRow(y, rows); };
        const auto finish = [=](int32_t x, int32_t sum, const T* p) {
            int64_t k = (E * sum + (int64_t(1) << 29)) >> 30;
            k = k < lo ? lo : (k > hi ? hi : k);
            if (f <= 0xFFFF) {
                const int32_t v = p[x];
                k = v + ((int32_t(f >> 1) * (int32_t(k) - v)) >> 15);
            }
            return T(k);
        };
        IntegerRowsFor<true, Mirror>(dst, src, R, t, first, end, step, finish);
        return;
    }
    const int32_t n = src.GetWidth();
    for (int32_t y = first; y < end; ++y) {
        this->StepRow(y, src.GetHeight());
        const T* p = src.GetRow(y);
        const Column<T> out = ColumnOf(dst, y);
        const auto fetch = blur::MakeFetch<Mirror>(SampleGetter(p), n);
        blur::TriangleRowInt<1>(n, R, t, fetch, [&](int32_t x, const int64_t* s) {
            int64_t k = (E * s[0] + (int64_t(1) << 29)) >> 30;
            k = k < lo ? lo : (k > hi ? hi : k);
            if (f < 65536) {
                const int64_t v = p[x];
                k = v + ((f * (k - v)) >> 16);
            }
            out[x] = T(k);
        });
    }
}

// Double-precision sums; integer planes round to the nearest level.
template <class T>
template <bool Mirror>
void ChannelTriangleBlur<T>::FloatRows(ChannelBuffer<T>& dst, const ChannelBuffer<T>& src, float radius,
                                       int32_t first, int32_t end) {
    const float r = blur::LimitRadius(radius);
    const int32_t R = blur::KernelRadius(r);
    const double w = double(R) - double(r);
    const double total = double(R + 1) * double(R + 1) - double(2 * R + 1) * w;
    const double scale = 1.0 / total;
    const int32_t n = src.GetWidth();
    for (int32_t y = first; y < end; ++y) {
        this->StepRow(y, src.GetHeight());
        const Column<T> out = ColumnOf(dst, y);
        const auto fetch = blur::MakeFetch<Mirror>(SampleGetter(src.GetRow(y)), n);
        blur::TriangleRowFloat<double, 1>(n, R, w, fetch, [&](int32_t x, const double* s) {
            const float v = float(s[0] * scale);
            if constexpr (std::is_same_v<T, float>) out[x] = v;
            else out[x] = T(int64_t(v + 0.5f));
        });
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
