/*
 * Converts one image into another by looking up a row kernel for the wanted mode and the two pixel
 * formats and running it over bands of rows. The entry points recognise the formats, and
 * RunConversionJob then wraps the images and the kernel in an MPProcess. For each band, that job
 * builds a view of the same rows in both images and hands their plane descriptions to the kernel.
 * The bands share one lock, held only while a view is built. YCbCr 4:2:2 frames skip format
 * recognition, since their caller states the layout.
 */
#include "convert/jobs/ConversionJobs.h"

#include <algorithm>
#include <cstdio>

#include "common/XSync.h"

KIV_BEGIN_DEPTH

KIV7_AVX::XSyncMutex gConversionLock;

using kivconvert::ConversionMode;
using kivconvert::PixelFormat;

namespace {
// The largest signed 32-bit value, about 24.8 days when counted in milliseconds, so in practice
// the wait does not time out.
constexpr long kViewLockWaitMs = 0x7FFFFFFF;
}

// ---------------------------------------------------------------- views

XISubImage::XISubImage(XIImage& parent, int32_t top, int32_t bottom) : fParent(parent) {
    // Top and bottom count picture rows from the top, while fFirstMemoryRow counts rows from the
    // base address. In a parent of 100 rows, rows 10 to 30 start at memory row 10 when stored
    // top-down, and at 100 - 10 - 20 = 70 when stored bottom-up.
    const bool bottomUp = parent.IsBottomUp();
    const int32_t parentHeight = parent.GetHeight();
    // Kept at zero or more because std::clamp below needs an upper bound no smaller than its lower
    // one. A view starting past the parent's end is thus empty.
    const int32_t available = std::max(parentHeight - std::max(top, 0), 0);
    fRowCount = std::clamp(bottom - top, 0, available);
    fFirstMemoryRow = bottomUp ? parentHeight - top - fRowCount : top;
}

void* XISubImage::GetBaseAddress() const {
    auto* base = static_cast<uint8_t*>(fParent.GetBaseAddress());
    // An empty view answers the parent's base without an offset, and a null base stays null
    // instead of becoming a small bogus address.
    if (fRowCount == 0 || base == nullptr) return base;
    // The product is widened first because the byte offset into a large image can exceed 32 bits.
    return base + ptrdiff_t(fParent.GetRowBytes()) * fFirstMemoryRow;
}

void* XIImageYCCAlpha::GetBaseAddress() const {
    auto* base = static_cast<uint8_t*>(fFrame.GetBaseAddress());
    if (base == nullptr) return base;
    // The alpha plane begins right after GetHeight() rows of the frame, measured with the frame's
    // own row size.
    return base + ptrdiff_t(fFrame.GetRowBytes()) * GetHeight();
}

// The plane only points at the image's pixels and does not own them, so the image's memory must
// outlive any use of it.
kivconvert::ConvPlane DescribePlane(XIImage& image) {
    kivconvert::ConvPlane plane;
    plane.base = static_cast<uint8_t*>(image.GetBaseAddress());
    plane.rowBytes = image.GetRowBytes();
    plane.width = image.GetWidth();
    plane.height = image.GetHeight();
    plane.bottomUp = image.IsBottomUp();
    return plane;
}

kivconvert::ImageRowCursor* InitImageRowCursor(kivconvert::ImageRowCursor* cursor, XIImage* image) {
    return kivconvert::InitImageRowCursor(cursor, DescribePlane(*image));
}

// ---------------------------------------------------------------- the job

MPProcess::MPProcess(XIImage& source, XIImage& destination, kivconvert::RowKernel kernel, bool absorbFailures)
    : SimpleMPRenderer(destination.GetWidth(), destination.GetHeight(), nullptr, false, nullptr, nullptr),
      fSource(source),
      fDestination(destination),
      fKernel(kernel),
      fAbsorbFailures(absorbFailures) {}

// The area to render is the destination's size, which the constructor passed to the base class;
// the source's size is first considered when the bands' views are made.
void MPProcess::Run() {
    SimpleRenderProcess process(nullptr, this, false, false, 1, false);
    process.Run(0, kRenderRects);
}

namespace {
XISubImage MakeView(XIImage& image, int32_t top, int32_t bottom) {
    // The lock is released on return, before any pixel is converted, so it does not make the
    // bands' kernels wait for each other.
    KIV7_AVX::StLock lock(gConversionLock, kViewLockWaitMs);
    return XISubImage(image, top, bottom);
}
}  // namespace

// Each view is cut to its own image's height, so the two can differ in rows. With 100 source rows
// and 120 destination rows, band 90 to 120 gives views of 10 and 30 rows, and a 4:2:2 kernel
// converts the smaller number.
void MPProcess::RenderBand(int32_t top, int32_t bottom) {
    XISubImage sourceView = MakeView(fSource, top, bottom);
    XISubImage destinationView = MakeView(fDestination, top, bottom);
    const kivconvert::ConvPlane src = DescribePlane(sourceView);
    const kivconvert::ConvPlane dst = DescribePlane(destinationView);
    fKernel(src, dst);
}

void MPProcess::RenderRect(const BandRect& rect, int32_t, SimpleRenderLineSequence*) {
    // Without absorption, an exception from the views or the kernel leaves this method.
    if (!fAbsorbFailures) {
        RenderBand(rect.top, rect.bottom);
        return;
    }
    // When a failure is absorbed, the band's destination rows keep whatever had been written
    // before the exception.
    try {
        RenderBand(rect.top, rect.bottom);
    } catch (...) {
        // The band is given up; the other bands go on.
    }
}

// The job works on the caller's images in place, so both must stay alive until this returns.
void RunConversionJob(XIImage& source, XIImage& destination, kivconvert::RowKernel kernel, bool absorbFailures) {
    MPProcess process(source, destination, kernel, absorbFailures);
    process.Run();
}

// ---------------------------------------------------------------- entry points

std::string ConversionResult::Message() const {
    // For the two unknown-format cases, the colour space, depth and white level belong to the
    // image that was not recognised.
    switch (status) {
        case ConversionStatus::kConverted:
            return conversion ? kivconvert::ConversionName(*conversion) : std::string("converted");
        case ConversionStatus::kUnknownSourceFormat:
            return std::string("no ") + kivconvert::ConversionModeName(mode) +
                   " conversion: the source image is not a known pixel format (" +
                   kivconvert::DescribeUnknownFormat(colorSpace, bitDepth, whiteLevel) + ")";
        case ConversionStatus::kUnknownDestinationFormat:
            return std::string("no ") + kivconvert::ConversionModeName(mode) +
                   " conversion: the destination image is not a known pixel format (" +
                   kivconvert::DescribeUnknownFormat(colorSpace, bitDepth, whiteLevel) + ")";
    }
    return "unknown conversion status";
}

namespace {
// Keeps the raw values beside the format so that a failed lookup can still report what the image
// claimed to be.
struct Recognised {
    PixelFormat format;
    int32_t colorSpace;
    int32_t bitDepth;
    int32_t whiteLevel;
};

Recognised Recognise(XIImage& image) {
    Recognised r;
    r.colorSpace = image.GetColorSpace();
    r.bitDepth = image.GetBitDepth();
    r.whiteLevel = image.GetWhiteLevel();
    r.format = kivconvert::RecognizePixelFormat(r.colorSpace, r.bitDepth, r.whiteLevel);
    return r;
}

ConversionResult Unknown(ConversionStatus status, ConversionMode mode, const Recognised& r) {
    ConversionResult result;
    result.status = status;
    result.mode = mode;
    result.colorSpace = r.colorSpace;
    result.bitDepth = r.bitDepth;
    result.whiteLevel = r.whiteLevel;
    return result;
}
}  // namespace

// Trusts sourceFormat as given and does not look at the source's own description; only the
// destination is recognised here. Nothing is written when no conversion is found.
ConversionResult ConvertFrom(ConversionMode mode, PixelFormat sourceFormat, XIImage& source, XIImage& destination) {
    const Recognised dst = Recognise(destination);
    const kivconvert::ConversionInfo* info = kivconvert::FindConversion(mode, sourceFormat, dst.format);
    if (!info) return Unknown(ConversionStatus::kUnknownDestinationFormat, mode, dst);
    // Failures are absorbed band by band except for one-channel destinations, where they are
    // passed on.
    RunConversionJob(source, destination, info->kernel, !info->oneChannelDestination);
    ConversionResult result;
    result.mode = mode;
    result.conversion = info;
    return result;
}

ConversionResult ConvertImage(ConversionMode mode, XIImage& source, XIImage& destination) {
    const Recognised src = Recognise(source);
    // The source is checked first, so when both images are unknown the result names the source.
    if (src.format == kivconvert::kNoPixelFormat) return Unknown(ConversionStatus::kUnknownSourceFormat, mode, src);
    return ConvertFrom(mode, src.format, source, destination);
}

ConversionResult ConvertTo(XIImage& source, XIImage& destination) {
    return ConvertImage(ConversionMode::Straight, source, destination);
}
ConversionResult ConvertToLegalRange(XIImage& source, XIImage& destination) {
    return ConvertImage(ConversionMode::Legal, source, destination);
}
ConversionResult ConvertToPremultiplied(XIImage& source, XIImage& destination) {
    return ConvertImage(ConversionMode::Premultiplied, source, destination);
}
// The two ConvertImageTo functions take the destination first, the reverse of the functions they
// forward to.
ConversionResult ConvertImageToLegalRange(XIImage& destination, XIImage& source) {
    return ConvertToLegalRange(source, destination);
}
ConversionResult ConvertImageToPremultiplied(XIImage& destination, XIImage& source) {
    return ConvertToPremultiplied(source, destination);
}

// Answers false, with the destination untouched, when its depth is not 32, 64 or 128 bits per
// pixel. True means the job was run; as failures are absorbed, it does not promise that every band
// was completed.
bool ConvertYCbCr422Image(XIImage& frame, XIImage& destination, kivconvert::YccMatrix matrix,
                          kivconvert::YccOrder order, kivconvert::YccComponent component) {
    const kivconvert::RowKernel kernel =
        kivconvert::FindYCbCr422Kernel(matrix, order, component, destination.GetBitDepth());
    if (!kernel) return false;
    RunConversionJob(frame, destination, kernel, true);
    return true;
}

KIV_END_DEPTH
