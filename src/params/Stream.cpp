/*
 * Moves numbers, length-prefixed strings and handles between memory and a flat byte block in a
 * given byte order. The typed calls of the base class convert a value and pass its bytes to the
 * virtual ReadBytes or WriteBytes, leaving the outcome in fError. The input classes check each
 * move against a fixed size. The output classes share a marker and a capacity, enlarge the
 * caller's handle through GrowTo and cut it back to the marker when destroyed, so the handle has
 * its final size only after the stream is gone.
 */
#include "params/Stream.h"

#include "XPlatform/Classes/AERecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

KIV_BEGIN_DEPTH

namespace {

constexpr bool kMachineIsLittle = std::endian::native == std::endian::little;

// Typed transfers are 1, 2 or 4 bytes: copied directly (memcpy of a constant
// size compiles to a plain load/store that tolerates misalignment); other
// lengths use a block move.
inline void CopyBytes(void* to, const void* from, int32_t count) {
    switch (count) {
    case 1: std::memcpy(to, from, 1); break;
    case 2: std::memcpy(to, from, 2); break;
    case 4: std::memcpy(to, from, 4); break;
    // The callers pass positive counts only; a negative one would become a huge size_t here.
    default: std::memmove(to, from, size_t(count)); break;
    }
}

// marker + count as a 64-bit sum, so that no int32 addition can wrap.
inline int64_t End(int32_t marker, int32_t count) { return int64_t(marker) + int64_t(count); }

}  // namespace

// ---------------------------------------------------------------- BigEndian

void* BigEndian::Put32(void* buffer, uint32_t value) const {
    // Shifts give the same bytes on either kind of machine: 0x01020304 is stored as 01 02 03 04.
    auto* bytes = static_cast<unsigned char*>(buffer);
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
    return buffer;
}

void* BigEndian::Reverse80(void* out, const void* in) const {
    unsigned char copy[10];
    std::memcpy(copy, in, 10);  // out and in may be the same buffer
    auto* target = static_cast<unsigned char*>(out);
    // Reverses on every machine, unlike the Swap methods, which change nothing where the machine
    // is not little-endian.
    for (int i = 0; i < 10; ++i) target[9 - i] = copy[i];
    return out;
}

// Swapping twice gives back the value, so the same call serves for writing and for reading.
uint32_t BigEndian::SwapU32(uint32_t value) const {
    if constexpr (kMachineIsLittle) return __builtin_bswap32(value);
    else return value;
}

int32_t BigEndian::Swap32(int32_t value) const { return int32_t(SwapU32(uint32_t(value))); }

// The result may be any bit pattern, even a NaN, and is not a usable number until swapped back.
// WriteFloat and ReadFloat keep the swapped pattern in an integer instead.
float BigEndian::SwapFloat(float value) const {
    return std::bit_cast<float>(SwapU32(std::bit_cast<uint32_t>(value)));
}

uint16_t BigEndian::SwapU16(uint16_t value) const {
    if constexpr (kMachineIsLittle) return __builtin_bswap16(value);
    else return value;
}

int16_t BigEndian::Swap16(int16_t value) const { return int16_t(SwapU16(uint16_t(value))); }

// ---------------------------------------------------------------- Stream

Stream::~Stream() = default;

// Success here does not mean that room was made: the default does nothing with the count.
int16_t Stream::Reserve(int32_t) { return kStreamNoErr; }

// Like the other typed calls, it overwrites fError, so in a chain of calls a later success hides
// an earlier failure. Check fError before the next transfer if each one matters.
Stream& Stream::WriteByte(uint8_t value) {
    fError = WriteBytes(&value, 1);
    return *this;
}

Stream& Stream::WriteInt16(int16_t value) {
    const int16_t stored = GetByteOrder().Swap16(value);
    fError = WriteBytes(&stored, 2);
    return *this;
}

Stream& Stream::WriteUInt16(uint16_t value) {
    const uint16_t stored = GetByteOrder().SwapU16(value);
    fError = WriteBytes(&stored, 2);
    return *this;
}

Stream& Stream::WriteInt32(int32_t value) {
    const int32_t stored = GetByteOrder().Swap32(value);
    fError = WriteBytes(&stored, 4);
    return *this;
}

Stream& Stream::WriteUInt32(uint32_t value) {
    const uint32_t stored = GetByteOrder().SwapU32(value);
    fError = WriteBytes(&stored, 4);
    return *this;
}

Stream& Stream::WriteFloat(float value) {
    // Converted through the bits, so that no swapped pattern travels as a float.
    const uint32_t stored = GetByteOrder().SwapU32(std::bit_cast<uint32_t>(value));
    fError = WriteBytes(&stored, 4);
    return *this;
}

Stream& Stream::WriteDouble(double value) {
    const BaseEndian& order = GetByteOrder();
    const auto bits = std::bit_cast<uint64_t>(value);
    const uint32_t high = uint32_t(bits >> 32);
    const uint32_t low = uint32_t(bits);
    // The two halves are ordered as the stream wants them and each is swapped by itself. For 1.0
    // in big-endian order high is 0x3FF00000 and low is 0, giving the bytes 3F F0 00 00 00 00 00
    // 00.
    uint32_t stored[2];
    stored[0] = order.SwapU32(order.IsBigEndian() ? high : low);
    stored[1] = order.SwapU32(order.IsBigEndian() ? low : high);
    fError = WriteBytes(stored, 8);
    return *this;
}

Stream& Stream::WritePString(ConstStringPtr text) {
    // A null text is stored as a single zero byte, the same as an empty string; "abc" is stored as
    // 3 and then its three characters.
    const uint8_t length = text ? text[0] : 0;
    fError = WriteBytes(&length, 1);
    if (fError == kStreamNoErr && length > 0) fError = WriteBytes(text + 1, length);
    return *this;
}

Stream& Stream::WriteHandle(Handle handle) {
    // Null and empty handles both store a count of 0 with no payload, and ReadHandle turns that
    // count into null.
    const int32_t size = handle && handle->data ? GetHandleSize(handle) : 0;
    const uint32_t stored = GetByteOrder().SwapU32(uint32_t(size));
    fError = WriteBytes(&stored, 4);
    if (fError == kStreamNoErr && size > 0) fError = WriteBytes(handle->data, size);
    return *this;
}

Stream& Stream::ReadByte(uint8_t& value) {
    uint8_t raw;
    fError = ReadBytes(&raw, 1);
    // Assigned only on success, so a failed read leaves the caller's value as it was. The other
    // number reads keep the same rule.
    if (fError == kStreamNoErr) value = raw;
    return *this;
}

Stream& Stream::ReadInt16(int16_t& value) {
    uint16_t raw;
    fError = ReadBytes(&raw, 2);
    if (fError == kStreamNoErr) value = int16_t(GetByteOrder().SwapU16(raw));
    return *this;
}

Stream& Stream::ReadUInt16(uint16_t& value) {
    uint16_t raw;
    fError = ReadBytes(&raw, 2);
    if (fError == kStreamNoErr) value = GetByteOrder().SwapU16(raw);
    return *this;
}

Stream& Stream::ReadInt32(int32_t& value) {
    int32_t raw;
    fError = ReadBytes(&raw, 4);
    if (fError == kStreamNoErr) value = GetByteOrder().Swap32(raw);
    return *this;
}

Stream& Stream::ReadUInt32(uint32_t& value) {
    uint32_t raw;
    fError = ReadBytes(&raw, 4);
    if (fError == kStreamNoErr) value = GetByteOrder().SwapU32(raw);
    return *this;
}

Stream& Stream::ReadFloat(float& value) {
    uint32_t raw;
    fError = ReadBytes(&raw, 4);
    if (fError == kStreamNoErr) value = std::bit_cast<float>(GetByteOrder().SwapU32(raw));
    return *this;
}

Stream& Stream::ReadDouble(double& value) {
    uint32_t raw[2];
    fError = ReadBytes(raw, 8);
    if (fError == kStreamNoErr) {
        const BaseEndian& order = GetByteOrder();
        const uint32_t first = order.SwapU32(raw[0]);
        const uint32_t second = order.SwapU32(raw[1]);
        const uint64_t high = order.IsBigEndian() ? first : second;
        const uint64_t low = order.IsBigEndian() ? second : first;
        value = std::bit_cast<double>((high << 32) | low);
    }
    return *this;
}

// The buffer needs 256 bytes, one for the length and up to 255 for the text; no terminating zero
// is added. A failure at either step leaves an empty string.
Stream& Stream::ReadPString(StringPtr buffer256) {
    uint8_t length = 0;
    fError = ReadBytes(&length, 1);
    if (fError == kStreamNoErr && length > 0) fError = ReadBytes(buffer256 + 1, length);
    if (fError == kStreamNoErr) buffer256[0] = length;
    else buffer256[0] = 0;
    return *this;
}

Stream& Stream::ReadHandle(Handle& handle) {
    // Cleared first, so that each early return leaves null. A handle already in the variable is
    // not disposed of here, so its owner must do that before the call.
    handle = nullptr;
    uint32_t raw;
    fError = ReadBytes(&raw, 4);
    if (fError != kStreamNoErr) return *this;
    const auto size = int32_t(GetByteOrder().SwapU32(raw));
    if (size < 1) return *this;

    // The payload must be present before anything is allocated: a skip
    // refuses to pass the end without moving, so it is the bound check.
    int32_t payload = 0;
    GetMarker(payload);
    fError = Skip(size);
    if (fError != kStreamNoErr) return *this;
    // The skip moved the marker past the payload; it has to return to the start before the bytes
    // can be read.
    fError = SetMarker(payload);
    if (fError != kStreamNoErr) return *this;

    Handle made = NewHandle(size);
    if (!made || !made->data) {
        DisposeHandle(made);
        fError = kStreamMemFullErr;
        return *this;
    }
    fError = ReadBytes(made->data, size);
    if (fError != kStreamNoErr) {
        DisposeHandle(made);
        return *this;
    }
    // Handed over only once completely filled; from here on the caller owns it.
    handle = made;
    return *this;
}

// ---------------------------------------------------------------- StreamInPointer

template <class Order>
StreamInPointer<Order>::StreamInPointer(const void* data, int32_t size)
    : fData(static_cast<const unsigned char*>(data)), fSize(data && size > 0 ? size : 0) {}

template <class Order>
StreamInPointer<Order>::~StreamInPointer() = default;

template <class Order>
int16_t StreamInPointer<Order>::Skip(int32_t count) {
    // A negative count moves back. With marker 6 and size 10, a count of 4 reaches the end and is
    // allowed, 5 gives the end-of-data error and -7 the position error; a refused move leaves the
    // marker at 6.
    const int64_t end = End(fMarker, count);
    if (end > fSize) return kStreamEndOfDataErr;
    if (end < 0) return kStreamPositionErr;
    fMarker = int32_t(end);
    return kStreamNoErr;
}

template <class Order>
int16_t StreamInPointer<Order>::GetMarker(int32_t& marker) {
    marker = fMarker;
    return kStreamNoErr;
}

template <class Order>
int16_t StreamInPointer<Order>::SetMarker(int32_t position) {
    if (position < 0) return kStreamPositionErr;
    if (position > fSize) return kStreamEndOfDataErr;
    fMarker = position;
    return kStreamNoErr;
}

template <class Order>
int16_t StreamInPointer<Order>::ReadBytes(void* buffer, int32_t count) {
    if (count < 0) return kStreamPositionErr;
    // All or nothing: a read that does not fit copies no bytes and leaves the marker in place.
    if (End(fMarker, count) > fSize) return kStreamEndOfDataErr;
    if (count > 0) CopyBytes(buffer, fData + fMarker, count);
    fMarker += count;
    return kStreamNoErr;
}

template <class Order>
int16_t StreamInPointer<Order>::WriteBytes(const void*, int32_t) {
    return kStreamIOErr;
}

template <class Order>
int16_t StreamInPointer<Order>::Reserve(int32_t) {
    return kStreamNoErr;
}

// ---------------------------------------------------------------- StreamInHandle

template <class Order>
StreamInHandle<Order>::StreamInHandle(Handle handle)
    : StreamInPointer<Order>(handle ? handle->data : nullptr, GetHandleSize(handle)), fHandle(handle) {}

// Toolbox blocks stay in place while the handle is not resized, so there is
// nothing to unlock.
template <class Order>
StreamInHandle<Order>::~StreamInHandle() = default;

// ---------------------------------------------------------------- GrowingStreamOut

GrowingStreamOut::GrowingStreamOut(Handle* handleVariable, int32_t growthStep)
    : fHandleVariable(handleVariable), fGrowthStep(std::max<int32_t>(growthStep, 0)) {}

// Grows by at least fGrowthStep, so that many small writes do not each resize the block. With
// capacity 100, step 64 and marker 98, a count of 4 needs 102 and asks for 164, while a count of
// 200 needs 298 and asks for just that.
int16_t GrowingStreamOut::GrowFor(int32_t count) {
    const int64_t end = End(fMarker, count);
    if (end <= fCapacity) return kStreamNoErr;
    const int64_t size = std::max<int64_t>(end, int64_t(fCapacity) + fGrowthStep);
    if (size > INT32_MAX) return kStreamMemFullErr;
    return GrowTo(int32_t(size));
}

int16_t GrowingStreamOut::Skip(int32_t count) {
    if (End(fMarker, count) < 0) return kStreamPositionErr;
    if (const int16_t error = GrowFor(count)) return error;
    // Growing may end without an error and still give less than was asked, so the marker is held
    // to the real capacity.
    fMarker = int32_t(std::min<int64_t>(fCapacity, End(fMarker, count)));
    return kStreamNoErr;
}

int16_t GrowingStreamOut::GetMarker(int32_t& marker) {
    marker = fMarker;
    return kStreamNoErr;
}

// Any position up to the capacity is allowed, even past the bytes written so far. The destructor
// cuts at the marker, so after going back to fill in an earlier field, return to the end: leaving
// the marker at 4 in a 100-byte result would keep only 4 bytes.
int16_t GrowingStreamOut::SetMarker(int32_t position) {
    if (position < 0) return kStreamPositionErr;
    if (position > fCapacity) return kStreamEndOfDataErr;
    fMarker = position;
    return kStreamNoErr;
}

// ---------------------------------------------------------------- StreamOutHandle

template <class Order>
StreamOutHandle<Order>::StreamOutHandle(Handle* handleVariable, int32_t growthStep)
    : GrowingStreamOut(handleVariable, growthStep) {
    // A handle already in the variable is written into, with its present size as the capacity. The
    // variable must outlive the stream, since the destructor still goes through it.
    if (!*fHandleVariable) {
        *fHandleVariable = NewHandle(fGrowthStep);
        fError = MemError();
    }
    fCapacity = GetHandleSize(*fHandleVariable);
}

template <class Order>
StreamOutHandle<Order>::~StreamOutHandle() {
    SetHandleSize(*fHandleVariable, fMarker);
    fError = MemError();
    fCapacity = GetHandleSize(*fHandleVariable);
}

template <class Order>
int16_t StreamOutHandle<Order>::GrowTo(int32_t size) {
    if (!*fHandleVariable) return kStreamMemFullErr;
    SetHandleSize(*fHandleVariable, size);
    // Fetched right after the resize, because MemError tells of the latest memory call. The
    // capacity is then taken from the block itself, so it stays true when the resize fails.
    const int16_t error = MemError();
    fCapacity = GetHandleSize(*fHandleVariable);
    return error;
}

template <class Order>
int16_t StreamOutHandle<Order>::ReadBytes(void*, int32_t) {
    return kStreamIOErr;
}

template <class Order>
int16_t StreamOutHandle<Order>::WriteBytes(const void* buffer, int32_t count) {
    if (count < 0) return kStreamPositionErr;
    if (const int16_t error = GrowFor(count)) return error;
    // The data pointer is fetched after GrowFor, since resizing may move the block.
    if (count > 0) CopyBytes((*fHandleVariable)->data + fMarker, buffer, count);
    fMarker += count;
    return kStreamNoErr;
}

template <class Order>
int16_t StreamOutHandle<Order>::Reserve(int32_t count) {
    // Asks for a full step beyond the capacity even when count already fits: capacity 100, step
    // 64, marker 10 and count 20 give 164. The marker does not move.
    const int64_t size = std::max<int64_t>(End(fMarker, count), int64_t(fCapacity) + fGrowthStep);
    if (size > INT32_MAX || size < 0) return kStreamMemFullErr;
    return GrowTo(int32_t(size));
}

// ---------------------------------------------------------------- AFXStreamOutHandle

namespace {

void* LockToolboxHandle(Handle handle) { return handle ? handle->data : nullptr; }
void UnlockToolboxHandle(Handle) {}

template <class F>
F Either(const InDataUtils* utils, F InDataUtils::*member, F fallback) {
    // Each function is chosen by itself: the host's if its entry is set, otherwise the Toolbox
    // one.
    return utils && utils->*member ? utils->*member : fallback;
}

}  // namespace

template <class Order>
AFXStreamOutHandle<Order>::AFXStreamOutHandle(const InData& inData, Handle* handleVariable, int32_t growthStep)
    : GrowingStreamOut(handleVariable, growthStep),
      fNewHandle(Either(inData.utils, &InDataUtils::newHandle, &NewHandle)),
      fLockHandle(Either(inData.utils, &InDataUtils::lockHandle, &LockToolboxHandle)),
      fUnlockHandle(Either(inData.utils, &InDataUtils::unlockHandle, &UnlockToolboxHandle)),
      fDisposeHandle(Either(inData.utils, &InDataUtils::disposeHandle, &DisposeHandle)),
      fGetHandleSize(Either(inData.utils, &InDataUtils::getHandleSize, &GetHandleSize)) {
    if (!*fHandleVariable) {
        *fHandleVariable = fNewHandle(fGrowthStep);
        fError = MemError();
    }
    fCapacity = fGetHandleSize(*fHandleVariable);
    if (fCapacity == 0) fError = MemError();
}

template <class Order>
AFXStreamOutHandle<Order>::~AFXStreamOutHandle() {
    // Skipped when the size already fits, as it costs a new block and a copy. If it fails, the
    // longer block stays.
    if (fMarker != fCapacity) fError = Replace(fMarker);
    fCapacity = fGetHandleSize(*fHandleVariable);
}

// Replaces the host handle by a new one of newSize bytes holding the first
// marker bytes of the old one.  On failure the old handle stays.
template <class Order>
int16_t AFXStreamOutHandle<Order>::Replace(int32_t newSize) {
    Handle made = fNewHandle(newSize);
    int16_t error = MemError();
    if (!made || error != kStreamNoErr) {
        if (made) fDisposeHandle(made);
        return error != kStreamNoErr ? error : kStreamMemFullErr;
    }
    auto* target = static_cast<char*>(fLockHandle(made));
    // A null address is accepted only for a block of 0 bytes, where there is nothing to copy.
    if (!target && newSize > 0) {
        fUnlockHandle(made);
        fDisposeHandle(made);
        return kStreamMemFullErr;
    }
    Handle old = *fHandleVariable;
    // The bytes from the marker on are not carried over. A write that grows the block covers them
    // all, because it ends beyond the old capacity.
    const int32_t keep = std::min(fMarker, newSize);
    if (old && keep > 0) {
        const auto* source = static_cast<const char*>(fLockHandle(old));
        if (source && target) std::memcpy(target, source, size_t(keep));
        fUnlockHandle(old);
    }
    // The old block goes only after its bytes are copied. Any other copy of the old handle is
    // invalid from here on, so users must read the handle from the variable again.
    if (old) fDisposeHandle(old);
    fUnlockHandle(made);
    *fHandleVariable = made;
    fCapacity = fGetHandleSize(made);
    if (fCapacity == 0) error = MemError();
    return error;
}

template <class Order>
int16_t AFXStreamOutHandle<Order>::GrowTo(int32_t size) {
    // The functions taken from the host include none for resizing, so growing means a new block.
    return Replace(size);
}

template <class Order>
int16_t AFXStreamOutHandle<Order>::ReadBytes(void*, int32_t) {
    return kStreamNotImplementedErr;
}

template <class Order>
int16_t AFXStreamOutHandle<Order>::WriteBytes(const void* buffer, int32_t count) {
    if (count < 0) return kStreamPositionErr;
    if (const int16_t error = GrowFor(count)) return error;
    if (count > 0) {
        auto* data = static_cast<char*>(fLockHandle(*fHandleVariable));
        if (data) CopyBytes(data + fMarker, buffer, count);
        // Unlocked before the null check, so that the failure path also balances the lock; the
        // marker then stays where it was.
        fUnlockHandle(*fHandleVariable);
        if (!data) return kStreamMemFullErr;
    }
    fMarker += count;
    return kStreamNoErr;
}

template <class Order>
int16_t AFXStreamOutHandle<Order>::Reserve(int32_t) {
    return kStreamNoErr;
}

// The template bodies are visible only in this source file, so a stream in another byte order
// needs its own lines here or it will not link.
template class StreamInPointer<BigEndian>;
template class StreamInHandle<BigEndian>;
template class StreamOutHandle<BigEndian>;
template class AFXStreamOutHandle<BigEndian>;

KIV_END_DEPTH
