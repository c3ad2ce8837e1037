// "KIV Vector Blur": smears every pixel along a short line whose direction
// and length vary across the frame.  The lines come from a vector map: one
// measure of the "Vector Map Layer" (or of the frame) softened by two
// triangle blurs.  The gradient types follow the map's slope (from the pixel
// or centred on it, along or across it, optionally turned); the direction
// types point where the map's value turns them ("Texture" sets the turn per
// level).  With the pixel chooser on, its weight shortens ("Scale Length")
// and turns ("Angular Shift") the lines.  An apply mode then combines the
// source with the result, and "Mix with Original" follows.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BackEnd/HostServices/HostDependent.h"
#include "effects/blur/BlurEffectSupport.h"
#include "helpers/SupportsAudioReactor.h"

KIV_BEGIN_DEPTH

class Float32Map;
class ProcessMap;
class XGWorld;

namespace VectorBlurFilterNS {

inline constexpr int32_t kVectorBlurFilterId = 223;
inline constexpr int32_t kLengthId = 0x8F000F;
inline constexpr int32_t kVectorTypeId = 0x8F0010;
inline constexpr int32_t kAngularOffsetId = 0x8F0011;
inline constexpr int32_t kMapLayerId = 0x8F0012;
inline constexpr int32_t kBaseMapOnId = 0x8F0013;
inline constexpr int32_t kMapSoftnessId = 0x8F0014;
inline constexpr int32_t kTextureId = 0x8F0015;
inline constexpr int32_t kAngularShiftId = 0x8F0016;
inline constexpr int32_t kScaleLengthId = 0x8F0017;
inline constexpr int32_t kIgnoreEdgesId = 0x8F002E;
inline constexpr int32_t kChooserGroupStartId = 0x840014;
inline constexpr int32_t kChooserGroupEndId = 0x840015;

enum : int32_t {
    kNatural = 0,
    kConstantLength = 1,
    kPerpendicular = 2,
    kDirectionCenter = 3,
    kDirectionFading = 4,
    kNaturalWithOffset = 5,
    kConstantWithOffset = 6,
};

// The values the renderer reads from the key frame.
struct VectorBlurInputs {
    int32_t vectorType = kDirectionFading;
    float angularOffsetDegrees = 0.0f;
    float texture = 1.0f;
    bool ignoreEdges = true;
    float length = 20.0f;
    int32_t baseMapOn = 4;
    float mapSoftness = 15.0f;
};

struct VectorBlurParams {
    int32_t vectorType = kDirectionFading;
    float angularOffset = 0.0f;  // radians
    float textureScale = 0.0f;
    float texturePhase = 0.0f;
    float length = 0.0f;  // buffer pixels, signed
    const XGWorld* mapWorld = nullptr;
    int32_t baseMapOn = 4;
    float mapSoftness = 0.0f;
    std::vector<float> reciprocals;  // 1/i, entry 0 is 0
    float lengthMagnitude = 0.0f;
    float lengthSign = 1.0f;
    int32_t steps = 2;
    float stepsInverse = 0.5f;
    bool highQuality = false;
    // Set by the caller: the chooser's map of this frame and its two uses.
    const ProcessMap* processMap = nullptr;
    bool scaleLengthOn = false;
    float scaleLength = 0.0f;
    bool angularShiftOn = false;
    float angularShift = 0.0f;
    int32_t edgeMode = 3;  // 3: edge pixels ignored (high quality), 2: they count as clear
    // Render scales.
    float xRatio = 1.0f, yRatio = 1.0f, fieldFactor = 1.0f;
};

// The measure code of a "Base Map on" item for the float map.
int32_t VectorMapMeasure(int32_t item);

class VectorBlurRenderer : public HostDependent {
public:
    VectorBlurRenderer(Host* host, const VectorBlurInputs& inputs, const XGWorld& source, XGWorld& destination,
                       VectorBlurParams& params);
    ~VectorBlurRenderer() override;
    void Render();
    void BuildVectorMap(const XGWorld& world, int32_t baseMapOn, float mapSoftness);

private:
    const XGWorld& fSource;
    XGWorld& fDestination;
    VectorBlurParams& fParams;
    std::unique_ptr<Float32Map> fMap;
};

// The audio reactor can drive "Blur length".  Field rendering starts at
// "Quality Optimized" and offers no "Speed Optimized".
class VectorBlurFilter final : public kivblur::BlurEffectFilter {
public:
    VectorBlurFilter();
    SupportsAudioReactor* GetAudioReactor() override { return &fReactor; }
    const int32_t* GetReactorTargets(int32_t& count) override;
    int32_t GetDefaultFieldMode() override { return 1; }
    int32_t GetFieldOptions() override { return 2; }
    const EffectParamTable& GetEffectTable() override;
    // The on-screen handles (the container of the viewer event).
    void AddHandles(EventExtra* event, void* overlay) override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    int32_t HandleUserChangedSupervisorParameter() override;
    // Its own flow: the chooser's map is built whenever the chooser is on
    // and acts through the lines; an apply mode, then the plain mix.
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

private:
    SupportsAudioReactor fReactor;
};

}  // namespace VectorBlurFilterNS
KIV_END_DEPTH
