// The host's Geometrics and Drop Shadow settings as key frames of the
// running effect, and the tests that say whether a settings block changes the
// picture at all.
//
//     if (GeometricsPass::IsActive(driver.mGeometrics)) {
//         KeyFrame kf(filterId, host);
//         GeometricsPass::StoreValues(kf, driver.mGeometrics);
//         ... build the transform from kf and render ...
//     }
//
// Key frame ids of the Geometrics values: 1 scale x (its link state word is
// the lock-scale flag), 2 scale y, 4 and 9 position x + 0.5, 5 and 10
// position y + 0.5, 6 rotate, 7 tumble, 8 spin, 24..27 left, top, right,
// bottom crop x 0.01, 28..31 blend x 0.01, 2049 the integer 1.  Drop Shadow:
// 14 intensity, 15 distance, 16 angle - 90, 17 the colour word 0xFFRRGGBB,
// 23 softness.  Every value but the two integers is the bit pattern of a
// single-precision float.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class KeyFrame;
class XGWorld;
struct GeometricsValues;
struct DropShadowValues;

class GeometricsPass {
public:
    // Loaded, enabled, and some value away from identity: a position beyond
    // 1e-5, a rotation, crop or blend beyond 0.01, scale x (or, with lock
    // scale off, scale y) beyond 0.1 from 100.  The tolerances are the
    // single-precision values of those constants.
    static bool IsActive(const GeometricsValues& settings);
    // Writes the values into the key frame: 1 first (so that its entry
    // exists), then its state word, then 2, 4, 5, 9, 10, 7, 8, 6, 24..31,
    // 2049.
    static void StoreValues(KeyFrame& keyFrame, const GeometricsValues& settings);
    // Clears the destination and draws the source into it through the
    // Geometrics transform of the settings (a DVE over a key frame of the
    // filter id).  keepAlpha off softens the crop edges into the alpha.
    // Throws std::invalid_argument for what this build cannot draw (see
    // the DVE).
    static void Run(int32_t filterId, Host* host, const GeometricsValues& settings, const XGWorld& source,
                    XGWorld& destination, bool keepAlpha);
};

class DropShadowPass {
public:
    // Enabled, and the source opacity beyond 0.1 from 100 or the intensity
    // not 0.  The loaded flag is not looked at.
    static bool IsActive(const DropShadowValues& settings);
    // Writes 15, 16, 14, 23, then 17.
    static void StoreValues(KeyFrame& keyFrame, const DropShadowValues& settings);
    // 0xFF000000 | red << 16 | green << 8 | blue, each floor(c * 255 + 0.5)
    // of the 0..1 component, limited to 0..255 (NaN gives 0).
    static uint32_t ColourWord(const DropShadowValues& settings);
    // floor(source opacity * 2.56 + 0.5), limited to 0..256.
    static int32_t Opacity(const DropShadowValues& settings);
    // Draws the source over its drop shadow into the destination (cleared
    // to transparent first): a key frame of the running effect holding the
    // values above, a shadow at the host's render scale, blur type 5,
    // factor 1.  Errors of the renderer pass to the caller; a stop asked by
    // the host leaves the destination transparent.
    static void Run(int32_t filterId, Host* host, const DropShadowValues& settings, const XGWorld& source,
                    XGWorld& destination);
};

KIV_END_DEPTH
