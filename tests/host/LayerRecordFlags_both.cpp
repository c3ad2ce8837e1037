// The world records the driver hands to an effect: writable 2, and at 16 bits
// the deep-channel flag 1 besides (a writable output 3, a read-only input 1).
#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "host/HostRegistry.h"
#include "host/RUV2NUXInterface.h"

// Checks how the driver describes an image in the layer record an effect receives. One test
// installs an empty registry, builds a driver and fills the same record twice from one 5x3 world,
// first directly and then through a wrapper that reports itself read-only. The expected flags
// depend on kIs16Bit, while the size, row bytes and pixel pointer must match the world.
KIV_BEGIN_DEPTH
namespace LayerRecordFlagsTests {
namespace {

// A registry without effects: the driver is built without a shell.
class EmptyRegistry final : public HostRegistry {
public:
    void Prepare(bool, acf::IACFUnknown*) override {}
    int32_t GetFilterCount() override { return 0; }
    FilterShell* CreateFilter(int32_t, int32_t*) override { return nullptr; }
    FilterShell* CreateFilterByClassId(const acf::UID&, int32_t, int32_t*) override { return nullptr; }
    int32_t GetIndexOfClassId(const acf::UID&, int32_t) override { return -1; }
    bool GetClassId(int32_t, int32_t, acf::UID*) override { return false; }
    std::string GetDefaultCategory() override { return "KIV Stylize"; }
    bool GeometricsPreApplyByDefault() override { return true; }
    std::string Get16BitLibraryName() override { return "KIV7_16bit.dll"; }
    std::string GetFloatLibraryName() override { return "KIV7_Float.dll"; }
};

// A read-only view of a world's pixels.
class ReadOnlyView final : public XIImage {
public:
    explicit ReadOnlyView(const XIImage& image) : fImage(image) {}
    bool IsReadOnly() const override { return true; }
    int32_t GetWidth() const override { return fImage.GetWidth(); }
    int32_t GetHeight() const override { return fImage.GetHeight(); }
    int32_t GetRowBytes() const override { return fImage.GetRowBytes(); }
    void* GetBaseAddress() const override { return fImage.GetBaseAddress(); }
    int32_t GetColorSpace() const override { return fImage.GetColorSpace(); }
    int32_t GetBitDepth() const override { return fImage.GetBitDepth(); }
    int32_t GetWhiteLevel() const override { return fImage.GetWhiteLevel(); }
    bool IsBottomUp() const override { return false; }
    void* GetNative() const override { return nullptr; }

private:
    // Held by reference, not copied, so the viewed image must outlive the view.
    const XIImage& fImage;
};

TEST(KIV_SUITE(LayerRecordFlags), WritableAndDeepChannelFlags) {
    EmptyRegistry registry;
    // Installed before the driver is built and, by reverse destruction, removed only after the
    // driver is gone.
    ScopedHostRegistry installed{registry};
    RUV2NUX_Interface driver(0, nullptr);
    PixWorld world(5, 3);
    LayerWorld record{};
    ASSERT_TRUE(driver.FillLayerRecord(&record, &world));
    EXPECT_EQ(record.flags, kIs16Bit ? 3 : 2);
    EXPECT_EQ(record.width, 5);
    EXPECT_EQ(record.height, 3);
    // Compared with the world's own value rather than a number, since the row size varies with
    // pixel depth and any padding.
    EXPECT_EQ(record.rowBytes, world.GetRowBytes());
    // The same address means the record points at the world's pixels, not at a copy.
    EXPECT_EQ(record.data, world.GetBaseAddress());

    ReadOnlyView input(world);
    ASSERT_TRUE(driver.FillLayerRecord(&record, &input));
    // The record still holds 3 or 2 from the first fill, so 1 or 0 here shows that a refill clears
    // the writable bit instead of only adding bits.
    EXPECT_EQ(record.flags, kIs16Bit ? 1 : 0);
    // A null on either side must be reported as false, not dereferenced.
    EXPECT_FALSE(driver.FillLayerRecord(&record, nullptr));
    EXPECT_FALSE(driver.FillLayerRecord(nullptr, &world));
}

}  // namespace
}  // namespace LayerRecordFlagsTests
KIV_END_DEPTH
