// The light block's parameters (ids 0x840001..0x840036) on an effect: their
// descriptions from an effect's defaults, the state of their controls after a
// user change, and the block read from the render's key frame.
//
//     LightPropertiesDefaults d;                     // the standard values
//     d.elevation = 65;                              // the effect's own
//     DescribeLightPropertiesParams(table, d);       // in DescribeParams
//     UpdateLightPropertiesUI(*this, kLightUIFollowSwitch);
//     LightProperties p = EvaluateLightProperties(*this, output, sx, sy, false);
//
// The rows themselves (names, order, which ids show) are the effect's own
// table; ids without a row read as their description's default.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "helpers/LightShading.h"

class ParamDescriptionTable;

KIV_BEGIN_DEPTH

class FilterShell;
class KeyFrame;
class XGWorld;

// Describes every id of the block the table does not describe yet, from the
// defaults (an effect may describe any id its own way first).
void DescribeLightPropertiesParams(ParamDescriptionTable& table, const LightPropertiesDefaults& defaults);

// How UpdateLightPropertiesUI treats the block.
enum LightUIMode : int32_t {
    kLightUIFollowSwitch = 0,  // on or off with "Light/Shadow On"
    kLightUIForceOff = 1,      // the whole block disabled
    kLightUIForceOn = 2,       // enabled whatever the switch says
};
// Enables, disables and renames the block's controls after a user change
// (ids without a control are left alone).  With the scene-light switch on,
// the geometry is the scene's: only the surface rows stay, under their
// standard names.  Otherwise the geometry follows the light type (Direction
// for a distant light, Position for a point light).
void UpdateLightPropertiesUI(FilterShell& shell, int32_t mode);

// The block's values in a key frame (a "Specular Spread" that is not above 0
// reads as 0.001: the highlight's power is its inverse).
LightBlockValues ReadLightBlockValues(KeyFrame& keys);
// The block of the shell's key frame for a render of world at the scales
// given (render pixels per full-size square pixel), seeded by the
// command's current time.
LightProperties EvaluateLightProperties(FilterShell& shell, const XGWorld& world, float scaleX, float scaleY,
                                        bool rawUnits);

KIV_END_DEPTH
