// Positions along the layer's masks.  Emitting effects ask, per frame, for
// one point per mask (or one point along all masks as one path) that travels
// along the mask outlines as a phase advances: the phase comes from the
// effect's phase angle, or per mask from the masks' expansion values, and a
// travel mode runs it forward, in reverse or back and forth.  Frames (kinds
// 2 and 3) are walked along the outline of their stroke; of an open frame's
// stroke only the first half (one side of the line) is used.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "tracking/PositionProvider.h"
#include "vector/VectorPicture.h"

KIV_BEGIN_DEPTH

class FilterShell;

// What the provider asks of its effect.  The shell's form reads the layer's
// masks and the effect's parameters; tests hand in pictures of their own.
class MaskPositionSource {
public:
    virtual ~MaskPositionSource() = default;
    // The outlines of the chosen mask (path mode 2) or of all masks, at the
    // current time; null when the host has none.
    virtual std::unique_ptr<VectorPicture> BuildMasks(int32_t pathMode, int32_t maskParam) = 0;
    // The parameter's raw value word (a popup's item index).
    virtual uint32_t GetParamValue(int32_t id) = 0;
    virtual bool GetCheckboxValue(int32_t id) = 0;
    // Degrees at time (seconds).
    virtual double GetAngleAtTime(int32_t id, float time) = 0;
    // Appends one expansion value per mask; a host error code.
    virtual int32_t GetMaskExpansions(std::vector<float>& out, float time) = 0;
};

// The source of an effect: masks through the shell's mask paths, the
// parameters through its key frame (the emitter settings have no control:
// they read their described defaults unless a value was stored).
class ShellMaskPositionSource : public MaskPositionSource {
public:
    explicit ShellMaskPositionSource(FilterShell* filter) : fFilter(filter) {}
    std::unique_ptr<VectorPicture> BuildMasks(int32_t pathMode, int32_t maskParam) override;
    uint32_t GetParamValue(int32_t id) override;
    bool GetCheckboxValue(int32_t id) override;
    double GetAngleAtTime(int32_t id, float time) override;
    int32_t GetMaskExpansions(std::vector<float>& out, float time) override;

private:
    FilterShell* fFilter;
};

class AEMaskPositionProvider : public IPositionProvider {
public:
    // pathMode: 0 one point per mask, 1 one point along all masks as one
    // path, 2 one point on the mask chosen by maskParam.  travelParam: 0
    // forward, 1 reverse, 2 back and forth, 3 reverse back and forth.  The
    // last three (origin mode, scale, depth parameter) are 2, 1.0 and -1
    // from every caller and change nothing.
    AEMaskPositionProvider(FilterShell* filter, int32_t phaseParam, int32_t phaseSwitchParam, int32_t pathMode,
                           int32_t maskParam, int32_t travelParam, int32_t originMode = 2, float scale = 1.0f,
                           int32_t depthParam = -1);
    AEMaskPositionProvider(std::unique_ptr<MaskPositionSource> source, int32_t phaseParam,
                           int32_t phaseSwitchParam, int32_t pathMode, int32_t maskParam, int32_t travelParam);
    ~AEMaskPositionProvider() override;

    void GetPositions(PointVector& out, float time) override;
    int32_t GetPositionCount() override;
    bool IsStatic() override { return fPhaseParam == 0; }
    // Pixels along the outlines (a frame's kept half).
    double GetTotalMaskLength();
    void GetMaskLengths(std::vector<double>& lengths);
    // The packed outline walked for the shape, in the shape's own space (a
    // frame's stroke outline, dashed first when it has dashes); empty when
    // the shape gives none.
    std::vector<uint32_t> GetShapeOutline(VectorShape& shape);

    const VectorPicture* Masks() const { return fMasks.get(); }
    int32_t PathMode() const { return fPathMode; }

    // One line or quadratic piece of an outline (16.16 pixels); a line runs
    // from start to second, a curve from start through second to third.
    struct OutlineSegment {
        double length = 0.0;
        FixedPoint start, second, third;
        bool curve = false;
    };

private:
    struct Measure {
        std::vector<OutlineSegment> segments;
        std::vector<double> lengths;   // per mask, its kept length
        std::vector<size_t> first;     // per mask, its first segment
        std::vector<size_t> end;       // per mask, one past its last kept segment
        double total = 0.0;
    };
    void BuildMasks();
    // Appends the first contour's segments of one shape; the outline's full
    // length, or < 0 when the shape gives no outline.
    double WalkShape(VectorShape& shape, std::vector<OutlineSegment>& out);
    Measure MeasureMasks();

    int32_t fPhaseParam = 0;
    int32_t fPhaseSwitchParam = 0;
    int32_t fTravelParam = 0;
    int32_t fMaskParam = 0;
    std::unique_ptr<VectorPicture> fMasks;
    std::vector<float> fMaskPhases;
    FilterShell* fFilter = nullptr;
    int32_t fPathMode = 0;
    std::unique_ptr<MaskPositionSource> fSource;
};

KIV_END_DEPTH
