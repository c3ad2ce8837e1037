/*
 * Turns mask outlines into points whose place depends on a phase. The constructor takes one
 * picture of the masks from its source and later calls work on that picture, while GetPositions
 * reads the phase and the travel mode afresh. A shape passes through GetShapeOutline, which yields
 * a packed path, and then WalkShape, which maps it into picture space and splits it into measured
 * segments. MeasureMasks joins these into one long path for path mode 1 and for the length
 * queries; the other modes walk shape by shape. PointAlong finally turns a distance into a point
 * in pixels.
 */
#include "tracking/MaskPositionProvider.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "shell/FilterShell.h"
#include "shell/controls/AEControl.h"
#include "vector/PathIterator.h"
#include "vector/Quadratic.h"
#include "vector/Stroker.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- the shell's source

std::unique_ptr<VectorPicture> ShellMaskPositionSource::BuildMasks(int32_t pathMode, int32_t maskParam) {
    if (!fFilter) return nullptr;
    // Stays null if the filter's call sets nothing, and the result is then an empty pointer; a
    // picture that is set becomes owned by the returned unique_ptr.
    void* picture = nullptr;
    // The lowest float stands for the current time; positions are in
    // full-resolution pixels.
    if (pathMode == 2) fFilter->GetMaskPath(-FLT_MAX, true, maskParam, &picture);
    else fFilter->GetAllMaskPaths(-FLT_MAX, true, &picture);
    return std::unique_ptr<VectorPicture>(static_cast<VectorPicture*>(picture));
}

uint32_t ShellMaskPositionSource::GetParamValue(int32_t id) { return fFilter ? fFilter->GetParamValue(id) : 0; }

// A parameter without a control is read as its raw value, where nonzero counts as checked.
bool ShellMaskPositionSource::GetCheckboxValue(int32_t id) {
    if (!fFilter) return false;
    if (fFilter->GetControlById(id)) return fFilter->GetCheckbox(id);
    return fFilter->GetParamValue(id) != 0;
}

// Ids below 1 give 0 degrees. Without an angle control the value comes from ReadParamFloat, which
// is not told the time.
double ShellMaskPositionSource::GetAngleAtTime(int32_t id, float time) {
    if (!fFilter || id < 1) return 0.0;
    if (auto* angle = dynamic_cast<AEAngleControl*>(fFilter->GetControlById(id)))
        return double(angle->GetFloatValueAtTime(time));
    return double(fFilter->ReadParamFloat(id));
}

// Without a filter this appends nothing and returns 0, which GetPositions takes as success.
int32_t ShellMaskPositionSource::GetMaskExpansions(std::vector<float>& out, float time) {
    return fFilter ? fFilter->CollectLayerMasks(out, time) : 0;
}

// ---------------------------------------------------------------- provider

AEMaskPositionProvider::AEMaskPositionProvider(FilterShell* filter, int32_t phaseParam, int32_t phaseSwitchParam,
                                               int32_t pathMode, int32_t maskParam, int32_t travelParam, int32_t,
                                               float, int32_t)
    : AEMaskPositionProvider(std::make_unique<ShellMaskPositionSource>(filter), phaseParam, phaseSwitchParam,
                             pathMode, maskParam, travelParam) {
    // Set in the body because a delegating constructor cannot also initialize members.
    fFilter = filter;
}

// The masks are fetched here once, after fSource is in place, so a later change to the layer's
// masks needs a new provider to show up.
AEMaskPositionProvider::AEMaskPositionProvider(std::unique_ptr<MaskPositionSource> source, int32_t phaseParam,
                                               int32_t phaseSwitchParam, int32_t pathMode, int32_t maskParam,
                                               int32_t travelParam)
    : fPhaseParam(phaseParam),
      fPhaseSwitchParam(phaseSwitchParam),
      fTravelParam(travelParam),
      fMaskParam(maskParam),
      fPathMode(pathMode),
      fSource(std::move(source)) {
    BuildMasks();
}

AEMaskPositionProvider::~AEMaskPositionProvider() = default;

void AEMaskPositionProvider::BuildMasks() {
    if (fSource) fMasks = fSource->BuildMasks(fPathMode, fMaskParam);
}

// Mode 2 without masks switches itself to mode 1 for good, so PathMode() and later GetPositions
// calls see 1. In mode 0 the count is an upper bound: GetPositions gives no point to a shape
// without an outline.
int32_t AEMaskPositionProvider::GetPositionCount() {
    const int32_t n = fMasks ? fMasks->Count() : 0;
    if (fPathMode == 2 && n == 0) fPathMode = 1;
    return fPathMode == 0 ? n : std::min(n, 1);
}

std::vector<uint32_t> AEMaskPositionProvider::GetShapeOutline(VectorShape& shape) {
    const ContourBlock* block = shape.Block();
    if (!block || block->ContourCount() <= 0) return {};
    const uint32_t* data = block->Data();
    const int32_t kind = shape.GetFillType();
    // The block's size is in bytes and the path in 32-bit words, hence the division by 4.
    if (kind == 0 || kind == 1) return std::vector<uint32_t>(data, data + block->size / 4);
    if (kind != 2 && kind != 3) return {};
    // Declared at this level because path may point into it until StrokePath has run.
    PackedPath dashed;
    const uint32_t* path = data;
    if (shape.GetDashes() && DashesAdvance(*shape.GetDashes())) {
        dashed = DashPath(data, kind != 2, *shape.GetDashes());
        path = dashed.data();
    }
    const StrokeStyle style{shape.penPlacement, shape.capStyle, shape.joinStyle, shape.miterLimit};
    return StrokePath(path, data, shape.GetPenWidth(), style, kind == 3);
}

namespace {

// The shape's mapping followed by the picture's.
Mapping ShapeToPicture(const VectorShape& shape, const VectorPicture& picture) {
    Mapping m = shape.GetMapping();
    if (GetMappingType(picture.GetMapping()) != 0) ConcatMapping(picture.GetMapping(), m);
    return m;
}

}  // namespace

// Needs fMasks to be set, since the picture's mapping is applied. The failing exits come before
// the first push_back, so they leave out as it was; a result of 0 or more means at least one
// segment was added, which lets GetPositions use segments.back().
double AEMaskPositionProvider::WalkShape(VectorShape& shape, std::vector<OutlineSegment>& out) {
    const std::vector<uint32_t> outline = GetShapeOutline(shape);
    if (outline.empty() || outline[0] == 0) return -1.0;
    const Mapping m = ShapeToPicture(shape, *fMasks);
    PathIterator it(outline.data(), &m, true);
    std::unique_ptr<ContourIterator> c = it.NewContourIterator(1);
    if (!c) throw std::bad_alloc();
    if (c->Count() < 2) return -1.0;
    double total = 0.0;
    c->Begin(false);
    do {
        Segment s;
        OutlineSegment o;
        if (c->Next(s) == kSegmentQuadratic) {
            o.curve = true;
            o.length = QuadraticLength({s.p0, s.p1, s.p2});
            // Filled for curves only, so the curve flag must be checked before third is used, as
            // SegmentEnd does.
            o.third = s.p2;
        } else {
            o.length = LineLength(s.p0, s.p1);
        }
        o.start = s.p0;
        o.second = s.p1;
        total += o.length;
        out.push_back(o);
    } while (!c->AtEnd());
    return total;
}

// Shapes without an outline get no entry, so an index into lengths, first and end is not a shape
// index in the picture. The three lists must stay in step.
AEMaskPositionProvider::Measure AEMaskPositionProvider::MeasureMasks() {
    Measure m;
    if (!fMasks) return m;
    for (int32_t i = 0; i < fMasks->Count(); ++i) {
        VectorShape& shape = fMasks->Shape(i);
        const size_t first = m.segments.size();
        const double full = WalkShape(shape, m.segments);
        if (full < 0.0) continue;
        size_t end = m.segments.size();
        double kept = 0.0;
        for (size_t k = first; k < end; ++k) {
            // An open frame's stroke runs out along one side and back along
            // the other: from the segment that passes half way on, it is
            // dropped.
            if (shape.GetFillType() == 2 && kept + m.segments[k].length > full / 2) {
                end = k;
                break;
            }
            kept += m.segments[k].length;
        }
        // Cuts off the dropped side so that the next mask's segments follow directly. An open
        // frame with segments of 40, 10, 40 and 10 has a half of 50: 40 and 50 do not pass it, 90
        // does, so two segments stay and kept is 50. If the first segment alone passes half way,
        // the mask keeps an entry with length 0 and no segments.
        m.segments.resize(end);
        m.first.push_back(first);
        m.end.push_back(end);
        m.lengths.push_back(kept);
        m.total += kept;
    }
    return m;
}

double AEMaskPositionProvider::GetTotalMaskLength() { return MeasureMasks().total; }

// Appends to what lengths already holds.
void AEMaskPositionProvider::GetMaskLengths(std::vector<double>& lengths) {
    const Measure m = MeasureMasks();
    lengths.insert(lengths.end(), m.lengths.begin(), m.lengths.end());
}

namespace {

// Floor brings negative phases into range too: -0.25 gives 0.75. A tiny negative value can round
// to exactly 1, which GetPositions has to allow for.
double Frac(double v) { return v - std::floor(v); }

// Moves a phase at or just past a whole number slightly on. In reverse travel a phase of 1 would
// give Frac(-1) = 0, the start of the path, while 1.00002 gives 0.99998, next to the end. The
// turning point of back and forth travel needs the same.
void Nudge(double& p) {
    if (p - std::floor(p) < 1e-5) p += 2e-5;
}

// True on the return trip of back and forth travel: for 1.3, but not for 0.3 or 2.3. Values below
// 1 give false, negative ones included.
bool PositiveOdd(double v) {
    const double f = std::floor(v);
    return f > 0 && std::fmod(f, 2.0) == 1.0;
}

// Holds for negative even numbers too, since the -0.0 that fmod gives for them equals 0.0.
bool Even(double v) { return std::fmod(std::floor(v), 2.0) == 0.0; }

PositionPoint SegmentEnd(const AEMaskPositionProvider::OutlineSegment& s) {
    const FixedPoint& e = s.curve ? s.third : s.second;
    return {float(e.x / 65536.0), float(e.y / 65536.0), 0.0f};
}

// The point at distance target along segments[first, end); the end of the
// last one when the walk ends before the distance.
PositionPoint PointAlong(const std::vector<AEMaskPositionProvider::OutlineSegment>& segments, size_t first,
                         size_t end, double target) {
    // The range must hold at least one segment, because the fallback reads segments[end - 1].
    double sum = 0.0;
    for (size_t k = first; k < end; ++k) {
        const AEMaskPositionProvider::OutlineSegment& s = segments[k];
        sum += s.length;
        // With a target of 0 or more, the strict test passes over segments of zero length, which
        // keeps the division below from dividing by zero.
        if (!(sum > target)) continue;
        // The share of the segment already covered, scaled so that 1073741824 stands for 1. With
        // segments of 30 and 20 and a target of 40, sum is 50 and the share is (20 - 10) / 20,
        // half way along the second.
        double f = std::trunc(1073741824.0 / s.length * (s.length - (sum - target)) + 0.5);
        f = std::clamp(f, 0.0, 1073741824.0);
        const Fract t = Fract(f);
        FixedPoint p;
        if (s.curve) {
            p = EvalQuadratic({s.start, s.second, s.third}, t);
        } else {
            p.x = s.start.x + FractMultiply(t, s.second.x - s.start.x);
            p.y = s.start.y + FractMultiply(t, s.second.y - s.start.y);
        }
        return {float(p.x / 65536.0), float(p.y / 65536.0), 0.0f};
    }
    return SegmentEnd(segments[end - 1]);
}

}  // namespace

// Appends to out; a missing picture, a failed expansion read or a path without segments leaves it
// unchanged.
void AEMaskPositionProvider::GetPositions(PointVector& out, float time) {
    if (!fMasks || !fSource) return;
    const int32_t b = int32_t(fSource->GetParamValue(fTravelParam));
    const bool pingPong = b == 2 || b == 3;
    bool single = false;
    double P = 0.0;
    fMaskPhases.clear();
    if (fPathMode != 0 || fSource->GetCheckboxValue(fPhaseSwitchParam)) {
        single = true;
        P = fPhaseParam > 0 ? fSource->GetAngleAtTime(fPhaseParam, time) : 0.0;
        // Outside mode 1, back and forth travel counts the way out and the way back as one unit
        // each, so each takes 180 degrees. Mode 1 stays at 360 because its turn is made later,
        // inside each mask.
        P /= (fPathMode == 1 || !pingPong) ? 360.0 : 180.0;
    } else {
        if (fSource->GetMaskExpansions(fMaskPhases, time) != 0) {
            fMaskPhases.clear();
            return;
        }
    }
    // An expansion of 100 is one full trip in one-way travel, and 50 is one way in back and forth
    // travel. There 60 becomes 1.2, which is odd, so it is negated and ends as 0.8, on the way
    // back.
    const double s = pingPong ? 0.02 : 0.01;
    auto maskPhase = [&](double v) {
        if (b == 0 || (b == 1 && fPathMode == 1)) return Frac(s * v);
        if (b == 1) return Frac(-s * v);
        v *= s;
        if (fPathMode != 1 && (b == 2 ? PositiveOdd(v) : Even(v))) v = -v;
        return Frac(v);
    };
    if (single) {
        // Mode 1 leaves reversal to the switch on the distance below; with a single mask,
        // reversing here as well would cancel it out.
        if (b == 0 || (b == 1 && fPathMode == 1)) {
            P = Frac(P);
        } else if (b == 1) {
            Nudge(P);
            P = Frac(-P);
        } else {
            if (fPathMode != 1) {
                Nudge(P);
                if (b == 2 ? PositiveOdd(P) : Even(P)) P = -P;
            }
            P = Frac(P);
        }
    } else {
        // A mask the host reports no expansion value for starts at phase 0.
        for (float& v : fMaskPhases) v = float(maskPhase(v));
    }

    if (fPathMode == 1) {
        const Measure m = MeasureMasks();
        if (m.segments.empty()) {
            fMaskPhases.clear();
            return;
        }
        const double target = P * m.total;
        double before = 0.0;
        bool placed = false;
        for (size_t i = 0; i < m.lengths.size(); ++i) {
            const double L = m.lengths[i];
            // A target right on the border goes to the next mask. Masks with no kept segments are
            // passed over, as PointAlong needs at least one.
            if (before + L > target && m.end[i] > m.first[i]) {
                double d = target - before;
                // Masks are visited in picture order whatever the travel mode, which changes the
                // distance inside the mask alone. With L = 100, a d of 10 becomes 90, 20 or 80 for
                // modes 1, 2 and 3, and a d of 60 becomes 40, 80 or 20.
                switch (b) {
                case 1: d = L - d; break;
                case 2: d = d < L / 2 ? 2 * d : 2 * (L - d); break;
                case 3: d = d < L / 2 ? L - 2 * d : 2 * d - L; break;
                default: break;
                }
                out.push_back(PointAlong(m.segments, m.first[i], m.end[i], d));
                placed = true;
                break;
            }
            before += L;
        }
        // Reached when rounding leaves the target at the very end, or when the total length is 0.
        if (!placed) out.push_back(SegmentEnd(m.segments.back()));
    } else {
        std::vector<OutlineSegment> segments;
        for (int32_t i = 0; i < fMasks->Count(); ++i) {
            VectorShape& shape = fMasks->Shape(i);
            segments.clear();
            const double length = WalkShape(shape, segments);
            if (length < 0.0) continue;
            // The phases are looked up by shape index, so skipped shapes do not shift them.
            double t = single ? P : (size_t(i) < fMaskPhases.size() ? double(fMaskPhases[size_t(i)]) : 0.0);
            // Here length covers both sides of an open frame's stroke, so half the phase keeps the
            // point on the first side.
            if (shape.GetFillType() == 2) t /= 2;
            // Frac, or storing its result as a float, can yield exactly 1.
            if (t >= 1.0) out.push_back(SegmentEnd(segments.back()));
            else out.push_back(PointAlong(segments, 0, segments.size(), t * length));
        }
    }
    fMaskPhases.clear();
}

KIV_END_DEPTH
