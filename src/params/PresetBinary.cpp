// Binary preset files (".qcp", file type 'Kyfe'): big-endian, one static
// value per parameter and two lists of tagged data blocks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "XPlatform/Toolbox/Handles.h"
#include "params/FileData.h"
#include "params/FileSpec.h"
#include "params/PresetParameters.h"
#include "params/Stream.h"

// Turns presets into one big-endian byte sequence and back: version, two names, a flag byte, two
// block lists, then a counted run of parameter values. Read loads a file into a handle and
// ReadBytes takes memory; both wrap it in a stream for ReadBody, which fills the records. Write
// goes the other way, through WriteBody into a memory handle and from there to disk. Failures are
// kept in two places, the stream's error and errorType. ReadBody and WriteBody have to agree field
// by field, since no tags mark where a field begins.
KIV_BEGIN_DEPTH

PresetParametersBinary::PresetParametersBinary(PresetContext* context, int32_t count, bool merge)
    : PresetParametersBase(context, merge), paramCount(count) {}

bool PresetParametersBinary::AddPopupValue(int32_t id, const std::string& name, int32_t index, int32_t type) {
    return AddIntValue(id, name, index, type);
}

// Coordinates are kept in units of 1/65536, so 1.5 gives 98304.5 and is stored as 98304.
// PresetDoubleToInt clamps what does not fit: 40000 would need 2621440000 and becomes 2147483647.
bool PresetParametersBinary::AddPointFromDouble(int32_t id, const std::string& name, double x, double y,
                                                int32_t type) {
    return AddPairValue(id, name, PresetDoubleToInt(x * 65536.0 + 0.5), PresetDoubleToInt(y * 65536.0 + 0.5), type);
}

void PresetParametersBinary::GetPointAsDouble(const PresetParamRecord& record, double& x, double& y) const {
    x = record.fixedValue / 65536.0;
    y = record.fixedValue2 / 65536.0;
}

namespace {

std::string ReadName(Stream& stream) {
    unsigned char text[256];
    stream.ReadPString(text);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

void WriteName(Stream& stream, const std::string& name) {
    unsigned char text[256];
    // The length must fit the single byte text[0], so a longer name is cut after 255 bytes.
    const size_t length = std::min<size_t>(name.size(), 255);
    text[0] = uint8_t(length);
    std::memcpy(text + 1, name.data(), length);
    stream.WritePString(text);
}

// Reads entries (id, size, bytes) up to the one with id 0.  A size beyond the
// bytes that remain is refused with -39 before anything is allocated.
void ReadBlocks(Stream& stream, int32_t size, std::vector<PresetDataBlock>& blocks) {
    for (;;) {
        int32_t id = 0;
        uint32_t length = 0;
        stream.ReadInt32(id).ReadUInt32(length);
        if (stream.GetError() != kStreamNoErr || id == 0) return;
        int32_t marker = 0;
        // The marker is taken after id and length, so size - marker is what is left for the block
        // itself. With size 100 and the marker at 40, a length of 60 passes and 61 is refused.
        stream.GetMarker(marker);
        if (length > uint32_t(size - marker)) {
            stream.SetError(kStreamEndOfDataErr);
            return;
        }
        PresetDataBlock block;
        block.id = id;
        try {
            block.bytes.resize(length);
            if (length > 0) stream.SetError(stream.ReadBytes(block.bytes.data(), int32_t(length)));
            if (stream.GetError() != kStreamNoErr) return;
            blocks.push_back(std::move(block));
        } catch (const std::bad_alloc&) {
            throw kPresetOutOfMemory;
        }
    }
}

void WriteBlocks(Stream& stream, const std::vector<PresetDataBlock>& blocks) {
    for (const PresetDataBlock& block : blocks) {
        stream.WriteInt32(block.id).WriteUInt32(uint32_t(block.bytes.size()));
        if (!block.bytes.empty() && stream.GetError() == kStreamNoErr)
            stream.SetError(stream.WriteBytes(block.bytes.data(), int32_t(block.bytes.size())));
    }
    // ReadBlocks reads id and length before it tests the id, so the end mark needs both zeros. One
    // block of 3 bytes takes 8 + 3 + 8 = 19 bytes. A block whose own id is 0 would end the list
    // when read back.
    stream.WriteInt32(0).WriteInt32(0);
}

}  // namespace

void PresetParametersBinary::ReadBody(Stream& stream, int32_t size) {
    ClearRecords();
    firstBlocks.clear();
    if (stream.GetError() != kStreamNoErr) {
        stream.SetError(kStreamIOErr);
        errorType = kPresetErrBinaryUnreadable;
        return;
    }
    try {
        int16_t version = 0;
        stream.ReadInt16(version);
        if (stream.GetError() != kStreamNoErr) return;
        fileVersion = version;
        if (version >= kPresetFileVersion + 1) {
            errorType = kPresetErrNewerVersion;
            return;
        }
        presetName = ReadName(stream);
        filterName = ReadName(stream);
        sharesLightRaysPresets = 0;
        // The layout grew with the version: the flag byte is present from 2, the first block list
        // from 3 and the second from 5. A version 1 file goes straight from the names to the
        // parameter count.
        if (version >= 2) stream.ReadByte(sharesLightRaysPresets);
        if (stream.GetError() != kStreamNoErr) return;
        if (version > 2) ReadBlocks(stream, size, firstBlocks);
        if (version > 4 && stream.GetError() == kStreamNoErr) {
            secondBlocks.clear();
            ReadBlocks(stream, size, secondBlocks);
        }
        if (stream.GetError() != kStreamNoErr) return;

        uint32_t count = 0;
        stream.ReadUInt32(count);
        // Only the stored figure is clamped. The loop runs on the file's own count and ends at the
        // first stream error, so nothing is reserved for a count that exceeds the data.
        paramCount = int32_t(std::min<uint32_t>(count, INT32_MAX));
        for (uint32_t i = 0; i < count && stream.GetError() == kStreamNoErr; ++i) {
            PresetParamRecord record;
            stream.ReadInt32(record.id);
            if (stream.GetError() != kStreamNoErr) break;
            // A dropped entry consists of its id alone, so the next id follows directly. It is
            // still included in count and paramCount.
            if (record.id == kPresetDroppedEntryId) continue;
            int32_t value = 0;
            stream.ReadInt32(value).ReadInt32(record.fixedValue).ReadInt32(record.fixedValue2);
            if (stream.GetError() == kStreamNoErr) stream.SetError(stream.ReadBytes(record.color, 4));
            if (stream.GetError() != kStreamNoErr) break;
            record.intValue =
                fContext && fContext->IsRemappedPopup(record.id) ? fContext->RemapPopupForLoad(value) : value;
            // Unlike NewRecord, this makes no duplicate test: if an id occurs twice, both records
            // stay and FindParamIndex finds the later one.
            AppendRecord() = std::move(record);
        }
    } catch (int32_t code) {
        // Running out of memory is passed on to the caller; other exceptions end here as a stream
        // error plus kPresetErrBinaryUnreadable.
        if (code == kPresetOutOfMemory) throw;
        stream.SetError(kStreamIOErr);
        errorType = kPresetErrBinaryUnreadable;
    } catch (const std::bad_alloc&) {
        throw kPresetOutOfMemory;
    } catch (...) {
        stream.SetError(kStreamIOErr);
        errorType = kPresetErrBinaryUnreadable;
    }
}

bool PresetParametersBinary::ReadBytes(const void* data, int32_t size) {
    StreamInPointer<BigEndian> stream(data, size);
    ReadBody(stream, size);
    // Both tests are needed: a newer version sets errorType without a stream error, and a stream
    // error at an early return of ReadBody leaves errorType as it was.
    return stream.GetError() == kStreamNoErr && errorType == kPresetErrNone;
}

bool PresetParametersBinary::Read(const std::string& path, bool noDialog) {
    (void)noDialog;
    FileData file(FileSpec(path), 0, kPresetBinaryFileType);
    if (!file.IsOpen()) return false;
    Handle handle = file.ReadAll();
    if (!handle) return false;
    const int32_t size = GetHandleSize(handle);
    bool ok = false;
    try {
        StreamInHandle<BigEndian> stream(handle);
        ReadBody(stream, size);
        ok = stream.GetError() == kStreamNoErr && errorType == kPresetErrNone;
    } catch (...) {
        // This method owns the handle, so it must dispose of it before the exception leaves. The
        // stream that used it has already ended with the try block.
        DisposeHandle(handle);
        throw;
    }
    DisposeHandle(handle);
    return ok;
}

int16_t PresetParametersBinary::WriteBody(Stream& stream, const int32_t* ids, int32_t count) {
    stream.WriteInt16(kPresetFileVersion);
    WriteName(stream, presetName);
    WriteName(stream, filterName);
    stream.WriteByte(sharesLightRaysPresets ? 1 : 0);
    WriteBlocks(stream, firstBlocks);
    WriteBlocks(stream, secondBlocks);
    // The count stands before the entries, so they are counted first, with the same test as in the
    // loop below. If the two tests differed, a reader would lose its place.
    uint32_t written = 0;
    for (const auto& record : fRecords)
        if (!ids || IdListed(record->id, ids, count)) ++written;
    stream.WriteUInt32(written);
    for (const auto& record : fRecords) {
        if (ids && !IdListed(record->id, ids, count)) continue;
        const int32_t value = fContext && fContext->IsRemappedPopup(record->id)
                                  ? fContext->RemapPopupForSave(record->intValue)
                                  : record->intValue;
        // Name and type are not stored, so a record read back from the file has the defaults for
        // both.
        stream.WriteInt32(record->id).WriteInt32(value).WriteInt32(record->fixedValue).WriteInt32(record->fixedValue2);
        if (stream.GetError() == kStreamNoErr) stream.SetError(stream.WriteBytes(record->color, 4));
    }
    return stream.GetError();
}

bool PresetParametersBinary::Write(const std::string& path, const int32_t* ids, int32_t count) {
    // The body is built in memory first, so that a failure leaves the file
    // as it was.
    Handle handle = nullptr;
    int16_t error;
    {
        StreamOutHandle<BigEndian> stream(&handle, 8192);
        error = stream.GetError() == kStreamNoErr ? WriteBody(stream, ids, count) : stream.GetError();
    }
    bool ok = false;
    if (error != kStreamNoErr) {
        ShowMessage("Memory error while saving preset file.");
    } else if (errorType != kPresetErrNone) {
        // An errorType set earlier, for instance by a refused read, stops the save before the file
        // is opened.
        ReportError();
    } else {
        FileData file(FileSpec(path), 1, kPresetBinaryFileType);
        ok = file.IsOpen() && file.WriteHandle(handle) == 0 && file.Close() == 0;
        if (!ok) ShowMessage("Unable to write preset file.");
    }
    if (handle) DisposeHandle(handle);
    return ok;
}

KIV_END_DEPTH
