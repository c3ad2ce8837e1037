/*
 * Mixes a second colour into a row of light values wherever an edge value is present. The
 * constructor turns the parameters into an intensity, a colour at the current pixel depth and the
 * buffers, and leaves the object disabled when the strength or the combine mode is 0. CombineRow
 * updates the caller's value and colour rows in place.
 */
#include "imaging/light/EdgeLight.h"

#include <algorithm>

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

EdgeLight::EdgeLight(Host* host, XGWorld* source, XGWorld* destination, const EdgeLightParams* params)
    : fEdgeColour{0, 0, 0, Channel(kWhite)}, fSource(source), fDestination(destination) {
    if (destination) {
        fWidth = destination->GetWidth();
        fHeight = destination->GetHeight();
    }
    fFields = host && host->IsRenderingFields();
    if (!params || params->strength == 0.0f) return;
    fParams = *params;
    fEdgeColour = Pixel{FromChannel8(fParams.colour.b), FromChannel8(fParams.colour.g),
                        FromChannel8(fParams.colour.r), FromChannel8(fParams.colour.a)};
    const double sourceWidth = source ? double(source->GetWidth()) : double(fWidth);
    // A width factor of 50, a source 1000 wide and a strength of 64 give (2 + 1) * 64 = 192, and a
    // fraction of 1.5.
    fEdgeIntensity = int32_t((double(fParams.widthFactor) * 40.0 / sourceWidth + 1.0) * double(fParams.strength));
    fEdgeFraction = float(fEdgeIntensity) / 128.0f;
    fEnabled = fParams.strength != 0.0f && fParams.combineMode != 0;
    if (!fEnabled) return;
    fValueRow.assign(size_t(std::max(fWidth, 0)), 0u);
    const Channel w = Channel(kWhite);
    fColourRow.assign(size_t(std::max(fWidth, 0)), Pixel{w, w, w, w});
    fEdgeMap = std::make_unique<ProcessMap>(fHeight, fWidth, fFields, true, 2);
}

EdgeLight::~EdgeLight() = default;

void EdgeLight::CombineRow(uint32_t* values, const Pixel& lightColour, const uint32_t* edgeValues, Pixel* colours,
                           int32_t first, int32_t last) const {
    const Pixel& edge = fEdgeColour;
    const bool lowers = fParams.combineMode == 2;
    for (int32_t x = first; x < last; ++x) {
        const uint32_t e = edgeValues[x];
        if (e == 0) {
            colours[x] = lightColour;
            continue;
        }
        uint32_t v = values[x];
        if (v == 0) {
            colours[x] = edge;
            values[x] = e;
            continue;
        }
        // In mode 2 the result is the larger of the two values: 100 and 30 become 70 + 30, mixed
        // 70 to 30. Other modes give 130, mixed 100 to 30.
        if (lowers) v = v > e ? v - e : 0u;
        values[x] = v + e;
        // The weights of the light colour and of the edge colour, and their sum.
        uint64_t wl = v, we = e, sum = uint64_t(v) + e;
        if constexpr (kIs16Bit) {
            wl = v >> 5;
            we = e >> 5;
            sum = wl + we;
            // The sum is the divisor below, so it must not be 0. For v = 20 and e = 10 the weights
            // become 30 and 10 and the sum 40, still a true mean.
            if (sum == 0) {
                // Both below 32: the light colour takes the summed value.
                wl = uint64_t(v) + e;
                we = e;
                sum = uint64_t(v) + 2u * uint64_t(e);
            }
        }
        Pixel& c = colours[x];
        c.b = Channel((wl * lightColour.b + we * edge.b) / sum);
        c.g = Channel((wl * lightColour.g + we * edge.g) / sum);
        c.r = Channel((wl * lightColour.r + we * edge.r) / sum);
    }
}

KIV_END_DEPTH
