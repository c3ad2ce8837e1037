/*
 * Checks the binary streams at the level of single bytes: a BigEndian stream writes typed values
 * into a handle or reads them from a pointer or handle, with a marker as the position. Output
 * tests write through the stream, let its destructor trim the handle to the marker, and then
 * compare the bytes. Input tests pass hand-made data and check the value, the error and the marker
 * after each step. Errors come back as return values or through GetError, which reports the last
 * transfer, so it must be read before the next one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "XPlatform/Toolbox/Handles.h"
#include "params/Stream.h"
#include "XPlatform/Classes/AERecords.h"

namespace StreamTests {
namespace {

using Bytes = std::vector<unsigned char>;

// Copies the contents, so the result stays valid after the handle is disposed. The handle must not
// be null.
Bytes HandleBytes(Handle handle) {
    return Bytes(handle->data, handle->data + GetHandleSize(handle));
}

// Writes through a StreamOutHandle and answers the bytes of the trimmed handle.
template <class Fill>
Bytes Written(Fill fill, int16_t* error = nullptr) {
    // The stream creates the handle, and the caller of the stream has to dispose it.
    Handle handle = nullptr;
    {
        // The inner block matters: the handle has its final size once the stream is destroyed.
        // Before that it is as large as the capacity, here 16 or more bytes.
        StreamOutHandle<BigEndian> stream(&handle, 16);
        fill(stream);
        // Must be asked while the stream still lives. It covers the last transfer, not the whole
        // run of writes.
        if (error) *error = stream.GetError();
    }
    Bytes bytes = HandleBytes(handle);
    DisposeHandle(handle);
    return bytes;
}

TEST(StreamByteOrder, BigEndianSwapsEveryValueKind) {
    const BigEndian order;
    EXPECT_TRUE(order.IsBigEndian());
    EXPECT_EQ(order.Swap16(0x0102), 0x0201);
    EXPECT_EQ(order.SwapU16(0xA0B0), 0xB0A0);
    EXPECT_EQ(order.Swap32(0x01020304), 0x04030201);
    EXPECT_EQ(order.SwapU32(0xDEADBEEFu), 0xEFBEADDEu);
    float swapped = order.SwapFloat(1.0f);  // 3F800000 -> 0000803F
    uint32_t bits;
    // The swapped value is compared as an integer, because as a float it is just a tiny number
    // that says little about its bytes.
    std::memcpy(&bits, &swapped, 4);
    EXPECT_EQ(bits, 0x0000803Fu);
    // Swapping twice gives the start value back, so reading can use the same function as writing.
    EXPECT_EQ(order.SwapFloat(swapped), 1.0f);

    unsigned char word[4];
    // Put32 answers the address it wrote to, not the one behind it.
    EXPECT_EQ(order.Put32(word, 0x11223344u), word);
    EXPECT_EQ(Bytes(word, word + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));

    const unsigned char extended[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    unsigned char reversed[10];
    // The destination comes first, as with memcpy. All ten bytes are reversed as one value.
    order.Reverse80(reversed, extended);
    EXPECT_EQ(Bytes(reversed, reversed + 10), (Bytes{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(StreamLayout, TypedWritesStoreMostSignificantByteFirst) {
    // The first byte of a counted string is its length, and there is no terminator.
    const unsigned char text[] = {3, 'a', 'b', 'c'};
    // The 'x' lies behind a length of zero and must not reach the stream.
    const unsigned char empty[] = {0, 'x'};
    Handle payload = NewHandle(3);
    std::memcpy(payload->data, "xyz", 3);

    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture. The strings and
        // the handle they need come in as arguments.
        void (*fill)(Stream&, const unsigned char*, const unsigned char*, Handle);
        Bytes expected;
    };
    const Case cases[] = {
        {"int16", [](Stream& s, auto, auto, auto) { s.WriteInt16(-2); }, {0xFF, 0xFE}},
        {"uint16", [](Stream& s, auto, auto, auto) { s.WriteUInt16(0x0102); }, {0x01, 0x02}},
        {"int32", [](Stream& s, auto, auto, auto) { s.WriteInt32(0x01020304); }, {0x01, 0x02, 0x03, 0x04}},
        {"uint32", [](Stream& s, auto, auto, auto) { s.WriteUInt32(0xD2A5E6D5u); }, {0xD2, 0xA5, 0xE6, 0xD5}},
        {"float", [](Stream& s, auto, auto, auto) { s.WriteFloat(-2.5f); }, {0xC0, 0x20, 0x00, 0x00}},
        {"double", [](Stream& s, auto, auto, auto) { s.WriteDouble(1.5); },
         {0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"byte", [](Stream& s, auto, auto, auto) { s.WriteByte(0x7F); }, {0x7F}},
        {"counted string", [](Stream& s, auto t, auto, auto) { s.WritePString(t); }, {3, 'a', 'b', 'c'}},
        {"empty counted string", [](Stream& s, auto, auto e, auto) { s.WritePString(e); }, {0}},
        {"null handle", [](Stream& s, auto, auto, auto) { s.WriteHandle(nullptr); }, {0, 0, 0, 0}},
        {"handle", [](Stream& s, auto, auto, Handle h) { s.WriteHandle(h); }, {0, 0, 0, 3, 'x', 'y', 'z'}},
        {"chained", [](Stream& s, auto, auto, auto) { s.WriteInt16(1).WriteInt32(2).WriteByte(3); },
         {0, 1, 0, 0, 0, 2, 3}},
    };
    for (const Case& c : cases) {
        // Starts at a value that is not success, so a missing assignment would show.
        int16_t error = -1;
        // The same payload handle serves each case. WriteHandle stores its size as four bytes and
        // then its contents, and leaves the handle itself to the caller.
        EXPECT_EQ(Written([&](Stream& s) { c.fill(s, text, empty, payload); }, &error), c.expected) << c.what;
        EXPECT_EQ(error, 0) << c.what;
    }
    DisposeHandle(payload);
}

TEST(StreamLayout, ReadsGiveBackWhatWasWritten) {
    const unsigned char text[] = {5, 'h', 'e', 'l', 'l', 'o'};
    Handle payload = NewHandle(2);
    payload->data[0] = 'o';
    payload->data[1] = 'k';
    // The values take 2+2+4+4+4+8 bytes, the string 1+5, the handle 4+2 and the null handle 4,
    // together 40. That is more than the first 16 bytes of capacity, so the stream also has to
    // grow on the way.
    const Bytes bytes = Written([&](Stream& s) {
        s.WriteInt16(-300).WriteUInt16(65000).WriteInt32(-7).WriteUInt32(0xFEDCBA98u).WriteFloat(0.1f);
        s.WriteDouble(-1e300).WritePString(text).WriteHandle(payload).WriteHandle(nullptr);
    });
    // The stream copied the contents, so the payload can go before the data is read back.
    DisposeHandle(payload);

    StreamInPointer<BigEndian> in(bytes.data(), int32_t(bytes.size()));
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    float f = 0;
    double d = 0;
    Str255 s{};
    // h2 starts as a made-up address, which shows that reading an empty handle stores null. It
    // must not be used or disposed before that.
    Handle h1 = nullptr, h2 = reinterpret_cast<Handle>(1);
    // The reads must follow the order of the writes, because the stream holds no type marks: a
    // wrong order would give wrong values without an error.
    in.ReadInt16(i16).ReadUInt16(u16).ReadInt32(i32).ReadUInt32(u32).ReadFloat(f).ReadDouble(d).ReadPString(s);
    in.ReadHandle(h1).ReadHandle(h2);
    EXPECT_EQ(in.GetError(), 0);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(u16, 65000);
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(u32, 0xFEDCBA98u);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(d, -1e300);
    EXPECT_EQ(Bytes(s, s + 6), Bytes(text, text + 6));
    ASSERT_NE(h1, nullptr);
    EXPECT_EQ(HandleBytes(h1), (Bytes{'o', 'k'}));
    EXPECT_EQ(h2, nullptr);
    // ReadHandle made a new handle, which belongs to the caller.
    DisposeHandle(h1);
    int32_t marker = -1;
    in.GetMarker(marker);
    // The marker at the end proves that each read took exactly as many bytes as its write had
    // stored.
    EXPECT_EQ(marker, int32_t(bytes.size()));
}

TEST(StreamInput, BoundsAndPositionErrors) {
    const unsigned char data[] = {1, 2, 3, 4};
    StreamInPointer<BigEndian> in(data, 4);
    unsigned char out[8] = {};
    int32_t marker = 0;

    EXPECT_EQ(in.ReadBytes(out, 4), 0);  // exactly to the end
    // The refused read leaves the marker at 4, which the next lines check.
    EXPECT_EQ(in.ReadBytes(out, 1), kStreamEndOfDataErr);
    in.GetMarker(marker);
    EXPECT_EQ(marker, 4);

    EXPECT_EQ(in.SetMarker(4), 0);
    // The end itself, 4, is a valid position; one past it is an end-of-data error, and a negative
    // position is an error of its own kind.
    EXPECT_EQ(in.SetMarker(5), kStreamEndOfDataErr);
    EXPECT_EQ(in.SetMarker(-1), kStreamPositionErr);
    EXPECT_EQ(in.SetMarker(1), 0);
    // From 1, skipping 4 would lead to 5, past the end. The marker stays at 1 instead of stopping
    // at the end, unlike in the output stream below.
    EXPECT_EQ(in.Skip(4), kStreamEndOfDataErr);
    in.GetMarker(marker);
    EXPECT_EQ(marker, 1);
    EXPECT_EQ(in.Skip(3), 0);
    EXPECT_EQ(in.ReadBytes(out, -1), kStreamPositionErr);
    // The marker stands at 4, and 4 + 0x7FFFFFFF does not fit an int32. A check by plain addition
    // would turn negative and let the read through.
    EXPECT_EQ(in.ReadBytes(out, 0x7FFFFFFF), kStreamEndOfDataErr);  // no int32 wrap-around
    // An input stream refuses writes, while Reserve succeeds without any effect, so shared code
    // may call it on both directions.
    EXPECT_EQ(in.WriteBytes(out, 1), kStreamIOErr);
    EXPECT_EQ(in.Reserve(10), 0);
}

TEST(StreamInput, ErrorIsTheLastTransfersResult) {
    const unsigned char data[] = {0, 7, 0, 0};
    StreamInPointer<BigEndian> in(data, 4);
    int32_t big = 99;
    int16_t small = 0;
    in.ReadInt32(big);
    EXPECT_EQ(in.GetError(), 0);
    in.SetMarker(2);
    // The read needs four bytes. It fails as a whole and keeps the value of the first read,
    // 0x00070000, rather than filling half of it.
    in.ReadInt32(big);  // two bytes left
    EXPECT_EQ(in.GetError(), kStreamEndOfDataErr);
    EXPECT_EQ(big, 0x00070000) << "a failed read stores nothing";
    in.SetMarker(0);
    in.ReadInt16(small);
    EXPECT_EQ(in.GetError(), 0) << "the error is not sticky";
    EXPECT_EQ(small, 7);
}

// The declared sizes point past the stream's end; the bytes after the end
// are sentinels that a read must never reach.
TEST(StreamInput, TruncatedDataNeverOverReads) {
    // int16 3, int32 10, counted string claiming 9 bytes with 2 present | sentinels
    const unsigned char data[] = {0, 3, 0, 0, 0, 10, 9, 'a', 'b', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // The stream is told 9 of the 17 bytes. Offset 6 holds the string length 9, but just "ab"
    // follows within the bounds.
    StreamInPointer<BigEndian> in(data, 9);
    int16_t version = 0;
    int32_t count = 0;
    Str255 text;
    // The old length and the filling tell apart what a failed read changes: the length byte
    // becomes 0, the characters stay.
    text[0] = 42;
    std::memset(text + 1, 'z', 255);
    in.ReadInt16(version).ReadInt32(count).ReadPString(text);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(in.GetError(), kStreamEndOfDataErr);
    EXPECT_EQ(text[0], 0) << "a failed string read leaves the empty string";
    EXPECT_EQ(text[1], 'z');

    // Handle sizes: larger than what remains, huge, and negative.
    const unsigned char handleData[] = {0, 0, 0, 5, 'a', 'b', 0xEE, 0xEE, 0xEE};
    // Six bytes: a size of 5, then two of the five bytes it promises.
    StreamInPointer<BigEndian> shortHandle(handleData, 6);
    // A made-up address again, to show that a failed read stores null.
    Handle handle = reinterpret_cast<Handle>(1);
    shortHandle.ReadHandle(handle);
    EXPECT_EQ(shortHandle.GetError(), kStreamEndOfDataErr);
    EXPECT_EQ(handle, nullptr);
    int32_t marker = 0;
    shortHandle.GetMarker(marker);
    EXPECT_EQ(marker, 4) << "the marker stays before the payload";

    // The largest int32 as size. Added to the marker it would overflow, so it has to be measured
    // against the bytes that remain.
    const unsigned char huge[] = {0x7F, 0xFF, 0xFF, 0xFF, 1};
    StreamInPointer<BigEndian> hugeHandle(huge, 5);
    hugeHandle.ReadHandle(handle);
    EXPECT_EQ(hugeHandle.GetError(), kStreamEndOfDataErr);
    EXPECT_EQ(handle, nullptr);

    // The size reads as -1. A negative size gives a null handle without an error, the same result
    // as size 0.
    const unsigned char negative[] = {0xFF, 0xFF, 0xFF, 0xFF};
    StreamInPointer<BigEndian> negativeHandle(negative, 4);
    negativeHandle.ReadHandle(handle);
    EXPECT_EQ(negativeHandle.GetError(), 0);
    EXPECT_EQ(handle, nullptr);

    // A counted string of length 0 leaves the text untouched.
    const unsigned char zero[] = {0};
    StreamInPointer<BigEndian> zeroString(zero, 1);
    // The length byte is set again to show that an empty string stores its zero, although the
    // characters are left as they were.
    text[0] = 5;
    zeroString.ReadPString(text);
    EXPECT_EQ(zeroString.GetError(), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(text[1], 'z');
}

TEST(StreamInput, HandleStreamAndEmptySources) {
    Handle handle = NewHandle(2);
    handle->data[0] = 0x12;
    handle->data[1] = 0x34;
    {
        // The stream reads from the handle's data but does not own it. It ends with this block,
        // and the size check after it proves that the handle is still there.
        StreamInHandle<BigEndian> in(handle);
        uint16_t value = 0;
        in.ReadUInt16(value);
        EXPECT_EQ(value, 0x1234);
        EXPECT_EQ(in.GetSize(), 2);
    }
    EXPECT_EQ(GetHandleSize(handle), 2) << "the stream frees nothing";
    DisposeHandle(handle);

    StreamInHandle<BigEndian> none(nullptr);
    // A null pointer counts as empty even when a size of 100 comes with it.
    StreamInPointer<BigEndian> nullData(nullptr, 100);
    unsigned char byte;
    EXPECT_EQ(none.ReadBytes(&byte, 1), kStreamEndOfDataErr);
    EXPECT_EQ(nullData.ReadBytes(&byte, 1), kStreamEndOfDataErr);
}

TEST(StreamOutput, GrowsInStepsAndTrimsToTheWrittenLength) {
    Handle handle = nullptr;
    {
        // The handle is null, so the stream creates one. The 64 is its first capacity as well as
        // the step by which it grows.
        StreamOutHandle<BigEndian> out(&handle, 64);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(out.GetCapacity(), 64);
        const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        EXPECT_EQ(out.WriteBytes(ten, 10), 0);
        EXPECT_EQ(out.GetCapacity(), 64);
        unsigned char back;
        EXPECT_EQ(out.ReadBytes(&back, 1), kStreamIOErr);
        // SetMarker does not grow the handle: 65 is past the capacity of 64. Both refused moves
        // leave the marker at 10, otherwise the trimmed size below would differ.
        EXPECT_EQ(out.SetMarker(65), kStreamEndOfDataErr);
        EXPECT_EQ(out.SetMarker(-1), kStreamPositionErr);
    }
    EXPECT_EQ(GetHandleSize(handle), 10);
    EXPECT_EQ(HandleBytes(handle), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // An existing handle is reused; a write past the capacity grows by at
    // least one step, a large one to exactly what it needs.
    {
        StreamOutHandle<BigEndian> out(&handle, 8);
        // The capacity is the size of the existing handle, not the step passed in.
        EXPECT_EQ(out.GetCapacity(), 10);
        // The marker starts at 0 even with a filled handle. Skipping moves it behind the old
        // bytes, which would otherwise be overwritten.
        EXPECT_EQ(out.Skip(10), 0);
        out.WriteInt32(0x0A0B0C0D);
        // The write needs 14 bytes and the handle has 10. The four missing bytes are less than a
        // step of 8, so it grows to 10 + 8 = 18.
        EXPECT_EQ(out.GetCapacity(), 18);
        std::vector<unsigned char> block(100, 0x55);
        EXPECT_EQ(out.WriteBytes(block.data(), 100), 0);
        // Here 14 + 100 = 114 bytes are needed, 96 more than there are. That exceeds one step, so
        // the handle gets exactly 114.
        EXPECT_EQ(out.GetCapacity(), 114);
        EXPECT_EQ(out.Reserve(1), 0);  // always at least one step
        EXPECT_EQ(out.GetCapacity(), 122);
        EXPECT_EQ(out.Skip(1000), 0);  // grows, then stops at the capacity
        int32_t marker = 0;
        out.GetMarker(marker);
        EXPECT_EQ(marker, out.GetCapacity());
        // Moving back drops what lies behind: the 100 filling bytes and the reserved space are cut
        // off when the stream ends.
        EXPECT_EQ(out.SetMarker(14), 0);  // the marker is the written length
    }
    EXPECT_EQ(GetHandleSize(handle), 14);
    EXPECT_EQ(HandleBytes(handle), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x0A, 0x0B, 0x0C, 0x0D}));
    DisposeHandle(handle);
}

// Host handle callbacks that count what the stream asks for.
struct CountingHost {
    // The counters are static because the callbacks are plain functions without a context
    // argument. They keep counting through the whole program run, so a second test using them
    // would have to reset them.
    static inline int created = 0;
    static inline int disposed = 0;
    static inline int locked = 0;
    static inline int unlocked = 0;
    static inline bool failNext = false;
    static Handle New(int32_t size) {
        // Fails once and clears the flag itself. The failure record still counts as created,
        // because it is a handle that the stream has to dispose like any other.
        if (failNext) {
            failNext = false;
            ++created;
            Handle failed = NewHandle(-1);  // the toolbox's failure record, MemError -108
            return failed;
        }
        ++created;
        return NewHandle(size);
    }
    static void* Lock(Handle h) {
        ++locked;
        return h->data;
    }
    static void Unlock(Handle) { ++unlocked; }
    static void Dispose(Handle h) {
        ++disposed;
        DisposeHandle(h);
    }
};

TEST(StreamOutput, HostHandleStreamReplacesTheHandleToGrow) {
    InDataUtils utils;
    // Creating, locking, unlocking and disposing go through the counters; the size query uses the
    // toolbox directly.
    utils.newHandle = CountingHost::New;
    utils.lockHandle = CountingHost::Lock;
    utils.unlockHandle = CountingHost::Unlock;
    utils.disposeHandle = CountingHost::Dispose;
    utils.getHandleSize = GetHandleSize;
    InData inData;
    inData.utils = &utils;

    Handle handle = nullptr;
    Handle first = nullptr;
    {
        AFXStreamOutHandle<BigEndian> out(inData, &handle, 4);
        // Kept just to compare addresses. After the stream grows, this handle has been disposed
        // and must not be read.
        first = handle;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(out.GetCapacity(), 4);
        out.WriteInt32(0x01020304);
        EXPECT_EQ(handle, first);
        out.WriteInt16(0x0506);  // grows: a new handle of 8 bytes replaces the old one
        EXPECT_EQ(out.GetError(), 0);
        EXPECT_NE(handle, first);
        EXPECT_EQ(out.GetCapacity(), 8);
        EXPECT_EQ(CountingHost::disposed, 1);

        CountingHost::failNext = true;  // a failed grow keeps the data and the marker
        const Handle before = handle;
        std::vector<unsigned char> block(20, 7);
        // The write needs 6 + 20 = 26 bytes and the capacity is 8, so it has to grow and meets the
        // failure.
        EXPECT_EQ(out.WriteBytes(block.data(), 20), kStreamMemFullErr);
        EXPECT_EQ(handle, before);
        int32_t marker = 0;
        out.GetMarker(marker);
        EXPECT_EQ(marker, 6);

        unsigned char byte;
        // This stream answers a read with another error than StreamOutHandle, which reports an I/O
        // error.
        EXPECT_EQ(out.ReadBytes(&byte, 1), kStreamNotImplementedErr);
        // The failure was used up by the write before, so growing works again and the stream
        // remains usable.
        EXPECT_EQ(out.Reserve(100), 0);
    }
    // Destruction replaces the handle by one of exactly the written length.
    EXPECT_EQ(HandleBytes(handle), (Bytes{1, 2, 3, 4, 5, 6}));
    // One more created than disposed: the one left over is the final handle, which the caller now
    // owns. The failed one is included on both sides.
    EXPECT_EQ(CountingHost::created, CountingHost::disposed + 1);
    EXPECT_EQ(CountingHost::locked, CountingHost::unlocked);
    DisposeHandle(handle);

    // A record without handle callbacks uses the toolbox's own.
    InData noServices;
    Handle plain = nullptr;
    {
        AFXStreamOutHandle<BigEndian> out(noServices, &plain, 2);
        // Four bytes into a capacity of 2, so the fallback has to create, grow and trim as well.
        out.WriteInt32(0x0A0B0C0D);
        EXPECT_EQ(out.GetError(), 0);
    }
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(HandleBytes(plain), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    DisposeHandle(plain);
}

}  // namespace
}  // namespace StreamTests
