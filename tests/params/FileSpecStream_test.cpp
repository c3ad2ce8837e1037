/*
 * Checks how FileSpec records are read from and written to big-endian streams. The tests assemble
 * stored bytes with Record, pass them through ReadFrom, and compare the error, the resulting path
 * and the position where reading stopped. Written goes the other way and returns the bytes of one
 * or more specs. Between them the tests pin down the current record layout, the older layouts
 * still accepted, the inputs that are refused, and the lookup in the current folder for a stored
 * path that is missing on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "params/FileSpec.h"
#include "params/FileSpecStream.h"
#include "params/Stream.h"
#include "shell/tables/TempEnvironment.h"

namespace FileSpecStreamTests {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Builds stored records byte by byte, big-endian.
struct Record {
    Bytes bytes;

    Record& Raw(std::initializer_list<int> values) {
        for (int v : values) bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    // Writes two bytes, high byte first: 0x5002 becomes 0x50, 0x02. In the cases below the top hex
    // digit selects the version and the low digits the kind, with a top digit of 0 read as version
    // 4.
    Record& Header(int header) { return Raw({header >> 8, header & 0xFF}); }
    Record& Int32(int32_t v) {
        // Shifting an unsigned copy keeps negative values well defined: -1 becomes four 0xFF
        // bytes.
        const uint32_t u = uint32_t(v);
        return Raw({int(u >> 24), int(u >> 16) & 0xFF, int(u >> 8) & 0xFF, int(u & 0xFF)});
    }
    Record& Text(const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // A block of size bytes holding a counted string.
    Record& Counted(const std::string& text, size_t size) {
        // The block starts as zeros, so the bytes after the text are padding. The text may take at
        // most size - 1 bytes, because the copy does no bounds check and the first byte holds the
        // length.
        Bytes block(size, 0);
        block[0] = static_cast<unsigned char>(text.size());
        std::copy(text.begin(), text.end(), block.begin() + 1);
        bytes.insert(bytes.end(), block.begin(), block.end());
        return *this;
    }
    // The handle record of a spec's 256-byte path handle.
    Record& PathHandle(const std::string& path) { return Int32(256).Counted(path, 256); }
    // Takes 2 + 4 + 64 = 70 bytes, with the name's length byte at offset 6, or at offset 8 once a
    // header stands in front.
    Record& Legacy(const std::string& name) { return Raw({0x12, 0x34}).Int32(0x01020304).Counted(name, 64); }
};

// What one read left behind; marker is the stream position afterwards, which shows how many bytes
// the record used.
struct ReadResult {
    int16_t error;
    std::string path;
    int32_t marker;
};

ReadResult ReadFrom(const Bytes& bytes, int32_t streamVersion = 0) {
    StreamInPointer<BigEndian> stream(bytes.data(), int32_t(bytes.size()));
    // Starting from a path that is already set lets a test see whether the read replaced or
    // cleared it.
    FileSpec spec("/previous/path");
    const int16_t error = ReadFileSpec(stream, spec, streamVersion);
    int32_t marker = 0;
    stream.GetMarker(marker);
    // The returned error and the one held by the stream must agree, so callers may check either.
    EXPECT_EQ(error, stream.GetError());
    return {error, spec.GetPath(), marker};
}

// Writes the specs one after another and returns the bytes. The inner block destroys the stream
// before the handle's size is taken, and the handle is disposed of here once its contents are
// copied.
Bytes Written(const std::vector<FileSpec>& specs) {
    Handle handle = nullptr;
    {
        StreamOutHandle<BigEndian> stream(&handle, 16);
        for (const FileSpec& spec : specs) EXPECT_EQ(WriteFileSpec(stream, spec), 0);
    }
    Bytes bytes(handle->data, handle->data + GetHandleSize(handle));
    DisposeHandle(handle);
    return bytes;
}

TEST(FileSpecStream, WritesTheVersion5Record) {
    const Bytes bytes = Written({FileSpec("/P/Glow.qcp"), FileSpec()});
    // Each record is a two-byte header, a four-byte length and the text without a terminator. An
    // unset spec is written as length 0 with no text, 6 bytes in all.
    EXPECT_EQ(bytes, Record().Raw({0x50, 0x02, 0, 0, 0, 11}).Text("/P/Glow.qcp").Raw({0x50, 0x02, 0, 0, 0, 0}).bytes);

    // The first record alone is 2 + 4 + 11 = 17 bytes, so the marker must stop at 17.
    const ReadResult first = ReadFrom(Bytes(bytes.begin(), bytes.begin() + 17));
    EXPECT_EQ(first.error, 0);
    EXPECT_EQ(first.path, "/P/Glow.qcp");
    EXPECT_EQ(first.marker, 17);
}

TEST(FileSpecStream, A255CharacterStoredPathRoundTrips) {
    // A 255-character path only comes from a stored form; it is kept whole.
    const std::string path = "/" + std::string(254, 'p');
    // SetPath refuses 255 characters, so the spec has to be filled by reading. Writing it again
    // must give the same 2 + 4 + 255 = 261 bytes.
    const Bytes bytes = Record().Header(0x5002).Int32(255).Text(path).bytes;
    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    FileSpec spec;
    ASSERT_EQ(ReadFileSpec(in, spec), 0);
    EXPECT_EQ(spec.GetPath(), path);
    EXPECT_EQ(Written({spec}), bytes);
}

// A nonzero streamVersion, 2 or 3 here, marks records that carry no header; with 0 the version and
// kind come from the header.
TEST(FileSpecStream, ReadsOlderForms) {
    const struct {
        const char* what;
        Bytes bytes;
        int32_t streamVersion;
        std::string path;
    } cases[] = {
        {"header 0x0002: version 4, kind 2, handle record", Record().Header(0x0002).PathHandle("/old/h.qcp").bytes, 0,
         "/old/h.qcp"},
        {"header 0x3002: version 3, kind 2", Record().Header(0x3002).PathHandle("/v3/spec").bytes, 0, "/v3/spec"},
        {"empty handle record", Record().Header(0x0002).Int32(0).bytes, 0, ""},
        {"header 0x3001: handle record discarded, then legacy record",
         Record().Header(0x3001).PathHandle("/discarded").Legacy("Legacy Name").bytes, 0, "Legacy Name"},
        {"stream version 2: legacy record without a header", Record().Legacy("Old Track").bytes, 2, "Old Track"},
        {"stream version 3: kind 1 without a header", Record().Int32(0).Legacy("Name3").bytes, 3, "Name3"},
        {"header 0x1002: version 1, kind 2 holds nothing", Record().Header(0x1002).bytes, 0, ""},
        {"header 0x2001: version 2, kind 1", Record().Header(0x2001).Legacy("Two").bytes, 0, "Two"},
        {"header 0x0007: another kind reads as kind 2", Record().Header(0x0007).PathHandle("/k/7").bytes, 0, "/k/7"},
        {"header 0x6001: any version from 5 on", Record().Header(0x6001).Int32(4).Text("/six").bytes, 0, "/six"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult r = ReadFrom(c.bytes, c.streamVersion);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.path, c.path);
        // The whole record has to be consumed, padding and discarded parts included, or whatever
        // follows it in a stream would be read from the wrong place.
        EXPECT_EQ(r.marker, int32_t(c.bytes.size()));
    }
}

TEST(FileSpecStream, RefusesBadOrShortRecords) {
    Record longLegacyName = Record().Header(0x2001).Legacy("x");
    // The length byte counts towards the 64-byte block, so a name can have 63 characters at most
    // and 64 is one too many.
    longLegacyName.bytes[8] = 64;  // the name's length byte
    // Rows that run out of data expect -39; rows whose length or contents are unacceptable expect
    // -36. Text with a NUL is built with an explicit length, since a plain literal would end at
    // the NUL.
    const struct {
        const char* what;
        Bytes bytes;
        int16_t error;
    } cases[] = {
        {"stored path of 256 characters", Record().Header(0x5002).Int32(256).Text(std::string(256, 'x')).bytes, -36},
        {"negative length", Record().Header(0x5002).Int32(-1).bytes, -36},
        {"path cut short", Record().Header(0x5002).Int32(10).Text("/abc").bytes, -39},
        {"header cut short", Record().Raw({0x50}).bytes, -39},
        {"handle record larger than the data", Record().Header(0x0002).Int32(0x7FFFFFFF).Text("\x03/ab").bytes, -39},
        {"counted path longer than its handle record", Record().Header(0x0002).Int32(4).Text("\x09/ab").bytes, -36},
        {"legacy name longer than its 64 bytes", longLegacyName.bytes, -36},
        {"NUL inside a stored path", Record().Header(0x5002).Int32(12).Text(std::string("/tmp/a\0/etc", 12)).bytes, -36},
        {"NUL as the last stored byte", Record().Header(0x5002).Int32(4).Text(std::string("/ab\0", 4)).bytes, -36},
        {"NUL inside a handle record's path", Record().Header(0x0002).PathHandle(std::string("/a\0b", 4)).bytes, -36},
        {"NUL inside a legacy name", Record().Header(0x2001).Legacy(std::string("Na\0me", 5)).bytes, -36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult r = ReadFrom(c.bytes);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.path, "");  // the old path is gone and nothing half-read is kept
    }
}

TEST(FileSpecStream, MovesAMissingKind2PathToTheCurrentFolder) {
    kivtest::TempFolder temp;
    kivtest::WriteFileBytes(temp.Path() + "/moved.qsp", "x");
    // Declared after temp and therefore destroyed before it, so the process has left the temporary
    // folder by the time temp goes away.
    struct RestoreCurrentFolder {
        fs::path old = fs::current_path();
        ~RestoreCurrentFolder() { fs::current_path(old); }
    } restore;
    fs::current_path(temp.Path());

    // Builds the length-and-text layout, which fits headers of version 5 and later.
    auto record = [](int header, const std::string& path) {
        return Record().Header(header).Int32(int32_t(path.size())).Text(path).bytes;
    };
    // The stored folder does not exist but moved.qsp does exist in the current folder, so the kind
    // 2 path is redirected there.
    EXPECT_EQ(ReadFrom(record(0x5002, "/no/such/folder/moved.qsp")).path, temp.Path() + "/moved.qsp");
    // Another kind is kept as read; so is a path whose name is not here.
    EXPECT_EQ(ReadFrom(record(0x5001, "/no/such/folder/moved.qsp")).path, "/no/such/folder/moved.qsp");
    EXPECT_EQ(ReadFrom(record(0x5002, "/no/such/folder/other.qsp")).path, "/no/such/folder/other.qsp");
}

}  // namespace
}  // namespace FileSpecStreamTests
