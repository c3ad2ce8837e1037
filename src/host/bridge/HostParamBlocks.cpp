/*
 * Decides whether the host's Geometrics and Drop Shadow settings alter a picture, and draws them
 * by handing them to the renderers as key frame values. In both passes Run fills a fresh KeyFrame
 * through StoreValues, clears the destination, then builds a renderer over that key frame and
 * draws the source. The values must be stored before the matrix or renderer is given the key
 * frame, and the source must not share the destination's pixels, which are cleared first. Run does
 * not ask IsActive; that test is left to the caller.
 */
#include "host/bridge/HostParamBlocks.h"

#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "host/RUV2NUXInterface.h"
#include "imaging/dve/DVE.h"
#include "imaging/dve/DropShadow.h"
#include "BackEnd/Utilities/Matrix4.h"

KIV_BEGIN_DEPTH

namespace {

// The tolerances are single-precision constants compared in double.
constexpr double kPositionTolerance = double(1e-5f);
// Widened, 0.01f is about 0.0099999998, so a double of exactly 0.01 counts as beyond it.
constexpr double kAngleTolerance = double(0.01f);
constexpr double kScaleTolerance = double(0.1f);

void StoreFloat(KeyFrame& kf, uint32_t id, double value) { kf.SetFloat(id, float(value)); }

// floor(c * 255 + 0.5) limited to a byte.
uint32_t ColourByte(double c) {
    const double v = std::floor(c * 255.0 + 0.5);
    // Written as a negated test so that NaN takes this exit too and is not converted to an
    // integer.
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255u : uint32_t(v);
}

}  // namespace

bool GeometricsPass::IsActive(const GeometricsValues& s) {
    if (!s.loaded || !s.enable) return false;
    if (std::fabs(s.position[0]) > kPositionTolerance || std::fabs(s.position[1]) > kPositionTolerance) return true;
    for (double v : {s.tumble, s.spin, s.rotate, s.leftCrop, s.rightCrop, s.topCrop, s.bottomCrop, s.blend})
        if (std::fabs(v) > kAngleTolerance) return true;
    if (std::fabs(s.scaleX - 100.0) > kScaleTolerance) return true;
    // With the scales locked a differing scale y is ignored: scale x 100 and scale y 50 count as
    // no change.
    return !s.lockScale && std::fabs(s.scaleY - 100.0) > kScaleTolerance;
}

void GeometricsPass::StoreValues(KeyFrame& kf, const GeometricsValues& s) {
    // A link state can only be set on an entry that exists.
    StoreFloat(kf, 1, s.scaleX);
    kf.SetParamState(1, s.lockScale ? 1 : 0);
    StoreFloat(kf, 2, s.scaleY);
    StoreFloat(kf, 4, s.position[0] + 0.5);
    StoreFloat(kf, 5, s.position[1] + 0.5);
    StoreFloat(kf, 9, s.position[0] + 0.5);
    StoreFloat(kf, 10, s.position[1] + 0.5);
    StoreFloat(kf, 7, s.tumble);
    StoreFloat(kf, 8, s.spin);
    StoreFloat(kf, 6, s.rotate);
    // The ids run left, top, right, bottom, and the values are scaled down: a crop of 25 is stored
    // as 0.25.
    StoreFloat(kf, 24, s.leftCrop * 0.01);
    StoreFloat(kf, 25, s.topCrop * 0.01);
    StoreFloat(kf, 26, s.rightCrop * 0.01);
    StoreFloat(kf, 27, s.bottomCrop * 0.01);
    for (uint32_t id = 28; id <= 31; ++id) StoreFloat(kf, id, s.blend * 0.01);
    kf.SetValue(2049, 1);
}

void GeometricsPass::Run(int32_t filterId, Host* host, const GeometricsValues& settings, const XGWorld& source,
                         XGWorld& destination, bool keepAlpha) {
    KeyFrame keyFrame(filterId, host);
    StoreValues(keyFrame, settings);
    Matrix4 matrix(filterId, host);
    matrix.Build(keyFrame, 0.0f, destination.GetBounds());
    destination.Fill(0);
    DVE dve(host, &keyFrame, matrix, destination, 0);
    dve.Render(source, !keepAlpha, 0, nullptr);
}

bool DropShadowPass::IsActive(const DropShadowValues& s) {
    return s.enable && (std::fabs(s.sourceOpacity - 100.0) > 0.1 || s.intensity != 0.0);
}

uint32_t DropShadowPass::ColourWord(const DropShadowValues& s) {
    return 0xFF000000u | ColourByte(s.color[0]) << 16 | ColourByte(s.color[1]) << 8 | ColourByte(s.color[2]);
}

int32_t DropShadowPass::Opacity(const DropShadowValues& s) {
    // An opacity of 50 gives 128 and 100 gives 256, so the full value is 256, not 255.
    const double v = std::floor(s.sourceOpacity * 2.56 + 0.5);
    if (!(v > 0.0)) return 0;
    return v >= 256.0 ? 256 : int32_t(v);
}

void DropShadowPass::StoreValues(KeyFrame& kf, const DropShadowValues& s) {
    StoreFloat(kf, 15, s.distance);
    StoreFloat(kf, 16, s.angle - 90.0);
    StoreFloat(kf, 14, s.intensity);
    StoreFloat(kf, 23, s.softness);
    // Stored as an integer, since a float's 24-bit significand would lose low bits of the colour
    // word.
    kf.SetValue(17, ColourWord(s));
}

void DropShadowPass::Run(int32_t filterId, Host* host, const DropShadowValues& settings, const XGWorld& source,
                         XGWorld& destination) {
    KeyFrame keyFrame(filterId, host);
    StoreValues(keyFrame, settings);
    destination.Fill(0u);
    DropShadowRenderer shadow(host, keyFrame, filterId, destination, Opacity(settings), nullptr, -1.0f, 5, 1.0f);
    shadow.Render(source, nullptr, nullptr);
}

KIV_END_DEPTH
