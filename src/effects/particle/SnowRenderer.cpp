/*
 * Places the flakes of one frame from a seeded random stream, then composites them onto a copy of
 * the source, band by band. SnowRenderer::Render first has PlaceFlakes build the full list, with
 * MakeFlake turning four random draws into one flake; SnowPass then walks that list for each band
 * and DrawSnowFlake clips every disc to the band's rows. The list is only read while drawing, and
 * each band keeps its order, so overlapping flakes mix alike however the rows are cut. The serial
 * and the job-based placement must use the same seed and the same four draws per flake to agree.
 */
#include "effects/particle/SnowRenderer.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"

KIV_BEGIN_DEPTH
namespace SnowFilterNS {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A null host counts as one that never asks to stop.
bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// Brings v into one period p, also for negative v. With p = 200, 250 gives 50 and -30 gives 170;
// -200 gives 200 rather than 0, which is the same place on the wrapped box.
float Wrap(float v, float p) { return v >= 0 ? std::fmod(v, p) : p - std::fmod(-v, p); }

// Tests the disc's bounding square, so a disc near a corner may pass without covering a pixel;
// DrawSnowFlake's distance test settles that.
bool DiscTouches(const Rect& r, float R, double x, double y) {
    return x + R >= r.left && y + R >= r.top && x - R < r.right && y - R < r.bottom;
}

// Uses the box around head and tail, a cheap way to skip a whole streak before its stamps are
// tested one by one.
bool SegmentTouches(const Rect& r, float R, const SnowFlake& f) {
    return std::max(f.hx, f.tx) + R >= r.left && std::max(f.hy, f.ty) + R >= r.top &&
           std::min(f.hx, f.tx) - R < r.right && std::min(f.hy, f.ty) - R < r.bottom;
}

class SnowPass final : public BaseGenericXYPass {
public:
    SnowPass(Host* host, const XGWorld& source, XGWorld& destination, const SnowParams& p,
             const std::vector<SnowFlake>& flakes, bool copyRows)
        : BaseGenericXYPass(host, nullptr, &destination),
          fSource(source),
          fDestination(destination),
          fParams(p),
          fFlakes(flakes),
          fCopyRows(copyRows) {}

    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        // Covers the full width whatever columns rect names; the width has to fit in int16_t.
        const Rect r{rect.top, 0, rect.bottom, int16_t(fDestination.GetWidth())};
        // The picture must be in place before the flakes, which mix with what the destination
        // holds. The flag is set only for equal sizes, so reading r.right pixels from the source
        // row stays within it.
        if (fCopyRows) {
            kivparticle::ForRowsInMemoryOrder(fDestination, r.top, r.bottom, [this, &r](int32_t y) {
                const Pixel* s = fSource.GetRow(y).row;
                std::copy(s, s + r.right, fDestination.GetRow(y).row);
            });
        }
        int32_t i = 0;
        for (const SnowFlake& f : fFlakes) {
            // The host is polled at every 64th flake; a stop leaves the rest of this band's flakes
            // undrawn.
            if ((++i & 63) == 0 && Stops(fHost)) return;
            Pixel colour = fParams.color;
            colour.a = f.alpha;
            if (!f.blurred) {
                if (DiscTouches(r, f.radius, f.hx, f.hy)) DrawSnowFlake(fDestination, r, f.radius, f.hx, f.hy, f.front, colour);
                continue;
            }
            if (!SegmentTouches(r, f.radius, f)) continue;
            const float step = 1 / f.stamps;
            // stamps need not be whole: 2.5 draws j = 0, 1, 2 at t = 0, 0.4 and 0.8 of the way
            // from head to tail.
            for (int32_t j = 0; float(j) < f.stamps; ++j) {
                const double t = double(float(j) * step);
                const double x = (1 - t) * f.hx + t * f.tx, y = (1 - t) * f.hy + t * f.ty;
                if (DiscTouches(r, f.radius, x, y)) DrawSnowFlake(fDestination, r, f.radius, x, y, f.front, colour);
            }
        }
    }

private:
    // The pass only borrows these; Render keeps the flake list and the worlds alive until the
    // process has run.
    const XGWorld& fSource;
    XGWorld& fDestination;
    const SnowParams& fParams;
    const std::vector<SnowFlake>& fFlakes;
    bool fCopyRows;
};

}  // namespace

void ReadSnowValues(KeyFrame& values, int32_t width, bool highQuality, SnowParams& p) {
    p.color = Pixel{Channel(kWhite), Channel(kWhite), Channel(kWhite), Channel(kWhite)};
    // Rounded to the nearest level: an opacity of 0.5 in 8 bits gives 127.5 + 0.5, so 128.
    p.color.a = Channel(std::clamp(values.GetFloat(kOpacityId), 0.0f, 1.0f) * float(kWhite) + 0.5f);
    p.highQuality = highQuality;
    p.flakeCount = values.GetFloat(kAmountId) * 2.5f;
    p.swayAmplitude = values.GetFloat(kAmplitudeId) * p.xRatio;
    p.flakeSize = values.GetFloat(kFlakeSizeId) * p.xRatio * 2;
    // Depths run from -width to width. A setting of 1 puts flakes with a depth below width in
    // front, 0.5 splits the range at 0, and 0 leaves them all behind.
    p.frontDepth = (values.GetFloat(kSourceDepthId) * 2 - 1) * float(width);
    // The clamp keeps the conversion within int32_t, as an out-of-range float would be undefined.
    p.seed = int32_t(std::clamp(values.GetFloat(kSeedId) + 0.5f, -2e9f, 2e9f));
    // The setting 0 gives 0.5, the default 33.3 gives about 1, and 500 gives 8; larger values make
    // near and far flakes more alike in size.
    p.perspective = ((values.GetFloat(kPerspectiveId) * 0.01f) * 0.75f + 0.25f) * 2;
    // The default offset of 180 gives -90 degrees, which SnowView turns into a fall straight down.
    p.direction = float((90 - double(values.GetFloat(kAngularOffsetId))) * kPi / 180);
}

namespace {

// The fall's constants for a frame of width x height.
struct SnowView {
    float W, H, fx, fy, lx, ly, E;
    double swx, swy;
    SnowView(const SnowParams& p, int32_t width, int32_t height) : W(float(width)), H(float(height)) {
        const float cd = std::cos(p.direction), sd = std::sin(p.direction);
        // y takes the negated sine because rows grow downwards: at -90 degrees the sine is -1 and
        // fy is +fallDistance.
        fx = cd * p.fallDistance, fy = -sd * p.fallDistance;
        lx = cd * p.streakLength, ly = -sd * p.streakLength;
        // The sway runs at a right angle to the fall; for a fall straight down it is purely
        // horizontal.
        swx = std::cos(kPi / 2 + double(p.direction)) * double(p.swayAmplitude);
        swy = -std::sin(kPi / 2 + double(p.direction)) * double(p.swayAmplitude);
        E = 2 * W * p.perspective;
    }
};

// The flake of the draws u1..u4; false when it is left out.
bool MakeFlake(const SnowParams& p, const SnowView& v, float u1, float u2, float u3, float u4, SnowFlake& f) {
    const float W = v.W, H = v.H, fx = v.fx, fy = v.fy, lx = v.lx, ly = v.ly, E = v.E;
    const double swx = v.swx, swy = v.swy;
    const float Xp = u1 * W + fx, Yp = u2 * H + fy, Z = u3 * W;
    // Flakes with negative Z are nearer and grow. At perspective 1, E is 2W, so the scale runs
    // from 2 at Z = -W to 2/3 at Z = W. At perspective 0.5, Z = -W divides by zero, and the test
    // below drops that flake.
    const float sc = E / (E + Z);
    if (!std::isfinite(sc)) return false;
    float R = sc * p.flakeSize;
    // Large radii are held at 320, while those of half a pixel or less are dropped; the negated
    // comparison drops NaN too.
    if (R > 320) R = 320;
    else if (!(R > 0.5f)) return false;
    // Wrapping keeps the population constant however far the snow has fallen. With W = 100, Xp =
    // 230 wraps to 30 and becomes X = -70, measured from the frame's centre.
    const double X = Wrap(Xp, 2 * W) - W, Y = Wrap(Yp, 2 * H) - H;
    f = SnowFlake{};
    f.radius = R;
    f.front = Z < p.frontDepth;
    f.alpha = p.color.a;
    if (!p.motionBlur) {
        double x = X, y = Y;
        if (p.swayAmplitude > 0) {
            const double k = std::cos(kPi * u4 + p.phase);
            x += k * swx, y += k * swy;
        }
        f.hx = sc * x + W * 0.5, f.hy = sc * y + H * 0.5;
    } else {
        // The tail is offset from the wrapped head and not wrapped itself; otherwise a flake at
        // the box's edge would smear across the whole frame.
        double x = X, y = Y, x2 = X + lx, y2 = Y + ly;
        if (p.swayAmplitude > 0) {
            const double k1 = std::cos(kPi * u4 + p.phase);
            const double k2 = std::cos(double(p.phase) + p.phaseStep + kPi * u4);
            x += k1 * swx, y += k1 * swy, x2 += k2 * swx, y2 += k2 * swy;
        }
        f.hx = sc * x + W * 0.5, f.hy = sc * y + H * 0.5;
        f.tx = sc * x2 + W * 0.5, f.ty = sc * y2 + H * 0.5;
        const double length = std::hypot(f.tx - f.hx, f.ty - f.hy);
        // Stamps lie about one radius apart, or two thirds of one in high quality. A 40 pixel path
        // at radius 4 takes 10 stamps, or 15 in high quality.
        float n = float(length / R);
        if (p.highQuality) n *= 1.5f;
        f.stamps = std::clamp(n, 1.0f, 32.0f);
        // The opacity is shared among the stamps: 128 over 10 stamps gives 12 each. The minimum of
        // 1 keeps long, faint streaks from vanishing.
        f.alpha = Channel(std::clamp<int32_t>(int32_t(float(p.color.a) * (1 / f.stamps)), 1, kWhite));
        f.blurred = true;
    }
    // Infinite or NaN positions are dropped here, so the drawing code can rely on finite centres.
    return std::isfinite(f.hx) && std::isfinite(f.hy) && std::isfinite(f.tx) && std::isfinite(f.ty);
}

// The next flake of the stream (four draws, whatever becomes of it).
bool NextFlake(const SnowParams& p, const SnowView& v, kivparticle::ParticleRandom& random, SnowFlake& f) {
    constexpr float kUnit = 2.0f / 32767.0f;
    // The draws are taken before MakeFlake can reject the flake, so each flake uses four numbers.
    // Their count and order must match PlaceSnowFlakes and the 4 given to StreamInJobs.
    const float u1 = float(random.Next()) * kUnit - 1, u2 = float(random.Next()) * kUnit - 1;
    const float u3 = float(random.Next()) * kUnit - 1, u4 = float(random.Next()) * kUnit - 1;
    return MakeFlake(p, v, u1, u2, u3, u4, f);
}

}  // namespace

bool PlaceSnowFlakes(const SnowParams& p, int32_t width, int32_t height, Host* host, std::vector<SnowFlake>& out) {
    out.clear();
    // Fewer than one flake, or a NaN count, is a success with an empty list.
    if (!(p.flakeCount >= 1)) return true;
    const SnowView view(p, width, height);
    constexpr float kUnit = 2.0f / 32767.0f;
    // The cap stops a huge count from claiming all its memory at once; the list can still grow
    // past it.
    out.reserve(size_t(std::min(p.flakeCount, 1e7f)));
    // The sum is unsigned, so a negative seed wraps around in a defined way.
    kivparticle::ParticleRandom random{uint32_t(p.seed) + 1024u};
    int32_t i = 1;
    for (float fi = 1; fi <= p.flakeCount; fi = float(++i)) {
        const float u1 = float(random.Next()) * kUnit - 1, u2 = float(random.Next()) * kUnit - 1;
        const float u3 = float(random.Next()) * kUnit - 1, u4 = float(random.Next()) * kUnit - 1;
        if ((i & 63) == 0 && Stops(host)) return false;
        SnowFlake f;
        if (MakeFlake(p, view, u1, u2, u3, u4, f)) out.push_back(f);
    }
    return true;
}

void DrawSnowFlake(XGWorld& destination, const Rect& band, float R, double x, double y, bool front,
                   const Pixel& color) {
    // Pixel centres lie on whole coordinates, so a smaller disc could easily fall between them and
    // show nothing.
    R = std::max(R, 0.5f);
    const int32_t left = std::max<int32_t>(band.left, 0), top = std::max<int32_t>(band.top, 0);
    const int32_t right = std::min<int32_t>(band.right, destination.GetWidth());
    const int32_t bottom = std::min<int32_t>(band.bottom, destination.GetHeight());
    if (left >= right || top >= bottom) return;
    // Floors and bounds the value, so that converting it to int32_t cannot overflow.
    auto box = [](double v) { return int32_t(std::clamp(std::floor(v), -1e9, 1e9)); };
    int32_t x0 = box(x - R), x1 = box(x + R) + 1, y0 = box(y - R), y1 = box(y + R) + 1;
    // A disc wholly outside the band is squeezed onto an edge row or column here, where the
    // distance test rejects its pixels.
    x0 = std::clamp(x0, left, right - 1);
    x1 = x1 < left ? left : std::min(x1, right - 1);
    y0 = std::clamp(y0, top, bottom - 1);
    y1 = y1 < top ? top : std::min(y1, bottom - 1);
    const double R2 = double(R) * R;
    const float alpha = float(color.a);
    for (int32_t j = y0; j <= y1; ++j) {
        Pixel* row = destination.GetRow(j).row;
        const double dy = y - j;
        for (int32_t i = x0; i <= x1; ++i) {
            const double dx = x - i;
            const double d2 = dx * dx + dy * dy;
            if (!(d2 < R2)) continue;
            // The square makes the edge fade out smoothly: at half the radius k is 0.75, so an
            // alpha of 128 becomes 72.
            const double k = 1 - d2 / R2;
            Pixel paint = color;
            paint.a = Channel(int32_t(k * k * alpha + 0.5));
            Pixel& px = row[i];
            // The first argument is the lower layer and receives the result. A flake behind goes
            // beneath the picture and any flakes already drawn, so it shows only where that pixel
            // is not opaque.
            if (front) {
                CompositeOverFast(px, paint);
            } else {
                CompositeOverFast(paint, px);
                px = paint;
            }
        }
    }
}

SnowRenderer::SnowRenderer(Host* host, const XGWorld& source, XGWorld& destination, const SnowParams& params,
                           int32_t bandCount)
    : fHost(host), fSource(source), fDestination(destination), fParams(params), fBandCount(bandCount) {}

bool SnowRenderer::PlaceFlakes(std::vector<SnowFlake>& flakes) const {
    const int32_t width = fDestination.GetWidth(), height = fDestination.GetHeight();
    // Beyond 2^24 flakes the count's float steps are not whole numbers.
    if (!(fParams.flakeCount < 16777216.0f)) return PlaceSnowFlakes(fParams, width, height, fHost, flakes);
    flakes.clear();
    if (!(fParams.flakeCount >= 1)) return true;
    const SnowView view(fParams, width, height);
    const SnowParams& p = fParams;
    return kivparticle::StreamInJobs(fHost, fDestination, fBandCount, size_t(fParams.flakeCount),
                                     uint32_t(fParams.seed) + 1024u, 4, 63,
                                     [&p, &view](kivparticle::ParticleRandom& random, SnowFlake& item) {
                                         return NextFlake(p, view, random, item);
                                     },
                                     flakes);
}

void SnowRenderer::Render() {
    if (!fDestination.HasPixels()) return;
    const bool sameSize = fSource.HasPixels() && fSource.GetWidth() == fDestination.GetWidth() &&
                          fSource.GetHeight() == fDestination.GetHeight();
    // With unequal sizes the row copy in SnowPass could read outside the source, so the picture is
    // copied whole beforehand.
    if (!sameSize) fSource.CopyTo(fDestination);
    std::vector<SnowFlake> flakes;
    // A stop during placing discards the partial list, leaving the plain picture to be drawn. Zero
    // flakes or zero opacity skip the placing altogether.
    if (fParams.flakeCount > 0 && fParams.color.a != 0 && !PlaceFlakes(flakes)) flakes.clear();
    SnowPass pass(fHost, fSource, fDestination, fParams, flakes, sameSize);
    // Bands as the particle drawers cut them: the work is spread evenly over the rows.
    GenericXYProcess process(fHost, nullptr, &fDestination, false, kivparticle::DrawSliceCount(fBandCount));
    process.Process(&pass, kXYRowRects);
}

}  // namespace SnowFilterNS
KIV_END_DEPTH
