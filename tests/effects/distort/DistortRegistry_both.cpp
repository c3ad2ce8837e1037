// The registry facts of the distortion effects: effect and descriptor ids,
// the chooser option word, the row count, the category and the tracker's
// "Apply" items.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "effects/distort/BendIt.h"
#include "effects/distort/Bulge.h"
#include "effects/distort/FloMotion.h"
#include "effects/distort/Lens.h"
#include "effects/distort/Slant.h"
#include "effects/distort/Spherize.h"
#include "effects/distort/PowerPin.h"
#include "effects/distort/RAWaves.h"
#include "effects/distort/Twirl.h"
#include "effects/distort/Variru.h"
#include "effects/distort/RipplePulse.h"
#include "effects/distort/Smear.h"
#include "effects/distort/Split.h"
#include "effects/distort/Tiler.h"
#include "effects/distort/WaterWaves.h"
#include "effects/distort/Zozudore.h"

// Checks each effect in a fixed table against the numbers and texts it reports to the rest of the
// program. The single test makes an effect from its factory, questions it, then looks up its
// parameter defaults by filter id. The effect has to exist before that lookup, because
// constructing it is what makes its descriptions available.
KIV_BEGIN_DEPTH
namespace DistortRegistryTests {
namespace {

// Filled by position; effectId and filterId are neighbours of the same type, so swapping them
// still compiles.
struct Fact {
    std::function<KIVDistortFilter*()> make;
    // Two separate number ranges that overlap: 231 is Twirl's effect id and Power Pin's filter id.
    // Neither follows from the other, since the gap is 9 for Bulge (216, 225) but 10 for Bend It
    // (193, 203).
    int32_t effectId, filterId;
    // Says nothing about the tracker items: Flo Motion has 0 here yet lists PixelChooser, and
    // Tiler has 0x540 without listing it.
    uint32_t options;
    int32_t rows;
    // The whole popup text with "|" between items, so order and spelling both count.
    const char* trackerItems;
};

// Returns an owning raw pointer; the caller has to take charge of it.
template <class T>
std::function<KIVDistortFilter*()> Make() {
    return [] { return new T(); };
}

// Holds factories only, so no effect is constructed while the program's static data is set up.
const Fact kFacts[] = {
    {Make<KIVBulgeFilterNS::KIVBulgeFilter>(), 216, 225, 0x540, 142, "None|PixelChooser|Center"},
    {Make<KIVTwirlFilterNS::KIVTwirlFilter>(), 231, 240, 0x540, 74, "None|PixelChooser|Twirl Center"},
    {Make<WaterWavesFilterNS::WaterWavesFilter>(), 232, 241, 0x40, 94, "None|PixelChooser|Spotlight"},
    {Make<RAReziZorudFilterNS::RAReziZorudFilter>(), 217, 226, 0x40, 75,
     "None|PixelChooser|RAReziZorud From|RAReziZorud To"},
    {Make<RAZidevedFilterNS::RAZidevedFilter>(), 218, 227, 0x40, 75, "None|PixelChooser"},
    {Make<PowerPinFilterNS::PowerPinFilter>(), 222, 231, 0x40, 77,
     "None|PixelChooser|Top Left|Top Right|Bottom Left|Bottom Right"},
    {Make<SlantFilterNS::SlantFilter>(), 224, 233, 0x40, 74, "None|PixelChooser|Floor"},
    {Make<SlantMatteFilterNS::SlantMatteFilter>(), 225, 234, 0x40, 75, "None|PixelChooser|Floor"},
    {Make<SpherizeFilterNS::SpherizeFilter>(), 227, 236, 0x540, 77, "None|PixelChooser|Center"},
    {Make<LensFilterNS::LensFilter>(), 221, 230, 0x540, 141, "None|PixelChooser|Center"},
    {Make<ZozudoreFilterNS::ZozudoreFilter>(), 220, 229, 0, 78, "None|PixelChooser"},
    {Make<TilerFilterNS::TilerFilter>(), 230, 239, 0x540, 146, "None|Center"},
    {Make<BendItFilterNS::BendItFilter>(), 193, 203, 0, 110, "None|Start|End"},
    {Make<VariruFilterNS::VariruFilter>(), 194, 204, 0x40, 142, "None|PixelChooser|Point A|Point B"},
    {Make<FloMotionFilterNS::FloMotionFilter>(), 219, 228, 0, 146, "None|PixelChooser|Knot 1|Knot 2"},
    {Make<RipplePulseFilterNS::RipplePulseFilter>(), 223, 232, 0x540, 77, "None|PixelChooser|Center"},
    {Make<SplitFilterNS::SplitFilter>(), 228, 237, 0x40, 141, "None|PixelChooser|Point A|Point B"},
    {Make<SmearFilterNS::SmearFilter>(), 226, 235, 0x40, 75, "None|PixelChooser|Smear From|Smear To"},
};

TEST(KIV_SUITE(DistortRegistry), EveryEffectAnswersItsRegistryFacts) {
    for (const Fact& f : kFacts) {
        // Takes ownership, so each effect is destroyed before the next one is made.
        std::unique_ptr<KIVDistortFilter> e(f.make());
        SCOPED_TRACE(e->GetDisplayName());
        EXPECT_EQ(e->GetEffectId(), f.effectId);
        EXPECT_EQ(e->GetFilterId(), f.filterId);
        EXPECT_EQ(e->GetChooserOptions(), f.options);
        EXPECT_EQ(e->GetParamCount(), f.rows);
        EXPECT_STREQ(e->GetCategory(), "KIV Distort");
        std::string items;
        e->GetPopupText(items);
        EXPECT_EQ(items, f.trackerItems);
        // "Blur Matte" defaults to 5 in every chooser effect of the family.
        if (e->GetTraits().hasChooser) {
            // Defaults are stored as raw 32-bit patterns. This one is a float and has to be
            // converted before it is compared with 5.0f; the checkbox below is an integer and is
            // compared directly with 1.
            EXPECT_EQ(ParamBitsFloat(GetParamDescriptionTable(f.filterId).GetDefaultBits(kPCBlurId)), 5.0f);
        }
        EXPECT_EQ(GetParamDescriptionTable(f.filterId).GetDefaultBits(kivdistort::kHiddenShellCheckboxId), 1u);
    }
}

}  // namespace
}  // namespace DistortRegistryTests
KIV_END_DEPTH
