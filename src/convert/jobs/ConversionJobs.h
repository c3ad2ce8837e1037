// Converting whole images: the entry points that recognise the two formats
// and pick the conversion, the conversion job that runs a row kernel over
// bands of the destination on the shared pool, and the band views it hands to
// the kernel.
//
//     ConvertTo(source, destination);                 // straight
//     ConvertImageToPremultiplied(image, image);      // in place
//     auto r = ConvertToLegalRange(source, destination);
//     if (!r.Converted()) log(r.Message());
//
// A conversion converts the common top-left area of the two images (the
// smaller width and the smaller height), both walked top row first; the rest
// of the destination keeps its pixels.  An image of a format outside the
// twenty is not converted and the result says which image and why.  An image
// may be converted into itself.  The caller keeps both images alive for the
// call; nothing is kept between calls.
#pragma once
#include <cstdint>
#include <string>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"

namespace KIV7_AVX {
class XSyncMutex;
}
#include "XPlatform/Classes/XIImage.h"
#include "convert/ConvertKernels.h"
#include "convert/YCbCr422.h"

KIV_BEGIN_DEPTH

// Guards the sub-image views of the multi-processing conversion.
extern KIV7_AVX::XSyncMutex gConversionLock;

// ---------------------------------------------------------------- views

// A run of rows of another image, counted from the picture's top; clipped to
// the rows the image has (a band below its last row is a view of no rows).
// It reports the parent's width, row bytes, format and storage order, its
// own row count as height, and as base address the band's first row in
// memory, so that a cursor on the view starts at the band's top row.
class XISubImage final : public XIImage {
public:
    // Rows top..bottom-1 of the parent (asks it IsBottomUp, then GetHeight).
    XISubImage(XIImage& parent, int32_t top, int32_t bottom);

    bool IsReadOnly() const override { return fParent.IsReadOnly(); }
    int32_t GetWidth() const override { return fParent.GetWidth(); }
    int32_t GetHeight() const override { return fRowCount; }
    int32_t GetRowBytes() const override { return fParent.GetRowBytes(); }
    void* GetBaseAddress() const override;
    int32_t GetColorSpace() const override { return fParent.GetColorSpace(); }
    int32_t GetBitDepth() const override { return fParent.GetBitDepth(); }
    int32_t GetWhiteLevel() const override { return fParent.GetWhiteLevel(); }
    bool IsBottomUp() const override { return fParent.IsBottomUp(); }
    void* GetNative() const override { return fParent.GetNative(); }

    int32_t GetFirstMemoryRow() const { return fFirstMemoryRow; }

private:
    XIImage& fParent;
    int32_t fRowCount;
    int32_t fFirstMemoryRow;
};

// The alpha plane stored after the colour plane of a host 4:2:2 frame, as a
// one-channel image: half the frame's row bytes and bits per pixel, base
// address after the frame's height rows of colour.
class XIImageYCCAlpha final : public XIImage {
public:
    explicit XIImageYCCAlpha(XIImage& frame) : fFrame(frame) {}

    bool IsReadOnly() const override { return fFrame.IsReadOnly(); }
    int32_t GetWidth() const override { return fFrame.GetWidth(); }
    int32_t GetHeight() const override { return fFrame.GetHeight(); }
    int32_t GetRowBytes() const override { return fFrame.GetRowBytes() / 2; }
    void* GetBaseAddress() const override;
    int32_t GetColorSpace() const override { return kivconvert::kConvertColorSpaceAlpha; }
    int32_t GetBitDepth() const override { return fFrame.GetBitDepth() / 2; }
    int32_t GetWhiteLevel() const override { return fFrame.GetWhiteLevel(); }
    bool IsBottomUp() const override { return fFrame.IsBottomUp(); }
    void* GetNative() const override { return fFrame.GetNative(); }

private:
    XIImage& fFrame;
};

// Asks the image for its base address, row bytes, width, height and storage
// order, in that order, and fills the cursor to start at the top row.
kivconvert::ImageRowCursor* InitImageRowCursor(kivconvert::ImageRowCursor* cursor, XIImage* image);
// The same five answers as a plane for the row kernels.
kivconvert::ConvPlane DescribePlane(XIImage& image);

// ---------------------------------------------------------------- the job

// The renderer of one conversion job: cuts the destination's rows into bands
// (as many as processors, at most 64, at least 4 rows each; one band without
// the pool) and calls the row kernel once per band with a view of the band in
// the source and in the destination.  The views are made under the
// process-wide conversion lock; the kernel runs without it.  When
// absorbFailures is set a band whose views or kernel throw gives up its rows
// and the run goes on (the rule of kernels into four-channel formats);
// otherwise the exception leaves the band.
class MPProcess final : public SimpleMPRenderer {
public:
    MPProcess(XIImage& source, XIImage& destination, kivconvert::RowKernel kernel, bool absorbFailures);
    // Runs every band; returns when all are done.
    void Run();
    void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence* job) override;

private:
    void RenderBand(int32_t top, int32_t bottom);

    XIImage& fSource;
    XIImage& fDestination;
    kivconvert::RowKernel fKernel;
    bool fAbsorbFailures;
};

// One conversion job: the kernel over the destination's bands.
void RunConversionJob(XIImage& source, XIImage& destination, kivconvert::RowKernel kernel, bool absorbFailures);

// ---------------------------------------------------------------- entry points

enum class ConversionStatus : uint8_t { kConverted, kUnknownSourceFormat, kUnknownDestinationFormat };

struct ConversionResult {
    ConversionStatus status = ConversionStatus::kConverted;
    kivconvert::ConversionMode mode = kivconvert::ConversionMode::Straight;
    // The conversion that ran (null when nothing was converted).
    const kivconvert::ConversionInfo* conversion = nullptr;
    // What the unrecognised image reported.
    int32_t colorSpace = 0;
    int32_t bitDepth = 0;
    int32_t whiteLevel = 0;

    bool Converted() const { return status == ConversionStatus::kConverted; }
    // The conversion's name, or what went wrong and with which image.
    std::string Message() const;
};

// Recognises the source's format (asking GetColorSpace, GetBitDepth and
// GetWhiteLevel once each, in that order), then the destination's, and runs
// the conversion of the cell.
ConversionResult ConvertImage(kivconvert::ConversionMode mode, XIImage& source, XIImage& destination);
// The second level: the source's format is known.
ConversionResult ConvertFrom(kivconvert::ConversionMode mode, kivconvert::PixelFormat sourceFormat,
                             XIImage& source, XIImage& destination);

ConversionResult ConvertTo(XIImage& source, XIImage& destination);
ConversionResult ConvertToLegalRange(XIImage& source, XIImage& destination);
ConversionResult ConvertToPremultiplied(XIImage& source, XIImage& destination);
// Destination first.
ConversionResult ConvertImageToLegalRange(XIImage& destination, XIImage& source);
ConversionResult ConvertImageToPremultiplied(XIImage& destination, XIImage& source);

// Reads a host 4:2:2 frame into a BGRA destination of 32, 64 or 128 bits per
// pixel, in bands.  False (nothing written) for another destination depth.
bool ConvertYCbCr422Image(XIImage& frame, XIImage& destination, kivconvert::YccMatrix matrix,
                          kivconvert::YccOrder order, kivconvert::YccComponent component);

KIV_END_DEPTH
