/*
 * Checks an in-memory store of resources addressed by a four-character type and a number. An entry
 * is either bytes given to Add or a loader function that Load calls to produce them. Load returns
 * 0 or an errno value and hands the bytes out through a shared handle, which is null after a
 * failure.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "platform/Resources.h"

using namespace kivplat;

TEST(Resources, FourCharacterTypes) {
    EXPECT_EQ(kStringListResource, 0x53545223u);  // 'S' 'T' 'R' '#'
    // The first character goes into the highest byte: 'P' is 0x50, 'I' 0x49, 'C' 0x43 and 'T'
    // 0x54.
    EXPECT_EQ(MakeResourceType("PICT"), 0x50494354u);
}

TEST(Resources, StringListLayout) {
    const std::vector<uint8_t> bytes = BuildStringListResource({"ab", "", "c"});
    // A two-byte count, low byte first, then the strings with a zero after each; the empty string
    // is that zero alone.
    const std::vector<uint8_t> expected = {3, 0, 'a', 'b', 0, 0, 'c', 0};
    EXPECT_EQ(bytes, expected);
    // 300 is 0x012C, so it needs both count bytes: 0x2C, then 1. The size is 2 + 300 * 2 = 602.
    std::vector<std::string_view> many(300, "x");
    const std::vector<uint8_t> big = BuildStringListResource(many);
    EXPECT_EQ(big[0], 300 & 0xFF);
    EXPECT_EQ(big[1], 300 >> 8);
    EXPECT_EQ(big.size(), 2u + 300u * 2u);
}

TEST(Resources, AddLoadReplaceRemove) {
    ResourceModule module;
    ResourceBytes bytes;
    EXPECT_FALSE(module.Contains(kStringListResource, 1));
    EXPECT_EQ(module.Load(kStringListResource, 1, bytes), ENOENT);
    EXPECT_EQ(bytes, nullptr);

    module.Add(kStringListResource, 1, {1, 2, 3});
    EXPECT_TRUE(module.Contains(kStringListResource, 1));
    EXPECT_FALSE(module.Contains(MakeResourceType("PICT"), 1));
    ASSERT_EQ(module.Load(kStringListResource, 1, bytes), 0);
    // A second handle keeps the old bytes alive while the next Load overwrites the first one.
    const ResourceBytes held = bytes;
    module.Add(kStringListResource, 1, {9});  // replacing keeps loaded bytes valid
    EXPECT_EQ(*held, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(module.Load(kStringListResource, 1, bytes), 0);
    EXPECT_EQ(*bytes, std::vector<uint8_t>{9});

    EXPECT_TRUE(module.Remove(kStringListResource, 1));
    EXPECT_FALSE(module.Remove(kStringListResource, 1));
    EXPECT_EQ(module.Load(kStringListResource, 1, bytes), ENOENT);
}

TEST(Resources, LoadersReportTheirErrors) {
    ResourceModule module;
    module.AddLoader(kStringListResource, 2, [](std::vector<uint8_t>&) { return EIO; });
    // An exception must not leave Load; it is turned into EIO.
    module.AddLoader(kStringListResource, 3, [](std::vector<uint8_t>&) -> int { throw std::runtime_error("bad"); });
    module.AddLoader(kStringListResource, 4, [](std::vector<uint8_t>& out) {
        out = {7, 7};
        return 0;
    });
    ResourceBytes bytes;
    // Contains tells that an entry is registered, not that its loader will succeed.
    EXPECT_TRUE(module.Contains(kStringListResource, 2));
    EXPECT_EQ(module.Load(kStringListResource, 2, bytes), EIO);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(module.Load(kStringListResource, 3, bytes), EIO);
    ASSERT_EQ(module.Load(kStringListResource, 4, bytes), 0);
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{7, 7}));
}

TEST(Resources, PluginModuleCarriesNoInMemoryLists) {
    // Lists 420 and 450 live in memory, never in the resources.
    EXPECT_FALSE(PluginResources().Contains(kStringListResource, 420));
    EXPECT_FALSE(PluginResources().Contains(kStringListResource, 450));
    // The same module has to come back from both calls, or resources added through one reference
    // would be missing from the other.
    EXPECT_EQ(&PluginResources(), &PluginResources());
}
