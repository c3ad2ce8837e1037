// Presets in memory and their files.
//
// A preset is one PresetParametersBase: a header (preset name, effect name,
// duration, import options) and a list of PresetParamRecords, one per stored
// parameter, each with its static value and, for animated presets, its key
// frames.  Two subclasses give it a file: PresetParametersXML (".qsp" static,
// ".qap" animated; every save) and PresetParametersBinary (".qcp", file type
// 'Kyfe', big-endian).
//
// The files never reach into the effect directly: what they need of it (the
// popup remaps, custom-control data, the host's key frames, messages and
// dialogs) goes through a PresetContext, which the shell supplies.  Without a
// context the files read and write plain values and show messages through the
// UI services.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Stream;
class PresetParametersBase;
struct PresetParamRecord;
namespace XML {
class DocumentWriter;
struct HandlerEntry;
}  // namespace XML

// Interpolation type codes.
enum : int32_t {
    kPresetInterpNone = 0,
    kPresetInterpLinear = 1,
    kPresetInterpBezier = 2,
    kPresetInterpHold = 3,
    kPresetInterpSpline = 100,
};

// Parameter type codes of records.
enum : int32_t {
    kPresetTypeLayer = 0,
    kPresetTypeSlider = 1,
    kPresetTypeFixed = 2,
    kPresetTypeAngle = 3,
    kPresetTypeCheckbox = 4,
    kPresetTypeColor = 5,
    kPresetTypePoint = 6,
    kPresetTypePopup = 7,
    kPresetTypeCustom = 8,
    kPresetTypeArbitrary = 11,
    kPresetTypePath = 12,
};

// Error types of a preset object.
enum : int32_t {
    kPresetErrNone = 0,
    kPresetErrXmlUnexpected = 1,
    kPresetErrXmlParse = 2,
    kPresetErrBinaryUnreadable = 3,
    kPresetErrNewerVersion = 4,
    kPresetErrWrongEffect = 5,
    kPresetErrEmpty = 6,
    kPresetErrNoPresetElement = 7,
    kPresetErrUnsupportedType = 8,
    kPresetErrNeedsRender = 9,
    // A value the parameter cannot take (errorDetail says which).
    kPresetErrBadValue = 10,
};

// What is wrong with the text of a record's value, as read from a file.
enum : int32_t {
    kPresetValueFine = 0,
    kPresetValueNotANumber = 1,
    kPresetValueNotFinite = 2,
    kPresetValueNotWhole = 3,
};

// Out of memory while building records or key frames (thrown as int32_t).
inline constexpr int32_t kPresetOutOfMemory = 4;
// The binary file type 'Kyfe'.
inline constexpr uint32_t kPresetBinaryFileType = 0x4B796665;
// Version of the files written; files of kPresetNewestVersion + 1 or later are refused.
inline constexpr int16_t kPresetFileVersion = 6;
// Drop marker of a binary entry.
inline constexpr int32_t kPresetDroppedEntryId = -999;

struct PresetInterp {
    int32_t direction = 0;  // 0 in, 1 out
    int32_t temporalType = kPresetInterpLinear;
    int32_t spatialType = kPresetInterpBezier;
    double timeHandle1 = 0.0;
    double timeHandle2 = 0.16667;
    double spatialTangentX = 0.0;
    double spatialTangentY = 0.0;
};

// Key-frame flag bits.
enum : int32_t {
    kKeyContinuous = 1 << 0,
    kKeyAuto = 1 << 1,
    kKeyContinuousSpatial = 1 << 2,
    kKeyAutoSpatial = 1 << 3,
    kKeyRoving = 1 << 4,
};

struct PresetKeyframe {
    double time = 0.0;
    int32_t flags = 0;
    PresetInterp in{};
    PresetInterp out{1};
    int32_t component = 0;  // 0 all (RGB or XY), 1 R, 2 G, 3 B, 4 X, 5 Y
    int32_t intValue = 0;
    double value[3] = {0.0, 0.0, 0.0};  // value, x or red; y or green; blue
};

// The defaults of a key frame (also used by the host adapter).
void InitPresetKeyframe(PresetKeyframe& keyframe);

struct PresetParamRecord {
    int32_t id = -1;
    int32_t intValue = 0;
    int32_t fixedValue = 0;
    int32_t fixedValue2 = 0;
    uint8_t color[4] = {0, 0, 0, 0};  // alpha, red, green, blue
    int32_t hostIndex = 0;
    std::string name;
    int32_t type = -1;
    std::vector<PresetKeyframe> keyframes;
    int32_t extrapolation = -1;  // 1 hold, 2 linear, -1 none
    int32_t merged = 0;
    // The value's text as a text preset holds it (empty for binary
    // presets), and what is wrong with it (kPresetValue...).
    std::string valueText;
    int32_t valueProblem = kPresetValueFine;
};

// A tagged data block of a binary preset.
struct PresetDataBlock {
    int32_t id = 0;
    std::vector<uint8_t> bytes;
};

// What the preset files ask of the effect that owns them.  Every operation
// has a plain default, which is what a file read without an effect gets.
class PresetContext {
public:
    virtual ~PresetContext();
    // Popup remapping between the host's values and the stored ones.
    virtual bool IsRemappedPopup(int32_t id) { (void)id; return false; }
    virtual int32_t RemapPopupForSave(int32_t value) { return value; }
    virtual int32_t RemapPopupForLoad(int32_t value) { return value; }
    // Lets the record's control write its own `custom` element; true when it did.
    virtual bool WriteArbitraryParamXML(const PresetParamRecord& record, XML::DocumentWriter& writer) {
        (void)record;
        (void)writer;
        return false;
    }
    // Appends the handlers of the children of `custom` elements.
    virtual void GetCustomPresetHandlers(std::vector<XML::HandlerEntry>& handlers, int32_t kind);
    // Fills the records' key frames from the host before an animated write.
    virtual void AddHostKeyframes(PresetParametersBase& preset) { (void)preset; }
    // The host's application name, API name and version.
    virtual void GetHostNames(std::string& name, std::string& api, std::string& version);
    // Shows an error message to the user.
    virtual void ShowErrorString(const char* text);
    // Asks how an animated preset is imported; false when cancelled.
    virtual bool AskImportOptions(bool& preserveTiming, bool& currentFrame) {
        preserveTiming = true;
        currentFrame = true;
        return true;
    }
};

class PresetParametersBase {
public:
    // The context is not owned and may be null.
    PresetParametersBase(PresetContext* context, bool mergeMode);
    virtual ~PresetParametersBase();
    PresetParametersBase(const PresetParametersBase&) = delete;
    PresetParametersBase& operator=(const PresetParametersBase&) = delete;

    virtual bool IsXML() const = 0;
    // Reads the file into this object; true when it was read.
    virtual bool Read(const std::string& path, bool noDialog) = 0;
    // Writes the records (those whose id is in ids[0..count) when ids is not
    // null) to the file; true when it was written.
    virtual bool Write(const std::string& path, const int32_t* ids, int32_t count) = 0;

    virtual bool ApplyCustomValue(PresetParamRecord&) { return false; }
    virtual bool ApplyArbitraryValue(PresetParamRecord&) { return false; }
    virtual bool ApplyPathValue(PresetParamRecord&) { return false; }

    // Each add makes a record and appends it; false (nothing added) when a
    // record with the id exists.
    virtual bool AddIntValue(int32_t id, const std::string& name, int32_t value, int32_t type);
    virtual bool AddPairValue(int32_t id, const std::string& name, int32_t x, int32_t y, int32_t type);
    virtual bool AddBoolValue(int32_t id, const std::string& name, bool value, int32_t type);
    virtual bool AddFixedValue(int32_t id, const std::string& name, int32_t value, int32_t type);
    // Colour packed as 0xAARRGGBB.
    virtual bool AddColorValue(int32_t id, const std::string& name, uint32_t argb, int32_t type);
    virtual bool AddCustomValue(int32_t, const std::string&, int32_t) { return false; }
    virtual bool AddArbitraryEntry(int32_t, const std::string&, int32_t) { return false; }
    virtual bool AddPathValue(int32_t, const std::string&, int32_t) { return false; }
    // index is 0-based.
    virtual bool AddPopupValue(int32_t id, const std::string& name, int32_t index, int32_t type) = 0;
    virtual bool AddPointFromDouble(int32_t id, const std::string& name, double x, double y, int32_t type) = 0;
    virtual int32_t GetPopupValue(const PresetParamRecord& record) const = 0;
    virtual void GetPointAsDouble(const PresetParamRecord& record, double& x, double& y) const = 0;

    int32_t FindParamIndex(int32_t id) const;
    bool HasParam(int32_t id) const { return FindParamIndex(id) >= 0; }
    PresetParamRecord* FindParamRecord(int32_t id);
    // A new record appended to the list; null when the id exists.
    PresetParamRecord* NewRecord(int32_t id, const std::string& name, int32_t type);
    // Appends a record without the duplicate check (files read as they stand).
    PresetParamRecord& AppendRecord();
    void ClearRecords() { fRecords.clear(); }
    // Appends copies, marked merged, of the other object's records whose id this one lacks.
    void MergeMissingFrom(const PresetParametersBase& other);
    // The stored filter name fits the effect name or the alternate name
    // (equal, or equal in the first min(length, 8) characters).  Otherwise
    // the error type becomes 5 unless both sides share light-rays presets.
    bool MatchesEffect(const std::string& effectName, const std::string& alternateName, bool effectAcceptsShared);

    // Shows the message of the error type (nothing for none), or errorDetail
    // when it is set.
    void ReportError();
    static const char* ErrorMessage(int32_t errorType);

    const std::vector<std::unique_ptr<PresetParamRecord>>& Records() const { return fRecords; }
    size_t RecordCount() const { return fRecords.size(); }
    PresetParamRecord& RecordAt(size_t index) { return *fRecords[index]; }
    PresetContext* GetContext() const { return fContext; }
    void SetContext(PresetContext* context) { fContext = context; }

    // Header; names keep at most 255 characters.
    double duration = 1.0;
    double span = 1.0;
    uint8_t stretch = 0;
    uint8_t fromCurrentFrame = 1;
    int16_t fileVersion = -1;
    std::string presetName;
    std::string filterName;
    int32_t skipped = 0;
    uint8_t sharesLightRaysPresets = 0;
    int32_t presetKind = 15;
    uint8_t animated = 0;
    std::function<bool(int32_t)> idFilter;
    int32_t errorType = kPresetErrNone;
    // The message of an error that names a parameter and a value; shown in
    // place of the error type's own message when set.
    std::string errorDetail;
    const bool mergeMode;

    static void SetName(std::string& field, const std::string& value);

protected:
    void ShowMessage(const char* text);
    // Whether a record is written under the id list and the id filter.
    bool IsWritten(const PresetParamRecord& record, const int32_t* ids, int32_t count) const;
    static bool IdListed(int32_t id, const int32_t* ids, int32_t count);

    std::vector<std::unique_ptr<PresetParamRecord>> fRecords;
    PresetContext* fContext;
};

// True when the file name's extension is ".qap" in any case.
bool IsAnimatedPresetName(const std::string& path);
// The lower-cased extension with its dot ("" without one).
std::string PresetExtension(const std::string& path);
// A double as a 32-bit value, truncated toward zero and clamped to the
// int32 range (NaN gives 0).
int32_t PresetDoubleToInt(double value);

class PresetParametersXML : public PresetParametersBase {
public:
    explicit PresetParametersXML(PresetContext* context, bool mergeMode = false);
    bool IsXML() const override { return true; }
    bool Read(const std::string& path, bool noDialog) override;
    bool Write(const std::string& path, const int32_t* ids, int32_t count) override;
    // Reads a document held in memory (the body of Read).
    bool ReadText(const void* data, size_t size, bool animatedFile, bool noDialog);
    // The document (the body of Write); throws on failure.
    std::string WriteText(const int32_t* ids, int32_t count);
    // Normalises the key-frame times to 0..1 and stores the span.
    void NormalizeKeyframes();

    bool ApplyArbitraryValue(PresetParamRecord&) override { return true; }
    bool AddArbitraryEntry(int32_t id, const std::string& name, int32_t type) override;
    bool AddPopupValue(int32_t id, const std::string& name, int32_t index, int32_t type) override;
    bool AddPointFromDouble(int32_t id, const std::string& name, double x, double y, int32_t type) override;
    // Items count from 1 in text presets; no item is below the first.
    int32_t GetPopupValue(const PresetParamRecord& record) const override {
        return record.intValue > 0 ? record.intValue - 1 : -1;
    }
    void GetPointAsDouble(const PresetParamRecord& record, double& x, double& y) const override;

private:
    void WriteDocument(XML::DocumentWriter& writer, const int32_t* ids, int32_t count);
    void WriteParam(XML::DocumentWriter& writer, const PresetParamRecord& record);
};

class PresetParametersBinary : public PresetParametersBase {
public:
    PresetParametersBinary(PresetContext* context, int32_t paramCount, bool mergeMode = false);
    bool IsXML() const override { return false; }
    bool Read(const std::string& path, bool noDialog) override;
    bool Write(const std::string& path, const int32_t* ids, int32_t count) override;
    // Reads the body from a stream of size bytes; the stream's error tells a
    // truncated file (-39) or bad data (-36).
    void ReadBody(Stream& stream, int32_t size);
    // Writes the body; answers the stream's error.
    int16_t WriteBody(Stream& stream, const int32_t* ids, int32_t count);
    // Reads a body held in memory; true as Read answers.
    bool ReadBytes(const void* data, int32_t size);

    bool AddPopupValue(int32_t id, const std::string& name, int32_t index, int32_t type) override;
    bool AddPointFromDouble(int32_t id, const std::string& name, double x, double y, int32_t type) override;
    int32_t GetPopupValue(const PresetParamRecord& record) const override { return record.intValue; }
    void GetPointAsDouble(const PresetParamRecord& record, double& x, double& y) const override;

    int32_t paramCount;
    std::vector<PresetDataBlock> firstBlocks;
    std::vector<PresetDataBlock> secondBlocks;
};

// The object for a file, by its lower-cased extension: ".qcp" binary, ".qap"
// and ".qsp" XML; null for any other extension.
std::unique_ptr<PresetParametersBase> MakePresetForFile(const std::string& path, PresetContext* context,
                                                         int32_t paramCount);

KIV_END_DEPTH
