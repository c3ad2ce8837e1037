// The DVE's three lights, filled from the key frame before the picture goes
// to the polygon light blur: where each light stands and points, its
// colour, intensity and blend mode, and a few switches.  Parameter ids, for
// lights 0 / 1 / 2 (W and H the frame's width and height):
//
//   target row, column   H x 461 / 475 / 489, W x 460 / 474 / 488
//   light row, column    H x 458 / 472 / 486, W x 457 / 471 / 485
//   height               W x 459 / 473 / 487 (magnitude at least 0.01)
//   kind                 2084 / 2085 / 2086 (0 point, 1 spot, 2 strip)
//   cone angle           463 / 477 / 491, plus 0.1
//   spread, edge         467 / 481 / 495 and 468 / 482 / 496, x 0.01
//   eye                  W x 40, H x 41, W x 42
//   strip                2087..2089 in source, 707..709 angle, 710..712 width
//   colour               466 / 480 / 494 (alpha forced to 255)
//   dim                  light 0: 53; lights 1 and 2: 100
//   intensity            464 / 478 / 492 x 2.56, 0 unless 2091 / 2092 / 2093
//   mode, amount         2078 / 2079 / 2080 (above 22: 0), 456 / 470 / 484 x 2.56
//   dim fall-off         455 / 469 / 483
//   specular             465 / 479 / 493 (point lights only, and only when on)
//   specular power       547 / 548 / 549 x 5.12
//   ambient              trunc(717 / 718 / 719 x 2.565)
//
// A distant light (0x7D70800 + i set to 1) stands on a sphere round the
// frame centre: distance W x 0x7D70001 + 3i, angles 0x7D70002 + 3i and
// 0x7D70003 + 3i (degrees).  A light acts when its intensity, specular or
// edge strength is not 0.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "imaging/light/LightParams.h"

KIV_BEGIN_DEPTH

class BaseKeyFrame;
class Host;

// quality: the host's render quality (2: gel sampling from 2070).
void SetupDveLights(const Rect& frame, BaseKeyFrame& accessor, SpotLightParams spot[3], LightApplyParams apply[3],
                    EdgeLightParams edge[3], Host* host, int32_t quality);
void PlaceDistantLight(SpotLightParams& spot, BaseKeyFrame& accessor, int32_t i, Host* host, const Rect& frame);
// Moves the acting lights to the front and answers how many act (one when
// none acts but light 0 dims the picture); map (or null) receives the
// light each slot came from.
int32_t CompactDveLights(SpotLightParams spot[3], LightApplyParams apply[3], EdgeLightParams edge[3],
                         int32_t map[3]);

KIV_END_DEPTH
