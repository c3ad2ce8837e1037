/*
 * Translates the key frame's values for three lights into the parameter structs used for drawing,
 * then packs the lights that have an effect to the front. SetupDveLights fills all three slots in
 * frame pixels and finishes by letting PlaceDistantLight override positions given as angles.
 * CompactDveLights runs after it, since it judges each light by the strengths set there, and
 * returns how many slots to draw.
 */
#include "imaging/dve/DveLights.h"

#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr uint32_t kDistantKind = 0x7D70800;
constexpr uint32_t kDistantBase = 0x7D70001;

// The dim value is left out on purpose of this test, as it darkens the picture without the light
// itself shining; CompactDveLights handles it separately.
bool Acts(const LightApplyParams& apply, const EdgeLightParams& edge) {
    return apply.intensity != 0.0f || apply.specular != 0.0f || edge.strength != 0.0f;
}

}  // namespace

// Positions are fractions of the frame: x, height and eye depth scale with its width, y with its
// height. Most ids step by 14 per light, so target y is 461, 475 and 489; the others step by 1.
void SetupDveLights(const Rect& frame, BaseKeyFrame& kf, SpotLightParams spot[3], LightApplyParams apply[3],
                    EdgeLightParams edge[3], Host* host, int32_t quality) {
    const float W = float(frame.Width()), H = float(frame.Height());
    for (int32_t i = 0; i < 3; ++i) {
        const uint32_t o = uint32_t(14 * i);  // 457, 471, 485 ...
        const uint32_t k = uint32_t(i);        // 2084, 2085, 2086 ...
        SpotLightParams& s = spot[i];
        s.targetY = H * kf.GetFloat(461 + o);
        s.targetX = W * kf.GetFloat(460 + o);
        s.lightY = H * kf.GetFloat(458 + o);
        s.lightX = W * kf.GetFloat(457 + o);
        s.height = W * kf.GetFloat(459 + o);
        // Keeps the light off the picture plane while preserving its side: 0 becomes 0.01 and
        // -0.002 becomes -0.01.
        if (std::fabs(s.height) < 0.01f) s.height = s.height < 0.0f ? -0.01f : 0.01f;
        s.kind = kf.GetInt(2084 + k);
        s.coneAngle = kf.GetFloat(463 + o) + 0.1f;
        s.spread = kf.GetFloat(467 + o) * 0.01f;
        s.edge = kf.GetFloat(468 + o) * 0.01f;
        s.gelSampling = quality == 2 ? (kf.GetInt(2070) != 0 ? 0 : 1) : 2;
        s.endKnot = 1.0f;
        s.openCone = 1;
        s.threeD = 1;
        s.eyeX = W * kf.GetFloat(40);
        s.eyeY = H * kf.GetFloat(41);
        s.eyeZ = W * kf.GetFloat(42);
        s.stripInSource = kf.GetInt(2087 + k) != 0 ? 1 : 0;
        s.stripAngle = kf.GetFloat(707 + k);
        s.stripWidth = kf.GetFloat(710 + k);
        s.reserved = int32_t(kf.GetFloat(720 + k));
        // Gives the light's direction a small horizontal part when it would otherwise run straight
        // up or down the picture. A light exactly above its target is left alone.
        if (std::fabs(s.targetX - s.lightX) < 0.01f && s.targetY != s.lightY) s.targetX = s.lightX + 0.01f;

        LightApplyParams& a = apply[i];
        const uint32_t word = kf.GetBits(466 + o);
        a.colour = Pixel32{uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), 255};
        a.dim = i == 0 ? kf.GetFloat(53) : 100.0f;
        const bool on = kf.GetInt(2091 + k) != 0;
        // 100 percent becomes 256. A light switched off gets zero intensity and specular, which is
        // what makes CompactDveLights drop it.
        a.intensity = on ? kf.GetFloat(464 + o) * 2.56f : 0.0f;
        const int32_t mode = kf.GetInt(2078 + k);
        a.mode = mode <= 22 ? mode : 0;
        a.modeAmount = kf.GetFloat(456 + o) * 2.56f;
        a.lightOnly = 0;
        a.gelMode = 0;
        a.flagA = 0;
        a.dimFalloff = kf.GetFloat(455 + o);
        a.specular = on && s.kind == 0 ? kf.GetFloat(465 + o) : 0.0f;
        a.specularPower = kf.GetFloat(547 + k) * 5.12f;
        // The factor is slightly above 2.56, so 100 gives 256.5 and truncates to a full 256.
        a.ambient = int32_t(kf.GetFloat(717 + k) * 2.565f);

        edge[i].strength = 0.0f;
    }
    // Has to follow the loop, because it overwrites the light position and height set there.
    for (int32_t i = 0; i < 3; ++i) PlaceDistantLight(spot[i], kf, i, host, frame);
}

// Converts distance and two angles to a position around the frame's centre: e turns within the
// picture plane, f lifts out of it. With a 1000 by 500 frame, d = 1000, e = 0, f = 30 degrees and
// square pixels, the light sits at x 1366, y 250, height 500. For fields the sum uses the doubled
// height and y is halved at the end.
void PlaceDistantLight(SpotLightParams& spot, BaseKeyFrame& kf, int32_t i, Host* host, const Rect& frame) {
    if (kf.GetInt(kDistantKind + uint32_t(i)) != 1) return;
    const float W = float(frame.Width());
    const bool fields = host && host->IsRenderingFields();
    const float F = float(frame.Height()) * (fields ? 2.0f : 1.0f);
    const float aspect = host ? host->GetPixelAspect() : 1.0f;
    const float d = W * kf.GetFloat(kDistantBase + 3u * uint32_t(i));
    const float e = kf.GetFloat(kDistantBase + 1u + 3u * uint32_t(i)) * kDegrees;
    const float f = kf.GetFloat(kDistantBase + 2u + 3u * uint32_t(i)) * kDegrees;
    spot.height = std::sin(f) * d;
    spot.lightX = (W / 2.0f + std::cos(e) * std::cos(f) * d) / aspect;
    spot.lightY = F / 2.0f + std::sin(e) * std::cos(f) * d;
    if (fields) spot.lightY *= 0.5f;
}

// If only lights 1 and 2 act, they move to slots 0 and 1, map starts with 1, 2 and the result is
// 2. Map entries past the packed lights are not written, and map may be null.
int32_t CompactDveLights(SpotLightParams spot[3], LightApplyParams apply[3], EdgeLightParams edge[3],
                         int32_t map[3]) {
    int32_t acting = 0;
    for (int32_t i = 0; i < 3; ++i) acting += Acts(apply[i], edge[i]) ? 1 : 0;
    const float dim = apply[0].dim;
    int32_t count = acting;
    // A picture dimmed below 100 still needs one pass, so slot 0 is kept although no light acts.
    if (acting == 0 && dim < 100.0f) count = 1;
    if (count > 0) {
        const SpotLightParams s[3] = {spot[0], spot[1], spot[2]};
        const LightApplyParams a[3] = {apply[0], apply[1], apply[2]};
        const EdgeLightParams e[3] = {edge[0], edge[1], edge[2]};
        int32_t j = 0;
        for (int32_t i = 0; i < 3; ++i) {
            if (acting > 0 && !Acts(a[i], e[i])) continue;
            spot[j] = s[i];
            apply[j] = a[i];
            edge[j] = e[i];
            if (map) map[j] = i;
            // The dim value belongs to the picture, so it follows whichever light lands in slot 0
            // and is applied once; mode 21 there sets it to 100.
            apply[j].dim = j == 0 && a[i].mode != 21 ? dim : 100.0f;
            ++j;
        }
    }
    // Clears what remains of moved lights, so a reader of all three slots does not apply one
    // twice.
    for (int32_t i = count; i < 3; ++i) {
        apply[i].intensity = 0.0f;
        apply[i].specular = 0.0f;
        edge[i].strength = 0.0f;
    }
    return count;
}

KIV_END_DEPTH
