/*
 * Moves pixels between host frames and internal images in both directions. An entry checks the
 * frame's description, picks a row kernel from it and from the image's bits per pixel, wraps the
 * frame in an XIImageHostFrame and hands the pair to RunHostConversionPass. RGB frames, and alpha
 * on its way back to the host, go through ConvertTo instead, whose result is translated into a
 * host status. The checks and the kernel choice come before the pass, so a refused pair leaves the
 * destination of that entry untouched.
 */
#include "convert/jobs/HostImageConversion.h"

#include "convert/jobs/ConversionJobs.h"

KIV_BEGIN_DEPTH

using kivconvert::HostConversionStatus;
using kivconvert::HostImageDesc;
using kivconvert::RowKernel;
using kivconvert::YccOrder;

// ---------------------------------------------------------------- the view

int32_t XIImageHostFrame::GetColorSpace() const {
    // A layout with an alpha plane reports the same code as the plain 4:2:2 one, because this view
    // covers the colour plane only; XIImageYCCAlpha gives access to the other plane.
    switch (fFrame.layout) {
        case kivconvert::HostLayoutUYVY:
        case kivconvert::HostLayoutUYVYAlpha: return kivconvert::kHostColorSpaceUYVY;
        case kivconvert::HostLayoutBGRA: return kColorSpaceBGRA;
        case kivconvert::HostLayoutRGBA: return kColorSpaceRGBA;
        case kivconvert::HostLayoutARGB: return kColorSpaceARGB;
        default: return 0;
    }
}

int32_t XIImageHostFrame::GetBitDepth() const {
    // For example, 8-bit BGRA gives 4 x 8 = 32. A component type of zero bits makes the whole
    // depth 0.
    return kivconvert::HostComponentsPerPixel(fFrame.layout) * kivconvert::HostComponentBits(fFrame.component);
}

int32_t XIImageHostFrame::GetWhiteLevel() const { return kivconvert::HostWhiteLevel(fFrame.component); }

// ---------------------------------------------------------------- the pass

void RunHostConversionPass(XIImage& source, XIImage& destination, RowKernel rowCallback) {
    if (rowCallback == nullptr) return;
    // With absorbFailures false a throwing band reaches the caller, so an entry cannot return
    // kConverted over rows that were given up.
    RunConversionJob(source, destination, rowCallback, false);
}

RowKernel HostRowsByDepth(kivconvert::HostToImageSet set, YccOrder order, const XIImage& destination) {
    return kivconvert::FindHostToImageKernel(set, order, destination.GetBitDepth());
}

namespace {

bool IsImageDepth(int32_t bits) { return bits == 32 || bits == 64 || bits == 128; }

// The checks shared by the colour entries of both directions, in the order
// model, layout, component type, geometry.
HostConversionStatus CheckYccFrame(const HostImageDesc& frame, YccOrder* order) {
    if (frame.model != kivconvert::HostModelYCbCr601 && frame.model != kivconvert::HostModelYCbCr709)
        return HostConversionStatus::kNotYCbCr;
    // The order is filled in here, and callers pass an uninitialised variable, so they may read it
    // only after this function returned kConverted.
    if (!kivconvert::HostYccOrderOf(frame.layout, order)) return HostConversionStatus::kUnsupportedLayout;
    if (kivconvert::HostComponentBits(frame.component) == 0) return HostConversionStatus::kUnsupportedComponent;
    return kivconvert::CheckHostGeometry(frame);
}

// The checks of the alpha entries: no colour model, a layout with an alpha
// plane.
HostConversionStatus CheckAlphaFrame(const HostImageDesc& frame) {
    // Tested first so that a plain 4:2:2 frame gets kNoAlphaPlane, the one failure that
    // CopyFromHostImage counts as success.
    if (!kivconvert::HostLayoutHasAlphaPlane(frame.layout)) return HostConversionStatus::kNoAlphaPlane;
    if (kivconvert::HostComponentBits(frame.component) == 0) return HostConversionStatus::kUnsupportedComponent;
    return kivconvert::CheckHostGeometry(frame);
}

}  // namespace

// ---------------------------------------------------------------- host to image

HostConversionStatus CopyFromHostImage(XIImage& destination, const HostImageDesc& frame, bool sicoreHost) {
    if (frame.model == kivconvert::HostModelRGB) {
        XIImageHostFrame view(frame);
        // Also refuses a 4:2:2 layout described as RGB. With the layout settled here, a source
        // format that ConvertTo does not know is put down to the component type in the switch
        // below.
        if (view.GetColorSpace() == 0 || view.GetColorSpace() == kivconvert::kHostColorSpaceUYVY)
            return HostConversionStatus::kUnsupportedLayout;
        const HostConversionStatus geometry = kivconvert::CheckHostGeometry(frame);
        if (geometry != HostConversionStatus::kConverted) return geometry;
        const ConversionResult result = ConvertTo(view, destination);
        switch (result.status) {
            case ConversionStatus::kConverted: return HostConversionStatus::kConverted;
            case ConversionStatus::kUnknownSourceFormat: return HostConversionStatus::kUnsupportedComponent;
            case ConversionStatus::kUnknownDestinationFormat: return HostConversionStatus::kUnsupportedDepth;
        }
        return HostConversionStatus::kUnsupportedDepth;
    }
    // Colour has to go first: its pass sets the destination's alpha to white and would wipe out
    // alpha copied earlier. If the alpha step then fails, the colour is already written.
    const HostConversionStatus colour = CopyHostColorToImage(destination, frame, sicoreHost);
    if (colour != HostConversionStatus::kConverted) return colour;
    const HostConversionStatus alpha = CopyHostAlphaToImage(destination, frame);
    // A frame without an alpha plane is complete after its colour.
    return alpha == HostConversionStatus::kNoAlphaPlane ? HostConversionStatus::kConverted : alpha;
}

HostConversionStatus CopyHostColorToImage(XIImage& destination, const HostImageDesc& frame, bool sicoreHost) {
    YccOrder order;
    const HostConversionStatus status = CheckYccFrame(frame, &order);
    if (status != HostConversionStatus::kConverted) return status;
    kivconvert::HostToImageSet set;
    if (!kivconvert::SelectHostToImageSet(sicoreHost, frame.model, frame.component, &set))
        return HostConversionStatus::kUnsupportedComponent;
    // The frame's layout, model and component type are settled by now; the destination's depth is
    // the last thing that can refuse the pair.
    const RowKernel kernel = HostRowsByDepth(set, order, destination);
    if (kernel == nullptr) return HostConversionStatus::kUnsupportedDepth;
    XIImageHostFrame view(frame);
    RunHostConversionPass(view, destination, kernel);
    return HostConversionStatus::kConverted;
}

HostConversionStatus CopyHostAlphaToImage(XIImage& destination, const HostImageDesc& frame) {
    const HostConversionStatus status = CheckAlphaFrame(frame);
    if (status != HostConversionStatus::kConverted) return status;
    const RowKernel kernel = kivconvert::FindHostAlphaKernel(frame.component, destination.GetBitDepth());
    if (kernel == nullptr) return HostConversionStatus::kUnsupportedDepth;
    XIImageHostFrame view(frame);
    // The alpha view keeps a reference to the frame view, which must therefore outlive the pass.
    // It halves the row bytes: a colour row of 3840 bytes goes with an alpha row of 1920.
    XIImageYCCAlpha alpha(view);
    RunHostConversionPass(alpha, destination, kernel);
    return HostConversionStatus::kConverted;
}

// ---------------------------------------------------------------- image to host

HostConversionStatus CopyImageColorToHost(const HostImageDesc& frame, XIImage& source, bool sicoreHost,
                                          bool legalClamp) {
    YccOrder order;
    const HostConversionStatus status = CheckYccFrame(frame, &order);
    if (status != HostConversionStatus::kConverted) return status;
    kivconvert::ToHostMatrix matrix;
    if (!kivconvert::SelectToHostMatrix(sicoreHost, frame.model, &matrix)) return HostConversionStatus::kNotYCbCr;
    // The depth dispatch of this direction looks at the source.
    const int32_t sourceBits = source.GetBitDepth();
    if (!IsImageDepth(sourceBits)) return HostConversionStatus::kUnsupportedDepth;
    // The legal clamp is part of the kernel choice, so it costs no separate pass over the source.
    const RowKernel kernel =
        kivconvert::FindImageToHostKernel(matrix, order, frame.component, legalClamp, sourceBits);
    if (kernel == nullptr) return HostConversionStatus::kUnsupportedDepth;
    XIImageHostFrame view(frame);
    // The frame view is the destination here, so the bands are cut from the host frame's rows and
    // the kernel writes straight into host memory.
    RunHostConversionPass(source, view, kernel);
    return HostConversionStatus::kConverted;
}

HostConversionStatus CopyImageAlphaToHost(const HostImageDesc& frame, XIImage& source) {
    const HostConversionStatus status = CheckAlphaFrame(frame);
    if (status != HostConversionStatus::kConverted) return status;
    XIImageHostFrame view(frame);
    XIImageYCCAlpha alpha(view);
    // The alpha plane reports a one-channel format, so the general conversion can scale to its
    // component type. Whichever image ConvertTo fails to recognise, the caller gets
    // kUnsupportedDepth.
    const ConversionResult result = ConvertTo(source, alpha);
    return result.Converted() ? HostConversionStatus::kConverted : HostConversionStatus::kUnsupportedDepth;
}

KIV_END_DEPTH
