// The preset model: records, the add operations, merging, matching and the
// error messages.
#include "params/PresetParameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <new>

#include "params/XmlReader.h"
#include "platform/UiServices.h"
#include "resources/StringTables.h"

// Holds a preset in memory as a list of records, one parameter each, which the binary and XML
// classes fill and write. The typed add operations go through NewRecord, which refuses an id
// already present, while AppendRecord adds without asking. Merging fills gaps from another preset
// and marks what it copied, and IsWritten honours that mark when choosing records to save. Errors
// collect in errorType and errorDetail until ReportError shows them through the context, or
// through a plain PresetContext when none was given.
KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- context

PresetContext::~PresetContext() = default;

void PresetContext::GetCustomPresetHandlers(std::vector<XML::HandlerEntry>& handlers, int32_t kind) {
    (void)handlers;
    (void)kind;
}

void PresetContext::GetHostNames(std::string& name, std::string& api, std::string& version) {
    name.clear();
    api = "RUV2";
    version.clear();
}

void PresetContext::ShowErrorString(const char* text) {
    kivplat::MessageBoxRequest request;
    request.title = "KIV Error";
    request.text = text ? text : "";
    request.icon = kivplat::MessageIcon::Error;
    kivplat::GetUiServices().ShowMessageBox(request);
}

// ---------------------------------------------------------------- helpers

void InitPresetKeyframe(PresetKeyframe& keyframe) { keyframe = PresetKeyframe{}; }

std::string PresetExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "/Sets.1/Glow" has no extension, while
    // "/Sets.1/Glow.QCP" gives ".qcp".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool IsAnimatedPresetName(const std::string& path) { return PresetExtension(path) == ".qap"; }

int32_t PresetDoubleToInt(double value) {
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // are settled first. NaN needs its own test, since it fails both comparisons below. The rest
    // is cut towards zero.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// ---------------------------------------------------------------- base

PresetParametersBase::PresetParametersBase(PresetContext* context, bool merge) : mergeMode(merge), fContext(context) {
    // The reserve only saves regrowth. The list holds owning pointers, so a record keeps its
    // address when the list grows, and references from AppendRecord and FindParamRecord stay valid
    // while the record exists.
    fRecords.reserve(128);
}

PresetParametersBase::~PresetParametersBase() = default;

void PresetParametersBase::SetName(std::string& field, const std::string& value) {
    // Names are held to 255 bytes, the most that the length byte of the binary format can express.
    field = value.size() > 255 ? value.substr(0, 255) : value;
}

int32_t PresetParametersBase::FindParamIndex(int32_t id) const {
    // Searched from the end, so that the latest record wins when a file has brought in the same id
    // twice.
    for (size_t i = fRecords.size(); i-- > 0;)
        if (fRecords[i]->id == id) return int32_t(i);
    return -1;
}

PresetParamRecord* PresetParametersBase::FindParamRecord(int32_t id) {
    const int32_t index = FindParamIndex(id);
    return index < 0 ? nullptr : fRecords[size_t(index)].get();
}

PresetParamRecord& PresetParametersBase::AppendRecord() {
    try {
        fRecords.push_back(std::make_unique<PresetParamRecord>());
    } catch (const std::bad_alloc&) {
        throw kPresetOutOfMemory;
    }
    return *fRecords.back();
}

PresetParamRecord* PresetParametersBase::NewRecord(int32_t id, const std::string& name, int32_t type) {
    // The first value for an id stays: a second add gets nullptr here and returns false without
    // changing the record.
    if (HasParam(id)) return nullptr;
    PresetParamRecord& record = AppendRecord();
    record.id = id;
    record.name = name;
    record.type = type;
    return &record;
}

bool PresetParametersBase::AddIntValue(int32_t id, const std::string& name, int32_t value, int32_t type) {
    PresetParamRecord* record = NewRecord(id, name, type);
    if (!record) return false;
    record->intValue = value;
    return true;
}

bool PresetParametersBase::AddPairValue(int32_t id, const std::string& name, int32_t x, int32_t y, int32_t type) {
    PresetParamRecord* record = NewRecord(id, name, type);
    if (!record) return false;
    record->fixedValue = x;
    record->fixedValue2 = y;
    return true;
}

bool PresetParametersBase::AddBoolValue(int32_t id, const std::string& name, bool value, int32_t type) {
    return AddIntValue(id, name, value ? 1 : 0, type);
}

bool PresetParametersBase::AddFixedValue(int32_t id, const std::string& name, int32_t value, int32_t type) {
    PresetParamRecord* record = NewRecord(id, name, type);
    if (!record) return false;
    record->fixedValue = value;
    return true;
}

bool PresetParametersBase::AddColorValue(int32_t id, const std::string& name, uint32_t argb, int32_t type) {
    PresetParamRecord* record = NewRecord(id, name, type);
    if (!record) return false;
    // Split by shifts, so the order is alpha, red, green, blue on any machine: 0xFF804020 is
    // stored as FF, 80, 40, 20.
    record->color[0] = uint8_t(argb >> 24);
    record->color[1] = uint8_t(argb >> 16);
    record->color[2] = uint8_t(argb >> 8);
    record->color[3] = uint8_t(argb);
    return true;
}

void PresetParametersBase::MergeMissingFrom(const PresetParametersBase& other) {
    for (const auto& source : other.fRecords) {
        if (HasParam(source->id)) continue;
        PresetParamRecord& copy = AppendRecord();
        try {
            copy = *source;
        } catch (const std::bad_alloc&) {
            throw kPresetOutOfMemory;
        }
        // Set after the assignment, which also copies the source's own flag. The mark makes
        // IsWritten accept the record even if the id list or idFilter would leave it out.
        copy.merged = 1;
    }
}

bool PresetParametersBase::MatchesEffect(const std::string& effectName, const std::string& alternateName,
                                         bool effectAcceptsShared) {
    auto fits = [this](const std::string& name) {
        if (filterName == name) return true;
        // At most eight characters are compared, fewer if a name is shorter. "Edge Rays 2" fits
        // "Edge Rays 3" because both begin with "Edge Ray", and "Glow" fits "Glow Pro" on four. If
        // either name is empty, k is 0 and the comparison succeeds.
        const size_t k = std::min<size_t>({filterName.size(), name.size(), 8});
        return filterName.compare(0, k, name, 0, k) == 0;
    };
    if (fits(effectName) || fits(alternateName)) return true;
    if (sharesLightRaysPresets && effectAcceptsShared) return true;
    errorType = kPresetErrWrongEffect;
    return false;
}

const char* PresetParametersBase::ErrorMessage(int32_t type) {
    // Types without a case of their own share this message; only kPresetErrNone yields nullptr,
    // which ReportError takes as nothing to show.
    int index = 75;
    switch (type) {
    case kPresetErrNone: return nullptr;
    case kPresetErrXmlParse: index = 116; break;
    case kPresetErrNewerVersion: index = 71; break;
    case kPresetErrWrongEffect: index = 69; break;
    case kPresetErrEmpty:
    case kPresetErrNoPresetElement: index = 121; break;
    case kPresetErrUnsupportedType: index = 122; break;
    case kPresetErrNeedsRender: index = 123; break;
    default: index = 75; break;
    }
    return gErrorMessages[index].data();
}

void PresetParametersBase::ShowMessage(const char* text) {
    if (fContext) {
        fContext->ShowErrorString(text);
        return;
    }
    PresetContext plain;
    plain.ShowErrorString(text);
}

void PresetParametersBase::ReportError() {
    // The detail text takes precedence over the general message for the error type, but counts
    // only while an error is set.
    if (errorType != kPresetErrNone && !errorDetail.empty()) ShowMessage(errorDetail.c_str());
    else if (const char* text = ErrorMessage(errorType)) ShowMessage(text);
}

bool PresetParametersBase::IdListed(int32_t id, const int32_t* ids, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (ids[i] == id) return true;
    return false;
}

bool PresetParametersBase::IsWritten(const PresetParamRecord& record, const int32_t* ids, int32_t count) const {
    if (record.merged) return true;
    // A null ids means no restriction, whereas a list with count 0 excludes every record that is
    // not merged. Both the list and idFilter must accept an id.
    if (ids && !IdListed(record.id, ids, count)) return false;
    if (idFilter && !idFilter(record.id)) return false;
    return true;
}

std::unique_ptr<PresetParametersBase> MakePresetForFile(const std::string& path, PresetContext* context,
                                                         int32_t paramCount) {
    const std::string ext = PresetExtension(path);
    // paramCount matters only to the binary class. The caller must expect nullptr for any other
    // extension.
    if (ext == ".qcp") return std::make_unique<PresetParametersBinary>(context, paramCount);
    if (ext == ".qap" || ext == ".qsp") return std::make_unique<PresetParametersXML>(context);
    return nullptr;
}

KIV_END_DEPTH
