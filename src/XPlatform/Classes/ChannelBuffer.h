// Single-channel planes (coverage bytes, 32-bit accumulators, floats) used by
// blurs, process maps and glows.  The same at both depths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

// Frees memory that a buffer was handed together with it.
class BufferDeallocator {
public:
    virtual ~BufferDeallocator() = default;
    virtual void Free(void* data) = 0;
};

template <class T>
class TBuffer {
public:
    TBuffer() = default;
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;

    virtual ~TBuffer() {
        if (fOwnsData && fData != nullptr) {
            if (fDeallocator != nullptr) fDeallocator->Free(fData);
            else delete[] reinterpret_cast<uint8_t*>(fData);
        }
        fData = nullptr;
    }

    T* GetData() const { return fData; }
    int32_t GetRowBytes() const { return fRowBytes; }
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    bool OwnsData() const { return fOwnsData; }
    int32_t GetMaxValue() const { return fMaxValue; }
    int32_t GetMinValue() const { return fMinValue; }
    T* GetRow(int32_t row) const {
        return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(fData) + ptrdiff_t(row) * fRowBytes);
    }
    // An owned buffer's memory is freed through this object instead of as an
    // array; the buffer does not own the deallocator.
    void SetDeallocator(BufferDeallocator* deallocator) { fDeallocator = deallocator; }

    // Row bytes when allocating and the value range of the channel type.
    static constexpr int32_t RowBytesFor(int32_t width) {
        if constexpr (std::is_same_v<T, unsigned char>) return (width + 3) & ~3;
        else if constexpr (std::is_same_v<T, unsigned short>) return (2 * width + 3) & ~3;
        else return width * int32_t(sizeof(T));
    }
    // 16-bit channels hold 0..0x8000 (white of the 16-bit build).
    static constexpr int32_t kMaxValue = std::is_same_v<T, unsigned char>    ? 255
                                         : std::is_same_v<T, unsigned short> ? 0x8000
                                         : std::is_floating_point_v<T>       ? 1
                                                                          : 65535;

protected:
    T* fData = nullptr;
    int32_t fRowBytes = 0;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
    bool fOwnsData = false;
    BufferDeallocator* fDeallocator = nullptr;
    int32_t fMaxValue = kMaxValue;
    int32_t fMinValue = 0;
};

// Instantiated for unsigned char (coverage), unsigned short (16-bit
// channels), int32_t (accumulation) and float.
template <class T>
class ChannelBuffer : public TBuffer<T> {
    static_assert(std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> ||
                      std::is_same_v<T, int32_t> || std::is_same_v<T, float>,
                  "channel buffers hold bytes, 16-bit channels, 32-bit integers or floats");

public:
    // Allocates height × row bytes (contents undefined) and owns them.  A
    // failed allocation, or a negative or too large size, leaves a null data
    // pointer: users check GetData before use.
    ChannelBuffer(int32_t width, int32_t height) {
        this->fWidth = width;
        this->fHeight = height;
        this->fOwnsData = true;
        if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return;
        this->fRowBytes = TBuffer<T>::RowBytesFor(width);
        const size_t bytes = size_t(this->fRowBytes) * size_t(height);
        this->fData = reinterpret_cast<T*>(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]);
    }
    // Wraps memory the caller owns; the buffer never frees it.
    ChannelBuffer(int32_t width, int32_t height, T* data, int32_t rowBytes) {
        this->fWidth = width;
        this->fHeight = height;
        this->fData = data;
        this->fRowBytes = rowBytes;
        this->fOwnsData = false;
    }

private:
    // Largest side whose row bytes still fit a 32-bit count.
    static constexpr int32_t kMaxSide = 0x1FFFFFFF / int32_t(sizeof(T));
};
