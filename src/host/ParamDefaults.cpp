// ParamHelper operations on the host's layout objects: the default values a
// parameter was defined with, the reset of a parameter to its default, and
// the names of popup items.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"
#include "acf/AVXParameters.h"
#include "shell/HostServices.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "shell/controls/ArbitraryDataHandler.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/Handles.h"

// Reads default values back from the host's layout objects and uses them to reset parameters, to
// decide whether a parameter differs from its default, and to recover popup item names. A
// parameter id is turned into layout UIDs, LayoutAttributes fetches the attribute set for a UID,
// and ReadDefault copies out the typed bytes. Host failures travel as thrown int32_t codes: the
// GetDefault methods let them through, while ResetToDefault, ShouldShow and GetPopupItemText catch
// them. Colors and points are scaled when read, and ShouldShow undoes that scaling before it
// compares with stored values.
KIV_BEGIN_DEPTH

namespace {

using acf::Held;

// Throws the result as a plain int32_t because the catch blocks below take that type and print it
// as the error code.
void Check(acf::Result r) {
    if (acf::Failed(r)) throw int32_t(r);
}

// The attribute set of the layout named by uid; a host failure is thrown.
void LayoutAttributes(acf::IAVXLayoutContext* layouts, const acf::UID& uid, Held<acf::IAVXAttributeSet>& out) {
    // A missing context, and a lookup that succeeds but yields null, both count as failures.
    // Callers therefore get a usable attribute set or an exception.
    if (!layouts) throw int32_t(acf::kEUnexpected);
    Held<acf::IAVXLayoutObject> layout;
    Check(layouts->FindLayout(uid, &layout.p));
    if (!layout.p) throw int32_t(acf::kEUnexpected);
    Check(layout.p->GetAttributes(&out.p));
    if (!out.p) throw int32_t(acf::kEUnexpected);
}

// The default-value attribute of a layout as its type and raw bytes (at most 8).
acf::UID ReadDefault(acf::IAVXLayoutContext* layouts, const acf::UID& uid, void* value, uint32_t capacity) {
    Held<acf::IAVXAttributeSet> attributes;
    LayoutAttributes(layouts, uid, attributes);
    acf::UID type{};
    uint32_t size = 0;
    // The size is asked for first so that a value larger than the caller's buffer is refused
    // before the host writes into it.
    Check(attributes.p->GetAttributeInfo(acf::kAttr_DefaultValue, &type, &size));
    if (size == 0 || size > capacity) throw int32_t(acf::kEUnexpected);
    Check(attributes.p->GetAttribute(acf::kAttr_DefaultValue, type, value, size));
    return type;
}

// Insists on the double type: the 8 bytes of another type would be read as a meaningless number,
// so a mismatch throws.
double ReadDefaultDouble(acf::IAVXLayoutContext* layouts, const acf::UID& uid) {
    double v = 0.0;
    if (ReadDefault(layouts, uid, &v, 8) != acf::kType_Double) throw int32_t(acf::kEUnexpected);
    return v;
}

// Unlike the double reader this accepts whatever type fits in 4 bytes, which lets checkbox
// defaults use it too. v starts at 0, so bytes that a shorter value does not fill stay zero.
int32_t ReadDefaultInt(acf::IAVXLayoutContext* layouts, const acf::UID& uid) {
    int32_t v = 0;
    ReadDefault(layouts, uid, &v, 4);
    return v;
}

}  // namespace

// An id that has no UIDs gives 0, while a layout the host cannot find throws from ReadDefaultInt.
// Callers have to expect both outcomes.
int32_t ParamHelper::GetDefaultCheckbox(acf::IAVXLayoutContext* layouts, int32_t id) {
    acf::UID layout{};
    if (!MakeParamUIDs(id, nullptr, &layout)) return 0;
    return ReadDefaultInt(layouts, layout);
}

int32_t ParamHelper::GetDefaultInt(acf::IAVXLayoutContext* layouts, int32_t id) {
    acf::UID layout{};
    if (!MakeParamUIDs(id, nullptr, &layout)) return 0;
    return ReadDefaultInt(layouts, layout);
}

double ParamHelper::GetDefaultDouble(acf::IAVXLayoutContext* layouts, int32_t id) {
    acf::UID layout{};
    if (!MakeParamUIDs(id, nullptr, &layout)) return 0.0;
    return ReadDefaultDouble(layouts, layout);
}

// Layouts hold each channel as 0 to 255 and HostColor holds 0 to 1, so a stored 51 becomes 0.2.
// When the id has no UIDs, out keeps what the caller put in it. Note the order of the UID
// arguments here: red, blue, green.
HostColor& ParamHelper::GetDefaultColor(HostColor& out, acf::IAVXLayoutContext* layouts, int32_t id) {
    acf::UID red{}, green{}, blue{};
    if (!MakeColorUIDs(id, nullptr, nullptr, nullptr, nullptr, &red, &blue, &green)) return out;
    out.red = ReadDefaultDouble(layouts, red) / 255.0;
    out.green = ReadDefaultDouble(layouts, green) / 255.0;
    out.blue = ReadDefaultDouble(layouts, blue) / 255.0;
    return out;
}

// Coordinates are stored in thousandths, so a stored 250 becomes 0.25. ShouldShow multiplies by
// 1000 to get back, and the two factors must stay in step.
HostPoint& ParamHelper::GetDefaultPoint(HostPoint& out, acf::IAVXLayoutContext* layouts, int32_t id) {
    acf::UID x{}, y{};
    if (!MakePointUIDs(id, nullptr, nullptr, nullptr, &x, &y)) return out;
    out.x = ReadDefaultDouble(layouts, x) * 0.001;
    out.y = ReadDefaultDouble(layouts, y) * 0.001;
    return out;
}

// Asks the effect for a fresh default value through the arbitrary-data callback. The caller owns
// the returned handle and disposes it, as ResetToDefault does. Null means no shell, an unknown id,
// or a callback that failed or made nothing.
Handle RUV2NUX_Interface::NewArbitraryData(int32_t id) {
    if (!mShell) return nullptr;
    const int32_t index = mShell->GetParamIndex(id);
    if (index < 0) return nullptr;
    ArbitraryDataRequest request;
    request.selector = kArbNew;
    request.paramIndex = int16_t(mShell->HostIndexOf(index));
    Handle made = nullptr;
    request.u.create.out = &made;
    // A callback can report an error after it has already filled in the handle. That handle is
    // disposed here, since the caller will see only null.
    if (CallEffect(kCmdArbitraryCallback, &mInData, &mOutData, mParams, nullptr, &request) != 0 && made) {
        DisposeHandle(made);
        made = nullptr;
    }
    return made;
}

// Composite types have their own cases, and the rest are set according to the type stored with the
// default. The method returns nothing: a failed host call ends in the debug output.
void ParamHelper::ResetToDefault(acf::IAVXLayoutContext* layouts, int32_t id, int32_t aeType,
                                 RUV2NUX_Interface* driver) {
    try {
        switch (aeType) {
        case kParamTypeArbitrary: {
            // The effect makes the default value (arbitrary-data command "new").
            if (!driver) return;
            Handle value = driver->NewArbitraryData(id);
            const acf::Result r = SetArbitraryDataHandle(id, value);
            // The disposal comes before Check because Check may throw, and the handle would then
            // leak.
            if (value) DisposeHandle(value);
            Check(r);
            return;
        }
        case kParamTypeColor: {
            HostColor c;
            GetDefaultColor(c, layouts, id);
            Check(SetColorValue(id, c));
            return;
        }
        case kParamTypePoint: {
            HostPoint p;
            GetDefaultPoint(p, layouts, id);
            Check(SetPointValue(id, p, -1.0, true, false));
            return;
        }
        default: break;
        }
        acf::UID layout{};
        if (!MakeParamUIDs(id, nullptr, &layout)) return;
        // The stored type is known only after the read, so the bytes go into a zeroed buffer and
        // are copied out as both an integer and a double. The type then picks which one counts.
        // Zeroing matters for values shorter than 8 bytes, such as a one-byte boolean.
        unsigned char bytes[8] = {};
        const acf::UID type = ReadDefault(layouts, layout, bytes, 8);
        int32_t i = 0;
        double d = 0.0;
        std::memcpy(&i, bytes, 4);
        std::memcpy(&d, bytes, 8);
        // The two integer types need different setters. A type not listed in this chain leaves the
        // parameter unchanged.
        if (type == acf::kType_AnimatedInteger) Check(SetIntSliderValue(id, i));
        else if (type == acf::kType_Integer) Check(SetIntValue(id, i));
        else if (type == acf::kType_Double) Check(SetDoubleValue(id, d));
        else if (type == acf::kType_Boolean) Check(SetCheckbox(id, i != 0));
    } catch (int32_t error) {
        char text[96];
        std::snprintf(text, sizeof text, "couldn't find param %d error = %d\n", int(id), int(error));
        DebugOutput(text);
    }
}

// Mode 1 compares the value, or each key, with reference. Mode 2 ignores the passed reference and
// asks whether the keys vary among themselves: keys 5, 5, 7 give true and 5, 5, 5 give false. The
// tolerance of 1e-4 absorbs rounding, and failures count as no difference.
bool ParamHelper::ValueDiffers(acf::IAVXLayoutContext* layouts, const acf::UID& uid, double reference, int32_t mode) {
    (void)layouts;
    try {
        Held<acf::IAVXAnimateableParameter> p;
        if (!Lookup(uid, &p.p)) return false;
        Held<acf::IAVXKeyFrames> keys;
        p.p->QueryInterface(acf::kIID_IAVXKeyFrames, reinterpret_cast<void**>(&keys.p));
        // Without the key-frame interface, or with no keys, the parameter counts as static and is
        // handled after this block.
        if (keys.p && p.p->GetKeyCount() != 0) {
            double t = 0.0, v = 0.0;
            // Animated: in mode 2 the keys are compared with the first one.
            if (mode == 2 && acf::Failed(keys.p->GetKey(0, &t, acf::kType_Double, &reference, 8))) return false;
            const uint32_t n = keys.p->GetKeyCount();
            for (uint32_t k = 0; k < n; ++k)
                if (acf::Succeeded(keys.p->GetKey(k, &t, acf::kType_Double, &v, 8)) && std::fabs(v - reference) > 1e-4)
                    return true;
            return false;
        }
        // A static value cannot vary over time, so only mode 1 goes on to read it.
        if (mode != 1) return false;
        double v = 0.0;
        if (acf::Failed(p.p->GetValue(acf::kType_Double, &v, 8))) return false;
        return std::fabs(v - reference) > 1e-4;
    } catch (...) {
        return false;
    }
}

// Popups, layers, checkboxes and buttons are compared directly and can be true only in mode 1.
// Sliders, angles, colors and points go through ValueDiffers, which also looks at keys. Unknown
// types and thrown errors return true, so a parameter that cannot be judged stays visible.
bool ParamHelper::ShouldShow(acf::IAVXLayoutContext* layouts, int32_t id, int32_t aeType, int32_t mode) {
    try {
        switch (aeType) {
        case kParamTypeLayer:
        case kParamTypePopup: return mode == 1 && GetDefaultInt(layouts, id) != GetIntValue(id);
        case kParamTypeCheckbox:
        case kParamTypeButton: return mode == 1 && (GetDefaultCheckbox(layouts, id) != 0) != IsCheckboxPressed(id);
        case 1:
        case kParamTypeFixSlider:
        case kParamTypeAngle: {
            acf::UID value{}, layout{};
            if (!MakeParamUIDs(id, &value, &layout) || !layouts) return false;
            Held<acf::IAVXLayoutObject> object;
            // Looking for the layout first makes a missing one return false. Without this test
            // GetDefaultDouble would throw and the catch block would return true.
            if (acf::Failed(layouts->FindLayout(layout, &object.p)) || !object.p) return false;
            return ValueDiffers(layouts, value, GetDefaultDouble(layouts, id), mode);
        }
        case kParamTypeColor: {
            HostColor d;
            GetDefaultColor(d, layouts, id);
            acf::UID red{}, green{}, blue{};
            if (!MakeColorUIDs(id, nullptr, &red, &blue, &green, nullptr, nullptr, nullptr)) return true;
            // The stored channels run from 0 to 255, so the default is scaled back up and the
            // tolerance applies in those units. One differing channel is enough.
            return ValueDiffers(layouts, red, d.red * 255.0, mode) || ValueDiffers(layouts, blue, d.blue * 255.0, mode) ||
                   ValueDiffers(layouts, green, d.green * 255.0, mode);
        }
        case kParamTypePoint: {
            HostPoint d;
            GetDefaultPoint(d, layouts, id);
            acf::UID x{}, y{};
            if (!MakePointUIDs(id, nullptr, &x, &y, nullptr, nullptr)) return true;
            return ValueDiffers(layouts, x, d.x * 1000.0, mode) || ValueDiffers(layouts, y, d.y * 1000.0, mode);
        }
        default: return true;
        }
    } catch (int32_t) {
        char text[64];
        std::snprintf(text, sizeof text, "couldn't find param %d \n", int(id));
        DebugOutput(text);
        return true;
    } catch (...) {
        return true;
    }
}

// Probes item layouts from 0 upwards until one is missing. With items 0 to 3 present, found stops
// at 4 and the result is 3. A result of 0 can mean one item, none, or no end within 1000 probes.
uint32_t ParamHelper::LastPopupItemIndex(acf::IAVXLayoutContext* layouts, int32_t id) {
    if (!layouts) return 0;
    int32_t found = 0;
    for (; found < 1000; ++found) {
        acf::UID uid{};
        if (!MakeItemUID(id, found, &uid)) break;
        Held<acf::IAVXLayoutObject> item;
        if (acf::Failed(layouts->FindLayout(uid, &item.p)) || !item.p) break;
    }
    return found >= 1 && found <= 999 ? uint32_t(found - 1) : 0;
}

bool ParamHelper::GetPopupItemText(int32_t id, int32_t item, std::string& out, acf::IAVXLayoutContext* layouts) {
    try {
        acf::UID uid{};
        if (!MakeItemUID(id, item, &uid)) return false;
        Held<acf::IAVXAttributeSet> attributes;
        LayoutAttributes(layouts, uid, attributes);
        acf::UID type{};
        uint32_t size = 0;
        if (acf::Failed(attributes.p->GetAttributeInfo(acf::kAttr_Name, &type, &size)) || size == 0) return false;
        // The size is in bytes. The extra unit covers an odd size, where 7 bytes need 4 units, and
        // leaves room for a terminator.
        std::vector<char16_t> wide(size / 2 + 1, u'\0');
        if (acf::Failed(attributes.p->GetAttribute(acf::kAttr_Name, acf::kType_Text16, wide.data(), size)))
            return false;
        // The text ends at the first null unit or at the reported size, so it need not be
        // terminated by the host.
        const int32_t units = int32_t(size / 2);
        int32_t n = 0;
        while (n < units && wide[size_t(n)] != u'\0') ++n;
        out.assign(size_t(n), '\0');
        // Keeps the low byte of each unit, which preserves characters up to U+00FF as single
        // bytes.
        for (int32_t k = 0; k < n; ++k) out[size_t(k)] = char(wide[size_t(k)] & 0xFF);
        return true;
    } catch (...) {
        return false;
    }
}

KIV_END_DEPTH
