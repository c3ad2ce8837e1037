/*
 * Stores parameter values, constant or animated by key frames, and hands them out through the
 * plug-in's parameter interfaces. A ParameterStore keeps one ParameterSlot per definition uid and
 * makes an AnimatableParameterObject for a slot when it is first asked for; that object forwards
 * its value and key calls to the slot. The slot holds a static value and a list of keys sorted by
 * time, both guarded by its own mutex. Once a key exists, reads at a time come from the keys and
 * the static value is bypassed until the keys are gone. Helpers ending in Locked expect the caller
 * to hold that mutex already, because it is not recursive.
 */
#include "hostemu/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acf/ACFIds.h"
#include "hostemu/Definitions.h"

namespace ruv2host {

using acf::Result;
using acf::UID;

namespace {

bool IsInterpolation(const UID& u) {
    return u == acf::kInterp_None || u == acf::kInterp_Linear || u == acf::kInterp_Bezier ||
           u == acf::kInterp_Hold || u == acf::kInterp_Spline;
}

// A value that is neither a double nor a 32-bit integer counts as 0.0, so handles can be worked
// out for keys of any type without a failure path.
double AsDouble(const TypedValue& v) {
    if (auto d = v.Double()) return *d;
    if (auto i = v.Int32()) return double(*i);
    return 0.0;
}

// The point of the cubic curve P0..P3 whose time is t (times rise along the
// curve when the handle times stay within the segment).
double BezierValueAt(double t, double t0, double v0, double t1, double v1, double t2, double v2, double t3,
                     double v3) {
    auto at = [](double s, double a, double b, double c, double d) {
        const double u = 1.0 - s;
        return u * u * u * a + 3.0 * u * u * s * b + 3.0 * u * s * s * c + s * s * s * d;
    };
    // With both handle times inside the segment, time cannot run backwards along the curve, which
    // the bisection below needs to find a single answer. The clamp itself needs t0 <= t3, which
    // the sorted key list provides.
    t1 = std::clamp(t1, t0, t3);
    t2 = std::clamp(t2, t0, t3);
    double lo = 0.0, hi = 1.0;
    // Bisection on the curve parameter: each round halves the interval, so 60 rounds shrink it to
    // the limit of a double near 1. The parameter found for the time axis is then put through the
    // same polynomial with the values.
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (at(mid, t0, t1, t2, t3) < t) lo = mid;
        else hi = mid;
    }
    return at(0.5 * (lo + hi), v0, v1, v2, v3);
}

}  // namespace

// ---------------------------------------------------------------- slot

ParameterSlot::ParameterSlot(ParameterDefinition* definition)
    : fDefinition(definition), fType(definition->ValueType()), fStatic(definition->DefaultValue()) {
    // The slot keeps a raw pointer, so it holds its own reference to the definition until the
    // destructor releases it.
    fDefinition->HostRetain();
}

ParameterSlot::~ParameterSlot() { fDefinition->HostRelease(); }

const UID& ParameterSlot::Uid() const { return fDefinition->Uid(); }

bool ParameterSlot::Animatable() const { return fDefinition->Animatable(); }

// The caller must name the slot's exact type and the exact byte size; a larger buffer is refused
// too. A null buffer passes only when the value has zero bytes.
Result ParameterSlot::CheckRead(const UID& type, uint32_t size, uint32_t have, const void* buffer) const {
    if (type != fType || size != have) return acf::kEInvalidArg;
    if (size && !buffer) return acf::kEInvalidArg;
    return acf::kOk;
}

// Parses the caller's bytes into a separate value, so a bad write leaves the slot untouched. It
// reads fType but neither the static value nor the keys, which is why callers may use it before
// taking the lock or while holding it.
Result ParameterSlot::CheckWrite(const UID& type, const void* buffer, uint32_t size, TypedValue* out) const {
    if (type != fType) return acf::kEInvalidArg;
    return ReadTypedValue(type, buffer, size, out, nullptr);
}

Result ParameterSlot::GetValueInfo(UID* outType, uint32_t* outSize) const {
    if (!outType || !outSize) return acf::kEInvalidArg;
    std::lock_guard<std::mutex> lock(fMutex);
    *outType = fType;
    *outSize = uint32_t(fStatic.bytes.size());
    return acf::kOk;
}

Result ParameterSlot::GetValue(const UID& type, void* buffer, uint32_t size) const {
    std::lock_guard<std::mutex> lock(fMutex);
    if (Result r = CheckRead(type, size, uint32_t(fStatic.bytes.size()), buffer); acf::Failed(r)) return r;
    if (size) std::memcpy(buffer, fStatic.bytes.data(), size);
    return acf::kOk;
}

// Replaces the static value even when keys exist; the keys stay and go on deciding what
// GetValueAtTime returns.
Result ParameterSlot::SetValue(const UID& type, const void* buffer, uint32_t size) {
    TypedValue v;
    if (Result r = CheckWrite(type, buffer, size, &v); acf::Failed(r)) return r;
    std::lock_guard<std::mutex> lock(fMutex);
    fStatic = std::move(v);
    // Counts writes made through SetValue; SetValueAtTime and CopyFrom change the static value
    // without raising it.
    ++fStaticWrites;
    return acf::kOk;
}

uint32_t ParameterSlot::KeyCount() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return uint32_t(fKeys.size());
}

// Gives a key's handles as absolute times and values, either those set explicitly or defaults
// worked out from the neighbours at the moment of the call. A default handle lies a third of the
// way to the neighbour: with keys (0, 0) and (30, 9), the first key's out handle is (10, 3) and
// the second's in handle is (20, 6), which makes the curve between them a straight line. On a side
// without a neighbour the handle sits on the key itself. The index must be valid.
void ParameterSlot::HandlesLocked(size_t i, double* inT, double* inV, double* outT, double* outV) const {
    const KeyFrame& k = fKeys[i];
    if (k.handlesSet) {
        *inT = k.inTime;
        *inV = k.inValue;
        *outT = k.outTime;
        *outV = k.outValue;
        return;
    }
    const double v = AsDouble(k.value);
    *inT = k.time;
    *inV = v;
    *outT = k.time;
    *outV = v;
    if (i > 0) {
        *inT = k.time - (k.time - fKeys[i - 1].time) / 3.0;
        *inV = v - (v - AsDouble(fKeys[i - 1].value)) / 3.0;
    }
    if (i + 1 < fKeys.size()) {
        *outT = k.time + (fKeys[i + 1].time - k.time) / 3.0;
        *outV = v + (AsDouble(fKeys[i + 1].value) - v) / 3.0;
    }
}

// Returns a reference either into the slot or to the caller's between, which is filled only when a
// value has to be computed. The reference must therefore be used or copied before the lock is
// released and while between is alive. Times before the first key or after the last take that
// key's value, with no extrapolation.
const TypedValue& ParameterSlot::ValueAtLocked(double time, TypedValue& between) const {
    if (fKeys.empty()) return fStatic;
    if (time <= fKeys.front().time) return fKeys.front().value;
    if (time >= fKeys.back().time) return fKeys.back().value;
    // Finds the last key at or before the time. As the time lies strictly between the first and
    // last keys here, a key i + 1 exists when the loop stops.
    size_t i = 0;
    while (i + 1 < fKeys.size() && fKeys[i + 1].time <= time) ++i;
    const KeyFrame& a = fKeys[i];
    const KeyFrame& b = fKeys[i + 1];
    // A time exactly on a key gives the stored value itself, free of rounding from the curve.
    if (time == a.time) return a.value;
    // Only doubles and animated integers can be blended; other types hold the earlier key's value
    // until the next key, whatever their interpolation says.
    const bool numeric = fType == acf::kType_Double || fType == acf::kType_AnimatedInteger;
    if (!numeric || a.interpolation == acf::kInterp_Hold || a.interpolation == acf::kInterp_None) return a.value;
    const double va = AsDouble(a.value), vb = AsDouble(b.value);
    double v;
    if (a.interpolation == acf::kInterp_Linear) {
        // The earlier key's interpolation rules the whole segment. For keys (10, 2) and (20, 6) at
        // time 15: 2 + 4 * 5 / 10 = 4.
        v = va + (vb - va) * (time - a.time) / (b.time - a.time);
    } else {
        // Bezier and spline keys share this path. The curve is shaped by the out handle of the
        // earlier key and the in handle of the later one; the other two handles are fetched but
        // play no part in this segment.
        double aInT, aInV, aOutT, aOutV, bInT, bInV, bOutT, bOutV;
        HandlesLocked(i, &aInT, &aInV, &aOutT, &aOutV);
        HandlesLocked(i + 1, &bInT, &bInV, &bOutT, &bOutV);
        v = BezierValueAt(time, a.time, va, aOutT, aOutV, bInT, bInV, b.time, vb);
    }
    // Integers are rounded to the nearest, halves away from zero: 2.5 becomes 3 and -2.5 becomes
    // -3.
    between = fType == acf::kType_AnimatedInteger ? TypedValue::OfInt32(fType, int32_t(std::lround(v)))
                                                   : TypedValue::OfDouble(v);
    return between;
}

// The lock is held through the copy because v may refer straight into the static value or a key,
// which another thread could otherwise replace.
Result ParameterSlot::GetValueAtTime(double time, const UID& type, void* buffer, uint32_t size) const {
    std::lock_guard<std::mutex> lock(fMutex);
    TypedValue between;
    const TypedValue& v = ValueAtLocked(time, between);
    if (Result r = CheckRead(type, size, uint32_t(v.bytes.size()), buffer); acf::Failed(r)) return r;
    if (size) std::memcpy(buffer, v.bytes.data(), size);
    return acf::kOk;
}

// Without keys this writes the static value and creates no key, so a parameter does not become
// animated just by being set at a time. With keys it adds one or updates the one at that time.
Result ParameterSlot::SetValueAtTime(double time, const UID& type, const void* buffer, uint32_t size) {
    {
        // The inner scope must end before AddKey is called, since AddKey locks the same mutex and
        // would otherwise deadlock.
        std::lock_guard<std::mutex> lock(fMutex);
        if (fKeys.empty()) {
            TypedValue v;
            if (Result r = CheckWrite(type, buffer, size, &v); acf::Failed(r)) return r;
            fStatic = std::move(v);
            return acf::kOk;
        }
    }
    return AddKey(time, type, buffer, size);
}

// The distance is signed, key time minus asked time, and a tie goes to the earlier key: with keys
// at 10 and 20, time 15 gives index 0 and distance -5. It fails when there are no keys.
Result ParameterSlot::FindNearestKey(double time, uint32_t* outIndex, double* outDistance) const {
    if (!outIndex || !outDistance) return acf::kEInvalidArg;
    std::lock_guard<std::mutex> lock(fMutex);
    if (fKeys.empty()) return acf::kEFail;
    size_t best = 0;
    for (size_t i = 1; i < fKeys.size(); ++i)
        if (std::fabs(fKeys[i].time - time) < std::fabs(fKeys[best].time - time)) best = i;
    *outIndex = uint32_t(best);
    *outDistance = fKeys[best].time - time;
    return acf::kOk;
}

// Every output is optional here, unlike in GetKeyHandles, which requires all four. The handles
// reported are the ones evaluation would start from, defaults included.
Result ParameterSlot::GetKeyInfo(uint32_t index, double* outTime, int32_t* outHostWord1, int32_t* outHostWord2,
                                 int32_t* outSelected, UID* outInterpolation, double* outInHandleTime,
                                 double* outInHandleValue, double* outOutHandleTime,
                                 double* outOutHandleValue) const {
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size()) return acf::kEInvalidArg;
    const KeyFrame& k = fKeys[index];
    double inT, inV, outT, outV;
    HandlesLocked(index, &inT, &inV, &outT, &outV);
    if (outTime) *outTime = k.time;
    if (outHostWord1) *outHostWord1 = 0;
    if (outHostWord2) *outHostWord2 = 0;
    if (outSelected) *outSelected = k.selected ? 1 : 0;
    if (outInterpolation) *outInterpolation = k.interpolation;
    if (outInHandleTime) *outInHandleTime = inT;
    if (outInHandleValue) *outInHandleValue = inV;
    if (outOutHandleTime) *outOutHandleTime = outT;
    if (outOutHandleValue) *outOutHandleValue = outV;
    return acf::kOk;
}

// The time is written only after type, size and buffer have passed, so a refused call leaves both
// outputs unchanged.
Result ParameterSlot::GetKey(uint32_t index, double* outTime, const UID& type, void* outValue, uint32_t size) const {
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size() || !outTime) return acf::kEInvalidArg;
    const KeyFrame& k = fKeys[index];
    if (Result r = CheckRead(type, size, uint32_t(k.value.bytes.size()), outValue); acf::Failed(r)) return r;
    *outTime = k.time;
    if (size) std::memcpy(outValue, k.value.bytes.data(), size);
    return acf::kOk;
}

Result ParameterSlot::GetKeyHandles(uint32_t index, double* outInTime, double* outInValue, double* outOutTime,
                                    double* outOutValue) const {
    if (!outInTime || !outInValue || !outOutTime || !outOutValue) return acf::kEInvalidArg;
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size()) return acf::kEInvalidArg;
    HandlesLocked(index, outInTime, outInValue, outOutTime, outOutValue);
    return acf::kOk;
}

// Fixes both handles as absolute positions, so they no longer follow the neighbouring keys. The
// times are stored as given; BezierValueAt clamps them to the segment when the curve is evaluated.
Result ParameterSlot::SetKeyHandles(uint32_t index, double inTime, double inValue, double outTime, double outValue) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size()) return acf::kEInvalidArg;
    KeyFrame& k = fKeys[index];
    k.handlesSet = true;
    k.inTime = inTime;
    k.inValue = inValue;
    k.outTime = outTime;
    k.outValue = outValue;
    return acf::kOk;
}

// Changes the value alone. Handles set explicitly stay where they are, while default ones move
// with the new value because they are worked out on each read.
Result ParameterSlot::SetKeyValue(uint32_t index, const UID& type, const void* value, uint32_t size) {
    TypedValue v;
    if (Result r = CheckWrite(type, value, size, &v); acf::Failed(r)) return r;
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size()) return acf::kEInvalidArg;
    fKeys[index].value = std::move(v);
    return acf::kOk;
}

Result ParameterSlot::AddKey(double time, const UID& type, const void* value, uint32_t size) {
    TypedValue v;
    if (Result r = CheckWrite(type, value, size, &v); acf::Failed(r)) return r;
    // A non-finite time is refused because a NaN compares false with everything and would break
    // the sorted order that the searches rely on.
    if (!Animatable() || !std::isfinite(time)) return acf::kEFail;
    std::lock_guard<std::mutex> lock(fMutex);
    // Finds the first key not earlier than the time, which is both the place of a possible
    // duplicate and the insertion point that keeps the list sorted.
    auto it = std::lower_bound(fKeys.begin(), fKeys.end(), time,
                               [](const KeyFrame& k, double t) { return k.time < t; });
    // Two keys never share a time through this path: an exact match takes the new value and keeps
    // its interpolation, handles and selection. This also keeps the divisor in the linear blend
    // from being zero.
    if (it != fKeys.end() && it->time == time) {
        it->value = std::move(v);
        return acf::kOk;
    }
    KeyFrame k;
    k.time = time;
    k.value = std::move(v);
    // New keys start out linear where the type can be blended and as hold elsewhere. Inserting one
    // raises the index of each later key, so indices a caller kept may now point at other keys.
    k.interpolation = (fType == acf::kType_Double || fType == acf::kType_AnimatedInteger) ? acf::kInterp_Linear
                                                                                         : acf::kInterp_Hold;
    fKeys.insert(it, std::move(k));
    return acf::kOk;
}

// Reads fall back to the static value as it was last set, not to the value of any removed key.
Result ParameterSlot::RemoveAllKeys() {
    std::lock_guard<std::mutex> lock(fMutex);
    fKeys.clear();
    return acf::kOk;
}

// Later keys move down by one index, and neighbours without explicit handles get new defaults from
// the keys now beside them.
Result ParameterSlot::RemoveKey(uint32_t index) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size()) return acf::kEInvalidArg;
    fKeys.erase(fKeys.begin() + index);
    return acf::kOk;
}

// Accepts just the known interpolation ids. For types that cannot be blended the choice is stored
// and reported but does not affect the values read.
Result ParameterSlot::SetKeyInterpolation(uint32_t index, const UID& interpolation) {
    if (!IsInterpolation(interpolation)) return acf::kEInvalidArg;
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size()) return acf::kEInvalidArg;
    fKeys[index].interpolation = interpolation;
    return acf::kOk;
}

Result ParameterSlot::GetKeyInterpolation(uint32_t index, UID* out) const {
    if (!out) return acf::kEInvalidArg;
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size()) return acf::kEInvalidArg;
    *out = fKeys[index].interpolation;
    return acf::kOk;
}

TypedValue ParameterSlot::StaticValue() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fStatic;
}

// The result is copied out before the lock is released, so the caller owns it even when it came
// from a key.
TypedValue ParameterSlot::ValueAt(double time) const {
    std::lock_guard<std::mutex> lock(fMutex);
    TypedValue between;
    return ValueAtLocked(time, between);
}

std::vector<KeyFrame> ParameterSlot::Keys() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fKeys;
}

Result ParameterSlot::SetKeySelected(uint32_t index, bool selected) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (index >= fKeys.size()) return acf::kEInvalidArg;
    fKeys[index].selected = selected;
    return acf::kOk;
}

Result ParameterSlot::CopyFrom(const ParameterSlot& other) {
    if (&other == this) return acf::kOk;
    if (other.fType != fType) return acf::kEInvalidArg;
    TypedValue value;
    std::vector<KeyFrame> keys;
    {
        // The source is copied under its own lock, which is released before this slot's lock is
        // taken. Holding one at a time means two slots copied into each other on different threads
        // cannot deadlock.
        std::lock_guard<std::mutex> lock(other.fMutex);
        value = other.fStatic;
        keys = other.fKeys;
    }
    std::lock_guard<std::mutex> lock(fMutex);
    fStatic = std::move(value);
    // A slot that cannot be animated takes the static value only, keeping to the rule AddKey
    // enforces that it has no keys.
    fKeys = Animatable() ? std::move(keys) : std::vector<KeyFrame>{};
    return acf::kOk;
}

// ---------------------------------------------------------------- store

ParameterStore::ParameterStore(std::shared_ptr<ObjectTracker> tracker) : fTracker(std::move(tracker)) {}

// Null or uninitialised definitions are skipped without an error, and for a repeated uid the first
// slot stays with its values. The interface object is left empty until GetParameter needs it.
void ParameterStore::AddParameter(ParameterDefinition* definition) {
    if (!definition || !definition->IsInitialized() || fSlots.count(definition->Uid())) return;
    fSlots.emplace(definition->Uid(), Entry{std::make_shared<ParameterSlot>(definition), {}});
}

void ParameterStore::AddComponentParameters(const ComponentDefinitionData& component) {
    for (ParameterDefinition* p : component.AllParameters()) AddParameter(p);
}

// The returned share keeps the slot alive on its own; an unknown uid gives null.
std::shared_ptr<ParameterSlot> ParameterStore::Find(const UID& uid) const {
    auto it = fSlots.find(uid);
    return it == fSlots.end() ? nullptr : it->second.slot;
}

// Repeated requests for a uid reach the same object, made on the first one. An unknown uid fails
// with the output set to null.
Result ParameterStore::GetParameter(const UID& uid, const UID& iid, void** out) const {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    auto it = fSlots.find(uid);
    if (it == fSlots.end()) return acf::kEFail;
    AnimatableParameterObject* object;
    {
        // Keeps two threads from each making an object for the same slot. It does not cover the
        // map lookup above, so parameters must be added before threads start asking for them.
        std::lock_guard<std::mutex> lock(fObjectsMutex);
        if (!it->second.object)
            it->second.object = MakeHostObject<AnimatableParameterObject>(fTracker, it->second.slot);
        object = it->second.object.Get();
    }
    // The store's reference keeps the object while the interface is asked for.
    return static_cast<acf::IAVXKeyFrames*>(object)->QueryInterface(iid, out);
}

// Copies static value and keys between two parameters of this store. It fails if either uid is
// unknown, and CopyFrom refuses differing types.
Result ParameterStore::CopyParameter(const UID& from, const UID& to) {
    auto a = Find(from);
    auto b = Find(to);
    if (!a || !b) return acf::kEFail;
    return b->CopyFrom(*a);
}

// ---------------------------------------------------------------- parameter object

AnimatableParameterObject::AnimatableParameterObject(std::shared_ptr<ObjectTracker> tracker,
                                                     std::shared_ptr<ParameterSlot> slot)
    : RefCounted(std::move(tracker), "parameter"), fSlot(std::move(slot)) {
    SetLabel(fSlot->Definition()->Label());
}

// All accepted ids are answered with the same pointer. AddKey also checks whether the parameter
// can be animated, so the rule holds for a caller who gets to the key methods by another route.
Result AnimatableParameterObject::QueryInterfaceImpl(const UID& iid, void** out) {
    // A parameter that cannot be animated has no key-frame interface.
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_IAVXAnimateableParameter ||
        (iid == acf::kIID_IAVXKeyFrames && fSlot->Animatable()))
        return Answer(static_cast<acf::IAVXKeyFrames*>(this), out);
    return NoInterface(out);
}

Result AnimatableParameterObject::GetDefinition(acf::IAVXParameterDefinition** out) {
    if (!out) return acf::kEInvalidArg;
    acf::IAVXParameterDefinition* d = fSlot->Definition();
    // The caller receives its own reference and has to release it.
    d->AddRef();
    *out = d;
    return acf::kOk;
}

// The calls from here on add no checks or state of their own: validation and locking happen in the
// slot, so direct users of the slot and plug-ins going through this object see the same values and
// results.
Result AnimatableParameterObject::GetValueInfo(UID* t, uint32_t* s) { return fSlot->GetValueInfo(t, s); }
Result AnimatableParameterObject::GetValue(const UID& t, void* b, uint32_t s) { return fSlot->GetValue(t, b, s); }
Result AnimatableParameterObject::SetValue(const UID& t, const void* b, uint32_t s) { return fSlot->SetValue(t, b, s); }
uint32_t AnimatableParameterObject::GetKeyCount() { return fSlot->KeyCount(); }
Result AnimatableParameterObject::GetValueAtTime(double time, const UID& t, void* b, uint32_t s) {
    return fSlot->GetValueAtTime(time, t, b, s);
}
Result AnimatableParameterObject::SetValueAtTime(double time, const UID& t, const void* b, uint32_t s) {
    return fSlot->SetValueAtTime(time, t, b, s);
}
Result AnimatableParameterObject::FindNearestKey(double time, uint32_t* i, double* d) {
    return fSlot->FindNearestKey(time, i, d);
}
Result AnimatableParameterObject::GetKeyInfo(uint32_t index, double* time, int32_t* w1, int32_t* w2, int32_t* sel,
                                             UID* interp, double* inT, double* inV, double* outT, double* outV) {
    return fSlot->GetKeyInfo(index, time, w1, w2, sel, interp, inT, inV, outT, outV);
}
Result AnimatableParameterObject::GetKey(uint32_t index, double* time, const UID& t, void* v, uint32_t s) {
    return fSlot->GetKey(index, time, t, v, s);
}
Result AnimatableParameterObject::GetKeyHandles(uint32_t index, double* inT, double* inV, double* outT,
                                                double* outV) {
    return fSlot->GetKeyHandles(index, inT, inV, outT, outV);
}
Result AnimatableParameterObject::SetKeyHandles(uint32_t index, double inT, double inV, double outT, double outV) {
    return fSlot->SetKeyHandles(index, inT, inV, outT, outV);
}
Result AnimatableParameterObject::SetKeyValue(uint32_t index, const UID& t, const void* v, uint32_t s) {
    return fSlot->SetKeyValue(index, t, v, s);
}
Result AnimatableParameterObject::AddKey(double time, const UID& t, const void* v, uint32_t s) {
    return fSlot->AddKey(time, t, v, s);
}
Result AnimatableParameterObject::RemoveAllKeys() { return fSlot->RemoveAllKeys(); }
Result AnimatableParameterObject::SetKeyInterpolation(uint32_t index, const UID& interp) {
    return fSlot->SetKeyInterpolation(index, interp);
}
Result AnimatableParameterObject::GetKeyInterpolation(uint32_t index, UID* out) {
    return fSlot->GetKeyInterpolation(index, out);
}
Result AnimatableParameterObject::RemoveKey(uint32_t index) { return fSlot->RemoveKey(index); }

}  // namespace ruv2host
