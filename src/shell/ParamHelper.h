// ParamHelper: the one place where the host adapter turns an effect's
// parameter id into the host's parameter objects.
//
// Names.  The host knows a parameter only by a UID that its UID service makes
// from a text name: E_i for effect id E and parameter id i ("%d" each), with
// "_layout", "_x", "_y", "_red", "_green", "_blue" and "_<item>" suffixes for
// layouts, point and colour components and popup items.  While the
// process-wide spline-editing flag is set, point names leave out "E_" so every
// effect shares the spline point parameters.
//
// Definition.  At registration a ParamHelper made with the host's component
// definition and definition factory defines parameters and layouts (the
// Define* operations).
//
// Values.  During a call a ParamHelper made with the effect context reads and
// writes the values in host units and converts them: points are thousandths
// of the frame around its centre (effect side: frame units, x 0.001), colours
// 0..255 per component (effect side 0..1).  Nothing is cached: every
// operation looks its parameter up again and releases it before returning.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"
#include "shell/ParamValidRange.h"

namespace acf {
class IAVXEffectContext;
class IAVXRenderContext;
class IAVXEffectDefinition;
class IACFDefinitionFactory;
class IAVXAnimateableParameter;
class IAVXLayoutDefinition;
class IAVXParameterDefinition;
class IAVXLayoutContext;
}  // namespace acf

struct HandleRecord;

KIV_BEGIN_DEPTH

class FilterShell;
class RUV2NUX_Interface;

// ---------------------------------------------------------------- names

// The process-wide spline-editing flag (short point names).
bool GetSplineEditingFlag();
void SetSplineEditingFlag(bool on);

// The UID the host's UID service makes of a name: 0, or 0x80000008 when the
// host has no definition factory or UID generator or the generator fails.
acf::Result MakeHostUID(const char* name, acf::IACFUnknown* host, acf::UID* out);

// The UID of the value name of parameter `id` + `suffix` ("", "_x", "_red"
// ...; "_x" and "_y" take the short form while spline editing is on), kept
// per instance after the first time it is made, so that value reads do not
// hash names.  False when shell or host is missing or the UID cannot be made.
bool ParamNameUID(FilterShell* shell, acf::IACFUnknown* host, int32_t id, const char* suffix, acf::UID* out);
// Drops the instance's kept UIDs; the shell calls it when it goes.
void ForgetParamNameUIDs(const FilterShell* shell);
// A table of kept UIDs that outlives the shells using it: a host component
// that makes a shell for every call hands each the same table, so that its
// names are made once per component (which holds its host), not once per
// call.  The keys hold the host and the name's form, as in an instance's
// own table.
class ParamNameUIDTable;
std::shared_ptr<ParamNameUIDTable> NewParamNameUIDTable();
// From now on the instance keeps its UIDs in `table` (null: a table of its
// own, empty); the UIDs kept so far stay with the table it had.
void ShareParamNameUIDs(const FilterShell* shell, std::shared_ptr<ParamNameUIDTable> table);
// The number of UIDs kept for the instance.
size_t CachedParamNameUIDCount(const FilterShell* shell);

// Outputs may be null (skipped).  False when shell or host is missing or a
// UID cannot be made; UIDs made before a failure stay in their outputs.
bool MakeParamUIDs(FilterShell* shell, acf::IACFUnknown* host, int32_t id, acf::UID* value, acf::UID* layout);
bool MakeColorUIDs(FilterShell* shell, acf::IACFUnknown* host, int32_t id, acf::UID* group, acf::UID* red,
                   acf::UID* blue, acf::UID* green, acf::UID* redLayout, acf::UID* blueLayout,
                   acf::UID* greenLayout);
bool MakePointUIDs(FilterShell* shell, acf::IACFUnknown* host, int32_t id, acf::UID* group, acf::UID* x,
                   acf::UID* y, acf::UID* xLayout, acf::UID* yLayout);
// The base name "E_i" (or "i" for a point under the spline-editing flag).
std::string ParamBaseName(FilterShell* shell, int32_t id, bool shortPointName = false);

// Multiplies both coordinates by 1000 in place.
void ScalePointToHost(double point[2]);

// One key of a preset parameter's key list, as far as the interpolation
// choice looks at it.
struct KeyInterpolation {
    int32_t inType = 1;   // 1 linear, 2 bezier, 3 hold, 100 spline
    int32_t outType = 1;
    bool autoBezier = false;
};
// The host's interpolation id for a list of keys: spline for an empty list,
// an all-auto-bezier list or any bezier or spline use; else linear when any
// key uses linear; else hold when any uses hold; else linear.
acf::UID InterpolationForKeys(const KeyInterpolation* keys, int32_t count, acf::UID* out);

// The answer of DS 10.2 hosts to the natural input order (-1 unknown, 0 no,
// 1 yes), decided by the input-order query; the key-frame-aware point setter
// reads it.
int32_t GetNaturalOrderSicore102Answer();
void SetNaturalOrderSicore102Answer(int32_t answer);

// ---------------------------------------------------------------- preset key frames

struct PresetParamRecord;
// How an animated preset's relative key times become host frames.
struct PresetKeyTiming {
    bool fitToClip = false;        // spread the keys over the clip
    bool fromCurrentFrame = true;  // start at the current frame
    double presetSeconds = 1.0;    // the preset's length
    int32_t clipFrames = 0;        // the clip's length
    int32_t currentFrame = 0;
    double frameRate = 29.97;
};
// The host time of a key at relative time r (0..1); never below 1e-7.
double PresetKeyHostTime(const PresetKeyTiming& timing, double r);
// The preset's interpolation kind of a host interpolation id (0 for others).
int32_t InterpolationKindOf(const acf::UID& id);

// ---------------------------------------------------------------- records

struct HostPoint {
    double x = 0.0;
    double y = 0.0;
};
struct HostColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

// The effect's record position (16.16 pixels, [0] x, [1] y) of a point read
// with GetPointValue (frame units around the centre).  Each coordinate + 0.5
// is a fraction of the image, in single precision; with clampToImage it is
// kept to 0..1.  It is scaled by the image width or height and 65536, + 0.5,
// truncated; a position outside the int32 range (or NaN) gives 0x80000000.
// A field image (frame and image of different ratios) counts the rows of the
// whole frame: twice imageHeight.  Decide fieldImage from the sizes of the
// call at hand, never from a previous call.
void PointToEffectPosition(const HostPoint& point, int32_t imageWidth, int32_t imageHeight, bool fieldImage,
                           bool clampToImage, int32_t out[2]);

// Definer flags.
enum : int32_t {
    kDefineNoLayout = 1,     // added without layout: the user never sees it
    kDefineFixedValue = 2,   // not animatable
    kDefineAuxiliary = 4,    // carries the auxiliary mark
};

class ParamHelper {
public:
    // Value access.
    ParamHelper(FilterShell* shell, acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext);
    ParamHelper(FilterShell* shell, acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                acf::IAVXRenderContext* renderContext);
    // Definition.
    ParamHelper(FilterShell* shell, acf::IACFUnknown* host, acf::IAVXEffectDefinition* componentDefinition,
                acf::IACFDefinitionFactory* definitionFactory);
    ~ParamHelper();
    ParamHelper(const ParamHelper&) = delete;
    ParamHelper& operator=(const ParamHelper&) = delete;

    // ---- names ----
    bool MakeParamUIDs(int32_t id, acf::UID* value, acf::UID* layout);
    bool MakeColorUIDs(int32_t id, acf::UID* group, acf::UID* red, acf::UID* blue, acf::UID* green,
                       acf::UID* redLayout, acf::UID* blueLayout, acf::UID* greenLayout);
    bool MakePointUIDs(int32_t id, acf::UID* group, acf::UID* x, acf::UID* y, acf::UID* xLayout, acf::UID* yLayout);
    bool MakeItemUID(int32_t id, int32_t item, acf::UID* out);

    // ---- definition (0 or the host's negative code) ----
    acf::Result DefinePopup(int32_t id, const char16_t* name, const char16_t* const* items, int32_t defaultIndex,
                            acf::IAVXLayoutDefinition* group, int32_t flags);
    acf::Result DefineCheckbox(int32_t id, const char16_t* name, int32_t flags, bool defaultValue,
                               acf::IAVXLayoutDefinition* group);
    acf::Result DefineCheckboxOfKind(int32_t id, const char16_t* name, int32_t flags, bool defaultValue,
                                     acf::IAVXLayoutDefinition* group, const acf::UID& layoutKind);
    acf::Result DefineIntSlider(int32_t id, const char16_t* name, int32_t flags, int32_t minimum, int32_t maximum,
                                int32_t defaultValue, acf::IAVXLayoutDefinition* group,
                                const ValidRange* valid = nullptr);
    acf::Result DefineSlider(int32_t id, const char16_t* name, int32_t flags, double minimum, double maximum,
                             double increment, double defaultValue, acf::IAVXLayoutDefinition* group,
                             const ValidRange* valid = nullptr);
    acf::Result DefineAngle(int32_t id, const char16_t* name, double defaultDegrees, acf::IAVXLayoutDefinition* group);
    acf::Result DefineSliderOfKind(int32_t id, const char16_t* name, int32_t flags, double minimum, double maximum,
                                   double increment, double defaultValue, const acf::UID& layoutKind,
                                   acf::IAVXLayoutDefinition* group, const ValidRange* valid = nullptr);
    // defaultPoint: in effect fractions around the centre; scaled x 1000 in place.
    acf::Result DefinePoint(int32_t id, const char16_t* name, int32_t flags, double defaultPoint[2],
                            acf::IAVXLayoutDefinition* group, bool wideRange);
    // defaultColor: red, green, blue 0..1; scaled x 255 in place.
    acf::Result DefineColor(int32_t id, const char16_t* name, double defaultColor[3], acf::IAVXLayoutDefinition* group);
    // The default's bytes are copied; the handle stays the caller's.
    acf::Result DefineData(int32_t id, const char16_t* name, int32_t flags, HandleRecord* defaultData);
    // A group layout (not added anywhere yet) in *group, referenced.
    acf::Result DefineGroup(int32_t id, const char16_t* name, acf::IAVXLayoutDefinition** group, bool expanded);
    acf::Result AddGroup(acf::IAVXLayoutDefinition* group);

    // ---- values ----
    bool GetParameter(int32_t id, acf::IAVXAnimateableParameter** parameter);
    bool IsCheckboxPressed(int32_t id);
    int32_t GetIntValue(int32_t id);
    double GetDoubleSliderValue(int32_t id, double time);
    int32_t GetIntSliderValue(int32_t id, double time);
    HostPoint& GetPointValue(HostPoint& point, int32_t id, double time);
    HostColor& GetColorValue(HostColor& color, int32_t id, double time);
    // A new handle with the bytes (the caller disposes of it); null when empty.
    HandleRecord* GetArbitraryData(int32_t id);
    uint32_t GetArbitraryDataSize(int32_t id);
    acf::Result SetIntValue(int32_t id, int32_t value);
    acf::Result SetCheckbox(int32_t id, bool value);
    acf::Result SetIntSliderValue(int32_t id, int32_t value);
    acf::Result SetDoubleValue(int32_t id, double value);
    acf::Result SetColorValue(int32_t id, HostColor& color);
    acf::Result SetDoubleValueAtTime(int32_t id, double value, double time);
    acf::Result SetPointValue(int32_t id, HostPoint& point, double time, bool clearKeys, bool allKeys);
    acf::Result SetColorValueAtTime(int32_t id, HostColor& color, double time);
    acf::Result SetArbitraryData(int32_t id, const void* bytes, uint32_t size);
    acf::Result SetArbitraryDataHandle(int32_t id, HandleRecord* handle);
    bool CopyValue(int32_t fromId, int32_t toId);
    bool CopyPointValue(int32_t fromId, int32_t toId);
    acf::UID& GetValueTypeID(acf::UID& out, int32_t id);
    using AnimationHook = bool (*)(FilterShell* shell, int32_t id);
    bool HasKeyframes(int32_t id, int32_t aeParamType, AnimationHook hook = nullptr);
    // A fingerprint of a one-value parameter's animation: every key (time,
    // value, interpolation, handles), or its value when it has none.  Any
    // edit of a key or of the value changes it.  False when the parameter
    // cannot be read.
    bool AnimationSignature(int32_t id, uint64_t& out);

    // ---- defaults and popup items through a layout context (ParamDefaults.cpp) ----
    // A host failure is thrown as its code; a name that cannot be made gives 0.
    int32_t GetDefaultCheckbox(acf::IAVXLayoutContext* layouts, int32_t id);
    double GetDefaultDouble(acf::IAVXLayoutContext* layouts, int32_t id);
    int32_t GetDefaultInt(acf::IAVXLayoutContext* layouts, int32_t id);
    // Colour 0..1; point in frame units around the centre.  Unchanged when
    // the names cannot be made.
    HostColor& GetDefaultColor(HostColor& out, acf::IAVXLayoutContext* layouts, int32_t id);
    HostPoint& GetDefaultPoint(HostPoint& out, acf::IAVXLayoutContext* layouts, int32_t id);
    // Writes the layout's default into the parameter (key frames removed);
    // host errors go to the debug sink.  Arbitrary data is left alone.
    // Arbitrary data gets the value the driver's effect makes (none without
    // a driver).
    void ResetToDefault(acf::IAVXLayoutContext* layouts, int32_t id, int32_t aeType,
                        RUV2NUX_Interface* driver = nullptr);
    // The index of a popup's last item (0 with none, or with 1,000 found).
    // Whether the parameter of uid differs from reference by more than 1e-4:
    // mode 1 its static value or any key, mode 2 any key from the first
    // (never when not animated).  Failures answer false.
    bool ValueDiffers(acf::IAVXLayoutContext* layouts, const acf::UID& uid, double reference, int32_t mode);
    // Whether a parameter is shown in the "Edited" (mode 1) or "Animated"
    // (mode 2) view: it differs from its default, or its keys differ.
    // Failures answer true.
    bool ShouldShow(acf::IAVXLayoutContext* layouts, int32_t id, int32_t aeType, int32_t mode);
    uint32_t LastPopupItemIndex(acf::IAVXLayoutContext* layouts, int32_t id);
    // An item's name, each UTF-16 unit reduced to its low byte.
    bool GetPopupItemText(int32_t id, int32_t item, std::string& out, acf::IAVXLayoutContext* layouts);

    // ---- key frames of animated presets (ParamKeyFrames.cpp) ----
    // Replaces the host's key frames of the record's parameter (types 1 to
    // 3, colour, point) by the record's keys.  Failures are silent.
    void WriteKeyFrames(const PresetParamRecord& record, const PresetKeyTiming& timing);
    // Appends the host's key frames of the parameter to the record's keys.
    void ReadKeyFrames(PresetParamRecord& record, const PresetKeyTiming& timing);

    FilterShell* mShell;
    acf::IACFUnknown* mHost;
    acf::IAVXEffectDefinition* mComponentDefinition = nullptr;
    acf::IACFDefinitionFactory* mDefinitionFactory = nullptr;
    acf::IAVXEffectContext* mEffectContext = nullptr;
    acf::IAVXRenderContext* mRenderContext = nullptr;

private:
    template <class ParamAttributes, class LayoutAttributes>
    acf::Result DefineSingle(int32_t id, const char16_t* name, int32_t flags, const acf::UID& type, bool animatable,
                             const acf::UID& layoutKind, acf::IAVXLayoutDefinition* group,
                             ParamAttributes&& paramAttributes, LayoutAttributes&& layoutAttributes);
    bool ColorParts(int32_t id, HostColor& color, acf::Held<acf::IAVXAnimateableParameter> (&part)[3]);
    bool IsStaticVariant() const;
    bool Lookup(const acf::UID& uid, acf::IAVXAnimateableParameter** out);
    bool LookupSuffix(int32_t id, const char* suffix, acf::IAVXAnimateableParameter** out);
    double CurrentTime(double time, const char* text);
    acf::Result WriteAtTime(acf::IAVXAnimateableParameter* parameter, double value, double time, bool pointSetter,
                            bool clearKeys, bool allKeys);
};

KIV_END_DEPTH
