// The effect catalogue's data, component naming, legacy names, and the
// registry filled from a small catalogue of test effects with class UIDs
// from the emulated host's UID service.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "acf/ACFIds.h"
#include "hostemu/Host.h"
#include "hostemu/NameUid.h"
#include "shell/TestEffects.h"
#include "shell/registry/EffectCatalogue.h"
#include "shell/registry/FilterManager.h"
#include "resources/StringTables.h"

// Checks the catalogue table, the names derived from it, and the registry that turns catalogue
// rows and registered effect classes into numbered entries. The data tests read the full
// catalogue, while the registry tests use a small one whose rows mostly match effect classes
// registered here by filter id. The entry lists are shared by the whole process and are filled
// once, before the first RegistryTest case, so each new manager object sees the same entries.
// Class UIDs, in contrast, belong to one manager and exist there only after BuildUIDMaps has run.
KIV_BEGIN_DEPTH

namespace RegistryTests {
namespace {

// ---------------------------------------------------------------- catalogue data

TEST(RegistryCatalogue, RowsCoverEveryEntryInOrderWithTheDocumentedVariantCounts) {
    const CatalogueView all = FullCatalogue();
    ASSERT_EQ(all.count, 122u);
    // The first entry number expected of the coming row. Each letter in variants takes one number,
    // so a "PR" row starting at 0 ends at 0 + 2 - 1 = 1 and the next row has to start at 2. A gap
    // or overlap fails at the row that causes it.
    int32_t next = 0;
    std::map<char, int> variants;
    std::set<int32_t> effectIds, filterIds;
    for (size_t i = 0; i < all.count; ++i) {
        const CatalogueRow& row = all.rows[i];
        SCOPED_TRACE(row.className);
        EXPECT_EQ(row.firstEntry, next);
        const int32_t n = int32_t(std::strlen(row.variants));
        EXPECT_EQ(row.lastEntry, next + n - 1);
        next += n;
        for (const char* v = row.variants; *v; ++v) ++variants[*v];
        // insert reports false in second when the value is already in the set, so a repeated id is
        // caught at its second row. Ids have to be unique because rows are looked up by either of
        // them.
        EXPECT_TRUE(effectIds.insert(row.effectId).second) << "effect id repeated";
        EXPECT_TRUE(filterIds.insert(row.filterId).second) << "filter id repeated";
        EXPECT_GE(row.effectId, 168);
        EXPECT_LE(row.effectId, 362);
        EXPECT_GE(row.filterId, 178);
        EXPECT_LE(row.filterId, 462);
        // The name column is the class's entry in the effect-name table.
        EXPECT_EQ(gEffectNames[row.effectId], row.effectName);
    }
    // After the loop next is the total number of entries. The counts below add up to 116 + 31 +
    // 121 = 268, which agrees with a "PTR" row that starts at 265 and ends at 267.
    EXPECT_EQ(next, kCatalogueEntryCount);
    EXPECT_EQ(variants['P'], 116);
    EXPECT_EQ(variants['T'], 31);
    EXPECT_EQ(variants['R'], 121);
    EXPECT_EQ(*filterIds.rbegin(), 462);  // needs the last of the 463 description slots
}

TEST(RegistryCatalogue, SpotChecksOfRows) {
    struct Expect {
        int32_t effectId, filterId, firstEntry;
        const char *variants, *category, *name;
        bool singleThreaded;
    };
    const Expect cases[] = {
        {207, 216, 0, "PR", "KIV Blur & Sharpen", "KIV Blur", false},
        {181, 191, 32, "PR", "KIV Color Correction", "KIV Invert", false},
        {272, 281, 136, "R", "KIV Particle", "KIV Duzavoda Zezav", false},
        {273, 282, 137, "TR", "KIV Particle", "KIV Zerar Aruve", false},
        {284, 293, 184, "P", "KIV Time", "KIV Wide Time", true},
        {299, 319, 185, "PTR", "KIV Obsolete", "KIV Blur Dissolve", false},
        {302, 323, 239, "PR", "KIV Image", "KIV Difference Blend", false},
        {362, 462, 265, "PTR", "KIV Obsolete", "KIV Vector Blur Dissolve", false},
    };
    for (const Expect& c : cases) {
        const CatalogueRow* row = FindCatalogueRowByEffectId(FullCatalogue(), c.effectId);
        ASSERT_NE(row, nullptr) << c.effectId;
        EXPECT_EQ(row->filterId, c.filterId);
        EXPECT_EQ(row->firstEntry, c.firstEntry);
        EXPECT_STREQ(row->variants, c.variants);
        EXPECT_STREQ(row->category, c.category);
        EXPECT_STREQ(row->effectName, c.name);
        EXPECT_EQ(row->plainSingleThreaded, c.singleThreaded);
        // Compares pointers, not contents, so both lookups have to lead to the same row of the
        // same table.
        EXPECT_EQ(FindCatalogueRowByFilterId(FullCatalogue(), c.filterId), row);
    }
    // The six classes without a plain entry.
    std::set<std::string> noPlain;
    for (size_t i = 0; i < FullCatalogue().count; ++i)
        if (!RowHasVariant(FullCatalogue().rows[i], 'P')) noPlain.insert(FullCatalogue().rows[i].effectName);
    // Six names agree with the counts above: 122 rows less 116 plain entries. The set sorts its
    // names, so their order in this list doesn't matter.
    EXPECT_EQ(noPlain, (std::set<std::string>{"KIV Duzavoda Zezav", "KIV Simple Shadow", "KIV Super Shadow",
                                              "KIV Repetile", "KIV Zerar Aruve", "KIV Advanced 3D"}));
}

// ---------------------------------------------------------------- names

TEST(RegistryComponentName, EveryVariantAndKindSuffix) {
    struct Case {
        int32_t effectId;
        uint16_t variant;
        bool realTimeOnly;
        int32_t kind;
        const char* name;
    };
    // A name is built as KIV_, the effect id, then _Trans for variant 2 or _Filter otherwise, then
    // _RT for variant 4, then the suffix of the kind. An effect that is real-time only leaves out
    // _RT, so 272 with variant 4 is plain KIV_272_Filter. Kinds run from 1 to 5, kind 1 adds no
    // suffix, and the kinds just outside, 0 and 6, give an empty name.
    const Case cases[] = {
        {207, 0, false, 1, "KIV_207_Filter"},
        {207, 4, false, 1, "KIV_207_Filter_RT"},
        {207, 4, false, 2, "KIV_207_Filter_RT_UpdateParams"},
        {207, 4, false, 3, "KIV_207_Filter_RT_Overlay"},
        {207, 0, false, 4, "KIV_207_Filter_Conform"},
        {207, 0, false, 5, "KIV_207_Filter_UI"},
        {285, 2, false, 1, "KIV_285_Trans"},
        {285, 2, false, 3, "KIV_285_Trans_Overlay"},
        {272, 4, true, 1, "KIV_272_Filter"},
        {273, 2, true, 1, "KIV_273_Trans"},
        {273, 4, true, 5, "KIV_273_Filter_UI"},
        {207, 0, false, 0, ""},
        {207, 0, false, 6, ""},
    };
    // Makes the real-time answer a plain field, so one class can serve both sorts of rows in the
    // table.
    struct NamedEffect : TestEffect {
        bool rtOnly = false;
        bool IsRealTimeOnly() override { return rtOnly; }
    };
    for (const Case& c : cases) {
        NamedEffect e;
        e.effectId = c.effectId;
        e.rtOnly = c.realTimeOnly;
        e.SetVariantFlags(c.variant);
        EXPECT_EQ(ComponentName(e, c.kind), c.name) << c.effectId << " variant " << c.variant << " kind " << c.kind;
    }
}

// The last argument picks the generation in the name: 0, 1 and 2 give V3, V4 and V5. Any other
// index, or a null name, fails and leaves the output string as it was, which is why it is reset
// before the failing calls.
TEST(RegistryComponentName, LegacyEffectNames) {
    std::string out = "unchanged";
    EXPECT_EQ(LegacyEffectName("KIV Blur MT", out, 0), acf::kOk);
    EXPECT_EQ(out, "EFF_AVX_Qorvane, Inc. V3 AVX 1.5_KIV Blur MT_$");
    EXPECT_EQ(LegacyEffectName("KIV Blur MT", out, 1), acf::kOk);
    EXPECT_EQ(out, "EFF_AVX_Qorvane, Inc. V4 AVX 1.5_KIV Blur MT_$");
    EXPECT_EQ(LegacyEffectName("KIV Blur MT", out, 2), acf::kOk);
    EXPECT_EQ(out, "EFF_AVX_Qorvane, Inc. V5 AVX 1.5_KIV Blur MT_$");
    out = "unchanged";
    EXPECT_EQ(LegacyEffectName("KIV Blur MT", out, 3), acf::MakeResult(0x80000008u));
    EXPECT_EQ(LegacyEffectName(nullptr, out, 0), acf::MakeResult(0x80000008u));
    EXPECT_EQ(LegacyEffectName("KIV Blur MT", out, -1), acf::MakeResult(0x80000008u));
    EXPECT_EQ(out, "unchanged");
}

// ---------------------------------------------------------------- the registry

// Test effects of the registry tests, under free description slots.
constexpr int32_t kRegBlurFilterId = 110;
constexpr int32_t kRegWipeFilterId = 111;
constexpr int32_t kRegOnlyRtFilterId = 112;
constexpr int32_t kRegSingleFilterId = 113;

// Carries two separate ids: the filter id goes to the base class and is the one registration uses,
// while the effect id becomes the number in component names.
struct RegEffect : TestEffect {
    RegEffect(int32_t filterId, int32_t id, bool rtOnly = false) : TestEffect(filterId), fRtOnly(rtOnly) {
        effectId = id;
    }
    bool IsRealTimeOnly() override { return fRtOnly; }
    bool fRtOnly;
};
struct RegBlur : RegEffect {
    RegBlur() : RegEffect(kRegBlurFilterId, 207) {}
};
struct RegWipe : RegEffect {
    RegWipe() : RegEffect(kRegWipeFilterId, 285) {}
};
// The only test effect that claims to be real-time only, so its single 'R' entry is named without
// _RT.
struct RegOnlyRt : RegEffect {
    RegOnlyRt() : RegEffect(kRegOnlyRtFilterId, 272, true) {}
};
struct RegSingle : RegEffect {
    RegSingle() : RegEffect(kRegSingleFilterId, 284) {}
};

// Ties a class to its filter id, under which EffectClassRegistration::Find later returns a
// function that creates the effect. A catalogue row yields entries only if its filter id has such
// a registration.
KIV_REGISTER_EFFECT(RegBlur, kRegBlurFilterId);
KIV_REGISTER_EFFECT(RegWipe, kRegWipeFilterId);
KIV_REGISTER_EFFECT(RegOnlyRt, kRegOnlyRtFilterId);
KIV_REGISTER_EFFECT(RegSingle, kRegSingleFilterId);
// A second class under a filter id that is taken is refused.
KIV_REGISTER_EFFECT(RegWipe, kRegBlurFilterId);

// Filter id 114 has no registered class, so the "NotBuilt" row drops out with its entries 2 and 3.
// The rows behind it move up: "RegWipe" is listed as 4 to 6 here but gets registry indexes 2 to 4.
// Registry indexes therefore can't be read from the entry columns of this table.
const CatalogueRow kRegCatalogue[] = {
    {0, 1, "RegBlur", 207, kRegBlurFilterId, "PR", "KIV Blur & Sharpen", "KIV Blur", false},
    {2, 3, "NotBuilt", 208, 114, "PR", "KIV Blur & Sharpen", "KIV Channel Blur", false},
    {4, 6, "RegWipe", 285, kRegWipeFilterId, "PTR", "KIV Obsolete", "KIV Grid Wipe", false},
    {7, 7, "RegOnlyRt", 272, kRegOnlyRtFilterId, "R", "KIV Particle", "KIV Duzavoda Zezav", false},
    {8, 8, "RegSingle", 284, kRegSingleFilterId, "P", "KIV Time", "KIV Wide Time", true},
};
// What the registry makes of it: the row that is not built is left out.
const char* const kRegNames[] = {"KIV_207_Filter", "KIV_207_Filter_RT", "KIV_285_Filter", "KIV_285_Trans",
                                 "KIV_285_Filter_RT", "KIV_272_Filter", "KIV_284_Filter"};
// Two entries for the blur, three for the wipe and one for each of the last two rows. It has to be
// kept in step with kRegNames and with the expectations in the first registry test.
constexpr int32_t kRegEntries = 7;

acf::UID NameUID(const std::string& name) { return ruv2host::MakeNameUID(acf::kUIDNameSpace, name); }

// The process-wide lists are filled once, from the test catalogue, by the
// first registry of this test program.
class RegistryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The lists can't be filled a second time, so a filled registry is left as it is.
        if (GetFilterCount() != 0) return;
        const CatalogueView previous = ActiveCatalogue();
        // The test catalogue has to be active before RegisterFilters runs, because the rows are
        // taken from the active catalogue at that moment. The filler object can go away
        // afterwards, since the lists don't belong to it.
        UseCatalogue(CatalogueView{kRegCatalogue, sizeof kRegCatalogue / sizeof kRegCatalogue[0]});
        AVXKIVAllFiltersManager filler;
        filler.RegisterFilters(false);
        UseCatalogue(previous);
    }
    ruv2host::Host host;
};

TEST_F(RegistryTest, EntriesFollowTheBuiltRowsInCatalogueOrder) {
    ASSERT_EQ(GetFilterCount(), kRegEntries);
    // Counts the wipe class that was offered under the blur's filter id. The check is a lower
    // bound, so other duplicates in the same test program don't break it.
    EXPECT_GE(EffectClassRegistration::DuplicateRegistrations(), 1);
    std::unique_ptr<FilterShell> first(EffectClassRegistration::Find(kRegBlurFilterId)());
    // 207 is the blur's effect id; had the later registration won, the wipe's 285 would come back.
    EXPECT_EQ(first->GetEffectId(), 207);  // the first registration stays

    AVXKIVAllFiltersManager registry;
    struct Expect {
        int32_t filterId;
        uint16_t variant;
        bool multiThreaded;
    };
    // The variant letters become flags: 'P' is 0, 'T' is 2 and 'R' is 4. Only the last entry is
    // not multi-threaded, because its row has plainSingleThreaded set.
    const Expect expect[kRegEntries] = {
        {kRegBlurFilterId, 0, true},   {kRegBlurFilterId, 4, true},   {kRegWipeFilterId, 0, true},
        {kRegWipeFilterId, 2, true},   {kRegWipeFilterId, 4, true},   {kRegOnlyRtFilterId, 4, true},
        {kRegSingleFilterId, 0, false},
    };
    for (int32_t i = 0; i < kRegEntries; ++i) {
        int32_t filterId = -1;
        std::unique_ptr<FilterShell> effect(registry.CreateFilter(i, &filterId));
        ASSERT_NE(effect, nullptr) << i;
        EXPECT_EQ(filterId, expect[i].filterId) << i;
        EXPECT_EQ(effect->GetFilterId(), expect[i].filterId) << i;
        EXPECT_EQ(effect->GetVariantFlags(), expect[i].variant) << i;
        EXPECT_EQ(effect->IsMultiThreaded(), expect[i].multiThreaded) << i;
        EXPECT_EQ(registry.GetComponentName(i, 1), kRegNames[i]) << i;
        // The answer follows the variant and not the name: entry 5 is real-time although its name,
        // KIV_272_Filter, has no _RT.
        EXPECT_EQ(registry.IsRealTimeEntry(i), expect[i].variant == 4) << i;
    }
    int32_t untouched = 77;
    EXPECT_EQ(registry.CreateFilter(-1, &untouched), nullptr);
    EXPECT_EQ(registry.CreateFilter(kRegEntries, &untouched), nullptr);
    // A bad index gives no effect and leaves the filter id alone, so a caller has to test the
    // pointer before using the id.
    EXPECT_EQ(untouched, 77);
    EXPECT_FALSE(registry.IsRealTimeEntry(kRegEntries));
    EXPECT_FALSE(registry.IsPixelChooserEntry(0));

    // Filling again adds nothing.
    registry.RegisterFilters(false);
    // SetUpTestSuite has put the previous catalogue back by now, so the unchanged count also shows
    // that no rows of that other catalogue were added.
    EXPECT_EQ(GetFilterCount(), kRegEntries);
}

TEST_F(RegistryTest, ClassUIDMapsComeFromTheHostsUIDService) {
    AVXKIVAllFiltersManager registry;
    EXPECT_FALSE(registry.IsReady());
    // Before the maps are built there is no UID to point to, so callers have to be ready for null.
    EXPECT_EQ(registry.GetClassUID(0, 1), nullptr);
    registry.BuildUIDMaps(host.Unknown());
    ASSERT_TRUE(registry.IsReady());

    const acf::UID blurClass = NameUID("KIV_207_Filter_Class");
    ASSERT_NE(registry.GetClassUID(0, 1), nullptr);
    EXPECT_EQ(*registry.GetClassUID(0, 1), blurClass);
    EXPECT_EQ(registry.GetComponentKind(blurClass), 1);
    EXPECT_EQ(registry.GetIndexOfUID(blurClass, 1), 0);
    // A lookup needs the matching kind: this UID belongs to kind 1, so asking for kind 2 finds
    // nothing. A kind out of range, such as 6, gives the same -1.
    EXPECT_EQ(registry.GetIndexOfUID(blurClass, 2), -1);
    EXPECT_EQ(registry.GetIndexOfUID(blurClass, 6), -1);
    EXPECT_EQ(registry.GetClassUID(0, 0), nullptr);
    EXPECT_EQ(registry.GetClassUID(kRegEntries, 1), nullptr);
    // A component UID is not a class UID.
    EXPECT_EQ(registry.GetComponentKind(NameUID("KIV_207_Filter")), 0);

    // Every (entry, kind) has its own class UID, found back by kind and index.
    for (int32_t i = 0; i < kRegEntries; ++i) {
        for (int32_t kind = 1; kind <= 5; ++kind) {
            // Class names put _Class behind the kind suffix. Entry 1 with kind 3 becomes
            // KIV_207_Filter_RT_Overlay_Class.
            const std::string name = std::string(kRegNames[i]) + ComponentKindSuffix(kind) + "_Class";
            SCOPED_TRACE(name);
            const acf::UID uid = NameUID(name);
            EXPECT_EQ(*registry.GetClassUID(i, kind), uid);
            EXPECT_EQ(registry.GetComponentKind(uid), kind);
            EXPECT_EQ(registry.GetIndexOfUID(uid, kind), i);
        }
    }
    int32_t filterId = -1;
    std::unique_ptr<FilterShell> wipe(
        registry.CreateFilterByUID(NameUID("KIV_285_Trans_Class"), 1, &filterId));
    ASSERT_NE(wipe, nullptr);
    EXPECT_EQ(filterId, kRegWipeFilterId);
    EXPECT_EQ(wipe->GetVariantFlags(), 2);
    // The UID is known, but under kind 1, so asking for it as kind 2 creates nothing.
    EXPECT_EQ(registry.CreateFilterByUID(NameUID("KIV_285_Trans_Class"), 2, &filterId), nullptr);
}

TEST_F(RegistryTest, ComponentUIDsAndTheirFailures) {
    AVXKIVAllFiltersManager registry;
    acf::UID component = acf::kNilUID, cls = acf::kNilUID;
    // Works on a manager whose maps were never built, because the UIDs are made from the name
    // during the call. Entry 1 is the blur's real-time variant and kind 3 the overlay.
    ASSERT_TRUE(registry.MakeComponentUIDs(1, host.Unknown(), &component, &cls, 3));
    EXPECT_EQ(component, NameUID("KIV_207_Filter_RT_Overlay"));
    EXPECT_EQ(cls, NameUID("KIV_207_Filter_RT_Overlay_Class"));
    EXPECT_FALSE(registry.MakeComponentUIDs(1, nullptr, &component, &cls, 3));
    EXPECT_FALSE(registry.MakeComponentUIDs(kRegEntries, host.Unknown(), &component, &cls, 1));
    // Kind 0 has no component name, so there is nothing to make a UID from. The two calls above
    // fail for a missing host and for an index one past the end.
    EXPECT_FALSE(registry.MakeComponentUIDs(0, host.Unknown(), &component, &cls, 0));

    // Without a UID service the maps keep nil UIDs, which match nothing.
    AVXKIVAllFiltersManager noService;
    noService.BuildUIDMaps(nullptr);
    EXPECT_TRUE(noService.IsReady());
    ASSERT_NE(noService.GetClassUID(0, 1), nullptr);
    EXPECT_TRUE(acf::IsNil(*noService.GetClassUID(0, 1)));
    // Every slot holds the nil UID here, so a bare comparison would match at once. Nil has to be
    // ruled out in both lookups, or an unset UID would be taken for a real component.
    EXPECT_EQ(noService.GetComponentKind(acf::kNilUID), 0);
    EXPECT_EQ(noService.GetIndexOfUID(acf::kNilUID, 1), -1);
}

TEST(RegistryIdentity, FixedAnswers) {
    AVXKIVAllFiltersManager registry;
    acf::UID uid = acf::kNilUID;
    // The caller's own pointer comes back, so the call can be used directly as an expression.
    EXPECT_EQ(registry.GetPluginUID(&uid), &uid);
    EXPECT_EQ(uid, kPluginUID);
    EXPECT_NE(kPluginUID, kVendorUID);
    EXPECT_STREQ(registry.GetDefaultCategory(), "KIV Stylize");
    // The names are UTF-16 pointers; wrapping one side in a string makes the check compare text
    // instead of addresses.
    EXPECT_EQ(std::u16string(registry.GetProductName()), u"Kivara");
    EXPECT_EQ(std::u16string(registry.GetPluginDescription()),
              u"An KIV AVX plugin that encapsulates our combined filters");
    EXPECT_STREQ(registry.Get16BitLibraryName(), "KIV7_16bit.dll");
    EXPECT_STREQ(registry.GetFloatLibraryName(), "KIV7_Float.dll");
    EXPECT_TRUE(registry.DefaultGeometricsEnabled());
    // The library's registry exists from the start.
    ASSERT_NE(gFilterManager, nullptr);
    EXPECT_STREQ(gFilterManager->GetDefaultCategory(), "KIV Stylize");
}

}  // namespace

}  // namespace RegistryTests
KIV_END_DEPTH
