// The edge light of a spot light: a second colour laid along the edges of
// the lit picture.  Where the light's pass finds an edge it gives an edge
// value beside the light value; CombineRow then mixes, per pixel, the light
// colour and the edge colour in proportion to the two values and adds the
// edge value to the light value:
//
//     EdgeLight edge(host, source, destination, &edgeParams);
//     if (edge.IsEnabled()) edge.CombineRow(values, lightColour, edgeValues, colours, first, last);
//
// The edge width is ((widthFactor x 40) / source width + 1) x strength.
// Values are on the light weight scale (kLightFull full light).  At 8 bits
// the colours mix by the values themselves; at 16 bits by the values >> 5,
// so the products stay within 32 bits.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "imaging/light/LightParams.h"

KIV_BEGIN_DEPTH

class Host;
class ProcessMap;
class XGWorld;

class EdgeLight {
public:
    // Without a record, or with a strength of 0, the edge light stays off.
    // Otherwise the record is copied and, when its combine mode is not 0,
    // the row buffers (values, and colours filled with white) and the edge
    // map (destination height x width) are made.
    EdgeLight(Host* host, XGWorld* source, XGWorld* destination, const EdgeLightParams* params);
    virtual ~EdgeLight();
    EdgeLight(const EdgeLight&) = delete;
    EdgeLight& operator=(const EdgeLight&) = delete;

    // Over [first, last): edge value 0 takes the light colour; a light value
    // of 0 takes the edge colour and the edge value; otherwise (combine mode
    // 2 first lowers the light value by the edge value, not below 0) the
    // light value becomes the sum and the colour channels the weighted mean
    // of light and edge colour, the colour's alpha left as it was.
    void CombineRow(uint32_t* values, const Pixel& lightColour, const uint32_t* edgeValues, Pixel* colours,
                    int32_t first, int32_t last) const;

    bool IsEnabled() const { return fEnabled; }
    int32_t GetEdgeIntensity() const { return fEdgeIntensity; }
    float GetEdgeFraction() const { return fEdgeFraction; }
    const Pixel& GetEdgeColour() const { return fEdgeColour; }
    int32_t GetCombineMode() const { return fParams.combineMode; }
    const std::vector<uint32_t>& GetValueRow() const { return fValueRow; }
    const std::vector<Pixel>& GetColourRow() const { return fColourRow; }
    ProcessMap* GetEdgeMap() const { return fEdgeMap.get(); }

private:
    EdgeLightParams fParams{};
    Pixel fEdgeColour;
    int32_t fEdgeIntensity = 0;
    float fEdgeFraction = 0.0f;
    bool fEnabled = false;
    int32_t fWidth = 0, fHeight = 0;
    bool fFields = false;
    XGWorld* fSource;
    XGWorld* fDestination;
    std::vector<uint32_t> fValueRow;
    std::vector<Pixel> fColourRow;
    std::unique_ptr<ProcessMap> fEdgeMap;
};

KIV_END_DEPTH
