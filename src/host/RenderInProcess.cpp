// The in-process render of one 8-bit frame: the driver takes the host's
// output and input images as pixel worlds, copies the host's parameter values
// into the parameter records, sends frame set-up, render and frame set-down,
// runs the framework passes (layer opacity, background, view channel; the
// Geometrics and Drop Shadow gating) and writes the result into the host's
// output image in its own layout.  Also the sequence data and blobs kept in
// the host, and the field, view and instance queries of the driver.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "BackEnd/Blend/BlendOps.h"
#include "imaging/world/Composite.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/RowKernels.h"
#include "XPlatform/Classes/Rect.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "XPlatform/Toolbox/Handles.h"
#include "acf/ACFIds.h"
#include "acf/AVXHost.h"
#include "acf/AVXParameters.h"
#include "convert/LegalRows.h"
#include "convert/YCbCr422.h"
#include "effects/framework/EffectFrame.h"
#include "convert/jobs/ConversionJobs.h"
#include "convert/jobs/HostImageConversion.h"
#include "host/HostImageViews.h"
#include "shell/HostServices.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "host/SplineInterface.h"
#include "host/bridge/DeInterlace.h"
#include "host/bridge/HostLevels16.h"
#include "host/bridge/HostParamBlocks.h"
#include "host/bridge/OpacityProbe.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kRenderFailed = int32_t(0xA0000069u);
constexpr int32_t kEffectCacheMarker = 1234321;
// How long the pool's workers stay awake for a frame's first pass.
constexpr int32_t kFrameSetupWatchMicroseconds = 500;

// Process-wide flags of the adapter; they rely on the render lock.
uint8_t gFrameCacheStale = 1;
bool gWritingParams = false;
int32_t gNaturalOrderAnswer = -1;

// Sets the writing-params flag for a scope and puts the old value back.
struct WritingParams {
    bool saved = gWritingParams;
    WritingParams() { gWritingParams = true; }
    ~WritingParams() { gWritingParams = saved; }
};

using acf::Held;

// The output image of the holder, referenced; a failing query is thrown as
// its code.
acf::IAVXHostImage* OutputHostImage(acf::IAVXOutputHolder* holder) {
    if (!holder) throw int32_t(acf::kEUnexpected);
    void* out = nullptr;
    const acf::Result r = holder->GetImage(0, acf::kImageType_Output, acf::kIID_IAVXHostImage, &out);
    if (acf::Failed(r)) throw int32_t(r);
    if (!out) throw int32_t(acf::kEUnexpected);
    return static_cast<acf::IAVXHostImage*>(out);
}

// Line doubling of a field inside a world: every row of the other parity
// takes the field's neighbouring row (a field on the even rows fills each odd
// row from the row above, a field on the odd rows fills each even row from
// the row below).
void LineDoubleRows(XGWorld& world, bool oddField) {
    const int32_t height = world.GetHeight();
    const size_t bytes = size_t(world.GetWidth()) * sizeof(Pixel);
    for (int32_t i = 0; i < height; ++i) {
        if (((i & 1) != 0) == oddField) continue;
        const int32_t from = oddField ? (i + 1 < height ? i + 1 : i - 1) : (i > 0 ? i - 1 : i + 1);
        if (from < 0 || from >= height) continue;
        std::memcpy(world.GetRow(i).row, world.GetRow(from).row, bytes);
    }
}

// Whether frame and image have the same ratio in both directions (integer
// division).  A size of 0 on either side answers true: there is no field
// relation to detect and nothing is divided by it.
bool SameRatio(int32_t frameWidth, int32_t imageWidth, int32_t frameHeight, int32_t imageHeight) {
    if (frameWidth <= 0 || imageWidth <= 0 || frameHeight <= 0 || imageHeight <= 0) return true;
    return frameWidth / imageWidth == frameHeight / imageHeight;
}

kivconvert::HostImageDesc DescribeHostImage(acf::IAVXHostImage* image, acf::IAVXLayoutDescriptor* d) {
    kivconvert::HostImageDesc frame;
    frame.base = static_cast<uint8_t*>(image->GetBaseAddress(0, 0));
    frame.rowBytes = image->GetRowBytes(0);
    frame.width = image->GetWidth();
    frame.height = image->GetHeight();
    frame.layout = d->GetLayoutCode();
    frame.component = d->GetComponentType();
    frame.model = d->GetColorModel();
    return frame;
}

// An image in the layout, depth and white level of this build's worlds.
// Whether the host's frame must be converted before an effect can read it,
// from its layout descriptor (colour model, component type, layout code); a
// frame without descriptor is converted.
bool HostFrameNeedsConversion(acf::IAVXHostImage* image) {
    acf::IAVXLayoutDescriptor* d = nullptr;
    if (!image || acf::Failed(image->GetLayoutDescriptor(&d)) || !d) return true;
    const bool convert =
        kivconvert::HostImageNeedsConversion(d->GetColorModel(), d->GetComponentType(), d->GetLayoutCode());
    d->Release();
    return convert;
}

bool IsPlainBGRA(const XIImage& image) {
    return image.GetColorSpace() == kColorSpaceBGRA && image.GetBitDepth() == kWorldBitDepth &&
           image.GetWhiteLevel() == kWhite;
}

// The 16-bit library's own road for host frames of four 16-bit components:
// their levels differ from the worlds' (see HostLevels16.h), so they are
// level-converted rather than format-converted.
bool IsHostFrame16(const XIImage& image) { return kIs16Bit && IsHostLevels16(image); }

// ---------------------------------------------------------------- whole-frame passes

// Calls fn(top, bottom) for bands of the rows 0..rows-1 on the shared pool
// (one band after another on the calling thread without a pool).  The band
// functions below write only their own rows and never throw.
template <class BandFn>
class BandPass final : public SimpleMPRenderer {
public:
    BandPass(int32_t rows, const BandFn& fn) : SimpleMPRenderer(1, rows, nullptr, false, nullptr, nullptr), fFn(fn) {}
    void RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) override { fFn(rect.top, rect.bottom); }

private:
    const BandFn& fFn;
};

template <class BandFn>
void ForEachBand(int32_t rows, const BandFn& fn) {
    if (rows <= 0) return;
    BandPass<BandFn> pass(rows, fn);
    SimpleRenderProcess process(nullptr, &pass, false, false, 1, false);
    process.Run(0, kRenderRects);
}

template <class RowFn>
void ForEachRowInBands(int32_t rows, const RowFn& fn) {
    ForEachBand(rows, [&](int32_t top, int32_t bottom) {
        for (int32_t y = top; y < bottom; ++y) fn(y);
    });
}

// XGWorld::HasTransparency, with the rows tested in bands.
bool HasTransparencyInBands(const XGWorld& world) {
    if (!world.HasPixels()) return false;
    std::atomic<bool> transparent{false};
    const int32_t width = world.GetWidth();
    ForEachBand(world.GetHeight(), [&](int32_t top, int32_t bottom) {
        if (transparent.load(std::memory_order_relaxed)) return;
        if (!world.IsOpaqueRows(top, 0, bottom, width)) transparent.store(true, std::memory_order_relaxed);
    });
    return transparent.load();
}

// HasTransparencyInBands with Safe Levels riding on it (8-bit BGRA worlds,
// colour bytes limited to 16..235, alpha bytes kept, as the world's own
// legal-levels conversion does it): a row found opaque is limited while it
// is in cache, where a byte is out of range, and marked in `limited`; a row
// with transparency is left as it is, since the background is matted under
// it before its levels are limited.  Matting leaves opaque pixels as they
// are and limiting keeps alpha, so the marked rows need nothing more.  True
// when some row has transparency.
// One row of that test: true when the row has transparency; an opaque row
// is limited where a byte is out of range and marked.
struct LegalRowStep {
    kivconvert::LegalRowScanFunction scan;
    kivconvert::LegalRowLimitFunction limit;

    LegalRowStep()
        : scan(kivconvert::FindLegalRowScan(kivsimd::ActiveKernelPath())),
          limit(kivconvert::FindLegalRowLimit(kivsimd::ActiveKernelPath())) {}
    bool Row(uint8_t* row, int32_t width, uint8_t& limited) const {
        const kivconvert::LegalRowScan r = scan(row, width);
        if (!r.opaque) return true;
        if (r.outside) limit(row, width);
        limited = 1;
        return false;
    }
};

bool HasTransparencyLimitingOpaqueRows(XGWorld& world, std::vector<uint8_t>& limited) {
    const int32_t rows = world.HasPixels() ? world.GetHeight() : 0;
    const int32_t width = world.GetWidth();
    limited.assign(size_t(std::max(rows, 0)), 0);
    const LegalRowStep step;
    std::atomic<bool> transparent{false};
    ForEachBand(rows, [&](int32_t top, int32_t bottom) {
        bool seen = false;
        for (int32_t y = top; y < bottom; ++y)
            seen |= step.Row(reinterpret_cast<uint8_t*>(world.GetRow(y).row), width, limited[size_t(y)]);
        if (seen) transparent.store(true, std::memory_order_relaxed);
    });
    return transparent.load();
}

// The same test riding on an effect's one row pass over `image`: each row as
// the effect finished it.  The rows come from several threads at once; each
// keeps what it found in its own byte (whether it came through, and whether
// it was opaque), so no row writes memory that every thread shares, and the
// frame's answers are read off those bytes once the pass is over.
class LegalRowRide final : public OutputRowFinisher {
public:
    explicit LegalRowRide(XIImage& image) : fRows(std::max(image.GetHeight(), 0)) {
        base = image.GetBaseAddress();
        width = image.GetWidth();
        height = image.GetHeight();
        fRowStates.assign(size_t(fRows), kPending);
    }
    void FinishRow(Pixel* row, int32_t y, int32_t count) override {
        if (y < 0 || y >= fRows || count != width) return;
        uint8_t limited = 0;
        const bool transparent = fStep.Row(reinterpret_cast<uint8_t*>(row), count, limited);
        fRowStates[size_t(y)] = transparent ? kTransparent : kLimited;
    }
    // Every row came through.
    bool Complete() const {
        return fRows > 0 && std::find(fRowStates.begin(), fRowStates.end(), kPending) == fRowStates.end();
    }
    bool Transparent() const {
        return std::find(fRowStates.begin(), fRowStates.end(), kTransparent) != fRowStates.end();
    }
    // The rows found opaque (and limited), as HasTransparencyLimitingOpaqueRows
    // marks them; the ride's states are used up.
    std::vector<uint8_t> TakeLimited() {
        for (uint8_t& state : fRowStates) state = state == kLimited ? 1 : 0;
        return std::move(fRowStates);
    }

private:
    static constexpr uint8_t kPending = 0, kLimited = 1, kTransparent = 2;
    const int32_t fRows;
    const LegalRowStep fStep;
    std::vector<uint8_t> fRowStates;
};

// Safe Levels on the rows of an 8-bit BGRA world that `limited` does not
// mark, in bands.
void LimitUnmarkedRowsToLegal(XIImage& image, const std::vector<uint8_t>& limited) {
    PixWorld world(&image);
    if (!world.HasPixels()) return;
    const int32_t rows = world.GetHeight();
    if (size_t(rows) != limited.size()) {
        ConvertImageToLegalRange(image, image);
        return;
    }
    if (rows <= 0 || std::find(limited.begin(), limited.begin() + rows, uint8_t(0)) == limited.begin() + rows) return;
    const int32_t width = world.GetWidth();
    const kivconvert::LegalRowLimitFunction limit = kivconvert::FindLegalRowLimit(kivsimd::ActiveKernelPath());
    ForEachRowInBands(rows, [&](int32_t y) {
        if (!limited[size_t(y)]) limit(reinterpret_cast<uint8_t*>(world.GetRow(y).row), width);
    });
}

// XGWorld::CopyTo of the whole picture, in bands: picture rows of `from` to
// the same rows of `to`, over the smaller height and the bytes both rows hold.
void CopyPictureInBands(const XIImage& from, XIImage& to) {
    if (!from.GetBaseAddress() || !to.GetBaseAddress()) return;
    int64_t bytes = std::min<int64_t>(int64_t(from.GetWidth()) * from.GetBitDepth() / 8, from.GetRowBytes());
    bytes = std::min<int64_t>(bytes, int64_t(to.GetWidth()) * to.GetBitDepth() / 8);
    bytes = std::min<int64_t>(bytes, to.GetRowBytes());
    const int32_t rows = std::min(from.GetHeight(), to.GetHeight());
    if (bytes <= 0) return;
    ForEachRowInBands(rows, [&](int32_t y) { std::memmove(ImageRow(to, y), ImageRow(from, y), size_t(bytes)); });
}

// Memory rows of `from` into `to` as they stand (no orientation, no format),
// over the smaller height and the smaller row bytes.
void CopyRawRowsInBands(const XIImage& from, XIImage& to) {
    const auto* src = static_cast<const uint8_t*>(from.GetBaseAddress());
    auto* dst = static_cast<uint8_t*>(to.GetBaseAddress());
    const int32_t rows = std::min(from.GetHeight(), to.GetHeight());
    const int32_t bytes = std::min(from.GetRowBytes(), to.GetRowBytes());
    const ptrdiff_t fromPitch = from.GetRowBytes(), toPitch = to.GetRowBytes();
    if (!src || !dst || bytes <= 0) return;
    ForEachRowInBands(rows, [&](int32_t y) { std::memcpy(dst + y * toPitch, src + y * fromPitch, size_t(bytes)); });
}

// The rows of the alpha plane (plane 1 of the 4:2:2 layouts with alpha) of
// one host image into the other's, as they are, over the common area.
void CopyAlphaPlaneRows(acf::IAVXHostImage* from, acf::IAVXHostImage* to) {
    const auto* src = static_cast<const uint8_t*>(from->GetBaseAddress(1, 0));
    auto* dst = static_cast<uint8_t*>(to->GetBaseAddress(1, 0));
    const int32_t fromPitch = from->GetRowBytes(1), toPitch = to->GetRowBytes(1);
    const int32_t bytes = std::min(fromPitch, toPitch);
    if (!src || !dst || bytes <= 0) return;
    ForEachRowInBands(std::min(from->GetHeight(), to->GetHeight()), [&](int32_t y) {
        std::memcpy(dst + ptrdiff_t(y) * toPitch, src + ptrdiff_t(y) * fromPitch, size_t(bytes));
    });
}

// A copy of `from` (pixels of this build) in `to` with every alpha at white:
// the copy and the alpha set of an input that fails the opacity probe, in one
// pass.
void CopyOpaqueInBands(const XIImage& from, XGWorld& to) {
    const int32_t rows = std::min(from.GetHeight(), to.GetHeight());
    const int32_t columns = std::min(from.GetWidth(), to.GetWidth());
    if (!from.GetBaseAddress() || !to.HasPixels() || columns <= 0) return;
    const PixelRowFunction copyOpaque = FindRowKernel(RowKernelId::kCopyOpaque);
    ForEachRowInBands(rows, [&](int32_t y) {
        copyOpaque(reinterpret_cast<const Pixel*>(ImageRow(from, y)), reinterpret_cast<Pixel*>(ImageRow(to, y)),
                   columns);
    });
}

// XGWorld::SetAlpha with white, in bands.
void MakeOpaqueInBands(XGWorld& world) {
    if (!world.HasPixels()) return;
    const int32_t columns = world.GetWidth();
    const PixelRowFunction copyOpaque = FindRowKernel(RowKernelId::kCopyOpaque);
    ForEachRowInBands(world.GetHeight(), [&](int32_t y) {
        Pixel* d = world.GetRow(y).row;
        copyOpaque(d, d, columns);
    });
}

// Every pixel of an image's picture set to four zero words.
void ZeroPictureInBands(XIImage& image) {
    const int32_t bytes = std::min<int32_t>(image.GetRowBytes(), image.GetWidth() * image.GetBitDepth() / 8);
    if (!image.GetBaseAddress() || bytes <= 0) return;
    ForEachRowInBands(image.GetHeight(), [&](int32_t y) { std::memset(ImageRow(image, y), 0, size_t(bytes)); });
}

// Every byte of the world's memory rows set to 0, as a new world starts.
void ClearInBands(XGWorld& world) {
    auto* base = static_cast<uint8_t*>(world.GetBaseAddress());
    const ptrdiff_t pitch = world.GetRowBytes();
    if (!base || pitch <= 0) return;
    ForEachRowInBands(world.GetHeight(), [&](int32_t y) { std::memset(base + y * pitch, 0, size_t(pitch)); });
}

// ---------------------------------------------------------------- frame buffers

// The pixel memory of the render's own full-size worlds (input copies and
// conversions, the output world of a host layout the effect cannot render
// into), kept between frames so that a frame does not map, fault in and
// unmap several frames' worth of fresh memory.  Drivers of most variants live
// for one frame only, so the buffers are kept per process.
//
// The pool holds one reference to each kept image; an image whose only
// reference is the pool's is free.  A frame takes free buffers of its size;
// at its end the buffers no frame used since the previous end are freed, so a
// change of frame size lets the old buffers go at once.  At most kMaxEntries
// are kept; what the pool still holds is freed when the library unloads.
class FrameBufferPool {
public:
    FrameBufferPool() = default;
    FrameBufferPool(const FrameBufferPool&) = delete;
    FrameBufferPool& operator=(const FrameBufferPool&) = delete;
    ~FrameBufferPool() {
        for (Entry& e : fEntries) e.image->Release();
    }

    // A world of width x height of this build's pixels, top-down (its first
    // memory row is the picture's top row, as in a host image: the effect
    // sees the world through a layer record of base address and row bytes),
    // and all zero when `cleared` (callers that overwrite every pixel pass
    // false).  A world without pixels when the memory cannot be had.
    std::unique_ptr<PixWorld> Take(int32_t width, int32_t height, bool cleared) {
        std::unique_ptr<PixWorld> world;
        {
            std::lock_guard<std::mutex> hold(fLock);
            for (size_t i = 0; i < fEntries.size();) {
                Entry& e = fEntries[i];
                const bool idle = e.image->GetRefCount() == 1;
                if (idle && !IsIntact(e)) {
                    // Someone changed the image's geometry; it is not reused.
                    e.image->Release();
                    fEntries.erase(fEntries.begin() + ptrdiff_t(i));
                    continue;
                }
                if (idle && e.width == width && e.height == height) {
                    e.used = true;
                    world = std::make_unique<PixWorld>(static_cast<XIImageAlloc*>(e.image));
                    world->SetBottomUp(false);
                    break;
                }
                ++i;
            }
            if (!world) {
                world = std::make_unique<PixWorld>(width, height);  // new memory is zeroed
                world->SetBottomUp(false);
                if (auto* image = dynamic_cast<XIImageNative*>(world->GetOwnedImage());
                    image && image->GetBaseAddress())
                    Keep(image, width, height);
                return world;
            }
        }
        if (cleared) ClearInBands(*world);
        return world;
    }

    // The end of a frame: buffers that were not taken since the last end are
    // freed (unless a world still uses them).
    void EndFrame() {
        std::lock_guard<std::mutex> hold(fLock);
        for (size_t i = 0; i < fEntries.size();) {
            Entry& e = fEntries[i];
            if (!e.used && e.image->GetRefCount() == 1) {
                e.image->Release();
                fEntries.erase(fEntries.begin() + ptrdiff_t(i));
                continue;
            }
            e.used = false;
            ++i;
        }
    }

    size_t KeptCount() {
        std::lock_guard<std::mutex> hold(fLock);
        return fEntries.size();
    }

private:
    static constexpr size_t kMaxEntries = 6;

    struct Entry {
        XIImageNative* image;
        int32_t width, height, rowBytes, whiteLevel;
        void* base;
        bool used;
    };

    static bool IsIntact(const Entry& e) {
        const XIImageNative& image = *e.image;
        return image.GetWidth() == e.width && image.GetHeight() == e.height && image.GetRowBytes() == e.rowBytes &&
               image.GetBaseAddress() == e.base && image.GetBitDepth() == kWorldBitDepth &&
               image.GetColorSpace() == kColorSpaceBGRA && image.GetWhiteLevel() == e.whiteLevel;
    }

    // Called with the lock held.
    void Keep(XIImageNative* image, int32_t width, int32_t height) {
        if (fEntries.size() >= kMaxEntries) {
            // Room is made by an idle buffer; with none, the new one is not kept.
            auto idle = std::find_if(fEntries.begin(), fEntries.end(),
                                     [](const Entry& e) { return e.image->GetRefCount() == 1; });
            if (idle == fEntries.end()) return;
            idle->image->Release();
            fEntries.erase(idle);
        }
        image->Retain();
        fEntries.push_back(Entry{image, width, height, image->GetRowBytes(), image->GetWhiteLevel(),
                                 image->GetBaseAddress(), true});
    }

    std::mutex fLock;
    std::vector<Entry> fEntries;
};

FrameBufferPool& FrameBuffers() {
    static FrameBufferPool pool;
    return pool;
}

// Runs the Geometrics pass from source into destination on a host object of
// the shell pointed at the destination.  What this build cannot draw (see
// the DVE) fails the frame with a message.
void RunGeometricsPass(FilterShell* shell, const GeometricsValues& settings, const XGWorld& source,
                       XGWorld& destination, bool keepAlpha) {
    AEHostScope scope(shell);
    scope.Get().SetWorld(destination);
    try {
        GeometricsPass::Run(shell->GetFilterId(), &scope.Get(), settings, source, destination, keepAlpha);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "KIV: the Geometrics pass cannot draw this frame: %s\n", e.what());
        throw int32_t(kShellErrInternal);
    }
}

// Writes a BGRA world into a host image of any layout: YCbCr frames through
// the host conversion, RGB frames through the pixel-format conversion, or
// rows copied when the world already is the host's memory.
// A frame that cannot be written in the host's layout fails; the host
// never gets an untouched frame reported as rendered.
[[noreturn]] void FailDelivery(const std::string& why) {
    std::fprintf(stderr, "KIV: the frame cannot be written into the host's image: %s\n", why.c_str());
    throw int32_t(kShellErrInternal);
}

// `limited`, when given, marks the rows of an 8-bit BGRA world that are at
// legal levels already (see HasTransparencyLimitingOpaqueRows).
void DeliverWorld(acf::IAVXHostImage* hostImage, XIImage& world, bool sicore, bool legal,
                  const std::vector<uint8_t>* limited = nullptr) {
    using kivconvert::HostConversionStatus;
    acf::IAVXLayoutDescriptor* raw = nullptr;
    if (acf::Failed(hostImage->GetLayoutDescriptor(&raw)) || !raw) FailDelivery("it has no layout descriptor");
    Held<acf::IAVXLayoutDescriptor> d(raw);
    const int32_t model = d.p->GetColorModel();
    if (model == kivconvert::HostModelYCbCr601 || model == kivconvert::HostModelYCbCr709) {
        const kivconvert::HostImageDesc frame = DescribeHostImage(hostImage, d.p);
        const HostConversionStatus colour = CopyImageColorToHost(frame, world, sicore, legal);
        if (colour != HostConversionStatus::kConverted && colour != HostConversionStatus::kEmptyImage)
            FailDelivery(kivconvert::HostConversionMessage(colour));
        const HostConversionStatus alpha = CopyImageAlphaToHost(frame, world);
        if (alpha != HostConversionStatus::kConverted && alpha != HostConversionStatus::kNoAlphaPlane &&
            alpha != HostConversionStatus::kEmptyImage)
            FailDelivery(kivconvert::HostConversionMessage(alpha));
        return;
    }
    XIImageRUV2 view(hostImage);
    if (IsHostFrame16(view)) {
        // Into the host's levels (in place when the world is the host's
        // buffer), clamped to its nominal range for legal levels; a Sicore
        // host then gets red and blue exchanged and, for legal levels, the
        // legal range.
        HostChannelOrder order;
        HostChannelOrderOf(view.GetColorSpace(), order);
        ConvertImageToHost16(view, &world, legal, order);
        if (sicore) {
            SwapRedBlue16(view);
            if (legal) ConvertImageToLegalRange(view, view);
        }
        return;
    }
    if (legal && limited) LimitUnmarkedRowsToLegal(world, *limited);
    else if (legal) ConvertImageToLegalRange(world, world);
    if (world.GetBaseAddress() == hostImage->GetBaseAddress(0, 0)) return;
    if (IsPlainBGRA(view) && world.GetBitDepth() == kWorldBitDepth) {
        // The same layout: a plain copy, no conversion.
        CopyPictureInBands(world, view);
    } else if (const ConversionResult r = ConvertTo(world, view); !r.Converted()) {
        FailDelivery(r.Message());
    }
}

}  // namespace

bool GetWritingParamsFlag() { return gWritingParams; }
void SetWritingParamsFlag(bool on) { gWritingParams = on; }
bool GetFrameCacheStale() { return gFrameCacheStale != 0; }
void SetFrameCacheStale(bool stale) { gFrameCacheStale = stale ? 1 : 0; }
void ResetNaturalInputOrderForTesting() { gNaturalOrderAnswer = -1; }

std::timed_mutex& GetRenderLock() {
    static std::timed_mutex lock;
    return lock;
}

bool LockRenderWithin(std::unique_lock<std::timed_mutex>& lock, std::chrono::milliseconds wait) {
#if defined(__SANITIZE_THREAD__)
    // This compiler's ThreadSanitizer does not see the library's clock-based
    // timed lock, so under it the wait polls a plain try-lock.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
#else
    return lock.try_lock_for(wait);
#endif
}

// ---------------------------------------------------------------- the render

int32_t RUV2NUX_Interface::RenderInProcess(acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                                           acf::IAVXFramePosition* framePosition,
                                           acf::IAVXRenderContext* renderContext,
                                           acf::IAVXOutputHolder* outputHolder) {
    struct SplineFlag {
        bool saved = GetSplineEditingFlag();
        SplineFlag() { SetSplineEditingFlag(false); }
        ~SplineFlag() { SetSplineEditingFlag(saved); }
    } splineFlag;

    Held<acf::IAVXHostImage> output(OutputHostImage(outputHolder));
    // An empty output frame has nothing to draw: it is done as it is.
    if (output.p && (output.p->GetWidth() <= 0 || output.p->GetHeight() <= 0)) return 0;
    // The frame's passes follow its set-up (shell, parameters, sequence
    // data) within a fraction of a millisecond: the pool's workers are told
    // now, so that they are awake when the first pass comes rather than woken
    // by it one after another.
    ExpectSharedPoolJobsWithin(kFrameSetupWatchMicroseconds);

    mHost = host;
    mEffectContext = effectContext;
    mFrameIndexSource = framePosition;
    mRenderContext = renderContext;
    mOutputFrame = outputHolder;
    // Everything the render acquired is given back on every way out.
    struct CallScope {
        RUV2NUX_Interface* d;
        ~CallScope() {
            d->mRenderParams = nullptr;
            // The render's ParamHelper goes with this scope.
            if (d->mSplineInterface) d->mSplineInterface->SetParamHelper(nullptr);
            d->mSecondInputWorld.reset();
            d->mOutputWorld = nullptr;
            d->FreeOwnedImages();
            d->FreeOwnedWorlds();
            d->mHandedImages.clear();
            d->mSourceImage = nullptr;
            d->mFrameWorld = nullptr;
            FrameBuffers().EndFrame();
            d->ReleaseShell();
            d->mEffectContext = nullptr;
            d->mFrameIndexSource = nullptr;
            d->mRenderContext = nullptr;
            d->mOutputFrame = nullptr;
        }
    } callScope{this};

    mFrameWidth = effectContext ? effectContext->GetFrameWidth() : 0;
    mFrameHeight = effectContext ? effectContext->GetFrameHeight() : 0;
    if (mFrameWidth == 720 && mFrameHeight == 486) {
        const int32_t h = output.p->GetHeight();
        if (h == 240 || h == 480 || h == 117) mFrameHeight = 480;
    }

    CreateShell(true);
    if (!mShell) {
        DebugOutput("RenderInProcess: the registry made no effect\n");
        return kRenderFailed;
    }

    ParamHelper helper(mShell, host, effectContext, renderContext);
    mRenderParams = &helper;
    // The chooser's custom region is the spline mask at this frame.
    if (auto* chooser = dynamic_cast<AEPixelChooserFilter*>(mShell)) {
        if (RUV2SplineInterface* spline = GetSplineInterface()) {
            spline->SetParamHelper(&helper);
            // The points are read only while the region is the drawn one.
            if (spline->IsSplineMaskActive()) LoadSplineMaskFromHost(*spline->GetMaskData(), helper, -1.0);
            chooser->SetSplineChooser(spline);
        }
    }
    mBypass = helper.IsCheckboxPressed(901);
    mNaturalInputOrder = GetNaturalInputOrder();
    if (IsSicoreHost()) mIsSicore = true;
    mInstanceID = GetInstanceID(false);
    mShell->SetInstanceId(mInstanceID);

    {
        acf::IAVXLayoutDescriptor* d = nullptr;
        mWholeFrames = acf::Succeeded(output.p->GetLayoutDescriptor(&d)) && d ? d->GetWholeFrames() : 0;
        if (d) d->Release();
    }
    mShell->SetFieldTimingKnown(mWholeFrames != 0);
    mShell->SetGeometryActive(InputAltered(helper));

    const int32_t currentFrame = framePosition ? framePosition->GetFrame() : 0;

    // ---- bypass: input 0 as it is, no effect command ----
    if (mBypass) {
        Held<acf::IAVXHostImage> out(OutputHostImage(outputHolder));
        const int32_t w = out.p->GetWidth(), h = out.p->GetHeight();
        if (mHasTitleMatte && helper.IsCheckboxPressed(906) && !IsSicoreHost()) {
            PixWorld world(w, h);
            if (world.HasPixels()) {
                XIImageRUV2 view(out.p);
                HostChannelOrder order;
                if (IsHostFrame16(view) && HostChannelOrderOf(view.GetColorSpace(), order))
                    ConvertHostToImage16(world, &view, order);
                else if (!ConvertTo(view, world).Converted())
                    return kRenderFailed;
                FinishOutput(helper, &world);
                DeliverWorld(out.p, world, false, false);
            }
            return 0;
        }
        acf::IAVXHostImage* rawFrame = nullptr;
        FetchHostFrame(&rawFrame, MapInputIndex(0, false), currentFrame, GetCurrentField(), out.p->GetFieldLayout());
        Held<acf::IAVXHostImage> frame(rawFrame);
        XIImageRUV2 to(out.p);
        if (frame.p) {
            XIImageRUV2 from(frame.p);
            if (from.GetColorSpace() == to.GetColorSpace() && from.GetBitDepth() == to.GetBitDepth()) {
                // The same layout: rows copied as they are, over the common area,
                // and so are the rows of an alpha plane that both images carry.
                CopyRawRowsInBands(from, to);
                CopyAlphaPlaneRows(frame.p, out.p);
            } else if (XIImage* image = HostImageToImage(frame.p)) {
                DeliverWorld(out.p, *image, false, false);
            }
        } else if (IsPlainBGRA(to)) {
            PixWorld target(&to);
            target.FillRect(Rect{0, 0, int16_t(h), int16_t(w)}, 0xFF000000u);
        } else if (IsHostFrame16(to)) {
            // The 16-bit library leaves four zero words in every pixel.
            ZeroPictureInBands(to);
        } else {
            std::unique_ptr<PixWorld> black = FrameBuffers().Take(w, h, true);
            if (black->HasPixels()) {
                // The 16-bit library's blank output is transparent.
                if (!kIs16Bit) black->FillRect(Rect{0, 0, int16_t(h), int16_t(w)}, 0xFF000000u);
                DeliverWorld(out.p, *black, false, false);
            }
        }
        return 0;
    }

    // From here on the frame has begun: every way out runs the frame's end
    // once (sequence data stored, momentary buttons released, arbitrary
    // parameters written back).  A failure to get the output world or to
    // copy the parameters still reaches the host as its code.
    InData in = mInData;
    XIImage* image = nullptr;
    try {
        image = GetFrameOutputWorld();
        if (!image) throw int32_t(acf::kEUnexpected);
        mImageWidth = image->GetWidth();
        mImageHeight = image->GetHeight();

        CopyParamsToEffect(true);

        // ---- the static real-time variant reuses its last frame ----
        if (mIsStaticRealTime && mCachedFrame) {
            Held<acf::IAVXHostImage> out(OutputHostImage(outputHolder));
            XIImageRUV2 view(out.p);
            if (gFrameCacheStale == 0 && mCachedFrameID == mInstanceID &&
                mCachedFrame->GetWidth() == view.GetWidth() && mCachedFrame->GetHeight() == view.GetHeight() &&
                mCachedFrame->GetRowBytes() == view.GetRowBytes()) {
                CopyRawRowsInBands(*mCachedFrame, view);
                mFrameWorld = nullptr;
                EndFrame(&in);
                return 0;
            }
        }
    } catch (...) {
        EndFrame(&in);
        throw;
    }

    // ---- the command section ----
    LayerWorld layer{};
    int32_t result = 0;
    try {
        in.utils = &mUtilCallbacks;
        SetupInDataTime(&in);
        LoadSequenceData(&in, &mOutData);
        FillLayerRecord(&layer, image);

        in.width = mFrameWidth;
        in.height = mFrameHeight;
        mProgressive = SameRatio(mFrameWidth, mImageWidth, mFrameHeight, mImageHeight);
        in.field = mProgressive ? 0 : GetInDataField();
        const float aspect = effectContext ? float(effectContext->GetPictureAspect()) : 1.0f;
        in.pixelAspectRatio.num = int32_t(float(mFrameHeight) * aspect);
        in.pixelAspectRatio.den = uint32_t(std::max(mFrameWidth, 1));
        in.downsampleX.num = 999;
        in.downsampleX.den = mImageWidth > 0 ? uint32_t(int64_t(mFrameWidth) * 999 / mImageWidth) : 999;
        const int32_t imageRows = mProgressive ? mImageHeight : mImageHeight * 2;
        in.downsampleY.num = 999;
        in.downsampleY.den = imageRows > 0 ? uint32_t(int64_t(mFrameHeight) * 999 / imageRows) : 999;
        if (in.downsampleX.den == 0) in.downsampleX.den = 999;
        if (in.downsampleY.den == 0) in.downsampleY.den = 999;
        in.appId = kAvxAppId;
        in.quality = helper.IsCheckboxPressed(903) ? 0 : 1;
        mOutData.width = mImageWidth;
        mOutData.height = mProgressive ? mImageHeight : mImageHeight * 2;

        int32_t r = CallEffect(kCmdFrameSetup, &in, &mOutData, mParams, &layer, nullptr);
        if (r != 0) throw r;
        if (GetInputCount() != 1) {
            if (WantsGeometrics()) LoadGeometrics(helper);
            if (GetInputCount() != 1 && mShell->UsesHostDropShadow()) LoadDropShadow(helper);
        }
        PreApplyGeometrics(helper);
        (void)mShell->GetEffectName();
        // Safe Levels and the background's transparency test ride on the
        // effect's own row pass where it has one, so the output is not read
        // again for them.
        std::unique_ptr<LegalRowRide> ride;
        struct RideScope {
            KIVEffectFilter* effect = nullptr;
            ~RideScope() {
                if (effect) effect->SetOutputRowFinisher(nullptr);
            }
        } rideScope;
        if (!(mFrameWorld && image == static_cast<XIImage*>(mFrameWorld))) {
            PrepareLegalRide(output.p, image);
            if (mLegalRide.image == image) rideScope.effect = dynamic_cast<KIVEffectFilter*>(mShell);
            mLegalRide = LegalRide{};
            if (rideScope.effect) {
                ride = std::make_unique<LegalRowRide>(*image);
                rideScope.effect->SetOutputRowFinisher(ride.get());
            }
        }
        r = CallEffect(kCmdRender, &in, &mOutData, mParams, &layer, nullptr);
        const bool rode = rideScope.effect && rideScope.effect->RowFinisherRan() && ride->Complete();
        if (r != 0) throw r;
        r = CallEffect(kCmdFrameSetdown, &in, &mOutData, mParams, &layer, nullptr);
        if (r != 0) throw r;

        const bool touched = PostApplyPasses(helper, image);

        if (mFrameWorld && image == static_cast<XIImage*>(mFrameWorld)) {
            // A field rendered into a whole frame: the current field's rows
            // go into the host's field image.
            Held<acf::IAVXHostImage> out(OutputHostImage(outputHolder));
            std::unique_ptr<PixWorld> field = FrameBuffers().Take(out.p->GetWidth(), out.p->GetHeight(), true);
            if (!field->HasPixels()) throw int32_t(-108);
            field->CopyField(*mFrameWorld, !IsDominantField(GetCurrentField()));
            PrepareLegalRide(out.p, field.get());
            FinishOutput(helper, field.get());
            WriteOutputImage(out.p, field.get());
        } else {
            PrepareLegalRide(output.p, image);
            if (rode && !touched && mLegalRide.image == image) {
                mLegalRide.transparent = ride->Transparent();
                mLegalRide.limited = ride->TakeLimited();
                mLegalRide.tested = mLegalRide.fused = true;
            }
            FinishOutput(helper, image);
            WriteOutputImage(output.p, image);
        }
        if (mIsStaticRealTime) StoreCachedFrame(output.p);
    } catch (...) {
        result = kRenderFailed;
    }
    EndFrame(&in);
    return result;
}

bool RUV2NUX_Interface::FillLayerRecord(LayerWorld* record, XIImage* image) {
    if (!record || !image) return false;
    record->flags = (image->IsReadOnly() ? 0 : kLayerWorldWritable) | (kIs16Bit ? kLayerWorldDeep : 0);
    record->data = image->GetBaseAddress();
    record->rowBytes = image->GetRowBytes();
    record->width = image->GetWidth();
    record->height = image->GetHeight();
    record->originX = 0;
    record->originY = 0;
    // Every input of the sequence has the frame's pixel aspect: the frame's
    // picture aspect over its size, as in_data carries it.  Unknown (0) when
    // the host answers no size or aspect.
    record->pixelAspect = AERatio{0, 0};
    if (mEffectContext && mFrameWidth > 0 && mFrameHeight > 0) {
        const float aspect = float(mEffectContext->GetPictureAspect());
        const int32_t num = int32_t(float(mFrameHeight) * aspect);
        if (num > 0) record->pixelAspect = AERatio{num, uint32_t(mFrameWidth)};
    }
    return true;
}

// ---------------------------------------------------------------- images handed to the effect

XIImage* RUV2NUX_Interface::GetFrameOutputWorld() {
    // The effect asks through the shell for the world the frame writes back,
    // never for a second one.
    if (!mOutputWorld && mOutputFrame) mOutputWorld = GetOutputWorld();
    return mOutputWorld;
}

XIImage* RUV2NUX_Interface::HandImage(XIImage* image) {
    if (image && std::find(mHandedImages.begin(), mHandedImages.end(), image) == mHandedImages.end())
        mHandedImages.push_back(image);
    return image;
}

PixWorld* RUV2NUX_Interface::GetSecondInputWorld() {
    if (!mSecondInputWorld) {
        XIImage* image = CheckoutInputImage(1, mFrameIndexSource ? mFrameIndexSource->GetFrame() : 0,
                                            GetCurrentField(), true, false);
        if (!image) return nullptr;
        mSecondInputWorld = std::make_unique<PixWorld>(image);
    }
    return mSecondInputWorld.get();
}

XIImage* RUV2NUX_Interface::GetInputForEffect(int32_t field) {
    XIImage* image = CheckoutInputImage(0, mFrameIndexSource ? mFrameIndexSource->GetFrame() : 0, field, true, false);
    // The Geometrics pre-apply of this frame replaced the effect's input.
    if (mPreApplyWorld && mPreApplyWorld->GetWidth() > 0 && mParams && mParams[0] &&
        mParams[0]->u.layer.world.data == mPreApplyWorld->GetBaseAddress())
        return mPreApplyWorld.get();
    return image;
}

XIImage* RUV2NUX_Interface::CheckoutLayerImageById(int32_t id, int32_t field) {
    try {
        const int32_t v = mRenderParams ? mRenderParams->GetIntValue(id) : 0;
        if (v <= 0) return nullptr;
        return CheckoutInputImage(v - 1, -1, field, true, false);
    } catch (...) {
        return nullptr;
    }
}

XIImage* RUV2NUX_Interface::GetTitleBackground() {
    if (mBypass || !EffectUsesHostPixels() || !mRenderParams) return nullptr;
    ParamHelper& helper = *mRenderParams;
    if (mHasTitleMatte && (helper.IsCheckboxPressed(908) || helper.IsCheckboxPressed(909))) return nullptr;
    int32_t b = mShell && mShell->IsTransitionComponent() ? 2 : helper.GetIntValue(900);
    if (mHasTitleMatte && helper.IsCheckboxPressed(906) && !IsSicoreHost()) b += 1;
    if (b < 1) return nullptr;
    return CheckoutInputImage(b - 1, mFrameIndexSource ? mFrameIndexSource->GetFrame() : 0, GetCurrentField(), true,
                              false);
}

void RUV2NUX_Interface::StoreCachedFrame(acf::IAVXHostImage* hostImage) {
    if (!hostImage) return;
    // The kept snapshot is refreshed in place while the frame's geometry and
    // format stay the same.
    if (!mCachedFrame || !mCachedFrame->Refresh(hostImage)) {
        delete mCachedFrame;
        mCachedFrame = new XIImageRUV2Alloc(hostImage);
    }
    mCachedFrameID = mInstanceID;
}

void RUV2NUX_Interface::FreeOwnedImages() {
    for (XIImage* image : mOwnedImages) delete image;
    mOwnedImages.clear();
}

void RUV2NUX_Interface::FreeOwnedWorlds() {
    for (PixWorld* world : mOwnedWorlds) delete world;
    mOwnedWorlds.clear();
}

bool RUV2NUX_Interface::LegalLevelsOn() {
    return mShell && mShell->UsesHostLegalLevels() && mRenderParams && mRenderParams->IsCheckboxPressed(902) &&
           !mRenderParams->IsCheckboxPressed(901);
}

void RUV2NUX_Interface::PrepareLegalRide(acf::IAVXHostImage* hostImage, XIImage* image) {
    mLegalRide = LegalRide{};
    // Only where delivery limits the world itself, in place, before any
    // conversion: 8-bit BGRA worlds for RGB host frames.  YCbCr frames limit
    // inside their own conversion, and a Sicore host premultiplies first.
    if (kIs16Bit || !hostImage || !image || !IsPlainBGRA(*image) || IsSicoreHost() || !LegalLevelsOn()) return;
    acf::IAVXLayoutDescriptor* raw = nullptr;
    if (acf::Failed(hostImage->GetLayoutDescriptor(&raw)) || !raw) return;
    Held<acf::IAVXLayoutDescriptor> d(raw);
    const int32_t model = d.p->GetColorModel();
    if (model == kivconvert::HostModelYCbCr601 || model == kivconvert::HostModelYCbCr709) return;
    mLegalRide.image = image;
}

void RUV2NUX_Interface::WriteOutputImage(acf::IAVXHostImage* hostImage, XIImage* image) {
    if (!hostImage || !image || !mShell) return;
    const bool legal = LegalLevelsOn();
    const bool sicore = IsSicoreHost();
    if (sicore) ConvertImageToPremultiplied(*image, *image);
    const bool rode = legal && mLegalRide.image == image && mLegalRide.tested;
    DeliverWorld(hostImage, *image, sicore, legal, rode ? &mLegalRide.limited : nullptr);
    mLegalRide = LegalRide{};
}

void RUV2NUX_Interface::EndFrame(InData* inData) {
    try {
        WriteEffectCache(mWholeFrames);
    } catch (...) {
    }
    mLegalRide = LegalRide{};
    mFrameWorld = nullptr;
    mSourceImage = nullptr;
    FreeOwnedImages();
    FreeOwnedWorlds();
    mHandedImages.clear();
    try {
        // A pressed momentary button acts for one frame.
        ReleaseMomentaryButtons();
    } catch (...) {
    }
    if (mIsStaticRealTime) gFrameCacheStale = 0;
    try {
        StoreSequenceData(inData, &mOutData);
        WriteArbitraryParams();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- sequence data and blobs

void RUV2NUX_Interface::LoadSequenceData(InData* inData, OutData* outData) {
    if (!mShell) return;
    try {
        ParamHelper helper(mShell, mHost, mEffectContext);
        const uint32_t size = helper.GetArbitraryDataSize(944);
        if (size == 4) {
            if (CallEffect(kCmdSequenceSetup, inData, outData, mParams, nullptr, nullptr) == 0)
                mNeedsSequenceSetup = false;
        } else if (size > 4) {
            Handle data = helper.GetArbitraryData(944);
            if (!data) return;
            if (mSequenceData) DisposeHandle(mSequenceData);
            mSequenceData = data;
            if (CallEffect(kCmdSequenceResetup, inData, outData, mParams, nullptr, nullptr) == 0)
                mNeedsSequenceSetup = false;
        }
    } catch (...) {
        // The call goes on without sequence data.
    }
}

void RUV2NUX_Interface::StoreSequenceData(InData* inData, OutData* outData) {
    if (!mSequenceData || !mShell) return;
    WritingParams writing;
    try {
        if (CallEffect(kCmdSequenceFlatten, inData, outData, mParams, nullptr, nullptr) != 0) return;
        {
            ParamHelper helper(mShell, mHost, mEffectContext);
            if (mSequenceData) helper.SetArbitraryDataHandle(944, mSequenceData);
        }
        if (mSequenceData) DisposeHandle(mSequenceData);
        mSequenceData = nullptr;
        LoadSequenceData(inData, outData);
        CallEffect(kCmdSequenceSetdown, inData, outData, mParams, nullptr, nullptr);
        mSequenceData = nullptr;
    } catch (...) {
        // The previous blob stays in the host.
    }
}

void RUV2NUX_Interface::WriteArbitraryParam(ParamDef* record) {
    if (!record) return;
    WritingParams writing;
    try {
        ParamHelper helper(mShell, mHost, mEffectContext);
        Handle value = record->u.arbitrary.value;
        if (value) {
            helper.SetArbitraryDataHandle(record->paramId, value);
        } else {
            const uint8_t zero[4] = {};
            helper.SetArbitraryData(record->paramId, zero, 4);
        }
    } catch (...) {
    }
    if (record->u.arbitrary.value) DisposeHandle(record->u.arbitrary.value);
    if (record->u.arbitrary.defaultValue && record->u.arbitrary.defaultValue != record->u.arbitrary.value)
        DisposeHandle(record->u.arbitrary.defaultValue);
    record->u.arbitrary.value = nullptr;
    record->u.arbitrary.defaultValue = nullptr;
}

void RUV2NUX_Interface::WriteArbitraryParams() {
    if (!mHost || !mEffectContext || !mParams) return;
    for (int32_t i = 1; i < mParamCount; ++i)
        if (mParams[i] && mParams[i]->paramType == kParamTypeArbitrary) WriteArbitraryParam(mParams[i]);
}

void RUV2NUX_Interface::WriteEffectCache(int32_t value) {
    if (!mEffectContext) return;
    try {
        uint8_t bytes[12];
        const uint32_t words[3] = {uint32_t(kEffectCacheMarker), 1u, uint32_t(value)};
        for (int i = 0; i < 3; ++i)
            for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(words[i] >> (24 - 8 * b));
        WritingParams writing;
        ParamHelper helper(mShell, mHost, mEffectContext);
        helper.SetArbitraryData(28505, bytes, 12);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- host images

XIImage* RUV2NUX_Interface::GetOutputWorld() {
    Held<acf::IAVXHostImage> out(OutputHostImage(mOutputFrame));
    auto view = std::make_unique<XIImageRUV2>(out.p);
    const int32_t w = view->GetWidth(), h = view->GetHeight();
    const bool progressive = SameRatio(mFrameWidth, w, mFrameHeight, h);
    if (!progressive && (GetFieldMode() != 0 || mWholeFrames != 0)) {
        // A field image whose effect wants whole frames: it renders into a
        // frame of twice the height; the current field is copied out after.
        std::unique_ptr<PixWorld> frame = FrameBuffers().Take(w, h * 2, true);
        if (!frame->HasPixels()) throw int32_t(-108);
        mFrameWorld = frame.get();
        mOwnedWorlds.push_back(frame.release());
        return mFrameWorld;
    }
    if (!HostFrameNeedsConversion(out.p) && IsPlainBGRA(*view)) {
        // The effect renders straight into the host's buffer.
        auto world = std::make_unique<PixWorld>(view.get());
        mOwnedImages.push_back(view.release());
        mOwnedWorlds.push_back(world.get());
        return world.release();
    }
    if (IsHostFrame16(*view) && view->GetColorSpace() == kColorSpaceBGRA) {
        // A 16-bit BGRA frame: the effect renders straight into the host's
        // buffer in the library's levels; the output step converts them to
        // the host's in place.
        auto levels = std::make_unique<XIImageLibraryLevels>(std::move(view));
        auto world = std::make_unique<PixWorld>(static_cast<XIImage*>(levels.get()));
        mOwnedImages.push_back(levels.release());
        mOwnedWorlds.push_back(world.get());
        return world.release();
    }
    // Any other layout (4:2:2, RGBA, ARGB): the effect renders into a BGRA
    // world that is converted into the host's layout afterwards.
    std::unique_ptr<PixWorld> world = FrameBuffers().Take(w, h, true);
    if (!world->HasPixels()) throw int32_t(-108);
    mYCbCrOutput = view->GetColorSpace() == 0x55595659;  // 'UYVY'
    mOwnedWorlds.push_back(world.get());
    return world.release();
}

void RUV2NUX_Interface::FetchHostFrame(acf::IAVXHostImage** out, int32_t hostIndex, int32_t frame, int32_t field,
                                       int32_t fieldLayout) {
    if (!out) return;
    if (*out) (*out)->Release();
    *out = nullptr;
    if (!mEffectContext) return;
    void* rawClip = nullptr;
    if (acf::Failed(mEffectContext->GetInputClip(hostIndex, acf::kIID_InputClipA, acf::kIID_InputClipB, &rawClip)) ||
        !rawClip) {
        return;
    }
    Held<acf::IAVXInputClip> clip(static_cast<acf::IAVXInputClip*>(rawClip));
    acf::IAVXHostImage* image = nullptr;
    if (acf::Failed(clip.p->GetFrame(frame, field, fieldLayout, &image))) {
        if (image) image->Release();
        return;
    }
    *out = image;
}

int32_t RUV2NUX_Interface::MapInputIndex(int32_t index, bool forTitleMatte) {
    const int32_t n = GetInputCount();
    if (n <= 0) return 0;
    index = std::clamp(index, 0, n - 1);
    if (forTitleMatte && mHasTitleMatte && !IsSicoreHost() && index == 1 && mRenderParams &&
        mRenderParams->IsCheckboxPressed(906))
        index = 2;
    if (index > n - 1) index = n - 1;
    if (mNaturalInputOrder && n == 2 && !(IsSicoreHost() && mIsRealTime)) return index;
    return n - index - 1;
}

XIImage* RUV2NUX_Interface::HostImageToImage(acf::IAVXHostImage* hostImage) {
    if (!hostImage) return nullptr;
    acf::IAVXLayoutDescriptor* raw = nullptr;
    if (acf::Failed(hostImage->GetLayoutDescriptor(&raw)) || !raw) return nullptr;
    Held<acf::IAVXLayoutDescriptor> d(raw);
    const int32_t model = d.p->GetColorModel();
    const int32_t w = hostImage->GetWidth(), h = hostImage->GetHeight();
    if (model == kivconvert::HostModelYCbCr601 || model == kivconvert::HostModelYCbCr709) {
        // The colour pass writes every pixel (alpha at white); when it cannot
        // convert the frame the world stays as a new one would be.
        std::unique_ptr<PixWorld> world = FrameBuffers().Take(w, h, false);
        if (!world->HasPixels()) throw int32_t(-108);
        const kivconvert::HostImageDesc frame = DescribeHostImage(hostImage, d.p);
        if (CopyHostColorToImage(*world, frame, IsSicoreHost()) != kivconvert::HostConversionStatus::kConverted)
            ClearInBands(*world);
        CopyHostAlphaToImage(*world, frame);
        mOwnedWorlds.push_back(world.get());
        return world.release();
    }
    auto view = std::make_unique<XIImageRUV2>(hostImage, true);
    if (IsPlainBGRA(*view)) {
        mOwnedImages.push_back(view.get());
        return view.release();
    }
    if (IsHostFrame16(*view)) return MakeInputWorld(*view);
    // RGBA and ARGB frames are converted into a BGRA world (every pixel of
    // the world: both have the frame's size).
    std::unique_ptr<PixWorld> world = FrameBuffers().Take(w, h, false);
    if (!world->HasPixels()) throw int32_t(-108);
    if (!ConvertTo(*view, *world).Converted()) return nullptr;
    mOwnedWorlds.push_back(world.get());
    return world.release();
}

XIImage* RUV2NUX_Interface::MakeInputWorld(XIImage& frame) {
    HostChannelOrder order;
    if (!HostChannelOrderOf(frame.GetColorSpace(), order)) return nullptr;
    std::unique_ptr<PixWorld> world = FrameBuffers().Take(frame.GetWidth(), frame.GetHeight(), false);
    if (!world->HasPixels()) throw int32_t(-108);
    ConvertHostToImage16(*world, &frame, order);
    if (IsSicoreHost()) SwapRedBlue16(*world);
    mOwnedWorlds.push_back(world.get());
    return world.release();
}

PixWorld* RUV2NUX_Interface::WrapInOwnedWorld(XIImage* image) {
    auto world = std::make_unique<PixWorld>(image);
    mOwnedWorlds.push_back(world.get());
    return world.release();
}

bool RUV2NUX_Interface::ForgetOwnedWorldOf(XIImage* image) {
    for (auto it = mOwnedWorlds.begin(); it != mOwnedWorlds.end(); ++it) {
        if (static_cast<XIImage*>(*it) == image || (*it)->GetImage() == image) {
            delete *it;
            mOwnedWorlds.erase(it);
            return true;
        }
    }
    return false;
}

bool RUV2NUX_Interface::ForgetOwnedImage(XIImage* image) {
    const auto it = std::find(mOwnedImages.begin(), mOwnedImages.end(), image);
    if (it == mOwnedImages.end()) return false;
    delete *it;
    mOwnedImages.erase(it);
    return true;
}

XIImage* RUV2NUX_Interface::CheckoutInputImage(int32_t index, int32_t frame, int32_t field, bool adaptFields,
                                               bool applyAlphaType) {
    const bool adapt = adaptFields && mWholeFrames == 0;
    const int32_t currentFrame = mFrameIndexSource ? mFrameIndexSource->GetFrame() : 0;
    const int32_t count = GetDurationFrames();
    if (count > 0 && frame >= count) frame = count - 1;
    if (frame == -1) {
        frame = currentFrame;
        field = GetCurrentField();
    } else if (frame < 0) {
        frame = 0;
    }
    if (mWholeFrames) field = GetCurrentField();
    const bool own = field == GetCurrentField() && frame == currentFrame && index == 0 && adapt;
    if (own && mSourceImage) return mSourceImage;
    if (!mRenderContext || !mEffectContext) return nullptr;

    acf::IAVXHostImage* raw = nullptr;
    FetchHostFrame(&raw, MapInputIndex(index, true), frame, field, GetFieldDominance());
    Held<acf::IAVXHostImage> hostFrame(raw);
    if (!hostFrame.p) return nullptr;
    XIImage* image = HostImageToImage(hostFrame.p);
    if (!image) return nullptr;

    // "Apply to Title-Matte": the effect's input is the fill (input 1)
    // matted by the luminance of input 0, and keeps that matte.
    const bool titleMatte =
        index == 0 && mHasTitleMatte && !IsSicoreHost() && mRenderParams && mRenderParams->IsCheckboxPressed(906);
    if (titleMatte) {
        image = TitleMatteFill(image, frame, field, applyAlphaType);
        if (!image) return nullptr;
    }

    const bool threeInputChain = GetInputCount() == 3 && mRenderParams &&
                                 (mRenderParams->IsCheckboxPressed(909) || mRenderParams->IsCheckboxPressed(910));
    // A host whose frames carry the footage's own alpha says so; the probe
    // guards against the others, whose alpha may be meaningless.
    if (!titleMatte && !threeInputChain && !IsSicoreHost() && !HostFramesCarryAlpha(mHost) &&
        !IsProbePixelOpaque(*image)) {
        // The host's own frame is never written: a view is copied into a
        // world of the driver first.
        if (std::find(mOwnedImages.begin(), mOwnedImages.end(), image) != mOwnedImages.end()) {
            const bool samePixels = image->GetBitDepth() == kWorldBitDepth;
            std::unique_ptr<PixWorld> copy =
                FrameBuffers().Take(image->GetWidth(), image->GetHeight(), !samePixels);
            if (!copy->HasPixels()) throw int32_t(-108);
            if (samePixels) {
                CopyOpaqueInBands(*image, *copy);
            } else {
                PixWorld from(image);
                from.CopyTo(*copy);
                MakeOpaqueInBands(*copy);
            }
            ForgetOwnedImage(image);
            image = copy.get();
            mOwnedWorlds.push_back(copy.release());
        } else {
            PixWorld world(image);
            MakeOpaqueInBands(world);
        }
    }
    if (mBypass) return image;

    if (adapt) {
        const int32_t w = image->GetWidth(), h = image->GetHeight();
        const bool progressive = SameRatio(mFrameWidth, w, mFrameHeight, h);
        const int32_t mode = GetFieldMode();
        if (!(field == GetCurrentField() && (!UsesWholeFrames() || progressive))) {
            const bool doubled = (UsesWholeFrames() && IsFieldRender() && !progressive) || mode == 2;
            const int32_t rows = doubled ? h * 2 : h;
            std::unique_ptr<PixWorld> world = FrameBuffers().Take(w, rows, true);
            if (!world->HasPixels()) throw int32_t(-108);
            PixWorld from(image);
            const bool odd = !IsDominantField(field);
            if (mode == 0 || mode == 1) {
                if (rows == h) {
                    from.CopyTo(*world);
                    // Speed Optimized: the field's own lines stand for the
                    // lines of the other parity too (line doubling).
                    if (mode == 0 && mWholeFrames == 0) LineDoubleRows(*world, odd);
                } else {
                    // The field keeps its own rows of the frame (even rows
                    // for the dominant field, odd rows for the other); the
                    // rows of the other parity are interpolated.
                    world->ExpandField(from, odd, false);
                }
            } else if (rows == h) {
                from.CopyTo(*world);
            } else if (mode == 3 && index == 0) {
                // Progressive Input: the effect's own input is the woven frame.
                WeaveOtherField(*world, from, index, field, frame);
            } else {
                // Motion Detect (and Progressive Input for the other inputs):
                // the woven frame de-interlaced, keeping the field's own rows.
                std::unique_ptr<PixWorld> woven = FrameBuffers().Take(w, rows, true);
                if (!woven->HasPixels()) throw int32_t(-108);
                WeaveOtherField(*woven, from, index, field, frame);
                DeInterlace(*world, *woven, odd ? 1 : 0);
            }
            if (!ForgetOwnedWorldOf(image)) ForgetOwnedImage(image);
            image = world.get();
            mOwnedWorlds.push_back(world.release());
        }
    }
    if (own) mSourceImage = image;
    return image;
}

XIImage* RUV2NUX_Interface::TitleMatteFill(XIImage* matteSource, int32_t frame, int32_t field,
                                           bool applyAlphaType) {
    // The fill is the second input, without the title-matte shift.
    acf::IAVXHostImage* raw = nullptr;
    FetchHostFrame(&raw, MapInputIndex(1, false), frame, field, GetFieldDominance());
    Held<acf::IAVXHostImage> fillFrame(raw);
    XIImage* fillImage = fillFrame.p ? HostImageToImage(fillFrame.p) : nullptr;
    std::unique_ptr<PixWorld> fill;
    if (fillImage) {
        // A world of the driver: the host's frame is never written.
        fill = FrameBuffers().Take(fillImage->GetWidth(), fillImage->GetHeight(), false);
        if (!fill->HasPixels()) throw int32_t(-108);
        PixWorld(fillImage).CopyTo(*fill);
        if (!ForgetOwnedWorldOf(fillImage)) ForgetOwnedImage(fillImage);
        // alpha = white - luminance of input 0, or the luminance with
        // "Invert Title-Matte"; over the area both frames cover.
        const bool invert = mRenderParams && mRenderParams->IsCheckboxPressed(907);
        const PixWorld matte(matteSource);
        const int32_t w = std::min(fill->GetWidth(), matte.GetWidth());
        const int32_t h = std::min(fill->GetHeight(), matte.GetHeight());
        PixWorld& target = *fill;
        // "AlphaType": 1 the fill is premultiplied by black, 2 by white.
        const int32_t alphaType = applyAlphaType && mRenderParams ? mRenderParams->GetIntValue(931) : 0;
        // The matte's range, row by row; it starts from the middle grey.
        constexpr int32_t kMiddle = FromChannel8(127);
        std::vector<int32_t> rowLow(size_t(std::max(h, 0)), kMiddle), rowHigh(size_t(std::max(h, 0)), kMiddle);
        ForEachRowInBands(h, [&](int32_t y) {
            const Pixel* m = matte.GetRow(y).row;
            Pixel* f = target.GetRow(y).row;
            int32_t low = kMiddle, high = kMiddle;
            for (int32_t x = 0; x < w; ++x) {
                const int32_t e = (77 * int32_t(m[x].r) + 150 * int32_t(m[x].g) + 29 * int32_t(m[x].b)) >> 8;
                const int32_t a = invert ? e : kWhite - e;
                f[x].a = Channel(a);
                low = std::min(low, a);
                high = std::max(high, a);
                if (alphaType == 1) UnpremultiplyPixel(f[x], f[x]);
                else if (alphaType == 2) UnpremultiplyWhitePixel(f[x], f[x]);
            }
            rowLow[size_t(y)] = low;
            rowHigh[size_t(y)] = high;
        });
        if (applyAlphaType && h > 0) {
            // A matte that almost reaches either end (within 25 of 255) is
            // stretched to the full range; otherwise nearly transparent
            // pixels are cleared.
            const int32_t low = *std::min_element(rowLow.begin(), rowLow.end());
            const int32_t high = *std::max_element(rowHigh.begin(), rowHigh.end());
            constexpr int32_t kNear = FromChannel8(25);
            const int32_t top = kWhite - high;
            if ((top > 0 && top < kNear) || (low > 0 && low < kNear)) StretchAlpha(target, high, low);
            else ClearNearTransparent(target);
        }
    }
    if (!ForgetOwnedWorldOf(matteSource)) ForgetOwnedImage(matteSource);
    if (!fill) return nullptr;
    mOwnedWorlds.push_back(fill.get());
    return fill.release();
}

void RUV2NUX_Interface::WeaveOtherField(XGWorld& destination, const XGWorld& fieldWorld, int32_t index, int32_t field,
                                        int32_t frame) {
    // The other field of the same input's frame.  The two are interleaved so
    // that each field keeps its own rows: the dominant field the even rows.
    const int32_t otherField = field == 1 ? 2 : 1;
    const bool odd = !IsDominantField(field);
    XIImage* other = CheckoutInputImage(index, frame, otherField, false);
    if (other) {
        const PixWorld otherWorld(other);
        const XGWorld& even = odd ? static_cast<const XGWorld&>(otherWorld) : fieldWorld;
        const XGWorld& oddRows = odd ? fieldWorld : static_cast<const XGWorld&>(otherWorld);
        if (even.InterleaveFields(oddRows, destination)) {
            // Unless the input is part of a multi-filter chain, the other
            // field counts as opaque, like the field itself.
            const bool chain = mRenderParams && (mRenderParams->IsCheckboxPressed(909) ||
                                                 mRenderParams->IsCheckboxPressed(910));
            if (!chain) {
                const int32_t first = odd ? 0 : 1;
                const int32_t width = destination.GetWidth();
                ForEachRowInBands((destination.GetHeight() - first + 1) / 2, [&](int32_t i) {
                    Pixel* row = destination.GetRow(first + 2 * i).row;
                    for (int32_t x = 0; x < width; ++x) row[x].a = Channel(kWhite);
                });
            }
            return;
        }
    }
    // No other field of the same size: its rows are interpolated instead.
    destination.ExpandField(fieldWorld, odd, false);
}

// ---------------------------------------------------------------- parameter values

void RUV2NUX_Interface::CopyParamsToEffect(bool withInput) {
    const double time = mRenderContext ? mRenderContext->GetTime() : 0.0;
    if (!mParams || mParamCount <= 0) throw int32_t(acf::kEUnexpected);
    if (!mParams[0]) {
        mParams[0] = new ParamDef{};
        mParams[0]->paramType = kParamTypeLayer;
    }
    if (mFrameIndexSource && mRenderContext && withInput && !EffectUsesHostPixels()) {
        XIImage* image =
            CheckoutInputImage(0, mFrameIndexSource->GetFrame(), GetCurrentField(), true, true);
        if (image) {
            if (image->GetWhiteLevel() != kWhite) image = WrapInOwnedWorld(image);
            FillLayerRecord(&mParams[0]->u.layer.world, image);
        } else if (!mIsStaticRealTime) {
            throw int32_t(acf::kEUnexpected);
        }
    }
    if (!mHost || !mEffectContext || !mRenderParams) throw int32_t(acf::kEUnexpected);
    for (int32_t i = 2; i < mParamCount; ++i)
        if (mParams[i]) ReadParamValue(*mRenderParams, mParams[i], time);
}

// ---------------------------------------------------------------- check-out at a time

int32_t RUV2NUX_Interface::CheckoutParamAtTime(int32_t index, ParamDef* record, int32_t aeTime) {
    constexpr int32_t kCheckoutFailed = 517;
    if (!record || !mParams || index < 0 || index >= mParamCount || !mParams[index]) return kCheckoutFailed;
    *record = *mParams[index];
    // The shell counts time in hundredths of a frame, or of a field when the
    // render works on fields.
    const int32_t code = mRenderContext ? mRenderContext->GetFieldCode() : 0;
    const bool wholeFrames = mRenderContext && (mWholeFrames != 0 || code == 0 || code == 3);
    const bool fieldBased = !(mEffectContext && wholeFrames);
    const int32_t d = fieldBased ? 50 : 100;
    int32_t frame = aeTime / d;
    float frac = float(aeTime) / float(d) - float(frame);
    if (aeTime < 0) {
        frame = 0;
        frac = 0.0f;
    }
    int32_t field = 0;
    if (!wholeFrames) {
        field = frame < 1 || frame % 2 == 0 ? 1 : 2;
        frame /= 2;
        frac /= 2.0f;
    }
    if (record->paramType == kParamTypeArbitrary) return kCheckoutFailed;
    if (record->paramType != kParamTypeLayer) {
        const double t = double(frame) + double(frac) + (field == 2 ? 0.5 : 0.0);
        return mRenderParams && ReadParamValue(*mRenderParams, record, t) ? 0 : kCheckoutFailed;
    }
    return CheckoutLayerParam(record, frame, field, index) ? 0 : kCheckoutFailed;
}

bool RUV2NUX_Interface::CheckoutLayerParam(ParamDef* record, int32_t frame, int32_t field, int32_t index) {
    if (!record || record->paramType != kParamTypeLayer || !mFrameIndexSource) return false;
    LayerWorld& layer = record->u.layer.world;
    const auto clear = [&layer] {
        layer.data = nullptr;
        layer.rowBytes = 0;
        layer.width = 0;
        layer.height = 0;
        layer.originX = 0;
        layer.originY = 0;
    };
    try {
        XIImage* image = nullptr;
        if (index == 0) {
            image = CheckoutInputImage(0, frame, field, true);
        } else {
            const int32_t id = index == -1 ? record->paramId : (mShell ? mShell->ParamIdOfIndex(index) : 0);
            const int32_t v = mRenderParams ? mRenderParams->GetIntValue(id) : 0;
            if (v == 0) {  // "None"
                clear();
                return true;
            }
            image = CheckoutInputImage(v - 1, frame, field, true);
        }
        if (image) {
            if (image->GetWhiteLevel() != kWhite) image = WrapInOwnedWorld(image);
            FillLayerRecord(&layer, image);
            return true;
        }
        // No frame there: a blank layer of the image's size.
        auto blank = std::make_unique<PixWorld>(mImageWidth, mImageHeight);
        if (!blank->HasPixels()) throw int32_t(-108);
        // The 16-bit library's blank layer is transparent.
        blank->Fill(kIs16Bit || IsSicoreHost() ? 0u : 0xFF000000u);
        FillLayerRecord(&layer, blank.get());
        mOwnedWorlds.push_back(blank.release());
        return true;
    } catch (...) {
        clear();
        return false;
    }
}

int32_t RUV2NUX_Interface::CheckinLayerParam(ParamDef* record) {
    if (!record || record->paramType != kParamTypeLayer || !record->u.layer.world.data) return 0;
    const void* pixels = record->u.layer.world.data;
    // The effect's own input and the images handed out stay for the frame.
    if (mSourceImage && mSourceImage->GetBaseAddress() == pixels) return 0;
    for (XIImage* handed : mHandedImages)
        if (handed && handed->GetBaseAddress() == pixels) return 0;
    for (auto it = mOwnedWorlds.begin(); it != mOwnedWorlds.end(); ++it) {
        if ((*it)->GetBaseAddress() == pixels) {
            delete *it;
            mOwnedWorlds.erase(it);
            return 0;
        }
    }
    for (auto it = mOwnedImages.begin(); it != mOwnedImages.end(); ++it) {
        if ((*it)->GetBaseAddress() == pixels) {
            delete *it;
            mOwnedImages.erase(it);
            return 0;
        }
    }
    return 516;
}

bool RUV2NUX_Interface::ReadParamValue(ParamHelper& helper, ParamDef* record, double time) {
    if (!record) return false;
    const int32_t id = record->paramId;
    auto fixed = [](double v) {
        const double scaled = 65536.0 * v + 0.5;
        if (!(scaled >= -2147483648.0 && scaled < 2147483648.0)) return int32_t(0x80000000u);
        return int32_t(scaled);
    };
    try {
        switch (record->paramType) {
        case kParamTypeLayer: record->u.layer.chosen = helper.GetIntValue(id); break;
        case 1: record->u.value = helper.GetIntSliderValue(id, time); break;
        case kParamTypeFixSlider: record->u.slider.value = fixed(helper.GetDoubleSliderValue(id, time)); break;
        case kParamTypeAngle: record->u.angle.value = fixed(helper.GetDoubleSliderValue(id, time)); break;
        case kParamTypeCheckbox:
        case kParamTypeButton: record->u.value = helper.IsCheckboxPressed(id) ? 1 : 0; break;
        case kParamTypeColor: {
            HostColor c;
            helper.GetColorValue(c, id, time);
            auto byte = [](double v) { return uint8_t(std::clamp(std::floor(v * 255.0 + 0.5), 0.0, 255.0)); };
            record->u.color.red = byte(c.red);
            record->u.color.green = byte(c.green);
            record->u.color.blue = byte(c.blue);
            break;
        }
        case kParamTypePoint: {
            HostPoint p;
            helper.GetPointValue(p, id, time);
            // Whether this call's image is a field follows from its sizes:
            // the progressive flag is decided only after the copy.  The copy
            // names no control index, so no point is clamped here.
            int32_t position[2];
            PointToEffectPosition(p, mImageWidth, mImageHeight,
                                  !SameRatio(mFrameWidth, mImageWidth, mFrameHeight, mImageHeight), false, position);
            record->u.point.x = position[0];
            record->u.point.y = position[1];
            break;
        }
        case kParamTypePopup: record->u.popup.value = helper.GetIntValue(id) + 1; break;
        case kParamTypeArbitrary: {
            Handle data = helper.GetArbitraryData(id);
            if (record->u.arbitrary.value) DisposeHandle(record->u.arbitrary.value);
            record->u.arbitrary.value = data;
            break;
        }
        default: break;
        }
    } catch (...) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- framework passes

GeometricsValues* RUV2NUX_Interface::LoadGeometrics(ParamHelper& helper) {
    if (GetInputCount() == 1 || !WantsGeometrics()) return &mGeometrics;
    // Read at every render, so that a driver kept across frames sees changes.
    const double t = mRenderContext ? mRenderContext->GetTime() : 0.0;
    GeometricsValues g;
    HostPoint p;
    helper.GetPointValue(p, 919, t);
    g.position[0] = p.x;
    g.position[1] = p.y;
    g.lockScale = helper.IsCheckboxPressed(920);
    g.enable = helper.IsCheckboxPressed(918);
    g.scaleX = helper.GetDoubleSliderValue(921, t);
    g.scaleY = helper.GetDoubleSliderValue(922, t);
    g.tumble = helper.GetDoubleSliderValue(923, t);
    g.spin = helper.GetDoubleSliderValue(924, t);
    g.rotate = helper.GetDoubleSliderValue(925, t);
    g.leftCrop = helper.GetDoubleSliderValue(926, t);
    g.topCrop = helper.GetDoubleSliderValue(927, t);
    g.rightCrop = helper.GetDoubleSliderValue(928, t);
    g.bottomCrop = helper.GetDoubleSliderValue(929, t);
    g.blend = helper.GetDoubleSliderValue(930, t);
    g.applyOrder = helper.GetIntValue(28501);
    g.loaded = true;
    mGeometrics = g;
    return &mGeometrics;
}

DropShadowValues* RUV2NUX_Interface::LoadDropShadow(ParamHelper& helper) {
    if (GetInputCount() == 1 || !mShell || !mShell->UsesHostDropShadow()) return &mDropShadow;
    const double t = mRenderContext ? mRenderContext->GetTime() : 0.0;
    DropShadowValues s;
    s.sourceOpacity = helper.GetDoubleSliderValue(912, t);
    s.distance = helper.GetDoubleSliderValue(913, t);
    s.intensity = helper.GetDoubleSliderValue(914, t);
    s.softness = helper.GetDoubleSliderValue(915, t);
    s.angle = helper.GetDoubleSliderValue(916, t);
    HostColor c;
    helper.GetColorValue(c, 917, t);
    s.color[0] = c.red;
    s.color[1] = c.green;
    s.color[2] = c.blue;
    s.enable = helper.IsCheckboxPressed(911);
    s.loaded = true;
    mDropShadow = s;
    return &mDropShadow;
}

bool RUV2NUX_Interface::IsGeometricsPreApply(ParamHelper& helper) {
    return WantsGeometrics() && helper.GetIntValue(28501) == 0;
}

bool RUV2NUX_Interface::IsGeometricsPostApply(ParamHelper& helper) {
    return WantsGeometrics() && helper.GetIntValue(28501) == 1;
}

bool RUV2NUX_Interface::InputAltered(ParamHelper& helper) {
    if (IsSicoreHost()) return true;
    if (IsGeometricsPreApply(helper) && helper.IsCheckboxPressed(918)) {
        const GeometricsValues& g = *LoadGeometrics(helper);
        if ((g.lockScale ? g.scaleX : g.scaleY) < 100.0 || g.scaleX < 100.0) return true;
        if (g.tumble != 0.0 || g.spin != 0.0 || g.rotate != 0.0) return true;
        if (g.leftCrop > 0.0 || g.topCrop > 0.0 || g.rightCrop > 0.0 || g.bottomCrop > 0.0 || g.blend > 0.0)
            return true;
        if (g.position[0] != 0.0 || g.position[1] != 0.0) return true;
    }
    if (!mHasTitleMatte) return false;
    return helper.IsCheckboxPressed(906) || helper.IsCheckboxPressed(909) || helper.IsCheckboxPressed(910);
}

void RUV2NUX_Interface::PreApplyGeometrics(ParamHelper& helper) {
    if (EffectUsesHostPixels()) return;
    if (!IsGeometricsPreApply(helper)) return;
    if (!GeometricsPass::IsActive(*LoadGeometrics(helper))) return;
    if (!mParams || !mParams[0]) throw int32_t(acf::kEUnexpected);
    LayerWorld& input = mParams[0]->u.layer.world;
    LayerWorldImage view(&input);
    PixWorld source(&view);
    if (!source.HasPixels()) return;
    if (!mPreApplyWorld) mPreApplyWorld = std::make_shared<PixWorld>();
    mPreApplyWorld->Allocate(*source.GetBounds(), true);
    mPreApplyWorld->SetBottomUp(false);
    const bool keepAlpha = !mHasTitleMatte || !(helper.IsCheckboxPressed(906) || helper.IsCheckboxPressed(908) ||
                                                helper.IsCheckboxPressed(909) || helper.IsCheckboxPressed(910));
    RunGeometricsPass(mShell, mGeometrics, source, *mPreApplyWorld, keepAlpha);
    input.data = mPreApplyWorld->GetBaseAddress();
    input.rowBytes = mPreApplyWorld->GetRowBytes();
}

bool RUV2NUX_Interface::PostApplyPasses(ParamHelper& helper, XIImage* image) {
    if (!image || EffectUsesHostPixels() || mBypass) return false;
    const bool geometrics = IsGeometricsPostApply(helper) && GeometricsPass::IsActive(*LoadGeometrics(helper));
    const bool shadow = GetInputCount() != 1 && mShell->UsesHostDropShadow() &&
                        DropShadowPass::IsActive(*LoadDropShadow(helper));
    if (!geometrics && !shadow) return false;
    PixWorld frame(image);
    if (geometrics) {
        PixWorld moved;
        moved.Allocate(*frame.GetBounds(), true);
        RunGeometricsPass(mShell, mGeometrics, frame, moved, false);
        moved.CopyTo(frame);
    }
    if (shadow) {
        // The picture over its drop shadow, drawn into a second world of the
        // frame's size and copied back.
        PixWorld shadowed(frame.GetWidth(), frame.GetHeight());
        if (!shadowed.HasPixels()) throw int32_t(-108);
        AEHostScope host(mShell);
        host.Get().SetWorld(shadowed);
        DropShadowPass::Run(mShell->GetFilterId(), &host.Get(), mDropShadow, frame, shadowed);
        shadowed.CopyTo(frame);
    }
    return true;
}

bool RUV2NUX_Interface::FinishOutput(ParamHelper& helper, XIImage* image) {
    if (!image || EffectUsesHostPixels()) return true;
    if (mHasLayerOpacity) ApplyLayerOpacity(helper, image);
    const int32_t c = helper.GetIntValue(941);
    const bool transition = mShell && mShell->IsTransitionComponent();
    if (c < 1) {
        if (mHasTitleMatte) {
            if (!helper.IsCheckboxPressed(909) && !helper.IsCheckboxPressed(908) &&
                (helper.IsCheckboxPressed(910) || transition || mHasBackground))
                CompositeBackground(helper, image);
        } else if (transition || mHasBackground) {
            CompositeBackground(helper, image);
        }
    } else if (c <= 4) {
        if (mLegalRide.image == image) mLegalRide = LegalRide{};
        PixWorld world(image);
        world.SpreadChannel(c);
    }
    return true;
}

bool RUV2NUX_Interface::ApplyLayerOpacity(ParamHelper& helper, XIImage* image) {
    const double x = helper.GetDoubleSliderValue(904, mRenderContext ? mRenderContext->GetTime() : 0.0);
    if (GetInputCount() <= 1 || IsSicoreHost() || x >= 100.0) return true;
    // Alpha changes: a test made on the rows before does not hold.
    if (mLegalRide.image == image) mLegalRide = LegalRide{};
    PixWorld world(image);
    ScaleAlpha(world, float(x));
    return true;
}

bool RUV2NUX_Interface::CompositeBackground(ParamHelper& helper, XIImage* image) {
    if (EffectUsesHostPixels() || !image) return true;
    try {
        const bool sicore = IsSicoreHost();
        int32_t b = mShell && mShell->IsTransitionComponent() ? 2 : helper.GetIntValue(900);
        if (b == 0 && sicore) return true;
        PixWorld world(image);
        if (b != 0 && mHasTitleMatte && helper.IsCheckboxPressed(906) && !sicore) ++b;
        if (b == 0) {
            Pixel black{};
            black.a = Channel(kWhite);
            FlattenOnColorInBands(world, black, true);
            return true;
        }
        bool transparent;
        if (mLegalRide.image == image && mLegalRide.fused) {
            transparent = mLegalRide.transparent;
        } else if (mLegalRide.image == image) {
            transparent = HasTransparencyLimitingOpaqueRows(world, mLegalRide.limited);
            mLegalRide.tested = true;
        } else {
            transparent = HasTransparencyInBands(world);
        }
        if (!transparent) return true;
        const int32_t currentFrame = mFrameIndexSource ? mFrameIndexSource->GetFrame() : 0;
        XIImage* background = CheckoutInputImage(b - 1, currentFrame, GetCurrentField(), false);
        if (!background || !background->GetBaseAddress()) return true;
        // The output matted over the background, whose alpha is not used;
        // the result is opaque.
        PixWorld under(background);
        FlattenOnBackground(under, world);
    } catch (...) {
        // The output stays as it is.
    }
    return true;
}

// ---------------------------------------------------------------- field, view and instance queries

int32_t RUV2NUX_Interface::GetInstanceID(bool renew) {
    try {
        ParamHelper helper(mShell, mHost, mEffectContext);
        acf::IAVXAnimateableParameter* parameter = nullptr;
        if (!helper.GetParameter(28504, &parameter) || !parameter) return -1;
        parameter->Release();
        const uint32_t size = helper.GetArbitraryDataSize(28504);
        auto newId = [&]() {
            const uint32_t t = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
            const uint32_t r = ((t * 1103515245u + 12345u) >> 16) & 0x7FFFu;
            const int32_t id = int32_t(std::floor(float(r) * 3.051851f + 0.5f));
            const int32_t blob[2] = {654321, id};
            WritingParams writing;
            helper.SetArbitraryData(28504, blob, 8);
            return id;
        };
        if (size == 4) return newId();
        if (size > 4) {
            if (renew) return newId();
            Handle data = helper.GetArbitraryData(28504);
            if (!data) return -1;
            int32_t blob[2] = {0, -1};
            std::memcpy(blob, data->data, std::min<size_t>(8, size_t(GetHandleSize(data))));
            DisposeHandle(data);
            return blob[1];
        }
    } catch (...) {
    }
    return -1;
}

int32_t RUV2NUX_Interface::GetFieldMode() {
    if (!mShell) return 0;
    // Without a "Field Rendering" menu (or with no field choice) the effect's
    // own field mode holds.
    const int32_t options = mShell->GetFieldOptions();
    if (!mHasFieldRendering || options == 0 || !mRenderParams) return std::clamp(mShell->GetDefaultFieldMode(), 0, 3);
    return std::clamp(mRenderParams->GetIntValue(905) + (options == 2 ? 1 : 0), 0, 3);
}

bool RUV2NUX_Interface::UsesWholeFrames() { return GetFieldMode() != 0 || mWholeFrames != 0; }

bool RUV2NUX_Interface::IsFieldRender() {
    if (!mRenderContext) return true;
    if (mWholeFrames) return false;
    const int32_t code = mRenderContext->GetFieldCode();
    return code != 0 && code != 3;
}

int32_t RUV2NUX_Interface::GetCurrentField() { return mRenderContext ? mRenderContext->GetFieldCode() : 0; }

int32_t RUV2NUX_Interface::GetFieldDominance() {
    try {
        if (mOutputFrame) {
            Held<acf::IAVXHostImage> out(OutputHostImage(mOutputFrame));
            return out.p->GetFieldLayout();
        }
        if (!mEffectContext) return 0;
        acf::IAVXFieldFormat* f = nullptr;
        if (acf::Failed(mEffectContext->GetFieldFormat(&f)) || !f) return 0;
        Held<acf::IAVXFieldFormat> held(f);
        return f->GetFieldLayout();
    } catch (...) {
        return 0;
    }
}

bool RUV2NUX_Interface::IsDominantField(int32_t field) {
    if (!mRenderContext || !mEffectContext) return true;
    try {
        if (mOutputFrame) {
            Held<acf::IAVXHostImage> out(OutputHostImage(mOutputFrame));
            return field == out.p->GetDominantField();
        }
        acf::IAVXFieldFormat* f = nullptr;
        if (acf::Failed(mEffectContext->GetFieldFormat(&f)) || !f) return true;
        Held<acf::IAVXFieldFormat> held(f);
        return field == f->GetDominantField();
    } catch (...) {
        return true;
    }
}

int32_t RUV2NUX_Interface::GetInDataField() {
    if (!mFrameIndexSource || !mRenderContext || !mEffectContext || !mOutputFrame) return 1;
    try {
        Held<acf::IAVXHostImage> out(OutputHostImage(mOutputFrame));
        const int32_t f = out.p->GetFieldLayout();
        const int32_t d = out.p->GetDominantField();
        const int32_t c = mRenderContext->GetFieldCode();
        if (f == 0 || f == 1) return 0;
        return d == c ? 1 : 2;
    } catch (...) {
        return 1;
    }
}

int32_t RUV2NUX_Interface::GetParameterViewMode(ParamHelper& helper) {
    // 0 All, 1 Edited, 2 Animated, 3 EZ Mode, 4 Motion Tracking.  The menu
    // lists "Motion Tracking" third when the effect has no EZ Mode list.
    const int32_t v = helper.GetIntValue(28500);
    if (v >= 0 && v < 3) return v;
    if (!mShell) return 0;
    const bool ez = mShell->GetCompactViewIdList() != nullptr;
    const bool tracking = mShell->GetTrackerIdList() != nullptr && mShell->HasMotionTracker() && !mIsRealTime &&
                          !mIsStaticRealTime;
    if (ez && tracking && (v == 3 || v == 4)) return v;
    if (ez && v == 3) return 3;
    if (tracking && v == 3) return 4;
    return 0;
}

bool RUV2NUX_Interface::GetNaturalInputOrder() {
    if (gNaturalOrderAnswer < 0) {
        HostInfo info;
        GetHostInfo(info);
        gNaturalOrderAnswer = IsSicoreHost() && info.texts[2] == "10.2" ? 1 : 0;
    }
    if (gNaturalOrderAnswer == 0 && mEffectContext) return mEffectContext->GetInputOrder() == 2;
    return false;
}

bool RUV2NUX_Interface::EffectUsesHostPixels() {
    if (mBypass || !mShell) return false;
    return mShell->UsesHostImages();
}

KIV_END_DEPTH
