// ParamHelper: names and UIDs of host parameters, their definition at
// registration, and their values during calls.
#include "shell/ParamHelper.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "XPlatform/Toolbox/Handles.h"
#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"
#include "acf/AVXHost.h"
#include "acf/AVXParameters.h"
#include "shell/HostServices.h"
#include "shell/FilterShell.h"

// Gives each host parameter a UID made from a text name, and uses those UIDs both to register
// parameters with the host and to read or write their values. The Define methods run in a helper
// built with a component definition and factory; the value methods need one built with an effect
// context. Both sides build names through ParamBaseName and the same suffixes, so a value is found
// only under the name it was defined with. Value look-ups go through a process-wide UID cache kept
// per shell, while the parameter object itself is fetched from the effect context again for each
// call. Points are stored in the host as thousandths and colours as 0..255, and getters and
// setters convert between these and the effect's units.
KIV_BEGIN_DEPTH

namespace {

// Process-wide switch that drops the effect id from point names. MakePointUIDs and ParamNameUID
// both read it, so a point defined under one setting is not found by a look-up made under the
// other.
std::atomic<bool> gSplineEditing{false};

using acf::Held;

// A failing host call inside a definer or setter.
struct HostFailure {
    acf::Result code;
};
// Turns a failing host result into an exception, so a definer body can run as a straight list of
// steps. It may be called only inside Guarded, which turns the exception back into a result code.
void Check(acf::Result r) {
    if (acf::Failed(r)) throw HostFailure{r};
}

// Sixteen bytes are enough for any int32_t: the longest text, "-2147483648", takes 11 characters
// and the terminator.
std::string IntText(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(v));
    return text;
}

// Makes the UID of base + suffix; false when it cannot be made.
bool MakeNamed(acf::IACFUnknown* host, const std::string& base, const char* suffix, acf::UID* out) {
    // A null target counts as success, so callers can pass null for the UIDs they don't need and
    // still chain the calls with &&.
    if (!out) return true;
    const std::string name = base + suffix;
    return acf::Succeeded(MakeHostUID(name.c_str(), host, out));
}

}  // namespace

// The kept UIDs of one instance, or of the instances that share them.  A
// look-up names its suffix by a view (no string made for a hit).
struct ParamNameUIDKey {
    // The host's address is part of the key, because another host object may have another UID
    // service. It is only compared and hashed here, never called.
    const acf::IACFUnknown* host;
    int32_t effect;
    int32_t id;
    bool shortForm;
    std::string suffix;
    bool operator==(const ParamNameUIDKey&) const = default;
};
// Same fields as ParamNameUIDKey, but the suffix is only viewed, so the viewed characters must
// outlive the look-up. A new field in one struct must also go into the other, into the hash and
// into the equality test.
struct ParamNameUIDKeyView {
    const acf::IACFUnknown* host;
    int32_t effect;
    int32_t id;
    bool shortForm;
    std::string_view suffix;
};
// The is_transparent marks here and in ParamNameUIDKeyEqual work as a pair: unordered_map::find
// accepts a ParamNameUIDKeyView directly only when both have it.
struct ParamNameUIDKeyHash {
    using is_transparent = void;
    // Hashes the parts instead of a whole key, so that the owning key and its view run through the
    // same arithmetic. Equal keys must hash alike in both forms, or a stored UID would never be
    // hit through a view.
    static size_t Of(const acf::IACFUnknown* host, int32_t effect, int32_t id, bool shortForm,
                     std::string_view suffix) {
        // FNV-1a over the suffix's few characters, then the numbers.
        uint64_t h = 1469598103934665603ull;
        // An empty suffix, the usual case for plain parameters, leaves the start value as it is.
        for (const char c : suffix) h = (h ^ uint8_t(c)) * 1099511628211ull;
        h = (h ^ uint64_t(reinterpret_cast<uintptr_t>(host))) * 1099511628211ull;
        h = (h ^ uint64_t(uint32_t(effect))) * 1099511628211ull;
        h = (h ^ uint64_t(uint32_t(id))) * 1099511628211ull;
        // Doubling frees the lowest bit for the name form, so the short and the long form of one
        // point differ there.
        return size_t(h * 2 + (shortForm ? 1 : 0));
    }
    size_t operator()(const ParamNameUIDKey& k) const { return Of(k.host, k.effect, k.id, k.shortForm, k.suffix); }
    size_t operator()(const ParamNameUIDKeyView& k) const { return Of(k.host, k.effect, k.id, k.shortForm, k.suffix); }
};
struct ParamNameUIDKeyEqual {
    using is_transparent = void;
    static ParamNameUIDKeyView View(const ParamNameUIDKey& k) { return {k.host, k.effect, k.id, k.shortForm, k.suffix}; }
    static const ParamNameUIDKeyView& View(const ParamNameUIDKeyView& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        // For an owning key View returns a temporary, whose life the const reference extends to
        // the end of the function; for a view it is just the argument itself. The temporary's
        // suffix points into the key's string, which lives through the comparison.
        const ParamNameUIDKeyView& x = View(a);
        const ParamNameUIDKeyView& y = View(b);
        // The ids come first because they are cheap to compare and the likeliest to differ; the
        // suffix text is compared last.
        return x.id == y.id && x.effect == y.effect && x.host == y.host && x.shortForm == y.shortForm &&
               x.suffix == y.suffix;
    }
};
class ParamNameUIDTable {
public:
    // Has no lock of its own. Once a table is handed to NameUIDCache, it is read and filled only
    // under that cache's mutex, even when several shells share it.
    std::unordered_map<ParamNameUIDKey, acf::UID, ParamNameUIDKeyHash, ParamNameUIDKeyEqual> uids;
};

namespace {

// The UIDs of the names that value reads look up, per instance.  A name's
// UID depends only on the name and the host's UID service, so it stays
// right when the effect's parameters are redefined (the parameter object is
// still asked of the effect context on every read); the name's form (effect
// id, short point names) and the host are part of the key.  Only UIDs that
// could be made are kept.  One lock guards the instances' tables (shared
// ones too); an instance's own table goes with its shell.
class NameUIDCache {
public:
    using Key = ParamNameUIDKey;
    bool Find(const FilterShell* shell, const ParamNameUIDKeyView& key, acf::UID* out) {
        // A shared lock lets several threads read at the same time. The UID is copied out before
        // the lock goes, so no reference into the table escapes to a caller while another thread
        // may add to it.
        std::shared_lock lock(mMutex);
        const auto instance = mInstances.find(shell);
        if (instance == mInstances.end()) return false;
        const auto hit = instance->second->uids.find(key);
        if (hit == instance->second->uids.end()) return false;
        *out = hit->second;
        return true;
    }
    // Two threads can miss the same name in Find and both come here. The second emplace then
    // changes nothing, which is harmless because both made the UID from the same name and host.
    void Add(const FilterShell* shell, Key key, const acf::UID& uid) {
        std::unique_lock lock(mMutex);
        // operator[] creates an empty pointer for a shell not seen before, and the table is made
        // on that first use, so a shell needs no registration before its first look-up.
        std::shared_ptr<ParamNameUIDTable>& table = mInstances[shell];
        if (!table) table = std::make_shared<ParamNameUIDTable>();
        table->uids.emplace(std::move(key), uid);
    }
    // Replaces whatever table the shell had, so UIDs it gathered before are no longer found
    // through it unless the new table holds them. A null table drops the entry, and the next Add
    // starts a fresh private one.
    void Share(const FilterShell* shell, std::shared_ptr<ParamNameUIDTable> table) {
        std::unique_lock lock(mMutex);
        if (table) mInstances[shell] = std::move(table);
        else mInstances.erase(shell);
    }
    void Forget(const FilterShell* shell) {
        // Locals are destroyed in reverse order, so this pointer must be declared before the lock:
        // the mutex is then released first and the table's memory is freed without holding up
        // other threads. A shared table lives on while another shell still points to it.
        std::shared_ptr<ParamNameUIDTable> gone;  // freed after the lock
        std::unique_lock lock(mMutex);
        const auto instance = mInstances.find(shell);
        if (instance == mInstances.end()) return;
        gone = std::move(instance->second);
        mInstances.erase(instance);
    }
    size_t Count(const FilterShell* shell) {
        std::shared_lock lock(mMutex);
        const auto instance = mInstances.find(shell);
        return instance == mInstances.end() ? 0 : instance->second->uids.size();
    }

private:
    std::shared_mutex mMutex;
    std::unordered_map<const FilterShell*, std::shared_ptr<ParamNameUIDTable>> mInstances;
};

// Never destroyed: shells may go during static destruction.
NameUIDCache& UIDCache() {
    // A static local is initialised once even when several threads arrive together, and since only
    // a pointer is static, no destructor runs at exit.
    static NameUIDCache* cache = new NameUIDCache;
    return *cache;
}

// How far a key may lie from the wanted time and still count as being there, in the host's time
// unit. It is the float 0.1 widened to double, so it is slightly above 0.1 and a distance of
// exactly 0.1 still counts as near.
constexpr double kNearKey = double(0.1f);  // 0.10000000149011612
// Brings a host colour channel back to the effect's scale, for example 127.5 to about 0.5.
// ColorParts and DefineColor multiply by 255 in the other direction.
constexpr double kInv255 = 1.0 / 255.0;

}  // namespace

// ---------------------------------------------------------------- names

bool GetSplineEditingFlag() { return gSplineEditing.load(); }
void SetSplineEditingFlag(bool on) { gSplineEditing.store(on); }

// Asks the host for its definition factory, that factory for a UID generator, and the generator
// for the UID of the name within kUIDNameSpace. Each step needs the object from the one before.
// Whatever step fails, the caller sees kEFail and not the host's own code.
acf::Result MakeHostUID(const char* name, acf::IACFUnknown* host, acf::UID* out) {
    if (!name || !host || !out) return acf::kEFail;
    Held<acf::IACFDefinitionFactory> factory;
    // A success code with a null pointer is treated as a failure too, since the pointer is used on
    // the next step.
    if (acf::Failed(host->QueryInterface(acf::kIID_IACFDefinitionFactory, factory.Out())) || !factory.p)
        return acf::kEFail;
    Held<acf::IACFUIDGenerator> generator;
    if (acf::Failed(factory.p->CreateInstance(acf::kCLSID_UIDGenerator, nullptr, acf::kIID_IACFUIDGenerator,
                                              generator.Out())) ||
        !generator.p)
        return acf::kEFail;
    if (acf::Failed(generator.p->MakeUID(acf::kUIDNameSpace, name, out))) return acf::kEFail;
    return acf::kOk;
}

// The cached way to a parameter's UID, used by the value look-ups. With effect id 7, id 12 and
// suffix "_x" the name is "7_12_x", or "12_x" while the spline editing flag is on. The cache is
// tried first, and the host is asked only after a miss.
bool ParamNameUID(FilterShell* shell, acf::IACFUnknown* host, int32_t id, const char* suffix, acf::UID* out) {
    if (!shell || !host || !suffix || !out) return false;
    // Only the exact suffixes "_x" and "_y" have a short form; "_red" or an empty suffix keeps the
    // effect id whatever the flag says. The tests run left to right and stop at the first
    // mismatch, so no character beyond the terminator is read.
    const bool point = suffix[0] == '_' && (suffix[1] == 'x' || suffix[1] == 'y') && suffix[2] == '\0';
    const bool shortForm = point && GetSplineEditingFlag();
    try {
        const int32_t effect = shell->GetEffectId();
        // The effect id is read again on each call and goes into the key, so if the shell's id
        // changes, the old entries simply stop matching and nothing has to be cleared.
        if (UIDCache().Find(shell, ParamNameUIDKeyView{host, effect, id, shortForm, suffix}, out)) return true;
        // A failed name is not cached, so the next call asks the host again.
        if (!MakeNamed(host, ParamBaseName(shell, id, shortForm), suffix, out)) return false;
        UIDCache().Add(shell, NameUIDCache::Key{host, effect, id, shortForm, suffix}, *out);
        return true;
    } catch (...) {
        // Building strings or growing the table can throw; callers get a plain false instead of an
        // exception.
        return false;
    }
}

// To be called when a shell goes away. The table is filed under the shell's address, so without
// this a later shell at the same address would start with the old one's entries.
void ForgetParamNameUIDs(const FilterShell* shell) { UIDCache().Forget(shell); }

// Makes an empty table that the caller can pass to ShareParamNameUIDs for several shells; a UID
// made for one of them is then found by the others.
std::shared_ptr<ParamNameUIDTable> NewParamNameUIDTable() { return std::make_shared<ParamNameUIDTable>(); }

void ShareParamNameUIDs(const FilterShell* shell, std::shared_ptr<ParamNameUIDTable> table) {
    // A null shell is ignored, and the table passed in is freed if nobody else holds it.
    if (shell) UIDCache().Share(shell, std::move(table));
}

// With a shared table this counts the names added by all the shells that use it, not only by this
// one.
size_t CachedParamNameUIDCount(const FilterShell* shell) { return UIDCache().Count(shell); }

// The common stem of a parameter's names: "7_12" for effect 7 and id 12, or just "12" in the short
// form. Changing this format changes the UIDs of all parameters, so what was defined or stored
// under the old names would no longer be found.
std::string ParamBaseName(FilterShell* shell, int32_t id, bool shortPointName) {
    if (shortPointName) return IntText(id);
    // The effect id is cut to 16 bits before it goes into the name: 70000 becomes 4464. Without a
    // shell the name starts with 0.
    const int16_t effect = shell ? int16_t(shell->GetEffectId()) : int16_t(0);
    return IntText(effect) + "_" + IntText(id);
}

// Makes the UIDs of "7_12" and "7_12_layout". Either target may be null. The calls run in order
// and stop at the first failure, so after false the first target may already be filled. Nothing
// here is cached; definers and the copy methods use it, value reads don't.
bool MakeParamUIDs(FilterShell* shell, acf::IACFUnknown* host, int32_t id, acf::UID* value, acf::UID* layout) {
    if (!shell || !host) return false;
    try {
        const std::string base = ParamBaseName(shell, id);
        return MakeNamed(host, base, "", value) && MakeNamed(host, base, "_layout", layout);
    } catch (...) {
        return false;
    }
}

// The targets come in the order red, blue, green, for values and for layouts alike. They all have
// the same type, so the compiler can't catch a caller that swaps green and blue.
bool MakeColorUIDs(FilterShell* shell, acf::IACFUnknown* host, int32_t id, acf::UID* group, acf::UID* red,
                   acf::UID* blue, acf::UID* green, acf::UID* redLayout, acf::UID* blueLayout,
                   acf::UID* greenLayout) {
    if (!shell || !host) return false;
    try {
        const std::string base = ParamBaseName(shell, id);
        return MakeNamed(host, base, "", group) && MakeNamed(host, base, "_red", red) &&
               MakeNamed(host, base, "_red_layout", redLayout) && MakeNamed(host, base, "_blue", blue) &&
               MakeNamed(host, base, "_blue_layout", blueLayout) && MakeNamed(host, base, "_green", green) &&
               MakeNamed(host, base, "_green_layout", greenLayout);
    } catch (...) {
        return false;
    }
}

bool MakePointUIDs(FilterShell* shell, acf::IACFUnknown* host, int32_t id, acf::UID* group, acf::UID* x,
                   acf::UID* y, acf::UID* xLayout, acf::UID* yLayout) {
    if (!shell || !host) return false;
    try {
        // The flag is read once, so the group, both values and both layouts get names of the same
        // form even if another thread switches it meanwhile.
        const std::string base = ParamBaseName(shell, id, GetSplineEditingFlag());
        return MakeNamed(host, base, "", group) && MakeNamed(host, base, "_x", x) &&
               MakeNamed(host, base, "_x_layout", xLayout) && MakeNamed(host, base, "_y", y) &&
               MakeNamed(host, base, "_y_layout", yLayout);
    } catch (...) {
        return false;
    }
}

// Converts in place from the effect's units to the host's thousandths: 0.25 becomes 250. Calling
// it twice on the same array scales twice.
void ScalePointToHost(double point[2]) {
    point[0] *= 1000.0;
    point[1] *= 1000.0;
}

void PointToEffectPosition(const HostPoint& point, int32_t imageWidth, int32_t imageHeight, bool fieldImage,
                           bool clampToImage, int32_t out[2]) {
    // Point coordinates are measured from the image centre as a fraction of its size, so adding
    // one half moves the origin to the corner: 0 becomes 0.5 and -0.5 becomes 0.
    float h = float(point.x) + 0.5f;
    float g = float(point.y) + 0.5f;
    if (clampToImage) {
        // NaN stays NaN and ends as the out-of-range marker below.
        h = h < 0.0f ? 0.0f : h > 1.0f ? 1.0f : h;
        g = g < 0.0f ? 0.0f : g > 1.0f ? 1.0f : g;
    }
    // A field image holds half of the frame's rows, so the height is doubled to give positions in
    // full-frame rows: 540 rows count as 1080.
    const float rows = fieldImage ? float(imageHeight) * 2.0f : float(imageHeight);
    auto fixed = [](float v) {
        const float scaled = v + 0.5f;
        // The range is tested before the cast, because converting a float that does not fit in an
        // int is undefined. The test is written so that NaN fails it as well. Both cases give the
        // lowest int32_t as the marker, for instance when the position reaches 32768 pixels.
        if (!(scaled >= -2147483648.0f && scaled < 2147483648.0f)) return int32_t(0x80000000u);
        return int32_t(scaled);
    };
    // Positions are in pixels times 65536. With a width of 1920 and point.x = 0 this gives 1920 *
    // 65536 * 0.5 = 62914560, which is pixel 960.
    out[0] = fixed(float(imageWidth) * 65536.0f * h);
    out[1] = fixed(rows * 65536.0f * g);
}

// Picks one host interpolation for a whole parameter from the in and out types of its keys.
// Without keys the answer is Spline. The result is returned and, when out is not null, stored
// there too.
acf::UID InterpolationForKeys(const KeyInterpolation* keys, int32_t count, acf::UID* out) {
    acf::UID result = acf::kInterp_Spline;
    if (keys && count > 0) {
        bool allAutoBezier = true;
        bool linear = false, bezier = false, hold = false, spline = false;
        // Notes which kinds occur at all; how often they occur doesn't matter, and unknown numbers
        // leave no trace.
        auto countType = [&](int32_t type) {
            switch (type) {
            case 1: linear = true; break;
            case 2: bezier = true; break;
            case 3: hold = true; break;
            case 100: spline = true; break;
            default: break;
            }
        };
        for (int32_t i = 0; i < count; ++i) {
            const KeyInterpolation& k = keys[i];
            if (!(k.inType == 2 && k.outType == 2 && k.autoBezier)) allAutoBezier = false;
            // A key that holds on its way out counts as hold alone and its incoming type is
            // skipped. One key with in 2 and out 3 therefore gives Hold, not Spline.
            if (k.outType == 3) {
                hold = true;
                continue;
            }
            if (k.outType == 1 || k.outType == 2 || k.outType == 100) countType(k.outType);
            countType(k.inType);
        }
        // The smoothest kind found wins: any Bezier or spline side gives Spline, then any linear
        // side gives Linear, and Hold is left for keys that show nothing else. Keys {1,1} and
        // {2,3} set linear and hold, so the result is Linear; {1,1} and {2,1} set bezier, so it is
        // Spline. Keys with only unknown types end as Linear.
        if (allAutoBezier || bezier || spline) result = acf::kInterp_Spline;
        else if (linear) result = acf::kInterp_Linear;
        else if (hold) result = acf::kInterp_Hold;
        else result = acf::kInterp_Linear;
    }
    if (out) *out = result;
    return result;
}

// ---------------------------------------------------------------- construction

ParamHelper::ParamHelper(FilterShell* shell, acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext)
    : ParamHelper(shell, host, effectContext, static_cast<acf::IAVXRenderContext*>(nullptr)) {}

// For reading and writing values. The helper takes its own reference on each interface it is
// given, so the caller may release its own. No reference is taken on the shell, which must outlive
// the helper. The render context may be null; it only supplies the current time.
ParamHelper::ParamHelper(FilterShell* shell, acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                         acf::IAVXRenderContext* renderContext)
    : mShell(shell), mHost(host), mEffectContext(effectContext), mRenderContext(renderContext) {
    if (mHost) mHost->AddRef();
    if (mEffectContext) mEffectContext->AddRef();
    if (mRenderContext) mRenderContext->AddRef();
}

// For registration. Without an effect context the value look-ups fail, just as the definers fail
// in a helper made by the other constructors.
ParamHelper::ParamHelper(FilterShell* shell, acf::IACFUnknown* host, acf::IAVXEffectDefinition* componentDefinition,
                         acf::IACFDefinitionFactory* definitionFactory)
    : mShell(shell), mHost(host), mComponentDefinition(componentDefinition), mDefinitionFactory(definitionFactory) {
    if (mHost) mHost->AddRef();
    if (mComponentDefinition) mComponentDefinition->AddRef();
    if (mDefinitionFactory) mDefinitionFactory->AddRef();
}

// Gives back the references taken by whichever constructor ran; the shell is left alone because
// none was taken on it.
ParamHelper::~ParamHelper() {
    acf::ReleaseInterface(mRenderContext);
    acf::ReleaseInterface(mEffectContext);
    acf::ReleaseInterface(mDefinitionFactory);
    acf::ReleaseInterface(mComponentDefinition);
    acf::ReleaseInterface(mHost);
}

// True when bit 8 is set in the variant flags. Sliders, points and colours are then defined as not
// animatable, and several setters skip the key-frame steps. A helper without a shell counts as not
// static.
bool ParamHelper::IsStaticVariant() const { return mShell && (mShell->GetVariantFlags() & 8) != 0; }

bool ParamHelper::MakeParamUIDs(int32_t id, acf::UID* value, acf::UID* layout) {
    // The namespace has to be written out: the member function hides the free function of the same
    // name, and an unqualified call would find only the member.
    return KIV_DEPTH_NS::MakeParamUIDs(mShell, mHost, id, value, layout);
}
bool ParamHelper::MakeColorUIDs(int32_t id, acf::UID* group, acf::UID* red, acf::UID* blue, acf::UID* green,
                                acf::UID* redLayout, acf::UID* blueLayout, acf::UID* greenLayout) {
    return KIV_DEPTH_NS::MakeColorUIDs(mShell, mHost, id, group, red, blue, green, redLayout, blueLayout,
                                       greenLayout);
}
bool ParamHelper::MakePointUIDs(int32_t id, acf::UID* group, acf::UID* x, acf::UID* y, acf::UID* xLayout,
                                acf::UID* yLayout) {
    return KIV_DEPTH_NS::MakePointUIDs(mShell, mHost, id, group, x, y, xLayout, yLayout);
}
// The UID of one popup entry: item 3 of parameter 12 in effect 7 is named "7_12_3". Entries always
// use the long form.
bool ParamHelper::MakeItemUID(int32_t id, int32_t item, acf::UID* out) {
    if (!out || !mShell || !mHost) return false;
    try {
        return MakeNamed(mHost, ParamBaseName(mShell, id), ("_" + IntText(item)).c_str(), out);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- definition

namespace {

// The definition steps shared by the definers.
struct Definer {
    // Both pointers are borrowed from the helper and may be null. Each method tests the one it
    // needs and throws kEUnexpected, so a helper built for values fails cleanly when asked to
    // define.
    acf::IAVXEffectDefinition* component;
    acf::IACFDefinitionFactory* factory;

    // The parameter definition of uid: an existing one (found = true) or a new
    // one initialised with (name, type, animatable).
    acf::IAVXParameterDefinition* Parameter(const acf::UID& uid, const char16_t* name, const acf::UID& type,
                                            bool animatable, bool& found) {
        // The returned definition carries one reference that the caller must release; the definers
        // put it straight into a Held. They set attributes only when found is false, so a
        // definition that already exists keeps the ones it has.
        if (!factory) throw HostFailure{acf::kEUnexpected};
        acf::IAVXParameterDefinition* p = nullptr;
        found = false;
        if (acf::Succeeded(factory->FindParameterDefinition(uid, acf::kIID_IAVXParameterDefinition,
                                                            reinterpret_cast<void**>(&p))) &&
            p) {
            found = true;
            return p;
        }
        p = nullptr;
        Check(factory->CreateInstance(acf::kCLSID_ParameterDefinition, nullptr, acf::kIID_IAVXParameterDefinition,
                                      reinterpret_cast<void**>(&p)));
        if (!p) throw HostFailure{acf::kEUnexpected};
        const acf::Result r = p->Initialize(uid, name, u"", type, animatable ? 1 : 0, 0, 0, nullptr);
        // The new object is not in a Held yet, so it must be released by hand before the throw or
        // it would leak. Layout does the same.
        if (acf::Failed(r)) {
            p->Release();
            throw HostFailure{r};
        }
        return p;
    }
    acf::IAVXLayoutDefinition* Layout(const acf::UID& uid, const char16_t* name, const acf::UID* kind,
                                      acf::IAVXParameterDefinition* parameter) {
        // Unlike Parameter, this makes a new layout on every call. A null kind is used for plain
        // groups, and a null parameter for groups and popup entries. The caller owns the returned
        // reference.
        if (!factory) throw HostFailure{acf::kEUnexpected};
        acf::IAVXLayoutDefinition* l = nullptr;
        Check(factory->CreateInstance(acf::kCLSID_LayoutDefinition, nullptr, acf::kIID_IAVXLayoutDefinition,
                                      reinterpret_cast<void**>(&l)));
        if (!l) throw HostFailure{acf::kEUnexpected};
        const acf::Result r = l->Initialize(uid, name, u"", kind, parameter);
        if (acf::Failed(r)) {
            l->Release();
            throw HostFailure{r};
        }
        return l;
    }
    void AddParameter(acf::IAVXParameterDefinition* p) {
        // Used when a parameter gets no layout. Otherwise the parameter reaches the component
        // through the layout that was initialised with it.
        if (!component) throw HostFailure{acf::kEUnexpected};
        Check(component->AddParameter(p));
    }
    void Place(acf::IAVXLayoutDefinition* layout, acf::IAVXLayoutDefinition* group) {
        // Inside a group the layout becomes a child and the component is not touched, so the group
        // must itself be placed later, through Place or AddGroup. Without a group the layout goes
        // to the top level of the component.
        if (group) {
            Check(group->AddChild(layout));
        } else {
            if (!component) throw HostFailure{acf::kEUnexpected};
            Check(component->AddLayout(layout));
        }
    }
};

template <class T>
void SetAttr(acf::IACFDefinition* d, const acf::UID& attribute, const acf::UID& type, T value) {
    // The size sent is that of T, so callers name T explicitly and it must fit the type UID: 4
    // bytes for the integer and Boolean types, 8 for kType_Double. Letting T be deduced from an
    // argument of another type would send the wrong number of bytes.
    Check(d->DefineAttribute(attribute, type, &value, sizeof value));
}
void SetBool(acf::IACFDefinition* d, const acf::UID& attribute, bool value) {
    // The host takes Booleans as 4-byte integers, so the value is widened to 0 or 1; a C++ bool
    // would send a single byte.
    SetAttr<int32_t>(d, attribute, acf::kType_Boolean, value ? 1 : 0);
}
void SetParamId(acf::IACFDefinition* d, int32_t id) {
    // The parts of a point or a colour all carry the id of the whole, and differ only in the
    // suffix of their names.
    SetAttr<int32_t>(d, acf::kAttr_ParameterId, acf::kType_AnimatedInteger, id);
}
// The valid range goes only where it differs from the slider's ends, and a
// host that refuses attributes it does not know still gets the parameter.
void SetValidRange(acf::IACFDefinition* d, const ValidRange* valid, double sliderMin, double sliderMax) {
    // Written as a negated comparison so that an empty range, a reversed one and one with NaN are
    // all left out.
    if (!valid || !(valid->minimum < valid->maximum)) return;
    // The exact comparison suits values passed on unchanged. A slider of 0..100 with a valid range
    // of 0..1000 gets both attributes, even though the minimum is the same.
    if (valid->minimum == sliderMin && valid->maximum == sliderMax) return;
    double lo = valid->minimum, hi = valid->maximum;
    (void)d->DefineAttribute(kAttr_KivValidMinimum, acf::kType_Double, &lo, sizeof lo);
    (void)d->DefineAttribute(kAttr_KivValidMaximum, acf::kType_Double, &hi, sizeof hi);
}

// Runs a definer body: host failures become their code, anything else
// E_UNEXPECTED.
template <class F>
acf::Result Guarded(F&& body) {
    try {
        // A plain return inside the body counts as success; a body reports failure only by
        // throwing. Held objects in the body are released while the exception unwinds, before the
        // code is returned.
        body();
        return acf::kOk;
    } catch (const HostFailure& f) {
        return f.code;
    } catch (...) {
        return acf::kEUnexpected;
    }
}

}  // namespace

acf::Result ParamHelper::DefinePopup(int32_t id, const char16_t* name, const char16_t* const* items,
                                     int32_t defaultIndex, acf::IAVXLayoutDefinition* group, int32_t flags) {
    (void)Guarded([&] {
        // The outcome of this body is dropped and the method answers kOk even when the popup could
        // not be defined, so callers can't learn of a failure from the result. Items end at the
        // first null pointer; a null list gives a popup without entries.
        acf::UID uid{}, layoutUid{};
        if (!MakeParamUIDs(id, &uid, &layoutUid)) return;
        Definer d{mComponentDefinition, mDefinitionFactory};
        std::vector<Held<acf::IAVXLayoutDefinition>> itemLayouts;
        int32_t count = 0;
        while (items && items[count]) ++count;
        // Made at its final size, so the pointers are stored into existing elements and no Held
        // has to be copied or moved while it owns a reference.
        itemLayouts = std::vector<Held<acf::IAVXLayoutDefinition>>(size_t(count));
        for (int32_t j = 0; j < count; ++j) {
            acf::UID itemUid{};
            // The entries are made before the parameter, so if one of them fails, the component
            // has not been touched yet.
            if (!MakeItemUID(id, j, &itemUid)) return;
            itemLayouts[size_t(j)].p = d.Layout(itemUid, items[j], &acf::kLayout_PopupItem, nullptr);
            // An entry's value is its position in the list, so defaultIndex counts from zero as
            // well.
            SetAttr<int32_t>(itemLayouts[size_t(j)].p, acf::kAttr_DefaultValue, acf::kType_Integer, j);
        }
        bool found = false;
        Held<acf::IAVXParameterDefinition> p;
        // A popup parameter is never animatable, which is why GetIntValue reads it without a time.
        p.p = d.Parameter(uid, u"", acf::kType_Integer, false, found);
        if (!found) {
            if (flags & kDefineAuxiliary) SetBool(p.p, acf::kAttr_AuxiliaryMark, true);
            SetParamId(p.p, id);
            SetAttr<int32_t>(p.p, acf::kAttr_DefaultValue, acf::kType_Integer, defaultIndex);
        }
        Held<acf::IAVXLayoutDefinition> layout;
        layout.p = d.Layout(layoutUid, name, &acf::kLayout_Popup, p.p);
        // The default goes on the layout too, and here even when the parameter already existed,
        // because the layout is always new.
        SetAttr<int32_t>(layout.p, acf::kAttr_DefaultValue, acf::kType_Integer, defaultIndex);
        // The entries are attached before the popup itself is placed, so the component receives it
        // complete.
        for (auto& item : itemLayouts) Check(layout.p->AddChild(item.p));
        d.Place(layout.p, group);
    });
    return acf::kOk;
}

acf::Result ParamHelper::DefineCheckbox(int32_t id, const char16_t* name, int32_t flags, bool defaultValue,
                                        acf::IAVXLayoutDefinition* group) {
    return DefineCheckboxOfKind(id, name, flags, defaultValue, group, acf::kLayout_Checkbox);
}

// One parameter and its layout: the parameter's attributes are set only when
// the component did not have it yet; with kDefineNoLayout the parameter is
// added alone.
template <class ParamAttributes, class LayoutAttributes>
acf::Result ParamHelper::DefineSingle(int32_t id, const char16_t* name, int32_t flags, const acf::UID& type,
                                      bool animatable, const acf::UID& layoutKind, acf::IAVXLayoutDefinition* group,
                                      ParamAttributes&& paramAttributes, LayoutAttributes&& layoutAttributes) {
    return Guarded([&] {
        acf::UID uid{}, layoutUid{};
        // Throws instead of returning, so that the caller gets kEFail and not the kOk of a body
        // that ended early.
        if (!MakeParamUIDs(id, &uid, &layoutUid)) throw HostFailure{acf::kEFail};
        Definer d{mComponentDefinition, mDefinitionFactory};
        bool found = false;
        Held<acf::IAVXParameterDefinition> p;
        p.p = d.Parameter(uid, u"", type, animatable, found);
        // The attributes of an existing parameter are left as they are, so defining the same id
        // again with other limits changes only the layout.
        if (!found) paramAttributes(p.p);
        // With this flag the name, the layout kind and the group are not used at all.
        if (flags & kDefineNoLayout) {
            d.AddParameter(p.p);
            return;
        }
        Held<acf::IAVXLayoutDefinition> layout;
        layout.p = d.Layout(layoutUid, name, &layoutKind, p.p);
        layoutAttributes(layout.p);
        d.Place(layout.p, group);
    });
}

acf::Result ParamHelper::DefineCheckboxOfKind(int32_t id, const char16_t* name, int32_t flags, bool defaultValue,
                                              acf::IAVXLayoutDefinition* group, const acf::UID& layoutKind) {
    // Checkboxes are never animatable. The layout kind is a parameter so that other Boolean
    // controls can share the same steps.
    return DefineSingle(
        id, name, flags, acf::kType_Boolean, false, layoutKind, group,
        [&](acf::IAVXParameterDefinition* p) {
            if (flags & kDefineAuxiliary) SetBool(p, acf::kAttr_AuxiliaryMark, true);
            SetParamId(p, id);
            SetBool(p, acf::kAttr_DefaultValue, defaultValue);
        },
        [&](acf::IAVXLayoutDefinition* layout) { SetBool(layout, acf::kAttr_DefaultValue, defaultValue); });
}

acf::Result ParamHelper::DefineIntSlider(int32_t id, const char16_t* name, int32_t flags, int32_t minimum,
                                         int32_t maximum, int32_t defaultValue, acf::IAVXLayoutDefinition* group,
                                         const ValidRange* valid) {
    // Either the fixed-value flag or a static variant is enough to make the slider unanimatable.
    const bool animatable = !(flags & kDefineFixedValue) && !IsStaticVariant();
    return DefineSingle(
        id, name, flags, acf::kType_AnimatedInteger, animatable, acf::kLayout_Slider, group,
        [&](acf::IAVXParameterDefinition* p) {
            SetAttr<int32_t>(p, acf::kAttr_Minimum, acf::kType_AnimatedInteger, minimum);
            SetAttr<int32_t>(p, acf::kAttr_Maximum, acf::kType_AnimatedInteger, maximum);
            // The int limits convert to double exactly, so the comparison with the valid range
            // inside SetValidRange is exact too.
            SetValidRange(p, valid, minimum, maximum);
            SetParamId(p, id);
            SetAttr<int32_t>(p, acf::kAttr_DefaultValue, acf::kType_AnimatedInteger, defaultValue);
        },
        [&](acf::IAVXLayoutDefinition* layout) {
            SetBool(layout, acf::kAttr_SliderLayoutMark, true);
            SetAttr<int32_t>(layout, acf::kAttr_DefaultValue, acf::kType_AnimatedInteger, defaultValue);
        });
}

acf::Result ParamHelper::DefineSlider(int32_t id, const char16_t* name, int32_t flags, double minimum, double maximum,
                                      double increment, double defaultValue, acf::IAVXLayoutDefinition* group,
                                      const ValidRange* valid) {
    return DefineSliderOfKind(id, name, flags, minimum, maximum, increment, defaultValue, acf::kLayout_Slider, group,
                              valid);
}

acf::Result ParamHelper::DefineAngle(int32_t id, const char16_t* name, double defaultDegrees,
                                     acf::IAVXLayoutDefinition* group) {
    // Passes no flags, so an angle gets a layout and can be animated unless the variant is static.
    // The step of 0.1 only fills the argument: DefineSliderOfKind leaves the increment out for
    // angles.
    return DefineSliderOfKind(id, name, 0, -30000.0, 30000.0, 0.1, defaultDegrees, acf::kLayout_Angle, group);
}

acf::Result ParamHelper::DefineSliderOfKind(int32_t id, const char16_t* name, int32_t flags, double minimum,
                                            double maximum, double increment, double defaultValue,
                                            const acf::UID& layoutKind, acf::IAVXLayoutDefinition* group,
                                            const ValidRange* valid) {
    const bool animatable = !(flags & kDefineFixedValue) && !IsStaticVariant();
    // The shared body of double sliders and angles. All numbers go out as kType_Double, and the
    // valid range is compared with the same minimum and maximum that are sent.
    return DefineSingle(
        id, name, flags, acf::kType_Double, animatable, layoutKind, group,
        [&](acf::IAVXParameterDefinition* p) {
            SetAttr<double>(p, acf::kAttr_Minimum, acf::kType_Double, minimum);
            SetAttr<double>(p, acf::kAttr_Maximum, acf::kType_Double, maximum);
            SetValidRange(p, valid, minimum, maximum);
            SetParamId(p, id);
            SetAttr<double>(p, acf::kAttr_DefaultValue, acf::kType_Double, defaultValue);
            if (layoutKind != acf::kLayout_Angle) SetAttr<double>(p, acf::kAttr_Increment, acf::kType_Double, increment);
        },
        [&](acf::IAVXLayoutDefinition* layout) {
            SetBool(layout, acf::kAttr_SliderLayoutMark, true);
            SetAttr<double>(layout, acf::kAttr_DefaultValue, acf::kType_Double, defaultValue);
        });
}

acf::Result ParamHelper::DefinePoint(int32_t id, const char16_t* name, int32_t flags, double defaultPoint[2],
                                     acf::IAVXLayoutDefinition* group, bool wideRange) {
    // Scales the caller's array in place, before anything can fail. The array holds host units
    // afterwards, so it must not be passed in a second time: 0.25 would go from 250 to 250000.
    ScalePointToHost(defaultPoint);
    // Limits in thousandths, so 999 stands for 0.999 in the effect's units.
    const double range = wideRange ? 9999.0 : 999.0;
    return Guarded([&] {
        acf::UID groupUid{}, xUid{}, yUid{}, xLayoutUid{}, yLayoutUid{};
        if (!MakePointUIDs(id, &groupUid, &xUid, &yUid, &xLayoutUid, &yLayoutUid)) throw HostFailure{acf::kEFail};
        Definer d{mComponentDefinition, mDefinitionFactory};
        const bool animatable = !IsStaticVariant();
        // Both parameters are kept until the layouts are made further down, because each layout is
        // initialised with its parameter.
        Held<acf::IAVXParameterDefinition> part[2];
        const acf::UID* uids[2] = {&xUid, &yUid};
        for (int k = 0; k < 2; ++k) {
            bool found = false;
            part[k].p = d.Parameter(*uids[k], u"", acf::kType_Double, animatable, found);
            if (!found) {
                SetAttr<double>(part[k].p, acf::kAttr_Minimum, acf::kType_Double, -range);
                SetAttr<double>(part[k].p, acf::kAttr_Maximum, acf::kType_Double, range);
                SetAttr<double>(part[k].p, acf::kAttr_DefaultValue, acf::kType_Double, defaultPoint[k]);
                SetParamId(part[k].p, id);
            }
        }
        // Without a layout the two coordinates are added as separate parameters and no group is
        // made.
        if (flags & kDefineNoLayout) {
            d.AddParameter(part[0].p);
            d.AddParameter(part[1].p);
            return;
        }
        Held<acf::IAVXLayoutDefinition> groupLayout;
        // The group has neither a kind nor a parameter; the values live in the two sliders below
        // it.
        groupLayout.p = d.Layout(groupUid, name, nullptr, nullptr);
        const acf::UID* layoutUids[2] = {&xLayoutUid, &yLayoutUid};
        const char16_t* names[2] = {u"X Point", u"Y Point"};
        for (int k = 0; k < 2; ++k) {
            Held<acf::IAVXLayoutDefinition> l;
            l.p = d.Layout(*layoutUids[k], names[k], &acf::kLayout_Slider, part[k].p);
            SetAttr<double>(l.p, acf::kAttr_DefaultValue, acf::kType_Double, defaultPoint[k]);
            Check(groupLayout.p->AddChild(l.p));
        }
        d.Place(groupLayout.p, group);
    });
}

acf::Result ParamHelper::DefineColor(int32_t id, const char16_t* name, double defaultColor[3],
                                     acf::IAVXLayoutDefinition* group) {
    // Scales the caller's array in place to 0..255, as DefinePoint does with its point, so 0.5
    // becomes 127.5 and a second call with the same array would scale again.
    for (int k = 0; k < 3; ++k) defaultColor[k] *= 255.0;
    return Guarded([&] {
        acf::UID groupUid{}, red{}, blue{}, green{}, redLayout{}, blueLayout{}, greenLayout{};
        if (!MakeColorUIDs(id, &groupUid, &red, &blue, &green, &redLayout, &blueLayout, &greenLayout))
            throw HostFailure{acf::kEFail};
        Definer d{mComponentDefinition, mDefinitionFactory};
        const bool animatable = !IsStaticVariant();
        const acf::UID& kind = IsSicoreHost(mHost) ? acf::kLayout_ColorGroupSicore : acf::kLayout_ColorGroup;
        Held<acf::IAVXLayoutDefinition> groupLayout;
        groupLayout.p = d.Layout(groupUid, name, &kind, nullptr);
        // The order here is red, green, blue, to match defaultColor and the names, while
        // MakeColorUIDs takes blue before green. The three arrays must stay in step, since k
        // indexes all of them.
        const acf::UID* values[3] = {&red, &green, &blue};
        const acf::UID* layouts[3] = {&redLayout, &greenLayout, &blueLayout};
        const char16_t* names[3] = {u"Red", u"Green", u"Blue"};
        for (int k = 0; k < 3; ++k) {
            bool found = false;
            Held<acf::IAVXParameterDefinition> p;
            p.p = d.Parameter(*values[k], u"", acf::kType_Double, animatable, found);
            if (!found) {
                SetAttr<double>(p.p, acf::kAttr_Minimum, acf::kType_Double, 0.0);
                SetAttr<double>(p.p, acf::kAttr_Maximum, acf::kType_Double, 255.0);
                SetParamId(p.p, id);
                SetAttr<double>(p.p, acf::kAttr_DefaultValue, acf::kType_Double, defaultColor[k]);
            }
            Held<acf::IAVXLayoutDefinition> l;
            l.p = d.Layout(*layouts[k], names[k], &acf::kLayout_Slider, p.p);
            SetAttr<double>(l.p, acf::kAttr_DefaultValue, acf::kType_Double, defaultColor[k]);
            Check(groupLayout.p->AddChild(l.p));
        }
        // Placed last, when all three channels are attached.
        d.Place(groupLayout.p, group);
    });
}

acf::Result ParamHelper::DefineData(int32_t id, const char16_t* name, int32_t flags, HandleRecord* defaultData) {
    // Data has no layout, so no layout UID is made and the name goes on the parameter itself,
    // where the other definers pass an empty one.
    return Guarded([&] {
        acf::UID uid{};
        if (!MakeParamUIDs(id, &uid, nullptr)) throw HostFailure{acf::kEFail};
        Definer d{mComponentDefinition, mDefinitionFactory};
        bool found = false;
        Held<acf::IAVXParameterDefinition> p;
        p.p = d.Parameter(uid, name, acf::kType_Data, false, found);
        if (!found) {
            static const uint8_t kZeros[4] = {0, 0, 0, 0};
            // Without default data the default is four zero bytes, the same block
            // SetArbitraryDataHandle writes for an empty handle.
            const void* bytes = kZeros;
            uint32_t size = 4;
            if (defaultData && defaultData->data) {
                bytes = defaultData->data;
                size = uint32_t(GetHandleSize(defaultData));
            }
            Check(p.p->DefineAttribute(acf::kAttr_DefaultValue, acf::kType_Data, bytes, size));
            SetParamId(p.p, id);
            if (flags & kDefineAuxiliary) SetBool(p.p, acf::kAttr_AuxiliaryMark, true);
        }
        d.AddParameter(p.p);
    });
}

acf::Result ParamHelper::DefineGroup(int32_t id, const char16_t* name, acf::IAVXLayoutDefinition** group,
                                     bool expanded) {
    // Cleared first, so the caller finds null after any failure. Only the layout UID is made,
    // because a group has no value.
    if (group) *group = nullptr;
    return Guarded([&] {
        if (!group) throw HostFailure{acf::kEInvalidArg};
        acf::UID layoutUid{};
        if (!MakeParamUIDs(id, nullptr, &layoutUid)) throw HostFailure{acf::kEFail};
        Definer d{mComponentDefinition, mDefinitionFactory};
        Held<acf::IAVXLayoutDefinition> layout;
        layout.p = d.Layout(layoutUid, name, nullptr, nullptr);
        SetBool(layout.p, acf::kAttr_Expanded, expanded);
        *group = layout.p;
        // Emptying the Held passes its reference to the caller, who must release it. The intended
        // order is DefineGroup, then definers that get this group, then AddGroup.
        layout.p = nullptr;
    });
}

// Puts a filled group at the top level of the component. The caller's reference is not released
// here.
acf::Result ParamHelper::AddGroup(acf::IAVXLayoutDefinition* group) {
    if (!mComponentDefinition || !group) return acf::kEUnexpected;
    const acf::Result r = mComponentDefinition->AddLayout(group);
    return acf::Failed(r) ? r : acf::kOk;
}

// ---------------------------------------------------------------- values

bool ParamHelper::Lookup(const acf::UID& uid, acf::IAVXAnimateableParameter** out) {
    *out = nullptr;
    // The parameter is asked for on each call and not kept, so it stays right after the effect's
    // parameters are redefined. On success the caller owns one reference.
    if (!mEffectContext) return false;
    if (acf::Failed(mEffectContext->GetParameter(uid, acf::kIID_IAVXAnimateableParameter,
                                                 reinterpret_cast<void**>(out)))) {
        *out = nullptr;
        return false;
    }
    // A host that reports success but gives no object is treated as not finding the parameter.
    return *out != nullptr;
}

bool ParamHelper::LookupSuffix(int32_t id, const char* suffix, acf::IAVXAnimateableParameter** out) {
    *out = nullptr;
    if (!mShell || !mHost) return false;
    acf::UID uid{};
    // The step shared by the value methods: suffix to UID through the cache, then UID to
    // parameter. An empty suffix means a single-valued parameter; points and colours are reached
    // part by part.
    if (!ParamNameUID(mShell, mHost, id, suffix, &uid)) return false;
    return Lookup(uid, out);
}

double ParamHelper::CurrentTime(double time, const char* text) {
    // Exactly -1.0 asks for the time of the current render; every other value, negative ones
    // included, is used as it stands. Without a render context the time is 0 and a debug message
    // is written.
    if (time != -1.0) return time;
    if (mRenderContext) return mRenderContext->GetTime();
    DebugOutput(text);
    return 0.0;
}

bool ParamHelper::GetParameter(int32_t id, acf::IAVXAnimateableParameter** parameter) {
    if (!parameter) return false;
    // Releases what the caller's pointer held before, so it must be null or own a reference on
    // entry; an uninitialised pointer would be released as if it were an object.
    acf::ReleaseInterface(*parameter);
    return LookupSuffix(id, "", parameter);
}

bool ParamHelper::IsCheckboxPressed(int32_t id) {
    Held<acf::IAVXAnimateableParameter> p;
    int32_t v = 0;
    // The value is read into four bytes, as the host's Boolean is an integer here. A missing
    // parameter and a failed read both give false, so the caller can't tell them from an unchecked
    // box.
    if (!LookupSuffix(id, "", &p.p) || acf::Failed(p.p->GetValue(acf::kType_Boolean, &v, 4))) {
        DebugOutput("AssertNotReached in IsCheckboxPressed\n");
        return false;
    }
    return v != 0;
}

// Reads without a time, for parameters that don't animate. Zero means either the value zero or a
// failure, and the debug message is the only difference.
int32_t ParamHelper::GetIntValue(int32_t id) {
    Held<acf::IAVXAnimateableParameter> p;
    int32_t v = 0;
    if (!LookupSuffix(id, "", &p.p) || acf::Failed(p.p->GetValue(acf::kType_Integer, &v, 4))) {
        DebugOutput("AssertNotReached  Line 2794 ParamHelper\n");
        return 0;
    }
    return v;
}

double ParamHelper::GetDoubleSliderValue(int32_t id, double time) {
    time = CurrentTime(time, "**GetDoubleSliderValue  mRenderContext == NULL using time 0 ");
    Held<acf::IAVXAnimateableParameter> p;
    double v = 0.0;
    // A failed read returns a literal 0.0 and not v, which the host might have written to before
    // failing.
    if (!LookupSuffix(id, "", &p.p) || acf::Failed(p.p->GetValueAtTime(time, acf::kType_Double, &v, 8))) return 0.0;
    return v;
}

int32_t ParamHelper::GetIntSliderValue(int32_t id, double time) {
    time = CurrentTime(time, "**GetIntSliderValue  mRenderContext == NULL using time 0 ");
    Held<acf::IAVXAnimateableParameter> p;
    int32_t v = 0;
    // Asks for the value as an animated integer, the type DefineIntSlider defines it with.
    if (!LookupSuffix(id, "", &p.p) || acf::Failed(p.p->GetValueAtTime(time, acf::kType_AnimatedInteger, &v, 4)))
        return 0;
    return v;
}

HostPoint& ParamHelper::GetPointValue(HostPoint& point, int32_t id, double time) {
    point = HostPoint{};
    time = CurrentTime(time, "**GetPointValue  mRenderContext == NULL using time 0 ");
    // Both coordinates are read into a local first, so the caller gets either a whole point or the
    // default one, never a new x beside a default y.
    HostPoint read;
    Held<acf::IAVXAnimateableParameter> x, y;
    if (!LookupSuffix(id, "_x", &x.p) || !LookupSuffix(id, "_y", &y.p)) return point;
    if (acf::Failed(x.p->GetValueAtTime(time, acf::kType_Double, &read.x, 8))) return point;
    if (acf::Failed(y.p->GetValueAtTime(time, acf::kType_Double, &read.y, 8))) return point;
    // Back from thousandths: a host value of 250 gives 0.25. SetPointValue multiplies by 1000.
    point.x = read.x * 0.001;
    point.y = read.y * 0.001;
    return point;
}

HostColor& ParamHelper::GetColorValue(HostColor& color, int32_t id, double time) {
    // The result is reset before anything can fail and filled only after all three channels were
    // read, so a failure leaves a default colour and not a mixture.
    color = HostColor{};
    time = CurrentTime(time, "**GetColorValue  mRenderContext == NULL using time 0 ");
    HostColor read;
    Held<acf::IAVXAnimateableParameter> r, g, b;
    if (!LookupSuffix(id, "_red", &r.p) || !LookupSuffix(id, "_green", &g.p) || !LookupSuffix(id, "_blue", &b.p))
        return color;
    if (acf::Failed(r.p->GetValueAtTime(time, acf::kType_Double, &read.red, 8)) ||
        acf::Failed(g.p->GetValueAtTime(time, acf::kType_Double, &read.green, 8)) ||
        acf::Failed(b.p->GetValueAtTime(time, acf::kType_Double, &read.blue, 8)))
        return color;
    color.red = read.red * kInv255;
    color.green = read.green * kInv255;
    color.blue = read.blue * kInv255;
    return color;
}

// Returns a new handle holding a copy of the bytes, which the caller must dispose of. Null stands
// for a missing parameter, empty data, lack of memory or a failed read.
HandleRecord* ParamHelper::GetArbitraryData(int32_t id) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!GetParameter(id, &p.p)) return nullptr;
    acf::UID type{};
    uint32_t size = 0;
    // NewHandle takes a signed 32-bit size, so larger values are refused here before the cast
    // could turn them negative.
    if (acf::Failed(p.p->GetValueInfo(&type, &size)) || size == 0 || size > 0x7FFFFFFFu) return nullptr;
    Handle h = NewHandle(int32_t(size));
    if (!h || !h->data) {
        DisposeHandle(h);
        return nullptr;
    }
    // Reads with the type the host itself reported, and with the size from the same call, so
    // buffer and request agree.
    if (acf::Failed(p.p->GetValue(type, h->data, size))) {
        DisposeHandle(h);
        return nullptr;
    }
    return h;
}

// Zero means empty data as well as a failure. Sizes above the limit of GetArbitraryData are still
// reported as they are.
uint32_t ParamHelper::GetArbitraryDataSize(int32_t id) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!GetParameter(id, &p.p)) return 0;
    acf::UID type{};
    uint32_t size = 0;
    if (acf::Failed(p.p->GetValueInfo(&type, &size))) return 0;
    return size;
}

namespace {

// Writes a 4-byte value of the type only when it differs from the host's.
acf::Result WriteIntIfChanged(acf::IAVXAnimateableParameter* p, const acf::UID& type, int32_t value) {
    int32_t current = 0;
    const acf::Result r = p->GetValue(type, &current, 4);
    // If the current value can't be read, nothing is written and the read's code is returned.
    // Success codes other than kOk are turned into kOk at the end.
    if (acf::Failed(r)) return r;
    if (current == value) return acf::kOk;
    const acf::Result w = p->SetValue(type, &value, 4);
    return acf::Failed(w) ? w : acf::kOk;
}

acf::Result WriteDoubleIfChanged(acf::IAVXAnimateableParameter* p, double value, double tolerance) {
    double current = 0.0;
    const acf::Result r = p->GetValue(acf::kType_Double, &current, 8);
    if (acf::Failed(r)) return r;
    // A tolerance of 0 asks for exact comparison. With 0.001, a current 127.5004 is left alone
    // when 127.5 is wanted, while 127.502 is overwritten.
    const bool differs = tolerance > 0.0 ? std::fabs(current - value) > tolerance : current != value;
    if (!differs) return acf::kOk;
    const acf::Result w = p->SetValue(acf::kType_Double, &value, 8);
    return acf::Failed(w) ? w : acf::kOk;
}

// The key-frame interface of a parameter, or null.
acf::IAVXKeyFrames* KeyFramesOf(acf::IAVXAnimateableParameter* p, acf::Result* result = nullptr) {
    // The caller owns the returned reference. Through result a caller can tell a refused interface
    // from a success that brought no object.
    acf::IAVXKeyFrames* k = nullptr;
    const acf::Result r = p->QueryInterface(acf::kIID_IAVXKeyFrames, reinterpret_cast<void**>(&k));
    if (result) *result = r;
    if (acf::Failed(r)) return nullptr;
    return k;
}

// A number in the value type of its parameter: integer parameters take it
// rounded, as a 4-byte integer; every other parameter as a double.
struct TypedValue {
    // Starts out as a double and switches to an integer only when the host reports one of the two
    // integer types, so a failed GetValueInfo falls back to a double.
    TypedValue(acf::IAVXAnimateableParameter* p, double v) : d(v) {
        acf::UID held{};
        uint32_t size = 0;
        if (acf::Succeeded(p->GetValueInfo(&held, &size)) &&
            (held == acf::kType_AnimatedInteger || held == acf::kType_Integer)) {
            type = held;
            // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            i = int32_t(std::lround(v));
            bytes = &i;
            size_ = 4;
        }
    }
    // bytes points at a member of this same object, so a copy would still refer to the original,
    // perhaps after its end.
    TypedValue(const TypedValue&) = delete;
    TypedValue& operator=(const TypedValue&) = delete;
    acf::Result Set(acf::IAVXAnimateableParameter* p) { return p->SetValue(type, bytes, size_); }
    acf::Result SetAt(acf::IAVXAnimateableParameter* p, double t) { return p->SetValueAtTime(t, type, bytes, size_); }
    acf::Result SetKey(acf::IAVXKeyFrames* k, uint32_t j) { return k->SetKeyValue(j, type, bytes, size_); }
    acf::Result AddKey(acf::IAVXKeyFrames* k, double t) { return k->AddKey(t, type, bytes, size_); }

    double d;
    int32_t i = 0;
    acf::UID type = acf::kType_Double;
    const void* bytes = &d;
    uint32_t size_ = 8;
};

}  // namespace

acf::Result ParamHelper::SetIntValue(int32_t id, int32_t value) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!LookupSuffix(id, "", &p.p)) return acf::kEUnexpected;
    // Leaves any key frames alone; this is meant for values that don't animate. A failing host
    // code is returned as it is.
    return WriteIntIfChanged(p.p, acf::kType_Integer, value);
}

acf::Result ParamHelper::SetCheckbox(int32_t id, bool value) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!LookupSuffix(id, "", &p.p)) return acf::kEUnexpected;
    return WriteIntIfChanged(p.p, acf::kType_Boolean, value ? 1 : 0);
}

acf::Result ParamHelper::SetIntSliderValue(int32_t id, int32_t value) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!LookupSuffix(id, "", &p.p)) return acf::kEUnexpected;
    // Existing keys are removed first, so that the new value is the only one the slider has left.
    // If keys are counted but their interface can't be had, nothing is written.
    if (!IsStaticVariant() && p.p->GetKeyCount() != 0) {
        Held<acf::IAVXKeyFrames> k;
        k.p = KeyFramesOf(p.p);
        if (!k.p) return acf::kEUnexpected;
        k.p->RemoveAllKeys();
    }
    return acf::Failed(WriteIntIfChanged(p.p, acf::kType_AnimatedInteger, value)) ? acf::kEUnexpected : acf::kOk;
}

acf::Result ParamHelper::SetDoubleValue(int32_t id, double value) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!LookupSuffix(id, "", &p.p)) return acf::kEUnexpected;
    Held<acf::IAVXKeyFrames> k;
    k.p = KeyFramesOf(p.p);
    // Here a parameter without a key interface is no error: there are no keys to remove and the
    // value is written directly.
    if (k.p && k.p->GetKeyCount() != 0) k.p->RemoveAllKeys();
    TypedValue typed(p.p, value);
    // A size of 4 is the sign that TypedValue chose an integer type. The rounded number is then
    // compared with the current one, so writing 2.6 over 3 causes no host write.
    if (typed.size_ == 4) {
        const acf::Result r = WriteIntIfChanged(p.p, typed.type, typed.i);
        return acf::Failed(r) ? r : acf::kOk;
    }
    return WriteDoubleIfChanged(p.p, value, 0.0);
}

// The host's colour channels run 0..255: the colour is scaled to them, and
// the three channel parameters are looked up.
bool ParamHelper::ColorParts(int32_t id, HostColor& color, Held<acf::IAVXAnimateableParameter> (&part)[3]) {
    // Changes the caller's colour, and does so even if a look-up fails afterwards. Passing the
    // same object again would scale twice: 0.5 becomes 127.5 and then 32512.5.
    color.red *= 255.0;
    color.green *= 255.0;
    color.blue *= 255.0;
    return LookupSuffix(id, "_red", &part[0].p) && LookupSuffix(id, "_green", &part[1].p) &&
           LookupSuffix(id, "_blue", &part[2].p);
}

acf::Result ParamHelper::SetColorValue(int32_t id, HostColor& color) {
    Held<acf::IAVXAnimateableParameter> part[3];
    if (!ColorParts(id, color, part)) return acf::kEUnexpected;
    if (!IsStaticVariant()) {
        // Each channel is a parameter with its own keys, so all three are cleared before any value
        // is written. Static variants skip this step.
        for (auto& c : part) {
            Held<acf::IAVXKeyFrames> k;
            k.p = KeyFramesOf(c.p);
            if (!k.p) return acf::kEUnexpected;
            if (k.p->GetKeyCount() != 0) k.p->RemoveAllKeys();
        }
    }
    if (acf::Failed(WriteDoubleIfChanged(part[0].p, color.red, 0.001)) ||
        acf::Failed(WriteDoubleIfChanged(part[1].p, color.green, 0.0)) ||
        acf::Failed(WriteDoubleIfChanged(part[2].p, color.blue, 0.0)))
        return acf::kEUnexpected;
    return acf::kOk;
}

namespace {
// The natural-input-order answer of DS 10.2 hosts (-1 unknown, 0 no, 1 yes).
std::atomic<int32_t> gNaturalOrder102{-1};
}  // namespace

// WriteAtTime tests only for 0, so the initial "unknown" acts like "yes" until an answer is
// stored.
int32_t GetNaturalOrderSicore102Answer() { return gNaturalOrder102.load(); }
void SetNaturalOrderSicore102Answer(int32_t answer) { gNaturalOrder102.store(answer); }

// Writes one value at time t for the double and point setters. Depending on the case it sets the
// plain value, adds a key or rewrites existing keys. clearKeys and allKeys count only together
// with pointSetter, and clearKeys is handled first, so it wins over allKeys.
acf::Result ParamHelper::WriteAtTime(acf::IAVXAnimateableParameter* p, double v, double t, bool pointSetter,
                                     bool clearKeys, bool allKeys) {
    if (!p) return acf::kEUnexpected;
    // The value goes to the host in the parameter's own value type: an
    // integer parameter takes the rounded value as an integer.
    TypedValue value(p, v);
    if (pointSetter && IsStaticVariant()) return value.Set(p);
    acf::Result qr = acf::kOk;
    Held<acf::IAVXKeyFrames> k;
    k.p = KeyFramesOf(p, &qr);
    // A point without a key interface is an error, while other parameters simply take the plain
    // value.
    if (!k.p) {
        if (pointSetter) return acf::Failed(qr) ? qr : acf::kEUnexpected;
        return value.Set(p);
    }
    if (pointSetter && clearKeys) {
        if (k.p->GetKeyCount() != 0) k.p->RemoveAllKeys();
        return value.Set(p);
    }
    const uint32_t n = k.p->GetKeyCount();
    const bool animated = n != 0;
    bool changed = false;
    // GetKeyInfo fills in many values, of which only the time and the selection are needed. The
    // call must return exactly 0; other success codes count as no answer.
    auto keyInfo = [&](uint32_t j, double& time, int32_t& selected) {
        int32_t w1 = 0, w2 = 0;
        acf::UID interp{};
        double a = 0, b = 0, c = 0, d = 0;
        return k.p->GetKeyInfo(j, &time, &w1, &w2, &selected, &interp, &a, &b, &c, &d) == 0;
    };
    // In this branch an animated point gets a key at t without a search for one nearby. A point
    // without keys falls through to the plain value at the end.
    if (pointSetter && GetNaturalOrderSicore102Answer() != 0) {
        if (animated) {
            (void)value.AddKey(k.p, t);
            changed = true;
        }
    } else {
        for (uint32_t j = 0; j < n; ++j) {
            double time = 0.0;
            int32_t selected = 0;
            // Rewrites the keys that lie at t, or all keys when a point asks for it. With keys at
            // 1.0 and 2.0 and t = 1.05, the first is 0.05 away and takes the value, so no new key
            // is added beside it.
            if (keyInfo(j, time, selected) && (std::fabs(time - t) < kNearKey || (pointSetter && allKeys))) {
                value.SetKey(k.p, j);
                changed = true;
            }
        }
        // Runs only if no key was near enough. With keys at 1.0 and 2.0 and t = 1.5, the nearest
        // is 0.5 away and a new key is made at 1.5.
        if (!changed && animated) {
            uint32_t index = 0;
            double distance = 0.0;
            if (k.p->FindNearestKey(t, &index, &distance) == 0 && std::fabs(distance) > kNearKey) {
                value.AddKey(k.p, t);
                changed = true;
            }
        }
        for (uint32_t j = 0; j < n; ++j) {
            double time = 0.0;
            int32_t selected = 0;
            // Keys selected in the host take the value as well, wherever they lie in time.
            if (keyInfo(j, time, selected) && selected != 0) {
                value.SetKey(k.p, j);
                changed = true;
            }
        }
    }
    acf::ReleaseInterface(k.p);
    if (changed) return acf::kOk;
    // Reached when no key was touched. An animated parameter is given the value at t, one without
    // keys gets its single constant value.
    return animated ? value.SetAt(p, t) : value.Set(p);
}

acf::Result ParamHelper::SetDoubleValueAtTime(int32_t id, double value, double time) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!LookupSuffix(id, "", &p.p)) return acf::kEUnexpected;
    // The time goes to the host as given: -1.0 has no special meaning in the setters, unlike in
    // the getters.
    const acf::Result r = WriteAtTime(p.p, value, time, false, false, false);
    return acf::Failed(r) ? r : acf::kOk;
}

acf::Result ParamHelper::SetPointValue(int32_t id, HostPoint& point, double time, bool clearKeys, bool allKeys) {
    point.x *= 1000.0;
    point.y *= 1000.0;
    Held<acf::IAVXAnimateableParameter> x, y;
    // Both coordinates are looked up before either is written, so a missing y leaves x untouched.
    // The caller's point has been scaled to thousandths by then.
    if (!LookupSuffix(id, "_x", &x.p) || !LookupSuffix(id, "_y", &y.p)) return acf::kEUnexpected;
    if (acf::Failed(WriteAtTime(x.p, point.x, time, true, clearKeys, allKeys)) ||
        acf::Failed(WriteAtTime(y.p, point.y, time, true, clearKeys, allKeys)))
        return acf::kEUnexpected;
    return acf::kOk;
}

acf::Result ParamHelper::SetColorValueAtTime(int32_t id, HostColor& color, double time) {
    Held<acf::IAVXAnimateableParameter> part[3];
    if (!ColorParts(id, color, part)) return acf::kEUnexpected;
    const double values[3] = {color.red, color.green, color.blue};
    // Compares each channel with its value at this time and writes only those that differ. Unlike
    // SetColorValue it removes no keys, and it leaves the handling of keys to the host's
    // SetValueAtTime.
    for (int c = 0; c < 3; ++c) {
        double current = 0.0;
        if (acf::Failed(part[c].p->GetValueAtTime(time, acf::kType_Double, &current, 8))) return acf::kEUnexpected;
        if (current == values[c]) continue;
        double v = values[c];
        if (acf::Failed(part[c].p->SetValueAtTime(time, acf::kType_Double, &v, 8))) return acf::kEUnexpected;
    }
    return acf::kOk;
}

acf::Result ParamHelper::SetArbitraryData(int32_t id, const void* bytes, uint32_t size) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!LookupSuffix(id, "", &p.p)) return acf::kEUnexpected;
    acf::UID type{};
    uint32_t current = 0;
    acf::Result r = p.p->GetValueInfo(&type, &current);
    if (acf::Failed(r)) return r;
    // Only data of equal length is read back for comparison; another length already proves a
    // change. Two empty blocks are equal without a read.
    if (current == size) {
        if (size == 0) return acf::kOk;
        std::vector<uint8_t> held(size);
        r = p.p->GetValue(type, held.data(), size);
        if (acf::Failed(r)) return r;
        // Null bytes are not compared but go straight to SetValue.
        if (bytes && std::memcmp(held.data(), bytes, size) == 0) return acf::kOk;
    }
    r = p.p->SetValue(acf::kType_Data, bytes, size);
    return acf::Failed(r) ? r : acf::kOk;
}

acf::Result ParamHelper::SetArbitraryDataHandle(int32_t id, HandleRecord* handle) {
    // The handle is only read here and stays with the caller.
    if (handle && handle->data) return SetArbitraryData(id, handle->data, uint32_t(GetHandleSize(handle)));
    static const uint8_t kZeros[4] = {0, 0, 0, 0};
    return SetArbitraryData(id, kZeros, 4);
}

bool ParamHelper::CopyValue(int32_t fromId, int32_t toId) {
    if (!mEffectContext) return false;
    acf::UID from{}, to{};
    // Only the value UIDs are wanted, so null stands in for the layouts. This works for
    // single-valued parameters; points need CopyPointValue, because their values lie under the
    // "_x" and "_y" names.
    if (!MakeParamUIDs(fromId, &from, nullptr) || !MakeParamUIDs(toId, &to, nullptr)) return false;
    return acf::Succeeded(mEffectContext->CopyParameter(from, to));
}

bool ParamHelper::CopyPointValue(int32_t fromId, int32_t toId) {
    if (!mEffectContext) return false;
    acf::UID fromX{}, fromY{}, toX{}, toY{};
    if (!MakePointUIDs(fromId, nullptr, &fromX, &fromY, nullptr, nullptr) ||
        !MakePointUIDs(toId, nullptr, &toX, &toY, nullptr, nullptr))
        return false;
    // x is copied before y, and y only if x succeeded. After false, x may therefore have been
    // copied already.
    return acf::Succeeded(mEffectContext->CopyParameter(fromX, toX)) &&
           acf::Succeeded(mEffectContext->CopyParameter(fromY, toY));
}

// Finds the value type of an id. A single parameter answers through its definition. Points and
// colours have no parameter under the plain name, so they are recognised by their parts. If
// nothing matches, the result is the nil UID.
acf::UID& ParamHelper::GetValueTypeID(acf::UID& out, int32_t id) {
    out = acf::kNilUID;
    {
        Held<acf::IAVXAnimateableParameter> p;
        if (LookupSuffix(id, "", &p.p)) {
            Held<acf::IAVXParameterDefinition> d;
            if (acf::Succeeded(p.p->GetDefinition(&d.p)) && d.p) {
                acf::UID type{};
                if (acf::Succeeded(d.p->GetValueType(&type))) out = type;
            }
        }
    }
    if (!acf::IsNil(out)) return out;
    // The look-up is only a test: the parameter it returns is released again when the lambda ends.
    auto exists = [&](const char* suffix) {
        Held<acf::IAVXAnimateableParameter> p;
        return LookupSuffix(id, suffix, &p.p);
    };
    // All three channels must exist for a colour, and both coordinates for a point; an incomplete
    // set leaves the type nil.
    if (exists("_red") && exists("_green") && exists("_blue")) out = acf::kType_Color;
    else if (exists("_x") && exists("_y")) out = acf::kType_Point;
    return out;
}

// Condenses the keys of a parameter, or its constant value, into one number, so that a change can
// be noticed by comparing two signatures. It covers single parameters only; out is left unchanged
// when the result is false.
bool ParamHelper::AnimationSignature(int32_t id, uint64_t& out) {
    Held<acf::IAVXAnimateableParameter> p;
    if (!LookupSuffix(id, "", &p.p)) return false;
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the bytes read
    const auto mix = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    Held<acf::IAVXKeyFrames> k;
    k.p = KeyFramesOf(p.p);
    // A parameter without a key interface is treated as one with no keys. The count is hashed
    // first, so the constant case and the keyed case start from different bytes.
    const uint32_t n = k.p ? k.p->GetKeyCount() : 0;
    mix(&n, sizeof n);
    if (n == 0) {
        double v = 0.0;
        if (acf::Failed(p.p->GetValue(acf::kType_Double, &v, 8))) return false;
        mix(&v, sizeof v);
    }
    for (uint32_t j = 0; j < n; ++j) {
        double time = 0, inTime = 0, inValue = 0, outTime = 0, outValue = 0, value = 0;
        int32_t w1 = 0, w2 = 0, selected = 0;
        acf::UID interpolation{};
        // The selection and the two integers w1 and w2 are read because the call demands them, but
        // they stay out of the hash, so selecting a key does not change the signature.
        if (k.p->GetKeyInfo(j, &time, &w1, &w2, &selected, &interpolation, &inTime, &inValue, &outTime, &outValue) != 0)
            return false;
        if (acf::Failed(k.p->GetKey(j, &time, acf::kType_Double, &value, 8))) return false;
        // Hashes the raw bytes of the doubles, so even the smallest difference in a time, a value
        // or a tangent shows, and 0.0 and -0.0 count as different.
        for (double d : {time, value, inTime, inValue, outTime, outValue}) mix(&d, sizeof d);
        mix(&interpolation, sizeof interpolation);
    }
    out = h;
    return true;
}

bool ParamHelper::HasKeyframes(int32_t id, int32_t aeParamType, AnimationHook hook) {
    // The hook is asked first and can only say no: when it returns false the parameter counts as
    // not animated, and otherwise the host is still consulted.
    if (hook && !hook(mShell, id)) return false;
    auto plain = [&](const char* suffix) -> int {  // 1 animated, 0 not, -1 failure
        Held<acf::IAVXAnimateableParameter> p;
        if (!LookupSuffix(id, suffix, &p.p)) return -1;
        Held<acf::IAVXKeyFrames> k;
        k.p = KeyFramesOf(p.p);
        // Both counts, from the parameter and from its key interface, must be above zero before it
        // counts as animated.
        return k.p && p.p->GetKeyCount() != 0 && k.p->GetKeyCount() != 0 ? 1 : 0;
    };
    switch (aeParamType) {
    case 1:
    case 2:
    case 3:
    // These types have a single parameter under the plain name. The test is for not zero, so the
    // -1 of a failed look-up gives true like an animated parameter; the loops for colours and
    // points treat it alike.
    case 10: return plain("") != 0;
    case 5: {
        if (IsStaticVariant()) return false;
        // One animated channel is enough, and the loop stops at the first. In a static variant the
        // channels are defined as not animatable, so they are not looked up at all.
        for (const char* s : {"_red", "_green", "_blue"}) {
            const int r = plain(s);
            if (r != 0) return true;
        }
        return false;
    }
    case 6: {
        if (IsStaticVariant()) return false;
        // Same rule as for colours, with the two coordinates as parts. The suffixes follow the
        // spline editing flag inside ParamNameUID.
        for (const char* s : {"_x", "_y"}) {
            const int r = plain(s);
            if (r != 0) return true;
        }
        return false;
    }
    default: return false;
    }
}

KIV_END_DEPTH
