// Key frames between the host and animated presets.  A preset keeps, per
// parameter, keys at times relative to its length with values in effect
// units and handles as slope (value units per second) and influence
// (fraction of the interval to the neighbour); the host keeps keys at frames
// with values in host units and handles as points.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "acf/ACFIds.h"
#include "acf/AVXHost.h"
#include "acf/AVXParameters.h"
#include "shell/ParamHelper.h"
#include "params/PresetParameters.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

using acf::Held;

// Subtracting the base code gives the place in a key's value array: blue is 3 - 1 = 2 and y is 5 -
// 4 = 1. Code 0 marks a key that holds for the whole value.
constexpr int32_t kComponentWhole = 0, kComponentRed = 1, kComponentX = 4;

// One host parameter that carries part of a value. Each has a key list of its own, so a colour is
// handled as three lists and a point as two.
struct Component {
    acf::UID uid;
    int32_t code;
};

// The host parameters of a record's value, with their component codes:
// plain numbers one, colours red, green, blue, points x, y.  Empty when a
// name cannot be made or the type has no key frames here.
std::vector<Component> ComponentsOf(ParamHelper& helper, int32_t id, int32_t type) {
    std::vector<Component> parts;
    if (type >= 1 && type <= 3) {
        acf::UID uid{};
        if (helper.MakeParamUIDs(id, &uid, nullptr)) parts.push_back({uid, kComponentWhole});
    } else if (type == kPresetTypeColor) {
        acf::UID red{}, green{}, blue{};
        // Blue is handed over before green here, while the list below is in red, green, blue
        // order. The code stored with each UID, not its place, decides which channel its keys
        // belong to.
        if (helper.MakeColorUIDs(id, nullptr, &red, &blue, &green, nullptr, nullptr, nullptr))
            parts = {{red, 1}, {green, 2}, {blue, 3}};
    } else if (type == kPresetTypePoint) {
        acf::UID x{}, y{};
        if (helper.MakePointUIDs(id, nullptr, &x, &y, nullptr, nullptr)) parts = {{x, 4}, {y, 5}};
    }
    return parts;
}

// Success is judged by the returned pointers: a parameter that cannot be animated or offers no key
// frames gives false, and the callers then pass over that component.
bool KeysOf(acf::IAVXEffectContext* context, const acf::UID& uid, Held<acf::IAVXAnimateableParameter>& parameter,
            Held<acf::IAVXKeyFrames>& keys) {
    if (!context) return false;
    if (acf::Failed(context->GetParameter(uid, acf::kIID_IAVXAnimateableParameter,
                                          reinterpret_cast<void**>(&parameter.p))) ||
        !parameter.p)
        return false;
    parameter.p->QueryInterface(acf::kIID_IAVXKeyFrames, reinterpret_cast<void**>(&keys.p));
    return keys.p != nullptr;
}

double KeyTime(acf::IAVXKeyFrames* keys, uint32_t index) {
    double t = 0.0, v = 0.0;
    keys->GetKey(index, &t, acf::kType_Double, &v, 8);
    return t;
}

// Replaces the keys of one host parameter in two passes. The first inserts the keys and the second
// sets their handles, because a handle depends on the neighbouring keys, and these are settled
// only when all keys are in.
void WriteComponent(acf::IAVXEffectContext* context, const Component& part, const PresetParamRecord& record,
                    const PresetKeyTiming& timing) {
    Held<acf::IAVXAnimateableParameter> parameter;
    Held<acf::IAVXKeyFrames> keys;
    if (!KeysOf(context, part.uid, parameter, keys)) return;
    if (keys.p->GetKeyCount() != 0) keys.p->RemoveAllKeys();
    const std::vector<PresetKeyframe>& list = record.keyframes;
    const uint32_t n = uint32_t(list.size());
    std::vector<KeyInterpolation> kinds;
    for (const PresetKeyframe& k : list)
        kinds.push_back({k.in.temporalType, k.out.temporalType, (k.flags & kKeyAuto) != 0});
    acf::UID interpolation{};
    // One interpolation is chosen from the whole list and then set on each key written, so the
    // list must be complete before this call.
    InterpolationForKeys(kinds.data(), int32_t(kinds.size()), &interpolation);
    // Host key index -> record index.
    std::vector<int32_t> map(n, -1);
    const bool multi = record.type == kPresetTypeColor || record.type == kPresetTypePoint;
    for (uint32_t i = 0; i < n; ++i) {
        const PresetKeyframe& k = list[i];
        // A colour or point key made for one channel goes to that channel alone: code 2 reaches
        // green's parameter and is passed over for red and blue. Keys with code 0 go to each
        // channel.
        if (multi && k.component != kComponentWhole && k.component != part.code) continue;
        const double time = PresetKeyHostTime(timing, k.time);
        double value = k.value[0];
        // A colour channel of 0.5 becomes 127.5 on the host. A coordinate of 0.5 is the centre and
        // becomes 0, and 0.75 becomes 250.
        if (record.type == kPresetTypeColor) value = k.value[part.code - kComponentRed] * 255.0;
        else if (record.type == kPresetTypePoint) value = (k.value[part.code - kComponentX] - 0.5) * 1000.0;
        const uint32_t before = keys.p->GetKeyCount();
        if (acf::Failed(keys.p->AddKey(time, acf::kType_Double, &value, 8))) continue;
        uint32_t j = 0;
        double distance = 0.0;
        // The new key's index is found through its time. The bound on j keeps the writes to map
        // inside its n entries.
        if (acf::Failed(keys.p->FindNearestKey(time, &j, &distance)) || j >= n) continue;
        // With keys at frames 10 and 20, adding one at 15 gives before = 2 and j = 1, so entry 1
        // moves to 2 before the new key takes its place. An appended key has j == before and moves
        // nothing.
        if (j != before && keys.p->GetKeyCount() != before) {
            // Inserted before existing keys: their entries move up.
            for (uint32_t m = n - 1; m > j; --m) map[m] = map[m - 1];
        }
        // If the count did not grow, the key fell on an existing one and the later record takes
        // over its entry.
        map[j] = int32_t(i);
        keys.p->SetKeyInterpolation(j, interpolation);
    }
    // Handles: slope and influence become points around each key.
    const uint32_t count = keys.p->GetKeyCount();
    for (uint32_t j = 0; j < count && j < n; ++j) {
        if (map[j] < 0) continue;
        const PresetKeyframe& e = list[size_t(map[j])];
        double t = 0.0, v = 0.0;
        if (acf::Failed(keys.p->GetKey(j, &t, acf::kType_Double, &v, 8))) continue;
        double previous, next;
        if (j == 0) {
            previous = 0.0;
            next = count > 1 ? KeyTime(keys.p, 1) : 0.0;
        } else if (j == count - 1) {
            previous = KeyTime(keys.p, j - 1);
            next = t;
        } else {
            previous = KeyTime(keys.p, j - 1);
            next = KeyTime(keys.p, j + 1);
        }
        double a = t - (t - previous) * e.in.timeHandle2 * 0.5;
        double b = t + (next - t) * e.out.timeHandle2 * 0.5;
        double inValue = v + (a - t) * e.in.timeHandle1;
        double outValue = v + (b - t) * e.out.timeHandle1;
        a *= 2.0;
        b *= 2.0;
        if (j == 0) {
            a = 2.0 * t - b;
            inValue = 2.0 * v - outValue;
        } else if (j == count - 1) {
            b = 2.0 * t - a;
            outValue = 2.0 * v - inValue;
        }
        keys.p->SetKeyHandles(j, a, inValue, b, outValue);
    }
}

// Slopes and influences of a read key from its host handles.
void KeyTangents(acf::IAVXKeyFrames* keys, uint32_t index, uint32_t count, double t, double v, double frameRate,
                 const double handles[4], PresetKeyframe& key) {
    // A side without a neighbour keeps an interval of zero. What is worked out for that side is
    // replaced at the end of the function.
    double previous = t, next = t;
    if (index == 0) {
        next = count > 1 ? KeyTime(keys, 1) : t;
    } else if (index == count - 1) {
        previous = KeyTime(keys, index - 1);
    } else {
        previous = KeyTime(keys, index - 1);
        next = KeyTime(keys, index + 1);
    }
    // Keeps the divisors below away from zero. The result is positive even for a tiny negative
    // distance.
    const auto atLeast = [](double d) { return std::fabs(d) < 1e-6 ? double(1e-6f) : d; };
    // Dividing by the frame rate turns frames into seconds. With t = 30, a handle at frame 24 and
    // 30 frames per second, dIn is 0.2; a value of 10 against 8 at the handle then gives a slope
    // of about 10.
    const double dIn = atLeast(double(float((t - handles[0]) / frameRate)));
    const double dOut = atLeast(double(float((handles[2] - t) / frameRate)));
    key.in.timeHandle1 = (v - handles[1]) / dIn;
    key.out.timeHandle1 = (handles[3] - v) / dOut;
    // The two halves cancel, so the influence is the handle's distance over the whole interval.
    // With the previous key at 0, t = 30 and the handle at 24, it is 6 / 15 * 0.5 = 0.2.
    const double gIn = atLeast((t - previous) * 0.5);
    const double gOut = atLeast((next - t) * 0.5);
    key.in.timeHandle2 = (t - handles[0]) / gIn * 0.5;
    key.out.timeHandle2 = (handles[2] - t) / gOut * 0.5;
    // A single key has no interval on either side and gets a flat slope with a fixed influence.
    // The first and last keys copy the side that has a neighbour, since the other was divided by
    // the tiny minimum.
    if (count == 1) {
        key.in.timeHandle1 = key.out.timeHandle1 = 0.0;
        key.in.timeHandle2 = key.out.timeHandle2 = 0.1666666;
    } else if (index == 0) {
        key.in.timeHandle1 = key.out.timeHandle1;
        key.in.timeHandle2 = key.out.timeHandle2;
    } else if (index == count - 1) {
        key.out.timeHandle1 = key.in.timeHandle1;
        key.out.timeHandle2 = key.in.timeHandle2;
    }
}

}  // namespace

// A fitted preset is spread over the frames left, the last one included, and rounded: with 100
// frames, a start at 20 and r = 0.5, 79 * 0.5 rounds to 40 and the key lands on frame 60.
// Otherwise the preset keeps its own length: 2 seconds at 25 frames per second put r = 0.5 at 25
// frames, unrounded.
double PresetKeyHostTime(const PresetKeyTiming& timing, double r) {
    double time;
    if (timing.fitToClip) {
        const double base = timing.fromCurrentFrame ? timing.currentFrame : 0;
        time = base + std::floor(std::fabs(timing.clipFrames - base - 1.0) * r + 0.5);
    } else {
        time = timing.presetSeconds * r * timing.frameRate + (timing.fromCurrentFrame ? timing.currentFrame : 0);
    }
    // Zero and negative times become a tiny positive one. Written this way round, the test also
    // catches a time that is not a number.
    return time >= 1e-7 ? time : 1e-7;
}

int32_t InterpolationKindOf(const acf::UID& id) {
    if (id == acf::kInterp_Linear) return kPresetInterpLinear;
    if (id == acf::kInterp_Bezier) return kPresetInterpBezier;
    if (id == acf::kInterp_Hold) return kPresetInterpHold;
    if (id == acf::kInterp_Spline) return kPresetInterpSpline;
    return kPresetInterpNone;
}

// An exception ends the work quietly; components already written keep their new keys.
void ParamHelper::WriteKeyFrames(const PresetParamRecord& record, const PresetKeyTiming& timing) {
    try {
        for (const Component& part : ComponentsOf(*this, record.id, record.type))
            WriteComponent(mEffectContext, part, record, timing);
    } catch (...) {
    }
}

// Appends to the record's keys without clearing them, so a caller that wants only the host's keys
// empties the list first. A colour's keys come one channel after another.
void ParamHelper::ReadKeyFrames(PresetParamRecord& record, const PresetKeyTiming& timing) {
    try {
        for (const Component& part : ComponentsOf(*this, record.id, record.type)) {
            Held<acf::IAVXAnimateableParameter> parameter;
            Held<acf::IAVXKeyFrames> keys;
            if (!KeysOf(mEffectContext, part.uid, parameter, keys)) continue;
            const uint32_t count = keys.p->GetKeyCount();
            for (uint32_t i = 0; i < count; ++i) {
                acf::UID interpolation{};
                keys.p->GetKeyInterpolation(i, &interpolation);
                double t = 0.0, v = 0.0;
                if (acf::Failed(keys.p->GetKey(i, &t, acf::kType_Double, &v, 8))) continue;
                double h[4] = {};
                if (acf::Failed(keys.p->GetKeyHandles(i, &h[0], &h[1], &h[2], &h[3]))) continue;
                PresetKeyframe key;
                InitPresetKeyframe(key);
                if (record.type == kPresetTypeColor) {
                    // All three channels are stored at the key's time, though the host key belongs
                    // to one. The component code set below tells WriteComponent which of them to
                    // use.
                    HostColor c;
                    GetColorValue(c, record.id, t);
                    key.value[0] = c.red;
                    key.value[1] = c.green;
                    key.value[2] = c.blue;
                } else if (record.type == kPresetTypePoint) {
                    HostPoint p;
                    GetPointValue(p, record.id, t);
                    // Shifts the centre from 0 to 0.5, which WriteComponent takes off again.
                    key.value[0] = p.x + 0.5;
                    key.value[1] = p.y + 0.5;
                    key.in.spatialType = key.out.spatialType = 1;
                    key.in.spatialTangentX = key.in.spatialTangentY = 0.0;
                    key.out.spatialTangentX = key.out.spatialTangentY = 0.0;
                } else {
                    key.value[0] = v;
                }
                // Frame 25 of 100 is stored as 0.25. Without a known clip length each key gets
                // time 0.
                key.time = timing.clipFrames > 0 ? t / timing.clipFrames : 0.0;
                key.component = part.code;
                key.in.temporalType = key.out.temporalType = InterpolationKindOf(interpolation);
                // The slopes are worked from v, the host's own value, and not from key.value.
                // WriteComponent applies them to host values as well, so the units agree.
                KeyTangents(keys.p, i, count, t, v, timing.frameRate > 0 ? timing.frameRate : 29.97, h, key);
                // The tolerance grows with the slope: 1e-6 below 1, and 0.0002 for a slope of 200.
                // Only Bezier keys can be marked continuous.
                const double s = key.in.timeHandle1;
                const double tolerance = std::fabs(s) < 1.0 ? 1e-6 : std::fabs(s) * 1e-6;
                key.flags = key.in.temporalType == kPresetInterpBezier &&
                                    std::fabs(key.in.timeHandle1 - key.out.timeHandle1) <= tolerance
                                ? kKeyContinuous
                                : 0;
                record.keyframes.push_back(key);
            }
        }
    } catch (...) {
    }
}

KIV_END_DEPTH
