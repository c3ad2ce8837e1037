// Byte streams with a byte-order object.
//
// Every stored byte sequence that is not XML (flattened sequence data, the
// arbitrary data of custom controls, binary presets, the stored form of a
// file path, audio files) goes through `Stream`.  Multi-byte values are
// big-endian in storage; the stream's `BaseEndian` object converts between
// the machine order and the stream order.
//
// Errors are small negative integers: -39 end of data, -40 bad (negative)
// position, -36 wrong direction or bad data, -4 not implemented, -108 no
// memory.  The typed helpers store the result of their own transfer in the
// stream's error field (later calls overwrite it; it is not sticky) and
// return the stream, so that reads and writes chain:
//
//     stream.ReadInt16(version).ReadUInt32(check);
//     if (stream.GetError() != 0) ...
//
// A read that fails stores nothing into its output except where noted
// (ReadPString stores the empty string, ReadHandle a null handle).
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LString.h"

struct InData;

KIV_BEGIN_DEPTH

constexpr int16_t kStreamNoErr = 0;
constexpr int16_t kStreamNotImplementedErr = -4;
constexpr int16_t kStreamIOErr = -36;        // wrong direction, or bad content found by a reader
constexpr int16_t kStreamEndOfDataErr = -39; // read, skip or marker beyond the end
constexpr int16_t kStreamPositionErr = -40;  // negative marker (or count)
constexpr int16_t kStreamMemFullErr = -108;

// ---------------------------------------------------------------- byte order

class BaseEndian {
public:
    // Virtual operations, in slot order.
    virtual bool IsBigEndian() const = 0;
    // Stores the value into the 4-byte buffer in the stream's order; answers the buffer.
    virtual void* Put32(void* buffer, uint32_t value) const = 0;
    // Copies a 10-byte extended value with its byte order reversed (out[9-i] = in[i]).
    virtual void* Reverse80(void* out, const void* in) const = 0;
    // Conversions between machine order and stream order (each is its own inverse).
    virtual float SwapFloat(float value) const = 0;
    virtual int32_t Swap32(int32_t value) const = 0;
    virtual uint32_t SwapU32(uint32_t value) const = 0;
    virtual int16_t Swap16(int16_t value) const = 0;
    virtual uint16_t SwapU16(uint16_t value) const = 0;

protected:
    BaseEndian() = default;
    ~BaseEndian() = default;
};

// Most significant byte first.  On this little-endian machine every
// conversion reverses the bytes.
class BigEndian final : public BaseEndian {
public:
    bool IsBigEndian() const override { return true; }
    void* Put32(void* buffer, uint32_t value) const override;
    void* Reverse80(void* out, const void* in) const override;
    float SwapFloat(float value) const override;
    int32_t Swap32(int32_t value) const override;
    uint32_t SwapU32(uint32_t value) const override;
    int16_t Swap16(int16_t value) const override;
    uint16_t SwapU16(uint16_t value) const override;
};

// ---------------------------------------------------------------- Stream

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Virtual operations, in slot order.
    virtual ~Stream();
    virtual int16_t Skip(int32_t count) = 0;
    // Stores the byte position from the start; answers 0.
    virtual int16_t GetMarker(int32_t& marker) = 0;
    virtual int16_t SetMarker(int32_t position) = 0;
    virtual int16_t ReadBytes(void* buffer, int32_t count) = 0;
    virtual int16_t WriteBytes(const void* buffer, int32_t count) = 0;
    // Makes room for count more bytes; the base does nothing and answers 0.
    virtual int16_t Reserve(int32_t count);
    virtual const BaseEndian& GetByteOrder() const = 0;

    // The result of the last typed transfer (0 = success).  Readers that
    // find bad content set -36 themselves.
    int16_t GetError() const { return fError; }
    void SetError(int16_t error) { fError = error; }

    // Typed writes (values converted to the stream's order first).
    Stream& WriteByte(uint8_t value);
    Stream& WriteInt16(int16_t value);
    Stream& WriteUInt16(uint16_t value);
    Stream& WriteInt32(int32_t value);
    Stream& WriteUInt32(uint32_t value);
    Stream& WriteFloat(float value);
    // 8 bytes, most significant first in a big-endian stream.
    Stream& WriteDouble(double value);
    // Length byte, then that many bytes; a null string is written as empty.
    Stream& WritePString(ConstStringPtr text);
    // int32 size (0 for a null handle), then the handle's bytes.
    Stream& WriteHandle(Handle handle);

    // Typed reads.
    Stream& ReadByte(uint8_t& value);
    Stream& ReadInt16(int16_t& value);
    Stream& ReadUInt16(uint16_t& value);
    Stream& ReadInt32(int32_t& value);
    Stream& ReadUInt32(uint32_t& value);
    Stream& ReadFloat(float& value);
    Stream& ReadDouble(double& value);
    // Into a 256-byte buffer: the length byte, then the text after it.  A
    // length-0 string leaves the text bytes untouched; a failed read leaves
    // the empty string.
    Stream& ReadPString(StringPtr buffer256);
    // A size below 1 gives a null handle and reads nothing more.  Otherwise
    // the size is checked against the bytes that remain before a handle is
    // made: too few gives -39 and a handle that cannot be made gives -108,
    // both with a null handle and the marker left before the payload.
    Stream& ReadHandle(Handle& handle);

protected:
    int16_t fError = 0;
};

// ---------------------------------------------------------------- input streams

// Reads a memory block owned by the caller.  Writing answers -36.
template <class Order>
class StreamInPointer : public Stream {
public:
    // A null pointer or a negative size gives an empty stream.
    StreamInPointer(const void* data, int32_t size);
    ~StreamInPointer() override;

    int16_t Skip(int32_t count) override;
    int16_t GetMarker(int32_t& marker) override;
    int16_t SetMarker(int32_t position) override;
    int16_t ReadBytes(void* buffer, int32_t count) override;
    int16_t WriteBytes(const void* buffer, int32_t count) override;
    int16_t Reserve(int32_t count) override;
    const BaseEndian& GetByteOrder() const override { return fOrder; }

    int32_t GetSize() const { return fSize; }

protected:
    const unsigned char* fData;
    int32_t fSize;
    int32_t fMarker = 0;
    Order fOrder;
};

// Reads the bytes of a toolbox handle.  The handle must not be resized while
// the stream lives; the stream does not free it.
template <class Order>
class StreamInHandle : public StreamInPointer<Order> {
public:
    explicit StreamInHandle(Handle handle);
    ~StreamInHandle() override;

private:
    Handle fHandle;
};

// ---------------------------------------------------------------- output streams

// What the output streams over a growing handle share: the caller's handle
// variable, the marker (the written length), the capacity and the growth
// step.  Skipping forward past the capacity grows the handle first; the
// marker can be set anywhere up to the capacity.
class GrowingStreamOut : public Stream {
public:
    int16_t Skip(int32_t count) override;
    int16_t GetMarker(int32_t& marker) override;
    int16_t SetMarker(int32_t position) override;

    int32_t GetCapacity() const { return fCapacity; }

protected:
    GrowingStreamOut(Handle* handleVariable, int32_t growthStep);
    // kStreamNoErr when count more bytes fit at the marker; otherwise the
    // handle grows to hold them, and by at least the growth step.
    int16_t GrowFor(int32_t count);

    Handle* fHandleVariable;
    int32_t fCapacity = 0;
    int32_t fMarker = 0;
    int32_t fGrowthStep;

private:
    // Makes the handle size bytes long and updates the capacity.
    virtual int16_t GrowTo(int32_t size) = 0;
};

// Writes into a toolbox handle that the stream grows in place, in steps of
// the growth step.  The marker is the written length; the destructor trims
// the handle to it.  The caller owns the handle.  Reading answers -36.
template <class Order>
class StreamOutHandle : public GrowingStreamOut {
public:
    // When *handleVariable is null a new handle of growthStep bytes is made
    // and stored there (error from MemError).
    StreamOutHandle(Handle* handleVariable, int32_t growthStep);
    ~StreamOutHandle() override;

    int16_t ReadBytes(void* buffer, int32_t count) override;
    int16_t WriteBytes(const void* buffer, int32_t count) override;
    int16_t Reserve(int32_t count) override;
    const BaseEndian& GetByteOrder() const override { return fOrder; }

private:
    int16_t GrowTo(int32_t size) override;

    Order fOrder;
};

// Writes into a host handle through the handle callbacks of the command's
// input record (a callback the record leaves null is the toolbox's own:
// NewHandle, the data address, nothing, DisposeHandle, GetHandleSize).  When
// it must grow, the stream replaces the handle by a new, larger one (copying
// what was written) and stores the new handle into the caller's variable.
// Reading answers -4.
template <class Order>
class AFXStreamOutHandle : public GrowingStreamOut {
public:
    AFXStreamOutHandle(const InData& inData, Handle* handleVariable, int32_t growthStep);
    // Replaces the handle by one of exactly the written length when the
    // capacity differs from it.
    ~AFXStreamOutHandle() override;

    int16_t ReadBytes(void* buffer, int32_t count) override;
    int16_t WriteBytes(const void* buffer, int32_t count) override;
    int16_t Reserve(int32_t count) override;
    const BaseEndian& GetByteOrder() const override { return fOrder; }

private:
    int16_t Replace(int32_t newSize);
    int16_t GrowTo(int32_t size) override;

    Handle (*fNewHandle)(int32_t size);
    void* (*fLockHandle)(Handle handle);
    void (*fUnlockHandle)(Handle handle);
    void (*fDisposeHandle)(Handle handle);
    int32_t (*fGetHandleSize)(Handle handle);
    Order fOrder;
};

extern template class StreamInPointer<BigEndian>;
extern template class StreamInHandle<BigEndian>;
extern template class StreamOutHandle<BigEndian>;
extern template class AFXStreamOutHandle<BigEndian>;

KIV_END_DEPTH
