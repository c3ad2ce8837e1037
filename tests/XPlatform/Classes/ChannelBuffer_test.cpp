/*
 * Checks how a typed plane of samples lays out its rows and reports its value range, and who
 * releases its memory: a wrapped plane stays with the caller, an allocated one goes to the
 * deallocator set on it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "XPlatform/Classes/ChannelBuffer.h"

namespace ChannelBufferTests {
namespace {

TEST(ChannelBuffer, AllocatingLayoutAndRange) {
    // Five one-byte samples round up to 8 bytes a row, so three rows take 24 and row 2 starts at
    // 16.
    ChannelBuffer<unsigned char> bytes(5, 3);
    ASSERT_NE(bytes.GetData(), nullptr);
    EXPECT_EQ(bytes.GetRowBytes(), 8);
    EXPECT_EQ(bytes.GetMaxValue(), 255);
    EXPECT_EQ(bytes.GetMinValue(), 0);
    EXPECT_TRUE(bytes.OwnsData());
    std::memset(bytes.GetData(), 1, 24);  // the whole padded plane is writable
    EXPECT_EQ(bytes.GetRow(2), bytes.GetData() + 16);

    ChannelBuffer<float> floats(5, 2);
    ASSERT_NE(floats.GetData(), nullptr);
    // 5 x 4 bytes needs no padding; row pointers step in floats, hence the 5 below.
    EXPECT_EQ(floats.GetRowBytes(), 20);
    EXPECT_EQ(floats.GetMaxValue(), 1);
    EXPECT_EQ(floats.GetRow(1), floats.GetData() + 5);

    ChannelBuffer<int32_t> longs(5, 2);
    EXPECT_EQ(longs.GetRowBytes(), 20);
    EXPECT_EQ(longs.GetMaxValue(), 65535);
    EXPECT_EQ(longs.GetWidth(), 5);
    EXPECT_EQ(longs.GetHeight(), 2);

    ChannelBuffer<float> refused(-1, 4);  // no data; users check the pointer
    EXPECT_EQ(refused.GetData(), nullptr);
}

TEST(ChannelBuffer, WrappedMemoryIsNeverFreed) {
    float plane[6] = {1, 2, 3, 4, 5, 6};
    {
        // Row bytes are 3 x 4 = 12, so row 1 starts at plane[3].
        ChannelBuffer<float> wrap(3, 2, plane, 12);
        EXPECT_FALSE(wrap.OwnsData());
        EXPECT_EQ(wrap.GetRow(1)[2], 6.0f);
    }
    EXPECT_EQ(plane[5], 6.0f);
}

TEST(ChannelBuffer, OwnedDataGoesThroughTheDeallocator) {
    struct Counting : BufferDeallocator {
        int calls = 0;
        void* last = nullptr;
        void Free(void* data) override {
            ++calls;
            last = data;
            delete[] static_cast<uint8_t*>(data);
        }
    } deallocator;
    void* data = nullptr;
    {
        // The inner scope destroys the buffer before the counts are read, while the deallocator
        // still lives.
        ChannelBuffer<unsigned char> buffer(4, 4);
        buffer.SetDeallocator(&deallocator);
        data = buffer.GetData();
    }
    EXPECT_EQ(deallocator.calls, 1);
    EXPECT_EQ(deallocator.last, data);
}

}  // namespace
}  // namespace ChannelBufferTests
