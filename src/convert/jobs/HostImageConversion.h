// The host image bridge: host frames (described by kivconvert::HostImageDesc)
// into internal images and internal images into host frames, in bands on the
// shared pool.
//
//     HostImageDesc frame{base, rowBytes, width, height, HostLayoutUYVY, HostComponent8, HostModelYCbCr601};
//     PixWorld world(frame.width, frame.height);
//     CopyHostColorToImage(world, frame, sicoreHost);
//     CopyHostAlphaToImage(world, frame);             // layouts 7 and 8
//     ... render ...
//     CopyImageColorToHost(frame, world, sicoreHost, legalClamp);
//     CopyImageAlphaToHost(frame, world);
//
// Every entry converts the common top-left area of the frame and the image
// and writes nothing when it cannot handle the pair; the status it returns
// says why (callers that only need the pixels may ignore it).  Each pass cuts
// the destination's rows into bands (as many as processors, at most 64, at
// least 4 rows each; one band without the pool); the result does not depend
// on the number of bands.  The frame's memory must hold height rows of
// rowBytes (and the alpha plane after them for layouts 7 and 8).
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XIImage.h"
#include "convert/ConvertKernels.h"
#include "convert/HostKernels.h"

KIV_BEGIN_DEPTH

// An XIImage over a described host frame.  It reports the colour space of
// its layout ('UYVY' for layouts 2 and 7, 'BGRA', 'RGBA', the ARGB code 32
// for 4, 5, 6; 0 for any other layout, which no converter accepts), bits per
// pixel = components per pixel x bits per component, and the white level of
// the component type (255, 0x4000, 1).
class XIImageHostFrame final : public XIImage {
public:
    explicit XIImageHostFrame(const kivconvert::HostImageDesc& frame) : fFrame(frame) {}

    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fFrame.width; }
    int32_t GetHeight() const override { return fFrame.height; }
    int32_t GetRowBytes() const override { return fFrame.rowBytes; }
    void* GetBaseAddress() const override { return fFrame.base; }
    int32_t GetColorSpace() const override;
    int32_t GetBitDepth() const override;
    int32_t GetWhiteLevel() const override;
    bool IsBottomUp() const override { return fFrame.bottomUp; }
    void* GetNative() const override { return nullptr; }

    const kivconvert::HostImageDesc& GetFrame() const { return fFrame; }

private:
    kivconvert::HostImageDesc fFrame;
};

// Runs a row kernel over all rows of the destination in bands; the kernel
// sees the band's rows of both images.  An exception of a band reaches the
// caller.
void RunHostConversionPass(XIImage& source, XIImage& destination, kivconvert::RowKernel rowCallback);

// The kernel of a set and order for the destination's bits per pixel (the
// depth dispatch of every host-to-image pass); null for any depth other than
// 32, 64, 128.
kivconvert::RowKernel HostRowsByDepth(kivconvert::HostToImageSet set, kivconvert::YccOrder order,
                                      const XIImage& destination);

// ---------------------------------------------------------------- host to image

// The whole frame into the destination: RGB frames (layouts 4, 5, 6) through
// the straight pixel-format conversion, YCbCr frames through the colour and
// then the alpha entry.
kivconvert::HostConversionStatus CopyFromHostImage(XIImage& destination, const kivconvert::HostImageDesc& frame,
                                                   bool sicoreHost);

// The 4:2:2 colour plane into the destination's four channels, alpha at
// white.  Studio range and the frame's matrix on a Sicore host, full range
// and Rec. 601 matrices elsewhere.
kivconvert::HostConversionStatus CopyHostColorToImage(XIImage& destination, const kivconvert::HostImageDesc& frame,
                                                      bool sicoreHost);

// The alpha plane of layouts 7 and 8 into the destination's alpha channel;
// colour untouched.  The colour model is not looked at.
kivconvert::HostConversionStatus CopyHostAlphaToImage(XIImage& destination, const kivconvert::HostImageDesc& frame);

// ---------------------------------------------------------------- image to host

// The source's colour into the 4:2:2 colour plane; the source's alpha is not
// read.  Studio-range matrices on a Sicore host, full-range ones elsewhere;
// legalClamp limits the colour channels to the video range first.
kivconvert::HostConversionStatus CopyImageColorToHost(const kivconvert::HostImageDesc& frame, XIImage& source,
                                                      bool sicoreHost, bool legalClamp);

// The source's alpha into the alpha plane of layouts 7 and 8, scaled to the
// plane's component type; nothing for other layouts.
kivconvert::HostConversionStatus CopyImageAlphaToHost(const kivconvert::HostImageDesc& frame, XIImage& source);

KIV_END_DEPTH
