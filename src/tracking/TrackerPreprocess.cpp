/*
 * Applies levels first and then either a blur or an unsharp mask to one frame, the sign of a
 * single setting choosing which. The filter object is built before the levels run, because its
 * margins decide how far beyond the area the levels must reach. With levels on, the destination
 * doubles as the intermediate picture that the second step reads.
 */
#include "tracking/TrackerPreprocess.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/LevelsFilter.h"
#include "imaging/convolution/Blurs.h"

KIV_BEGIN_DEPTH

bool TrackerPreprocess::LevelsApply() const {
    // Small tolerances keep rounding in the parameters from starting a levels pass that would
    // change next to nothing.
    return std::fabs(inputBlack) > 0.1f || std::fabs(inputWhite - 255.0f) > 0.1f || std::fabs(gamma - 1.0f) > 0.001f;
}

bool TrackerPreprocess::IsActive() const { return LevelsApply() || blurSharpen != 0.0f; }

// The setting is negative for a blur, so the sign is turned: -100 at a width of 1920 gives a sigma
// of 12.
float TrackerPreprocess::BlurSigma() const { return -blurSharpen * float(frameWidth) * 0.0000625f; }

// A setting of 50 at a width of 1920 gives a radius of 19.2.
float TrackerPreprocess::SharpenRadius() const { return float(frameWidth) * blurSharpen * 0.0002f; }

bool PreprocessTrackerSource(Host* host, const TrackerPreprocess& s, const XGWorld& source, XGWorld& destination,
                             const Rect* area) {
    const Rect bounds = source.GetBounds();
    const Rect region = area ? *area : bounds;
    const bool levels = s.LevelsApply();
    // With levels the blur or the mask works on the corrected picture.
    const XGWorld& stage = levels ? destination : source;
    std::unique_ptr<GaussianBlur> blur;
    std::unique_ptr<UnSharpMask> sharpen;
    std::unique_ptr<XGWorld> scratch;
    int32_t mx = 0, my = 0;
    if (s.blurSharpen < 0.0f) {
        const float sigma = s.BlurSigma();
        blur = std::make_unique<GaussianBlur>(host, &stage, &destination, sigma, sigma, 1, false, region, true);
        blur->GetMargins(mx, my);
    } else if (s.blurSharpen > 0.0f) {
        // The mask cannot read and write the same world.
        if (levels) {
            scratch = std::make_unique<XGWorld>(bounds.Width(), bounds.Height());
            // Leaves before a pixel of the destination has been written.
            if (!scratch->HasPixels()) return false;
        }
        const float radius = s.SharpenRadius();
        sharpen = std::make_unique<UnSharpMask>(host, scratch ? scratch.get() : &source, &destination, radius, radius,
                                                false, region, 255, 128, 2, nullptr, 0);
        sharpen->GetMargins(mx, my);
    }
    if (levels) {
        // The pixels the blur reads beyond the area are corrected too.
        Rect grown = region;
        // Widened and cut to the frame in 32 bits before narrowing: a left edge of 40 with a
        // margin of 12 becomes 28, one of 5 becomes the frame's own edge.
        grown.top = int16_t(std::max<int32_t>(bounds.top, grown.top - my));
        grown.left = int16_t(std::max<int32_t>(bounds.left, grown.left - mx));
        grown.bottom = int16_t(std::min<int32_t>(bounds.bottom, grown.bottom + my));
        grown.right = int16_t(std::min<int32_t>(bounds.right, grown.right + mx));
        ApplyLevelsFilter(host, source, destination, s.inputBlack, s.inputWhite, s.gamma, 0.0f, 255.0f, &grown);
    }
    // Run answers true when it did not finish, the reverse of this function's result.
    if (blur) return !blur->Run();
    if (sharpen) {
        // Has to follow the levels pass, since the mask must read the corrected pixels.
        if (scratch) scratch->CopyFrom(stage);
        return !sharpen->Run();
    }
    // Levels alone have already filled the destination, so a copy here would undo them.
    if (!levels && &source != &destination) {
        // Nothing to do: the area is copied as it is.
        for (int32_t y = region.top; y < region.bottom; ++y) {
            const Pixel* in = source.GetRow(y).row;
            Pixel* out = destination.GetRow(y).row;
            std::copy(in + region.left, in + region.right, out + region.left);
        }
    }
    return true;
}

KIV_END_DEPTH
