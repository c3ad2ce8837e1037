/*
 * Turns the saved parameter values of an old effect instance into keys or static values on the new
 * effect's host parameters. Begin builds the driver and helper, finds out which generation the old
 * id belongs to and loads that generation's mapping lists. Value routes incoming values through
 * those lists, and End thins the resulting keys, writes the collected spline masks and drops the
 * state. The calls must come in that order, and Value also depends on the order of its own calls,
 * since fState, fIndex and fLastTime carry over between them.
 */
#include "host/Conform.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"
#include "acf/AVXHost.h"
#include "acf/AVXParameters.h"
#include "host/HostRegistry.h"
#include "shell/HostServices.h"
#include "host/ComponentFactory.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "host/SplineInterface.h"
#include "params/RegistrySettings.h"
#include "platform/Settings.h"
#include "shell/registry/FilterManager.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

using acf::Held;

constexpr acf::Result kConformFailed = acf::Result(0x80000008u);

// The result ends in '/' so that a relative path can be appended directly; an empty base stays
// empty.
std::string InstallFolder() {
    std::string base;
    if (!ReadProductString(kivplat::kBaseDirectoryValue, base) || base.empty()) base = kivplat::DefaultBaseDirectory();
    if (!base.empty() && base.back() != '/') base += '/';
    return base;
}

// The decimal number a name begins with (optionally signed); 0 without one.
int32_t LeadingNumber(const char* name) {
    if (!name) return 0;
    char* end = nullptr;
    // strtol leaves end at name when it reads no digits. The range test matters where long is
    // wider than 32 bits, because the cast would change the number. "12 Size" gives 12, "-1" gives
    // -1, "Size" gives 0.
    const long v = std::strtol(name, &end, 10);
    if (end == name || v < INT32_MIN || v > INT32_MAX) return 0;
    return int32_t(v);
}

uint32_t ValueSize(const acf::UID& type) { return type == acf::kType_Double ? 8u : 4u; }

// A key's value as a double for the comparisons of the simplification.
bool KeyValue(acf::IAVXKeyFrames* keys, uint32_t index, const acf::UID& type, double& time, double& value) {
    if (type == acf::kType_Double) return acf::Succeeded(keys->GetKey(index, &time, type, &value, 8));
    // Types other than double are read as int32_t and widened. A double holds an int32_t exactly,
    // so later equality tests stay exact.
    int32_t v = 0;
    if (acf::Failed(keys->GetKey(index, &time, type, &v, 4))) return false;
    value = v;
    return true;
}

}  // namespace

// Constructor and destructor are defined here because the unique_ptr members need complete types
// to delete, and Conform.h just forward-declares them.
ConformSession::ConformSession() = default;

ConformSession::~ConformSession() { Reset(); }

// The helper goes before the driver because it was built on the driver's shell. fVersion is left
// alone, so Version() still answers after End.
void ConformSession::Reset() {
    fSplines.clear();
    fLists = ConformLists{};
    fHelper.reset();
    fDriver.reset();
    acf::ReleaseInterface(fEffectContext);
}

acf::Result ConformSession::Begin(const acf::UID& classId, acf::IACFUnknown* host,
                                  acf::IAVXEffectContext* effectContext, const char* oldEffectId,
                                  const void* oldSequenceData, uint32_t size) {
    fHost = host;
    SetDSHostFlag(IsSicoreHost(host) ? 1 : 0);
    // Referencing the new context before releasing the old one keeps it alive when both are the
    // same object.
    if (effectContext) effectContext->AddRef();
    acf::ReleaseInterface(fEffectContext);
    fEffectContext = effectContext;
    fLists = ConformLists{};
    fSplines.clear();
    fVersion = 0;

    HostRegistry& registry = GetHostRegistry();
    // The conform class id leads to a registry index, and that index gives the class id of the
    // effect to drive. Failures here and in SetArbitraryData leave as a thrown int32_t, while a
    // missing conform file is a returned result, so a caller has to handle both.
    const int32_t index = registry.GetIndexOfClassId(classId, kComponentConform);
    acf::UID effectClass{};
    if (index < 0 || !registry.GetClassId(index, kComponentEffect, &effectClass)) throw int32_t(acf::kEUnexpected);
    fHelper.reset();
    fDriver = std::make_unique<RUV2NUX_Interface>(effectClass, host);
    fDriver->CreateShell(true);
    fHelper = std::make_unique<ParamHelper>(fDriver->GetShell(), host, effectContext);

    if (oldSequenceData && size != 0) {
        const acf::Result r = fHelper->SetArbitraryData(944, oldSequenceData, size);
        if (acf::Failed(r)) throw int32_t(r);
    }

    std::string name;
    fDriver->GetComponentName(name);
    const std::string old = oldEffectId ? oldEffectId : "";
    const char* folder = nullptr;
    std::string id;
    // The old id is compared with the names LegacyEffectName builds for generations 0, 1 and 2 in
    // turn. A match sets both fVersion and the folder; without one, folder stays null and no file
    // is looked for.
    if (LegacyEffectName(name.c_str(), id, 0) == acf::kOk && old == id) {
        fVersion = 1;
        folder = "NUX AVX 3.0";
    } else {
        LegacyEffectName(name.c_str(), id, 1);
        // Two old ids are treated specially before the comparison: for the first, "_$" is appended
        // to the built id; the second is copied into id, which makes the next test true.
        if (old == "EFF_AVX_Qorvane, Inc. V4 AVX 1.5_NUX Glass Shard Burst_$") id += "_$";
        else if (old == "EFF_AVX_Qorvane, Inc. V4 AVX 1.5_$") id = old;
        if (old == id) {
            fVersion = 2;
            folder = "NUX AVX 4.0";
        } else if (LegacyEffectName(name.c_str(), id, 2) == acf::kOk && old == id) {
            fVersion = 3;
            folder = "NUX AVX 5.0";
        }
    }
    bool opened = false;
    if (folder) {
        std::ifstream file(InstallFolder() + "NUX Conform Files/" + folder + "/" + name + ".txt");
        if (file) {
            opened = true;
            ReadConformLines(file, fLists);
        }
    }
    // fState tells which list a "-1" name belongs to: 0 is leading, 1 means numbered values have
    // come, 2 is trailing. The last time starts below zero so that a first value at time 0 is not
    // taken for a step back.
    fState = 0;
    fIndex = 0;
    fLastTime = -1.0;
    if (opened) return acf::kOk;
    const std::string message = "Unable to find conform file for: " + name +
                                "\nPlease re-install NUX, this effects parameters will be set to the defaults.\n You "
                                "may be able to undo to return to the original effect.";
    ShowErrorText(message.c_str());
    return kConformFailed;
}

acf::Result ConformSession::Value(const char* oldName, const void* value, uint32_t size, double time) {
    if (!fHelper || !fEffectContext) return kConformFailed;
    if (!oldName) return acf::kOk;
    // Spline masks of old pixel-chooser effects: a point count opens the
    // mask of its time (the first one of a time stays), and the points of
    // that time fill it up to the count.
    if (std::strcmp(oldName, "eSplineMask_PointCount") == 0) {
        if (size == 8 && value) {
            double count = 0.0;
            std::memcpy(&count, value, 8);
            const double rounded = count + 0.5;
            SplineEntry entry;
            // Adding 0.5 and truncating rounds to the nearest whole number: 3.6 becomes 4.1, then
            // 4. The range test must precede the cast, since converting a double that does not fit
            // is undefined; a NaN fails it and gives 0.
            entry.count = rounded > 0.0 && rounded < 1e6 ? int32_t(rounded) : 0;
            entry.data = std::make_unique<SplineMaskDataRUV2>();
            fSplines.emplace(time, std::move(entry));
        }
        return acf::kOk;
    }
    if (std::strncmp(oldName, "Point: ", 7) == 0) {
        if (size == 16 && value && oldName[7] != 0) {
            const int32_t i = LeadingNumber(oldName + 7);
            // Points find their mask by exact equality of time, so they must follow their count
            // and carry the same double. The number in the name is just a bounds check: with a
            // count of 4, "Point: 3" is accepted and "Point: 4" dropped. Points are stored in
            // order of arrival.
            const auto found = fSplines.find(time);
            if (found != fSplines.end() && i >= 0 && i < found->second.count) {
                double point[2];
                std::memcpy(point, value, sizeof point);
                found->second.data->AppendPoint(point[0], point[1]);  // refuses a 41st point
            }
        }
        return acf::kOk;
    }
    const int32_t v = LeadingNumber(oldName);
    if (v == 0) return acf::kOk;
    const std::vector<ConformEntry>* list = nullptr;
    if (v == -1) {
        if (fState == 1) {
            fState = 2;
            fIndex = 0;
            fLastTime = -1.0;
        }
        // Each parameter's values come in time order: a step back in time
        // starts the next parameter.
        if (time < fLastTime) ++fIndex;
        // For example, the times 0, 0.5, 1, 0, 0.5 use the list entries 0, 0, 0, 1, 1.
        fLastTime = time;
        list = fState == 0 ? &fLists.leading : &fLists.trailing;
    } else if (v > 0) {
        fState = 1;
        fIndex = v;
        list = &fLists.numbered;
    } else {
        return acf::kOk;
    }
    // A value without a matching entry is skipped and still reported as success.
    if (fIndex < 0 || size_t(fIndex) >= list->size() || !value) return acf::kOk;
    const ConformEntry& entry = (*list)[size_t(fIndex)];
    if (entry.id == -1) return acf::kOk;
    // Both the type word and the byte size must fit. Anything else, such as the word "ignore",
    // falls through and returns kOk.
    const std::string& type = entry.type;
    acf::UID uid{};
    if (type == "double" && size == 8) {
        if (fHelper->MakeParamUIDs(entry.id, &uid, nullptr)) SetConformValue(uid, time, acf::kType_Double, value, 8);
    } else if (type == "bool" && size == 1) {
        const int32_t b = *static_cast<const uint8_t*>(value) != 0 ? 1 : 0;
        if (fHelper->MakeParamUIDs(entry.id, &uid, nullptr)) SetConformValue(uid, time, acf::kType_Boolean, &b, 4);
    } else if ((type == "uint" || type == "sint") && size == 4) {
        if (fHelper->MakeParamUIDs(entry.id, &uid, nullptr))
            SetConformValue(uid, time, type == "uint" ? acf::kType_Integer : acf::kType_AnimatedInteger, value, 4);
    } else if (type == "color" && size == 24) {
        double rgb[3];
        std::memcpy(rgb, value, sizeof rgb);
        acf::UID red{}, green{}, blue{};
        // The helper hands out the ids as red, blue, green; parts puts them in the red, green,
        // blue order of the old data.
        if (fHelper->MakeColorUIDs(entry.id, nullptr, &red, &blue, &green, nullptr, nullptr, nullptr)) {
            const acf::UID* parts[3] = {&red, &green, &blue};
            for (int i = 0; i < 3; ++i) {
                const double c = rgb[i] * 255.0;
                SetConformValue(*parts[i], time, acf::kType_Double, &c, 8);
            }
        }
    } else if (type == "point" && size == 16) {
        double point[2];
        std::memcpy(point, value, sizeof point);
        ScalePointToHost(point);
        acf::UID x{}, y{};
        if (fHelper->MakePointUIDs(entry.id, nullptr, &x, &y, nullptr, nullptr)) {
            SetConformValue(x, time, acf::kType_Double, &point[0], 8);
            SetConformValue(y, time, acf::kType_Double, &point[1], 8);
        }
    }
    return acf::kOk;
}

void ConformSession::SetConformValue(const acf::UID& uid, double time, const acf::UID& type, const void* value,
                                     uint32_t size) {
    // Exceptions end in the handler below, so one parameter that cannot be written does not stop
    // the others.
    try {
        Held<acf::IAVXAnimateableParameter> parameter;
        if (acf::Failed(fEffectContext->GetParameter(uid, acf::kIID_IAVXAnimateableParameter,
                                                     reinterpret_cast<void**>(&parameter.p))) ||
            !parameter.p)
            return;
        // Old times are fractions of the effect's duration.
        const double hostTime = double(fEffectContext->GetDuration()) * time;
        Held<acf::IAVXKeyFrames> keys;
        if (acf::Succeeded(parameter.p->QueryInterface(acf::kIID_IAVXKeyFrames, reinterpret_cast<void**>(&keys.p))) &&
            keys.p) {
            const acf::Result r = keys.p->AddKey(hostTime, type, value, size);
            if (acf::Failed(r)) throw int32_t(r);
            return;
        }
        const acf::Result r = parameter.p->SetValue(type, value, size);
        if (acf::Failed(r)) throw int32_t(r);
    } catch (...) {
        // The value is lost; the conform goes on.
    }
}

acf::Result ConformSession::End() {
    // Thinning waits until now because testing a key needs its later neighbour. Reset stands
    // outside the try, so the state is dropped even when a step throws.
    try {
        for (const auto* list : {&fLists.leading, &fLists.numbered, &fLists.trailing})
            for (const ConformEntry& entry : *list) FinishEntry(entry);
        StoreSplineMasks();
    } catch (...) {
    }
    Reset();
    return acf::kOk;
}

void ConformSession::StoreSplineMasks() {
    if (fSplines.empty() || !fDriver || !fHelper || !fEffectContext || !fDriver->GetSplineInterface()) return;
    const double duration = double(fEffectContext->GetDuration());
    for (auto& [time, entry] : fSplines) StoreSplineMaskToHost(*entry.data, *fHelper, duration * time, false);
    // The first generation's projects chose their mask by drawing it.
    if (fVersion == 1) fDriver->EnableSplineMask(fHost, fEffectContext);
}

void ConformSession::FinishEntry(const ConformEntry& entry) {
    if (entry.id == -1 || !fHelper) return;
    // The host parameters behind one old value: one for a plain number, two for a point, three for
    // a colour. An unknown type word leaves the list empty, and SimplifyKeyframes then returns at
    // once.
    std::vector<Member> members;
    acf::UID a{}, b{}, c{};
    const std::string& type = entry.type;
    if (type == "double" || type == "bool" || type == "uint" || type == "sint") {
        if (!fHelper->MakeParamUIDs(entry.id, &a, nullptr)) return;
        const acf::UID t = type == "double" ? acf::kType_Double
                           : type == "bool" ? acf::kType_Boolean
                           : type == "uint" ? acf::kType_Integer
                                            : acf::kType_AnimatedInteger;
        members.push_back({a, t});
    } else if (type == "point") {
        if (!fHelper->MakePointUIDs(entry.id, nullptr, &a, &b, nullptr, nullptr)) return;
        members = {{a, acf::kType_Double}, {b, acf::kType_Double}};
    } else if (type == "color") {
        if (!fHelper->MakeColorUIDs(entry.id, nullptr, &a, &b, &c, nullptr, nullptr, nullptr)) return;
        members = {{a, acf::kType_Double}, {b, acf::kType_Double}, {c, acf::kType_Double}};
    }
    SimplifyKeyframes(members);
}

void ConformSession::SimplifyKeyframes(const std::vector<Member>& members) {
    if (members.empty() || !fEffectContext) return;
    try {
        std::vector<Held<acf::IAVXKeyFrames>> keys(members.size());
        uint32_t n = 0;
        acf::UID firstType{};
        for (size_t m = 0; m < members.size(); ++m) {
            Held<acf::IAVXAnimateableParameter> parameter;
            if (acf::Failed(fEffectContext->GetParameter(members[m].uid, acf::kIID_IAVXAnimateableParameter,
                                                         reinterpret_cast<void**>(&parameter.p))) ||
                !parameter.p)
                return;
            const uint32_t count = parameter.p->GetKeyCount();
            acf::UID type{};
            uint32_t size = 0;
            if (acf::Failed(parameter.p->GetValueInfo(&type, &size))) return;
            if (m == 0) {
                n = count;
                firstType = type;
                if (n == 0) return;
            } else if (count != n || type != firstType) {
                // Keys are later removed by index from the whole group, so the members must agree
                // in key count and type.
                return;
            }
            if (acf::Failed(parameter.p->QueryInterface(acf::kIID_IAVXKeyFrames,
                                                        reinterpret_cast<void**>(&keys[m].p))) ||
                !keys[m].p)
                return;
            // The straight-line test below holds for keys joined by straight lines, so linear
            // interpolation is set first.
            for (uint32_t k = 0; k < count; ++k) keys[m].p->SetKeyInterpolation(k, acf::kInterp_Linear);
        }
        // A key that lies on the straight line between its neighbours (or
        // repeats both for whole-number types) carries no information.
        for (uint32_t j = 1; n >= 3 && j < n - 1;) {
            bool redundant = true;
            for (size_t m = 0; m < members.size() && redundant; ++m) {
                double ta, a, tb, b, tc, c;
                if (!KeyValue(keys[m].p, j - 1, firstType, ta, a) || !KeyValue(keys[m].p, j, firstType, tb, b) ||
                    !KeyValue(keys[m].p, j + 1, firstType, tc, c))
                    return;
                // The time test comes first to keep the division from having a zero divisor.
                if (firstType == acf::kType_Double)
                    redundant = ta != tc && std::fabs(a + (c - a) * (tb - ta) / (tc - ta) - b) < 0.0001;
                else if (firstType == acf::kType_Integer || firstType == acf::kType_AnimatedInteger ||
                         firstType == acf::kType_Boolean)
                    redundant = a == b && b == c;
                else
                    redundant = false;
            }
            if (!redundant) {
                ++j;
                continue;
            }
            // The key goes from the whole group or from none of it: a point whose x lies on the
            // line but whose y does not keeps both keys.
            for (auto& k : keys)
                if (acf::Failed(k.p->RemoveKey(j))) return;
            --n;
        }
        // A constant run such as 5, 5, 5, 5 has shrunk to its two end keys by now. With another
        // key count the parameter stays keyed.
        if (n != 2) return;
        for (size_t m = 0; m < members.size(); ++m) {
            double t0, v0, t1, v1;
            if (!KeyValue(keys[m].p, 0, firstType, t0, v0) || !KeyValue(keys[m].p, 1, firstType, t1, v1)) return;
            if (v0 != v1) return;
        }
        // Two equal keys: the parameter becomes static at their value.
        const uint32_t size = ValueSize(firstType);
        // The value must be read before the keys are removed. It is copied as raw bytes in the
        // type's own size, so no conversion touches it.
        for (auto& k : keys) {
            uint8_t value[8] = {};
            double t = 0.0;
            if (acf::Failed(k.p->GetKey(0, &t, firstType, value, size))) return;
            k.p->SetKeyInterpolation(0, acf::kInterp_Bezier);
            k.p->RemoveAllKeys();
            k.p->SetValue(firstType, value, size);
        }
    } catch (...) {
        // The parameter stays as it is.
    }
}

KIV_END_DEPTH
