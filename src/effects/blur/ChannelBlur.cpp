/*
 * Blurs the red, green, blue and alpha of a frame independently of each other. The filter's Render
 * builds a renderer whose constructor turns the key frame's amounts into pixel radii; the renderer
 * then copies the frame, blurs it directly, or blurs it between a premultiply and an
 * unpremultiply. One plane serves the channels in turn: a channel is lifted out, blurred there in
 * place and written back. Parameter table, linked sliders and handles share one id scheme: channel
 * c has its horizontal amount at kFirstAmountId + 2c and its vertical one right after.
 */
#include "effects/blur/ChannelBlur.h"

#include "BackEnd/Blur/BlurRadius.h"
#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/framework/ParamRowGroups.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ChannelBlurFilterNS {

using namespace kivblur;

namespace {

// Byte offsets of red, green, blue and alpha in a pixel, in amount order.
constexpr int32_t kChannelOffsets[4] = {2, 1, 0, 3};

// Alpha passes through unchanged, because Unpremultiply later needs it to undo the scaling. A
// pixel with alpha 0 turns black, so its hidden colour cannot bleed into its neighbours during the
// blur.
void PremultiplyInto(Host* host, const XGWorld& source, XGWorld& destination) {
    RunRows(host, source, destination, [](const Pixel* in, Pixel* out, int32_t width) {
        for (int32_t x = 0; x < width; ++x) {
            const Pixel p = in[x];
            out[x] = Pixel{Channel(pixel_detail::MulWhiteRounded(p.b, p.a)),
                           Channel(pixel_detail::MulWhiteRounded(p.g, p.a)),
                           Channel(pixel_detail::MulWhiteRounded(p.r, p.a)), p.a};
        }
    });
}

// Takes the channel in amount order, not in pixel order; any index other than 0 to 2 means alpha.
void CopyChannel(int32_t channel, const XGWorld& source, XGWorld& destination) {
    switch (channel) {
    case 0: destination.CopyRedFrom(source); break;
    case 1: destination.CopyGreenFrom(source); break;
    case 2: destination.CopyBlueFrom(source); break;
    default: destination.CopyAlphaFrom(source); break;
    }
}

}  // namespace

// Fills the caller's params and keeps a reference to them, so they must outlive the renderer.
ChannelBlurRenderer::ChannelBlurRenderer(Host* host, FilterShell& shell, KeyFrame& keyFrame, XGWorld& source,
                                         XGWorld& destination, ChannelBlurParams& params)
    : HostDependent(host), fSource(source), fDestination(destination), fParams(params), fProgress(this, 0.0f, 1.0f, 10) {
    params.blurType = keyFrame.GetInt(uint32_t(kBlurTypeId));
    const bool linked = keyFrame.GetInt(uint32_t(kLinkVerticalId)) != 0;
    for (int32_t c = 0; c < 4; ++c) {
        // For c = 2 this reads the ids at offsets 4 and 5, the blue pair, and stores them in
        // radius[4] and radius[5].
        const RenderAmounts a =
            ScaleAmounts(host, shell, keyFrame.GetFloat(uint32_t(kFirstAmountId + 2 * c)),
                         keyFrame.GetFloat(uint32_t(kFirstAmountId + 2 * c + 1)), linked);
        params.radius[2 * c] = a.horizontal;
        params.radius[2 * c + 1] = a.vertical;
    }
    params.premultiply = keyFrame.GetInt(uint32_t(kPremultiplyId)) != 0;
}

ChannelBlurRenderer::~ChannelBlurRenderer() = default;

void ChannelBlurRenderer::Render() {
    bool any = false;
    // The float nearest to 0.01 lies just below the double 0.01, so this test accepts the same
    // radii as the > 0.01f in BlurChannels. One sufficient radius among the eight is enough to go
    // on.
    for (float r : fParams.radius) any = any || double(r) >= 0.01;
    if (!any) {
        fDestination.CopyFrom(fSource);
        return;
    }
    if (!fParams.premultiply) {
        BlurChannels(fSource, fDestination);
        return;
    }
    // The destination doubles as the working copy, which leaves the source untouched. Blurring it
    // onto itself works because BlurChannels reads a whole channel into the plane before it writes
    // that channel back. Unpremultiply must come last, as it divides by the alpha that the blur
    // has produced.
    PremultiplyInto(GetHost(), fSource, fDestination);
    BlurChannels(fDestination, fDestination);
    fDestination.Unpremultiply();
}

void ChannelBlurRenderer::BlurChannels(XGWorld& source, XGWorld& destination) {
    const int32_t width = destination.GetWidth(), height = destination.GetHeight();
    Plane plane(width, height);
    // Only a frame with an area needs plane memory; for an empty one the row loops below have
    // nothing to do.
    if (plane.GetData() == nullptr && width > 0 && height > 0) throw int32_t(-108);
    const int32_t sw = std::min(width, source.GetWidth()), sh = std::min(height, source.GetHeight());
    for (int32_t c = 0; c < 4; ++c) {
        const float h = fParams.radius[2 * c], v = fParams.radius[2 * c + 1];
        // One axis above the threshold is enough to blur. A channel skipped here still has to be
        // copied, since the destination may be a different world that does not hold it yet.
        if (!(h > 0.01f || v > 0.01f)) {
            CopyChannel(c, source, destination);
            continue;
        }
        const int32_t offset = kChannelOffsets[c];
        for (int32_t y = 0; y < sh; ++y) {
            // The offset is added after the cast, so it counts Channels rather than bytes and
            // suits both pixel depths. Red of pixel x = 3 is element 4 * 3 + 2 = 14 of the row.
            const Channel* in = reinterpret_cast<const Channel*>(source.GetRow(y).row) + offset;
            Channel* out = plane.GetRow(y);
            for (int32_t x = 0; x < sw; ++x) out[x] = in[4 * x];
        }
        BlurChannel(h, v, plane);
        // Writes only this channel's element of each pixel. When source and destination are one
        // world, the channels still to come are read from it afterwards and must be intact.
        for (int32_t y = 0; y < height; ++y) {
            Channel* out = reinterpret_cast<Channel*>(destination.GetRow(y).row) + offset;
            const Channel* in = plane.GetRow(y);
            for (int32_t x = 0; x < width; ++x) out[4 * x] = in[x];
        }
    }
}

// Each engine gets the plane as both source and destination, so a second pass continues from the
// result of the first. A stop between two passes leaves the plane blurred once, and BlurChannels
// still writes that back.
void ChannelBlurRenderer::BlurChannel(float h, float v, Plane& plane) {
    Host* host = GetHost();
    switch (fParams.blurType) {
    case kBlurBox: {
        ChannelBoxBlur<Channel> box(&plane, &plane, &fProgress, host, kChannelBlurMirror);
        box.Blur(kBoxAmountFactor * h, kBoxAmountFactor * v);
        return;
    }
    case kBlurFast: {
        // With the factor of 0.43, an amount of 100 gives a box of 43 followed by a triangle of
        // 86.
        const float bh = kFastAmountFactor * h, bv = kFastAmountFactor * v;
        {
            ChannelBoxBlur<Channel> box(&plane, &plane, &fProgress, host, kChannelBlurMirror);
            box.Blur(bh, bv);
        }
        if (HostStops(host)) return;
        ChannelTriangleBlur<Channel> tent(&plane, &plane, &fProgress, host, kChannelBlurMirror);
        tent.Blur(2.0f * bh, 2.0f * bv);
        return;
    }
    // Two equal triangles in a row come close to a Gaussian, as repeated convolution smooths out
    // the corners of a single one.
    case kBlurGaussian: {
        const float gh = GaussianBlurRadius(h) * kGaussianPassFactor;
        const float gv = GaussianBlurRadius(v) * kGaussianPassFactor;
        {
            ChannelTriangleBlur<Channel> first(&plane, &plane, &fProgress, host, kChannelBlurMirror);
            first.Blur(gh, gv);
        }
        if (HostStops(host)) return;
        ChannelTriangleBlur<Channel> second(&plane, &plane, &fProgress, host, kChannelBlurMirror);
        second.Blur(gh, gv);
        return;
    }
    // The same triangle as the second pass of "Fast", without the box before it.
    case kBlurTriangleOnly: {
        ChannelTriangleBlur<Channel> tent(&plane, &plane, &fProgress, host, kChannelBlurMirror);
        tent.Blur(2.0f * (kFastAmountFactor * h), 2.0f * (kFastAmountFactor * v));
        return;
    }
    // The plane goes back as it was read, so the channel comes out unblurred.
    default:
        return;
    }
}

namespace {

// The amounts default to 0, so a newly applied effect takes the plain copy in Render until one is
// raised.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kBlurTypeId, "Blur Type", kBlurTypeItems, kBlurGaussian),
    kivparams::Checkbox(kLinkVerticalId, "Link Vertical", "", true, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kFirstAmountId + 0, "Red Horizontal", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kFirstAmountId + 1, "Red Vertical", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kFirstAmountId + 2, "Green Horizontal", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kFirstAmountId + 3, "Green Vertical", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kFirstAmountId + 4, "Blue Horizontal", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kFirstAmountId + 5, "Blue Vertical", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kFirstAmountId + 6, "Alpha Horizontal", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Slider(kFirstAmountId + 7, "Alpha Vertical", {0, 1000}, {0, 300}, 0.0f, 1),
    kivparams::Checkbox(kPremultiplyId, "Premultiply Alpha", "", true),
};

}  // namespace

ChannelBlurFilter::ChannelBlurFilter() : BlurEffectFilter(CatalogueRowOf(kChannelBlurFilterId)) {
    // Called from this constructor's body, where virtual calls already reach this class's
    // overrides; in the base constructor they would not.
    DescribeClassOnce();
}

const EffectParamTable& ChannelBlurFilter::GetEffectTable() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const EffectParamTable kTable = BlurParamTable(kChannelBlurFilterId, kOwnParams, kivrows::ChooserRows::kWithApply);
    return kTable;
}

const int32_t* ChannelBlurFilter::GetCompactViewParamIds() {
    // Ended by -1. "Premultiply Alpha" is not among these rows.
    static const int32_t kIds[] = {kBlurTypeId,        kLinkVerticalId,    kFirstAmountId,     kFirstAmountId + 1,
                                   kFirstAmountId + 2, kFirstAmountId + 3, kFirstAmountId + 4, kFirstAmountId + 5,
                                   kFirstAmountId + 6, kFirstAmountId + 7, kMixWithOriginalId, -1};
    return kIds;
}

const BlurEffectFilter::LinkedSlider* ChannelBlurFilter::GetLinkedSliders() {
    // These ids and names repeat the vertical rows of kOwnParams, so change both together.
    static const LinkedSlider kSliders[] = {{kFirstAmountId + 1, "Red Vertical"},
                                            {kFirstAmountId + 3, "Green Vertical"},
                                            {kFirstAmountId + 5, "Blue Vertical"},
                                            {kFirstAmountId + 7, "Alpha Vertical"},
                                            {0, nullptr}};
    return kSliders;
}

int32_t ChannelBlurFilter::Render(EffectFrame& frame) {
    // Declared before the renderer, which refers to it, and so destroyed after it.
    ChannelBlurParams params;
    ChannelBlurRenderer renderer(frame.host, *this, *frame.keyFrame, frame.source, frame.output, params);
    renderer.Render();
    return 0;
}

KIV_REGISTER_EFFECT(ChannelBlurFilter, kChannelBlurFilterId);

}  // namespace ChannelBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ChannelBlurFilterNS {

// The overlay must really be a ContainerOverlay, as the cast from void* checks nothing. The
// handles are red, green, blue and, for alpha, yellow, each at its own angle so that the four do
// not lie on top of each other.
void ChannelBlurFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    const uint32_t colours[4] = {0xFFE62020u, 0xFF20C020u, 0xFF2020E6u, 0xFFE6E620u};
    const float angles[4] = {15.0f, -15.0f, 45.0f, -45.0f};
    const bool linked = GetCheckbox(kivblur::kLinkVerticalId);
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t horizontal = kFirstAmountId + 2 * i;
        // With linked sliders the horizontal amount drives both directions, so one handle
        // suffices; otherwise a two-axis handle carries the horizontal id and the vertical one
        // next to it.
        if (linked)
            c.AddSliderHandle(horizontal, colours[i], angles[i], -1, kFrameCentre);
        else
            c.AddXYSliderHandle(-1, horizontal, horizontal + 1, colours[i], angles[i], 0.0f, -1);
    }
}

}  // namespace ChannelBlurFilterNS
KIV_END_DEPTH
