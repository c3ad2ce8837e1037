// XML preset files: ".qsp" static presets and ".qap" animated presets.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "params/PresetParameters.h"
#include "params/XmlReader.h"
#include "params/XmlStreams.h"
#include "params/XmlWriter.h"

// Turns a PresetParametersXML into an XML document and back. On the way out, Write gathers and
// normalises key frames, merges records found only in the existing file, builds the whole text and
// then stores it. On the way in, Read loads the file into memory and ReadText runs a chain of
// element handlers, from the root through header and parameter list down to key frames. The
// handlers share one ReadState, passed as their base pointer, which names the record and key frame
// being filled. Element names, units and scaling must agree between WriteParam and the handlers.
KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kDoublePrecision = 12;

// An unlisted code is written as "none", whereas InterpCode turns unlisted text into linear, so
// such a code does not survive a round trip but reads back as none.
const char* InterpName(int32_t code) {
    switch (code) {
    case kPresetInterpNone: return "none";
    case kPresetInterpLinear: return "linear";
    case kPresetInterpBezier: return "bezier";
    case kPresetInterpHold: return "hold";
    case kPresetInterpSpline: return "spline";
    default: return "none";
    }
}

// Unlisted text gives linear. That includes the empty buffer left when the element was absent, as
// for the spatial type of key frames that are not points, where WriteParam writes no such element.
int32_t InterpCode(const char* name) {
    if (std::strcmp(name, "none") == 0) return kPresetInterpNone;
    if (std::strcmp(name, "linear") == 0) return kPresetInterpLinear;
    if (std::strcmp(name, "bezier") == 0) return kPresetInterpBezier;
    if (std::strcmp(name, "hold") == 0) return kPresetInterpHold;
    if (std::strcmp(name, "spline") == 0) return kPresetInterpSpline;
    return kPresetInterpLinear;
}

// The meaning of a component code depends on the parameter type, so both are needed. Null tells
// WriteParam to leave the component element out; the reader then falls back to component 0. The
// names must match the kComponents table in ReadKeyframe.
const char* ComponentName(int32_t type, int32_t component) {
    if (type == kPresetTypeColor) {
        switch (component) {
        case 0: return "RGB";
        case 1: return "R";
        case 2: return "G";
        case 3: return "B";
        default: return nullptr;
        }
    }
    if (type == kPresetTypePoint) {
        switch (component) {
        case 0: return "XY";
        case 4: return "X";
        case 5: return "Y";
        default: return nullptr;
        }
    }
    return nullptr;
}

// Names go into text content: the markup characters become entities.
std::string EscapeText(const std::string& text) {
    // Each input character is looked at once, so the ampersands of the entities added here are not
    // escaped a second time. Quotes pass unchanged, which suffices for text content but not for
    // attribute values.
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string UnescapeText(const char* text) {
    std::string out(text);
    UnescapeXmlEntities(out);
    return out;
}

// False for a directory or other non-regular file, and also when stat fails for whatever reason,
// so Write then skips the merge.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

PresetParametersXML::PresetParametersXML(PresetContext* context, bool merge) : PresetParametersBase(context, merge) {}

bool PresetParametersXML::AddArbitraryEntry(int32_t id, const std::string& name, int32_t type) {
    return NewRecord(id, name, type) != nullptr;
}

bool PresetParametersXML::AddPopupValue(int32_t id, const std::string& name, int32_t index, int32_t type) {
    // Text presets count popup items from 1: index 2 is stored as 3, and GetPopupValue takes the 1
    // off again.
    return AddIntValue(id, name, index + 1, type);
}

bool PresetParametersXML::AddPointFromDouble(int32_t id, const std::string& name, double x, double y, int32_t type) {
    // A coordinate is held as 65536000 units per 1.0, so 0.5 becomes 32768000. Adding 0.5 before
    // the truncation rounds non-negative values to the nearest unit. Coordinates beyond about
    // 32.77 in size exceed the int32 range and are clamped.
    return AddPairValue(id, name, PresetDoubleToInt(x * 65536.0 * 1000.0 + 0.5),
                        PresetDoubleToInt(y * 65536.0 * 1000.0 + 0.5), type);
}

void PresetParametersXML::GetPointAsDouble(const PresetParamRecord& record, double& x, double& y) const {
    // Undoes the scaling of AddPointFromDouble: 32768000 / 65536 / 1000 gives 0.5. The same
    // factors appear in WriteParam and ReadValue and have to change together.
    x = record.fixedValue / 65536.0 / 1000.0;
    y = record.fixedValue2 / 65536.0 / 1000.0;
}

// ---------------------------------------------------------------- writing

void PresetParametersXML::NormalizeKeyframes() {
    // All records share one time range, so key frames of different parameters keep their relative
    // timing. Times 0, 1 and 4 give a span of 4 and become 0, 0.25 and 1. Without any key frames
    // these starting values leave the span at 1, and the written duration is then unchanged.
    double low = 1.0, high = 0.0;
    for (const auto& record : fRecords)
        for (const PresetKeyframe& key : record->keyframes) {
            low = std::min(low, key.time);
            high = std::max(high, key.time);
        }
    span = std::fabs(high - low);
    // A zero span means that the key frames share one moment; they are put at 0 rather than
    // divided by zero.
    for (const auto& record : fRecords)
        for (PresetKeyframe& key : record->keyframes) key.time = span == 0.0 ? 0.0 : (key.time - low) / span;
}

void PresetParametersXML::WriteParam(XML::DocumentWriter& w, const PresetParamRecord& record) {
    // The type goes out before the value because ReadValue chooses how to read the value by the
    // record's type, which must be known by then.
    w.StartElement("param");
    w.WriteElement("ID", record.id);
    w.WriteElement("name", EscapeText(record.name));
    w.WriteElement("type", record.type);

    // One lookup serves the static value and the key frames, since both hold the same popup's
    // values. Without a context the values are written as they are.
    const bool remapped = fContext && fContext->IsRemappedPopup(record.id);
    auto popupValue = [&](int32_t value) { return remapped ? fContext->RemapPopupForSave(value) : value; };

    // True means the context has already written its own element for this record, so no value
    // element follows. Otherwise a value element is written even for types that have no case
    // below; it is then empty.
    if (!(fContext && fContext->WriteArbitraryParamXML(record, w))) {
        w.StartElement("value");
        switch (record.type) {
        case kPresetTypeLayer:
        case kPresetTypeCheckbox: w.WriteElement("val", record.intValue); break;
        case kPresetTypeSlider: w.WriteElement("val", record.fixedValue); break;
        case kPresetTypeFixed:
        // The record holds 16.16 fixed point while the file holds the plain number: 98304 is
        // written as 1.5. A slider, by contrast, is written as the whole number kept in
        // fixedValue.
        case kPresetTypeAngle: w.WriteElement("val", record.fixedValue / 65536.0, kDoublePrecision); break;
        case kPresetTypeColor:
            // Index 0 is alpha, which the file does not carry, so the channels start at 1.
            w.WriteElement("r", int32_t(record.color[1]));
            w.WriteElement("g", int32_t(record.color[2]));
            w.WriteElement("b", int32_t(record.color[3]));
            break;
        case kPresetTypePoint:
            w.WriteElement("x", record.fixedValue / 65536.0 / 1000.0, kDoublePrecision);
            w.WriteElement("y", record.fixedValue2 / 65536.0 / 1000.0, kDoublePrecision);
            break;
        case kPresetTypePopup: w.WriteElement("val", popupValue(record.intValue)); break;
        default: break;
        }
        w.EndElement();
    }

    if (!record.keyframes.empty()) {
        // An extrapolation of -1 writes no element, and ReadParam gives -1 back when it finds
        // none.
        if (record.extrapolation == 1) w.WriteElement("extrapolation", "hold");
        if (record.extrapolation == 2) w.WriteElement("extrapolation", "linear");
        const bool point = record.type == kPresetTypePoint;
        w.StartElement("KeyframeList");
        for (const PresetKeyframe& key : record.keyframes) {
            w.StartElement("keyframe");
            if (const char* component = ComponentName(record.type, key.component))
                w.WriteElement("component", component);
            w.WriteElement("time", key.time, kDoublePrecision);
            // These two flags are written only when both sides are bezier. When they are left out,
            // ReadKeyframe reads both as false, so the flags of other key frames are not kept.
            if (key.in.temporalType == kPresetInterpBezier && key.out.temporalType == kPresetInterpBezier) {
                w.WriteElement("auto", (key.flags & kKeyAuto) != 0);
                w.WriteElement("continuous", (key.flags & kKeyContinuous) != 0);
            }
            if (point) {
                w.WriteElement("roving", (key.flags & kKeyRoving) != 0);
                w.WriteElement("autoSpatial", (key.flags & kKeyAutoSpatial) != 0);
                w.WriteElement("continuousSpatial", (key.flags & kKeyContinuousSpatial) != 0);
            }
            // Both sides go through the same code; comparing the pointer with the address of the
            // incoming side decides the direction text. ReadInterp needs that text to tell which
            // side to fill.
            for (const PresetInterp* side : {&key.in, &key.out}) {
                w.StartElement("interpData");
                w.WriteElement("dir", side == &key.in ? "in" : "out");
                w.WriteElement("type", InterpName(side->temporalType));
                // Handles are written for bezier only; for other types they read back as 0, not as
                // the defaults of PresetInterp.
                if (side->temporalType == kPresetInterpBezier) {
                    w.WriteElement("timeHndl1", side->timeHandle1, kDoublePrecision);
                    w.WriteElement("timeHndl2", side->timeHandle2, kDoublePrecision);
                }
                if (point) {
                    w.WriteElement("spatialType", InterpName(side->spatialType));
                    if (side->spatialType == kPresetInterpBezier) {
                        w.WriteElement("SpatialTangentX", side->spatialTangentX, kDoublePrecision);
                        w.WriteElement("SpatialTangentY", side->spatialTangentY, kDoublePrecision);
                    }
                }
                w.EndElement();
            }
            w.StartElement("value");
            switch (record.type) {
            case kPresetTypeLayer:
            case kPresetTypeSlider:
            case kPresetTypeCheckbox: w.WriteElement("valInt", key.intValue); break;
            case kPresetTypeFixed:
            case kPresetTypeAngle: w.WriteElement("val", key.value[0], kDoublePrecision); break;
            case kPresetTypeColor:
                // Key-frame colours are held as fractions and written on the 0 to 255 scale, so
                // 0.5 becomes 127.5. They stay doubles here, unlike the whole channels of the
                // static value. ReadKeyframe divides them by 255 again.
                w.WriteElement("r", key.value[0] * 255.0, kDoublePrecision);
                w.WriteElement("g", key.value[1] * 255.0, kDoublePrecision);
                w.WriteElement("b", key.value[2] * 255.0, kDoublePrecision);
                break;
            case kPresetTypePoint:
                w.WriteElement("x", key.value[0], kDoublePrecision);
                w.WriteElement("y", key.value[1], kDoublePrecision);
                break;
            case kPresetTypePopup: w.WriteElement("valInt", popupValue(key.intValue)); break;
            default: break;
            }
            w.EndElement();
            w.EndElement();
        }
        w.EndElement();
    }
    w.EndElement();
}

void PresetParametersXML::WriteDocument(XML::DocumentWriter& w, const int32_t* ids, int32_t count) {
    w.WriteDeclaration("1.0", "US-ASCII", true);
    w.OpenStartTag("preset");
    // ReadPreset reads nothing below the root when this number is less than kPresetFileVersion, so
    // raising the constant also stops the reader from loading files written before.
    w.WriteAttribute("version", int32_t(kPresetFileVersion));
    w.CloseStartTag();

    w.StartElement("header");
    w.WriteElement("presetname", EscapeText(presetName));
    w.WriteElement("filtername", EscapeText(filterName));
    // Key times are stored as fractions of the span, so the true length has to be kept here: a
    // span of 4 with a duration of 2.5 writes 10. NormalizeKeyframes must have run before for the
    // span to fit the key frames.
    if (animated) w.WriteElement("duration", span * duration, kDoublePrecision);
    w.WriteElement("filterversion", "7.3.0.1");
    char when[64];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The tm fields count months from 0 and years from 1900, hence the two additions. The time is
    // UTC, not local time.
    std::snprintf(when, sizeof when, "%i/%i/%i %i:%i:%i", utc.tm_mon + 1, utc.tm_mday, utc.tm_year + 1900,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    w.WriteElement("datetime", when);
    w.WriteElement("sharesLightRaysPresets", sharesLightRaysPresets != 0);
    // The API name has a value of its own for use without a context; the host name and version are
    // then written empty.
    std::string hostName, api = "RUV2", hostVersion;
    if (fContext) fContext->GetHostNames(hostName, api, hostVersion);
    w.StartElement("host");
    w.WriteElement("name", EscapeText(hostName));
    w.WriteElement("api", api);
    w.WriteElement("version", EscapeText(hostVersion));
    w.EndElement();
    w.EndElement();

    w.StartElement("paramlist");
    // The id list and the filter are applied to merged records too, since those sit in the same
    // list by now.
    for (const auto& record : fRecords)
        if (IsWritten(*record, ids, count)) WriteParam(w, *record);
    w.EndElement();
    w.EndElement();
}

// Works on the records as they stand: gathering host key frames, normalising times and merging an
// existing file are steps of Write, so a direct caller must do them first if they are wanted.
std::string PresetParametersXML::WriteText(const int32_t* ids, int32_t count) {
    XML::StringOutputStream out;
    XML::DocumentWriter writer(out);
    WriteDocument(writer, ids, count);
    return out.Text();
}

// Changes this object as well as the file: key times are normalised and merged records stay in the
// list afterwards. An exception from any step, including an int32_t thrown by the merge read,
// becomes a message and false.
bool PresetParametersXML::Write(const std::string& path, const int32_t* ids, int32_t count) {
    try {
        animated = IsAnimatedPresetName(path) ? 1 : 0;
        if (animated) {
            // Host key frames must be in the records before the times are normalised, or they
            // would keep host times in the file. Both steps come before the merge, because the old
            // file's key times are already fractions and must not enter this range.
            if (fContext) fContext->AddHostKeyframes(*this);
            NormalizeKeyframes();
        }
        if (FileExists(path)) {
            // Merge mode and the suppressed dialog let the old file be read quietly: no import
            // question is asked, and ReadCustom does not hand the old custom data to the context.
            // If the read fails, nothing is merged.
            PresetParametersXML old(fContext, true);
            if (old.Read(path, true)) MergeMissingFrom(old);
        }
        // The whole text is built before the file is opened for writing, so an exception while
        // building it leaves the existing file as it was.
        const std::string text = WriteText(ids, count);
        XML::FileOutputStream file(path);
        file.Write(text.data(), int32_t(text.size()));
        file.Close();
        return true;
    } catch (...) {
        ShowMessage("Memory Allocation Error.");
        return false;
    }
}

// ---------------------------------------------------------------- reading

namespace {

// Lives on the stack of ReadText for one parse. The record pointer is set only while ReadParam
// runs and stays valid because records are held through unique_ptr. The key frame is named by
// index, since adding to the vector may move its elements.
struct ReadState {
    PresetParametersXML* preset = nullptr;
    PresetContext* context = nullptr;
    bool animated = false;
    bool sawPreset = false;
    PresetParamRecord* record = nullptr;
    size_t key = 0;  // index of the key frame being read
};

void SetBuffer(XML::HandlerEntry* entry, const char* name, char* buffer, int32_t capacity) {
    // An element that never appears leaves its buffer untouched, so it is emptied first; callers
    // then see an empty string instead of stray stack bytes.
    buffer[0] = 0;
    InitXMLStringHandler(entry, name, buffer, capacity);
}

// Reads into locals first, because the side to fill is known only once the direction has been
// read, and the children may come in any order. Any direction other than "in" fills the outgoing
// side.
void ReadInterp(XML::ElementRef& element, void* base) {
    ReadState& s = *static_cast<ReadState*>(base);
    char dir[32], type[64], spatial[64];
    double handle1 = 0, handle2 = 0, tangentX = 0, tangentY = 0;
    // The array is zeroed and larger than the number of handlers, because no count is passed on
    // and the unused entries at the end close the list. Adding a handler means keeping at least
    // one spare entry; the other handler arrays here follow the same rule.
    XML::HandlerEntry h[9] = {};
    SetBuffer(&h[0], "dir", dir, sizeof dir);
    SetBuffer(&h[1], "type", type, sizeof type);
    SetBuffer(&h[2], "spatialType", spatial, sizeof spatial);
    InitXMLDoubleHandler(&h[3], "timeHndl1", &handle1, nullptr, nullptr);
    InitXMLDoubleHandler(&h[4], "timeHndl2", &handle2, nullptr, nullptr);
    InitXMLDoubleHandler(&h[5], "SpatialTangentX", &tangentX, nullptr, nullptr);
    InitXMLDoubleHandler(&h[6], "SpatialTangentY", &tangentY, nullptr, nullptr);
    ParseXMLElements(element, h, base);
    PresetKeyframe& key = s.record->keyframes[s.key];
    PresetInterp& side = std::strcmp(dir, "in") == 0 ? key.in : key.out;
    side.temporalType = InterpCode(type);
    side.spatialType = InterpCode(spatial);
    side.timeHandle1 = handle1;
    side.timeHandle2 = handle2;
    side.spatialTangentX = tangentX;
    side.spatialTangentY = tangentY;
}

// One handler list serves all parameter types: the plain value, x and red share slot 0, and y and
// green share slot 1. A key frame holds only one of these sets. Colours are stored here as
// written, and ReadKeyframe scales them afterwards.
void ReadKeyValue(XML::ElementRef& element, void* base) {
    ReadState& s = *static_cast<ReadState*>(base);
    PresetKeyframe& key = s.record->keyframes[s.key];
    XML::HandlerEntry h[8] = {};
    InitXMLValueHandler(&h[0], "valInt", &key.intValue, INT32_MIN, INT32_MAX);
    InitXMLDoubleHandler(&h[1], "val", &key.value[0], nullptr, nullptr);
    InitXMLDoubleHandler(&h[2], "x", &key.value[0], nullptr, nullptr);
    InitXMLDoubleHandler(&h[3], "r", &key.value[0], nullptr, nullptr);
    InitXMLDoubleHandler(&h[4], "y", &key.value[1], nullptr, nullptr);
    InitXMLDoubleHandler(&h[5], "g", &key.value[1], nullptr, nullptr);
    InitXMLDoubleHandler(&h[6], "b", &key.value[2], nullptr, nullptr);
    ParseXMLElements(element, h, base);
}

void ReadKeyframe(XML::ElementRef& element, void* base) {
    ReadState& s = *static_cast<ReadState*>(base);
    try {
        s.record->keyframes.emplace_back();
    } catch (const std::bad_alloc&) {
        // Changed to the int32_t code that ReadText lets through to its caller as out of memory.
        throw kPresetOutOfMemory;
    }
    s.key = s.record->keyframes.size() - 1;
    char component[128];
    bool autoFlag = false, continuous = false, autoSpatial = false, continuousSpatial = false, roving = false;
    XML::HandlerEntry h[11] = {};
    // This pointer into the vector stays valid during the parse, because the nested handlers fill
    // this key frame and append no others.
    InitXMLDoubleHandler(&h[0], "time", &s.record->keyframes[s.key].time, nullptr, nullptr);
    SetBuffer(&h[1], "component", component, sizeof component);
    InitXMLBoolHandler(&h[2], "auto", &autoFlag);
    InitXMLBoolHandler(&h[3], "continuous", &continuous);
    InitXMLBoolHandler(&h[4], "autoSpatial", &autoSpatial);
    InitXMLBoolHandler(&h[5], "continuousSpatial", &continuousSpatial);
    InitXMLBoolHandler(&h[6], "roving", &roving);
    InitXMLElementHandler(&h[7], "interpData", ReadInterp, base);
    InitXMLElementHandler(&h[8], "value", ReadKeyValue, base);
    ParseXMLElements(element, h, base);
    PresetKeyframe& key = s.record->keyframes[s.key];
    key.flags = (autoFlag ? kKeyAuto : 0) | (continuous ? kKeyContinuous : 0) | (autoSpatial ? kKeyAutoSpatial : 0) |
                (continuousSpatial ? kKeyContinuousSpatial : 0) | (roving ? kKeyRoving : 0);
    static const struct {
        const char* name;
        int32_t code;
        bool colour;
    } kComponents[] = {{"RGB", 0, true}, {"R", 1, true}, {"G", 2, true}, {"B", 3, true},
                       {"XY", 0, false}, {"X", 4, false}, {"Y", 5, false}};
    key.component = 0;
    // Runs after all children are read, so the value is present wherever the component stood. The
    // component name, not the record type, decides the scaling: for "RGB", "R", "G" or "B" all
    // three values are divided by 255, turning 127.5 into 0.5. A missing or unlisted name leaves
    // component 0 and the values unscaled.
    for (const auto& c : kComponents)
        if (std::strcmp(component, c.name) == 0) {
            key.component = c.code;
            if (c.colour)
                for (double& v : key.value) v *= 1.0 / 255.0;
            break;
        }
}

void ReadKeyframeList(XML::ElementRef& element, void* base) {
    XML::HandlerEntry h[2] = {};
    InitXMLElementHandler(&h[0], "keyframe", ReadKeyframe, base);
    ParseXMLElements(element, h, base);
}

// The text of a value element, checked: a finite number (a whole one in
// the 32-bit range when whole is asked for).  A value that is not is 0, and
// the record keeps its text and what is wrong with it for the effect to
// refuse.  A buffer still holding kAbsent had no element: its value stays.
constexpr char kAbsent[] = "\x01";

// False means that out is 0, either because the element was absent, with no problem recorded, or
// because the text was refused, with valueProblem set. The accepted text is trimmed of white space
// but otherwise kept in valueText.
bool NumberOf(PresetParamRecord& r, const char* raw, bool whole, double& out) {
    out = 0.0;
    // The marker is a control character that XML 1.0 text cannot contain, so it cannot be mistaken
    // for content. An element that is present but empty differs from it and is refused as not a
    // number.
    if (std::strcmp(raw, kAbsent) == 0) return false;
    std::string_view text(raw);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    r.valueText.assign(text);
    std::string_view digits = text;
    // std::from_chars does not accept a leading plus sign, so it is dropped here; valueText still
    // keeps it.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // The number must use up the whole text: "12px" stops early and is refused. Out of range is
    // let through, because the text is then a well-formed number whose size is judged next.
    if (digits.empty() || end != digits.data() + digits.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        r.valueProblem = kPresetValueNotANumber;
        return false;
    }
    // std::from_chars reports too large and too small alike and leaves v unset, so strtod tells
    // them apart: "1e999" becomes infinity and is refused below, while "1e-999" becomes 0 or
    // nearly so. The texts "inf" and "nan" parse without error and are caught by the same finite
    // check.
    if (ec == std::errc::result_out_of_range) v = std::strtod(std::string(digits).c_str(), nullptr);
    if (!std::isfinite(v)) {
        r.valueProblem = kPresetValueNotFinite;
        return false;
    }
    // The test is on the value, not the spelling: "12.0" passes as 12, while 12.5 and 2147483648
    // are both refused as not whole.
    if (whole && (v != std::trunc(v) || v < -2147483648.0 || v > 2147483647.0)) {
        r.valueProblem = kPresetValueNotWhole;
        return false;
    }
    out = v;
    return true;
}

// Relies on r.type having been read already; until then it is the fixed type set by ReadParam.
// Types without a case keep the record's initial values.
void ReadValue(XML::ElementRef& element, void* base) {
    ReadState& s = *static_cast<ReadState*>(base);
    PresetParamRecord& r = *s.record;
    XML::HandlerEntry h[4] = {};
    switch (r.type) {
    case kPresetTypeSlider: {
        char text[80];
        SetBuffer(&h[0], "val", text, sizeof text);
        // Must come after SetBuffer, which empties the buffer, and before the parse, which
        // overwrites the marker if the element is there.
        std::strcpy(text, kAbsent);
        ParseXMLElements(element, h, base);
        double v = 0.0;
        NumberOf(r, text, true, v);
        // The cast is exact, because NumberOf gives either 0 or a whole number within the int32
        // range.
        r.fixedValue = int32_t(v);
        break;
    }
    case kPresetTypeFixed:
    case kPresetTypeAngle: {
        char text[80];
        SetBuffer(&h[0], "val", text, sizeof text);
        std::strcpy(text, kAbsent);
        ParseXMLElements(element, h, base);
        double v = 0.0;
        NumberOf(r, text, false, v);
        // Back to 16.16 fixed point: 1.5 gives 98304. Here a number too large for the format is
        // clamped by PresetDoubleToInt, without a valueProblem.
        r.fixedValue = PresetDoubleToInt(65536.0 * v + 0.5);
        break;
    }
    case kPresetTypeColor: {
        int32_t c[3] = {0, 0, 0};
        InitXMLValueHandler(&h[0], "r", &c[0], INT32_MIN, INT32_MAX);
        InitXMLValueHandler(&h[1], "g", &c[1], INT32_MIN, INT32_MAX);
        InitXMLValueHandler(&h[2], "b", &c[2], INT32_MIN, INT32_MAX);
        ParseXMLElements(element, h, base);
        for (int i = 0; i < 3; ++i) r.color[i + 1] = uint8_t(c[i]);
        break;
    }
    case kPresetTypePoint: {
        // A coordinate missing from the file counts as 0.5, stored as 32768000.
        double x = 0.5, y = 0.5;
        InitXMLDoubleHandler(&h[0], "x", &x, nullptr, nullptr);
        InitXMLDoubleHandler(&h[1], "y", &y, nullptr, nullptr);
        ParseXMLElements(element, h, base);
        r.fixedValue = PresetDoubleToInt(x * 65536.0 * 1000.0 + 0.5);
        r.fixedValue2 = PresetDoubleToInt(y * 65536.0 * 1000.0 + 0.5);
        break;
    }
    case kPresetTypeLayer:
    case kPresetTypeCheckbox:
    case kPresetTypePopup: {
        char text[80];
        SetBuffer(&h[0], "val", text, sizeof text);
        std::strcpy(text, kAbsent);
        ParseXMLElements(element, h, base);
        double v = 0.0;
        NumberOf(r, text, true, v);
        r.intValue = int32_t(v);
        break;
    }
    default: break;
    }
}

// The context supplies the handlers, and they run with a null base pointer, so they cannot reach
// the ReadState and must carry their own targets. In merge mode the element is ignored, as the
// file is then read only for records to keep.
void ReadCustom(XML::ElementRef& element, void* base) {
    ReadState& s = *static_cast<ReadState*>(base);
    if (s.preset->mergeMode || !s.context) return;
    std::vector<XML::HandlerEntry> handlers;
    s.context->GetCustomPresetHandlers(handlers, 2);
    if (handlers.empty()) return;
    // The list from the context has no end entry of its own, and the parser is given no count, so
    // it is closed here.
    handlers.push_back(XML::kHandlerArrayEnd);
    ParseXMLElements(element, handlers.data(), nullptr);
}

void ReadParam(XML::ElementRef& element, void* base) {
    ReadState& s = *static_cast<ReadState*>(base);
    // The record joins the list before its children are read, and without a duplicate check. If
    // the parse fails midway, the partly filled record stays in the object.
    PresetParamRecord& r = s.preset->AppendRecord();
    r.type = kPresetTypeFixed;
    s.record = &r;
    char name[256], extrapolation[256];
    XML::HandlerEntry h[8] = {};
    InitXMLValueHandler(&h[0], "ID", &r.id, INT32_MIN, INT32_MAX);
    InitXMLValueHandler(&h[1], "type", &r.type, INT32_MIN, INT32_MAX);
    SetBuffer(&h[2], "name", name, sizeof name);
    InitXMLElementHandler(&h[3], "value", ReadValue, base);
    InitXMLElementHandler(&h[4], "custom", ReadCustom, base);
    // In a static read these two entries stay empty and the handler list ends after "custom", so
    // key frames found in such a file are not loaded.
    if (s.animated) {
        InitXMLElementHandler(&h[5], "KeyframeList", ReadKeyframeList, base);
        SetBuffer(&h[6], "extrapolation", extrapolation, sizeof extrapolation);
    } else {
        extrapolation[0] = 0;
    }
    ParseXMLElements(element, h, base);
    r.name = UnescapeText(name);
    if (s.animated && !r.keyframes.empty())
        r.extrapolation = std::strcmp(extrapolation, "hold") == 0     ? 1
                          : std::strcmp(extrapolation, "linear") == 0 ? 2
                                                                       : -1;
    // Done after the parse, when both the ID and the value are known wherever they stood. A merge
    // read does it too, and WriteParam maps the value back on saving.
    if (s.context && s.context->IsRemappedPopup(r.id)) r.intValue = s.context->RemapPopupForLoad(r.intValue);
    s.record = nullptr;
}

void ReadParamList(XML::ElementRef& element, void* base) {
    XML::HandlerEntry h[2] = {};
    InitXMLElementHandler(&h[0], "param", ReadParam, base);
    ParseXMLElements(element, h, base);
}

// Duration and the sharing flag start from the preset's present values, so a header without these
// elements leaves them unchanged. A missing or empty filter name also keeps the old one. The
// preset name in the file is not read.
void ReadHeader(XML::ElementRef& element, void* base) {
    ReadState& s = *static_cast<ReadState*>(base);
    char filterName[256];
    bool shares = s.preset->sharesLightRaysPresets != 0;
    double duration = s.preset->duration;
    XML::HandlerEntry h[4] = {};
    SetBuffer(&h[0], "filtername", filterName, sizeof filterName);
    InitXMLDoubleHandler(&h[1], "duration", &duration, nullptr, nullptr);
    InitXMLBoolHandler(&h[2], "sharesLightRaysPresets", &shares);
    ParseXMLElements(element, h, base);
    if (filterName[0]) s.preset->filterName = UnescapeText(filterName);
    s.preset->duration = duration;
    s.preset->sharesLightRaysPresets = shares ? 1 : 0;
}

void ReadPreset(XML::ElementRef& element, void* base) {
    ReadState& s = *static_cast<ReadState*>(base);
    s.sawPreset = true;
    int32_t version = 0;
    element.GetIntAttribute("version", version, 0);
    // Only the stored copy is clamped to 16 bits, so 70000 is kept as 32767 instead of wrapping to
    // a small or negative number; the comparison below uses the full value.
    s.preset->fileVersion = int16_t(std::clamp<int32_t>(version, INT16_MIN, INT16_MAX));
    // An older file, or one without a version, yields no header and no records, yet sets no error
    // type here. Callers have to look at fileVersion to notice it. Newer versions are not turned
    // away at this point.
    if (version < kPresetFileVersion) return;
    XML::HandlerEntry h[3] = {};
    InitXMLElementHandler(&h[0], "header", ReadHeader, base);
    InitXMLElementHandler(&h[1], "paramlist", ReadParamList, base);
    ParseXMLElements(element, h, base);
}

}  // namespace

namespace {
// Whether the text holds the end tag of the root, "</preset>" (white space
// may stand before its ">"), not only "</presetname>".
bool HasRootEndTag(const char* text, size_t size) {
    static constexpr char kTag[] = "</preset";
    // Leaves out the terminating zero of the literal, so 8 characters are compared.
    constexpr size_t kLength = sizeof kTag - 1;
    for (const char* at = text; (at = std::search(at, text + size, kTag, kTag + kLength)) != text + size; ++at) {
        const char* after = at + kLength;
        while (after < text + size && (*after == ' ' || *after == '\t' || *after == '\r' || *after == '\n')) ++after;
        if (after < text + size && *after == '>') return true;
    }
    return false;
}
}  // namespace

// Appends to whatever records the object already holds, and does not remove those read before a
// failure. False comes with an error type set; running out of memory leaves as an int32_t
// exception instead, so callers must be ready to catch it.
bool PresetParametersXML::ReadText(const void* data, size_t size, bool animatedFile, bool noDialog) {
    (void)noDialog;
    XML::MemoryInputStream in(data, size);
    ReadState s;
    s.preset = this;
    s.context = fContext;
    s.animated = animatedFile;
    try {
        XML::DocumentReader reader(in);
        XML::HandlerEntry top[2] = {};
        InitXMLElementHandler(&top[0], "preset", ReadPreset, &s);
        reader.Process(top, &s);
    } catch (const XML::ParseException&) {
        errorType = kPresetErrXmlParse;
        return false;
    } catch (const std::bad_alloc&) {
        throw kPresetOutOfMemory;
    } catch (int32_t code) {
        // Out of memory from the nested handlers passes on unchanged. For other codes, an error
        // type set earlier is kept because it is the more specific one.
        if (code == kPresetOutOfMemory) throw;
        if (errorType == kPresetErrNone) errorType = kPresetErrXmlUnexpected;
        return false;
    } catch (...) {
        if (errorType == kPresetErrNone) errorType = kPresetErrXmlUnexpected;
        return false;
    }
    if (!s.sawPreset) {
        errorType = kPresetErrNoPresetElement;
        return false;
    }
    // The XML reader ends a document that stops inside open elements
    // quietly; a preset cut short after some of its parameters must not
    // pass for the whole preset.
    if (RecordCount() != 0 && !HasRootEndTag(static_cast<const char*>(data), size)) {
        errorType = kPresetErrXmlParse;
        return false;
    }
    return true;
}

// False with no new error type means that the user cancelled the import question, which a caller
// can so tell apart from a failed read. The file name alone decides whether the content is treated
// as animated.
bool PresetParametersXML::Read(const std::string& path, bool noDialog) {
    const bool isAnimated = IsAnimatedPresetName(path);
    animated = isAnimated ? 1 : 0;
    if (isAnimated) {
        // Without someone to ask, the import keeps the stored timing and starts at the current
        // frame, the same answers that AskImportOptions gives by default.
        if (mergeMode || noDialog || !fContext) {
            stretch = 0;
            fromCurrentFrame = 1;
        } else {
            bool preserveTiming = true, currentFrame = true;
            if (!fContext->AskImportOptions(preserveTiming, currentFrame)) return false;
            stretch = preserveTiming ? 0 : 1;
            fromCurrentFrame = currentFrame ? 1 : 0;
        }
    }
    // The file is loaded whole, because ReadText searches the raw text for the root's end tag
    // after parsing it.
    std::string text;
    try {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            if (errorType == kPresetErrNone) errorType = kPresetErrXmlUnexpected;
            return false;
        }
        char buffer[8192];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        // fread returns 0 both at the end of the file and on an error, so the error flag is
        // checked after the loop, and before fclose makes the handle unusable.
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) {
            if (errorType == kPresetErrNone) errorType = kPresetErrXmlUnexpected;
            return false;
        }
    } catch (const std::bad_alloc&) {
        throw kPresetOutOfMemory;
    }
    return ReadText(text.data(), text.size(), isAnimated, noDialog);
}

KIV_END_DEPTH
