// The blob and glass height-field renderers: one channel of a layer becomes
// a smoothed relief in front of the source; each output pixel shows the
// source displaced along the relief's normal and lit through it by the
// effect's light block.  Blobs (Zedidororo) cut the relief off below a
// threshold, leaving transparency outside them; glass keeps the whole frame
// and scales (or inverts) the relief by its height.  The renderer takes its
// settings by value and needs no effect class.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"
#include "helpers/HeightMapShading.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

class ChannelProcessMap;
class Float32Map;
class Host;
class XGWorld;

// One height map kept from render to render, up to 64 MB, for the
// renderers that write every value of their map in every render (the blob
// and glass renderers, Doze Daz): a fresh map every frame cost the faults
// and the system's clearing of its pages.  Take gives it when it has the
// size asked for and no other render holds it, else a new map (its values
// not cleared); Keep puts a map back (a larger one is freed).
std::unique_ptr<Float32Map> TakeKeptHeightMap(Host* host, int32_t rows, int32_t columns);
void KeepHeightMap(std::unique_ptr<Float32Map> map);

struct HeightFieldSettings {
    bool glass = false;  // glass: no cut-off, the relief scaled by height
    float aspectScale = 1, fieldScale = 1, downsampleX = 1, downsampleY = 1;
    bool highQuality = false;
    // Rendered pixels per full-size square pixel, and their inverses.
    float xScale = 1, yScale = 1, inverseXScale = 1, inverseYScale = 1;
    const XGWorld* heightSource = nullptr;  // the layer chosen, or the input
    int32_t channel = 4;                    // "Channel" item
    float smoothness = 7.5f;                // "Smoothness" x 0.75
    float height = 50;                      // glass: "Height"
    float displacement = 0;                 // refraction, rendered pixels per unit of slope
    float cutOff = 0.000075f;               // blobs: threshold on the 0..1 height
    LightProperties light;
    const ChannelProcessMap* chooserMap = nullptr;
    bool modifyHeight = false, modifyDisplacement = false, modifyLighting = false;

    // The scales from the downsample, pixel aspect and field factors.
    void SetScales(float downsampleX, float downsampleY, float aspectScale, float fieldScale);
    // The blob values: "Smoothness", "Displacement" (a percent of the
    // full-size diagonal, toward the lower side) and "Cut Off" (percent).
    void DeriveBlobs(float smoothnessParam, float displacementParam, float cutOffParam, int32_t width,
                     int32_t height);
    // The glass values: "Smoothness", "Height" and "Displacement".
    void DeriveGlass(float smoothnessParam, float heightParam, float displacementParam);
};

// The measure of a "Channel" item as a float map's channel code (bytes).
int32_t HeightChannelCode(int32_t channelItem);

class HeightFieldRenderer {
public:
    HeightFieldRenderer(Host* host, const XGWorld& source, XGWorld& destination, const HeightFieldSettings& settings);
    ~HeightFieldRenderer();

    // Builds the height map, then shades every row of the destination.
    void Render();
    // The height map at the destination's size: the chosen channel (0..255),
    // blurred twice by the smoothness.
    void BuildHeightMap();
    // One destination row through the map (a row at a time without a
    // chooser, else pixel by pixel).
    void ShadeRow(int32_t y, const HeightMapShader& shader, const LightShader& light,
                  HeightMapRowScratch& scratch) const;
    // Tests: every row pixel by pixel, the reference of the row form.
    void UsePixelForm(bool on) { fPixelForm = on; }
    // Tests: the whole map built before any row is shaded, the reference of
    // the rows shaded as the one-thread sweep makes them.
    void UseMapFirst(bool on) { fMapFirst = on; }
    // Whether the last Render shaded its rows as the sweep made them.
    bool ShadedAsTheMapWasMade() const { return fShadedAsMade; }
    const Float32Map* HeightMap() const { return fMap.get(); }

private:
    Host* fHost;
    const XGWorld& fSource;
    XGWorld& fDestination;
    HeightFieldSettings fS;
    std::unique_ptr<Float32Map> fMap;
    bool fPixelForm = false, fMapFirst = false, fShadedAsMade = false;

    // Without a pool: the map read and blurred twice in one sweep down the
    // frame, each row shaded as soon as the sweep has made it (and the row
    // above), while both are in the cache.  False where the sweep does not
    // apply (nothing shaded then).
    bool ShadeAsTheMapIsMade(const HeightMapShader& shader, const LightShader& light);
};

KIV_END_DEPTH
