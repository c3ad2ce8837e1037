// The effect catalogue's rows and the list of registered class factories.
#include "shell/registry/EffectCatalogue.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

// Holds the fixed table of effect classes and, apart from it, a linked list of the factories that
// build them; the filter id is the key that joins the two. Lookups scan a view of the table, while
// registrations push themselves onto the list as static objects are constructed. The table, the
// active view and the list head need no constructor to run first, so the order in which files are
// initialised does not matter. The list is kept with atomics, but the active view is a plain
// variable and has to be chosen before other threads read it.
KIV_BEGIN_DEPTH

// Entries, class, effect id, filter id, variants, category, effect name.
// Grouped by category: blur and sharpen, colour correction, distortion,
// edges, image, light, particles, perspective, stylize, time, then the
// transitions (Difference Blend, an image effect, stands among them).
const CatalogueRow kEffectCatalogue[kCatalogueClassCount] = {
    {0, 1, "KIVBlurFilterNS::BlurFilter", 207, 216, "PR", "KIV Blur & Sharpen", "KIV Blur", false},
    {2, 3, "ChannelBlurFilterNS::ChannelBlurFilter", 208, 217, "PR", "KIV Blur & Sharpen", "KIV Channel Blur", false},
    {4, 5, "ChromaLumaBlurFilterNS::ChromaLumaBlurFilter", 209, 218, "PR", "KIV Blur & Sharpen", "KIV Chroma Luma Blur", false},
    {6, 7, "DirectionalBlurFilterNS::DirectionalBlurFilter", 210, 219, "PR", "KIV Blur & Sharpen", "KIV Directional Blur", false},
    {8, 9, "SharpenFilterNS::SharpenFilter", 182, 192, "PR", "KIV Blur & Sharpen", "KIV Sharpen", false},
    {10, 11, "SoftenFilterNS::SoftenFilter", 183, 193, "PR", "KIV Blur & Sharpen", "KIV Soften", false},
    {12, 13, "SpinBlurFilterNS::SpinBlurFilter", 211, 220, "PR", "KIV Blur & Sharpen", "KIV Spin Blur", false},
    {14, 15, "KIVSpiralBlurFilterNS::SpiralBlurFilter", 212, 221, "PR", "KIV Blur & Sharpen", "KIV Spiral Blur", false},
    {16, 17, "KIVUnsharpMaskFilterNS::KIVUnsharpMaskFilter", 213, 222, "PR", "KIV Blur & Sharpen", "KIV Unsharp Mask", false},
    {18, 19, "VectorBlurFilterNS::VectorBlurFilter", 214, 223, "PR", "KIV Blur & Sharpen", "KIV Vector Blur", false},
    {20, 21, "ZoomBlurFilterNS::ZoomBlurFilter", 215, 224, "PR", "KIV Blur & Sharpen", "KIV Zoom Blur", false},
    {22, 23, "BrightnessContrastFilterNS::BrightnessContrastFilter", 200, 209, "PR", "KIV Color Correction", "KIV Brightness-Contrast", false},
    {24, 25, "ColorBalanceHLSFilterNS::ColorBalanceHLSFilter", 201, 210, "PR", "KIV Color Correction", "KIV Color Balance HLS", false},
    {26, 27, "ColorBalanceRGBFilterNS::ColorBalanceRGBFilter", 202, 211, "PR", "KIV Color Correction", "KIV Color Balance RGB", false},
    {28, 29, "ColorOffsetFilterNS::ColorOffsetFilter", 203, 212, "PR", "KIV Color Correction", "KIV Color Offset", false},
    {30, 31, "GammaPedestalGainFilterNS::GammaPedestalGainFilter", 199, 208, "PR", "KIV Color Correction", "KIV Gamma-Pedestal-Gain", false},
    {32, 33, "KIVInvertFilterNS::KIVInvertFilter", 181, 191, "PR", "KIV Color Correction", "KIV Invert", false},
    {34, 35, "ReplaceColorFilterNS::ReplaceColorFilter", 204, 213, "PR", "KIV Color Correction", "KIV Replace Color", false},
    {36, 37, "ThresholdFilterNS::ThresholdFilter", 178, 188, "PR", "KIV Color Correction", "KIV Threshold", false},
    {38, 39, "ThresholdRGBFilterNS::ThresholdRGBFilter", 179, 189, "PR", "KIV Color Correction", "KIV ThresholdRGB", false},
    {40, 41, "TintFilterNS::TintFilter", 205, 214, "PR", "KIV Color Correction", "KIV Tint", false},
    {42, 43, "TonerFilterNS::TonerFilter", 206, 215, "PR", "KIV Color Correction", "KIV Toner", false},
    {44, 45, "VariruFilterNS::VariruFilter", 194, 204, "PR", "KIV Distort", "KIV Variru", false},
    {46, 47, "BendItFilterNS::BendItFilter", 193, 203, "PR", "KIV Distort", "KIV Bend It", false},
    {48, 49, "KIVBulgeFilterNS::KIVBulgeFilter", 216, 225, "PR", "KIV Distort", "KIV Bulge", false},
    {50, 51, "RAReziZorudFilterNS::RAReziZorudFilter", 217, 226, "PR", "KIV Distort", "KIV RA Rezi Zorud", false},
    {52, 53, "RAZidevedFilterNS::RAZidevedFilter", 218, 227, "PR", "KIV Distort", "KIV RA Zideved", false},
    {54, 55, "FloMotionFilterNS::FloMotionFilter", 219, 228, "PR", "KIV Distort", "KIV Flo Motion", false},
    {56, 57, "ZozudoreFilterNS::ZozudoreFilter", 220, 229, "PR", "KIV Distort", "KIV Zozudore", false},
    {58, 59, "LensFilterNS::LensFilter", 221, 230, "PR", "KIV Distort", "KIV Lens", false},
    {60, 61, "PowerPinFilterNS::PowerPinFilter", 222, 231, "PR", "KIV Distort", "KIV Power Pin", false},
    {62, 63, "RipplePulseFilterNS::RipplePulseFilter", 223, 232, "PR", "KIV Distort", "KIV Ripple Pulse", false},
    {64, 65, "SlantFilterNS::SlantFilter", 224, 233, "PR", "KIV Distort", "KIV Slant", false},
    {66, 67, "SlantMatteFilterNS::SlantMatteFilter", 225, 234, "PR", "KIV Distort", "KIV Slant Matte", false},
    {68, 69, "SmearFilterNS::SmearFilter", 226, 235, "PR", "KIV Distort", "KIV Smear", false},
    {70, 71, "SpherizeFilterNS::SpherizeFilter", 227, 236, "PR", "KIV Distort", "KIV Spherize", false},
    {72, 73, "SplitFilterNS::SplitFilter", 228, 237, "PR", "KIV Distort", "KIV Split", false},
    {74, 75, "TilerFilterNS::TilerFilter", 230, 239, "PR", "KIV Distort", "KIV Tiler", false},
    {76, 77, "KIVTwirlFilterNS::KIVTwirlFilter", 231, 240, "PR", "KIV Distort", "KIV Twirl", false},
    {78, 79, "WaterWavesFilterNS::WaterWavesFilter", 232, 241, "PR", "KIV Distort", "KIV Water Waves", false},
    {80, 81, "BurnEdgesFilterNS::BurnEdgesFilter", 247, 256, "PR", "KIV Edges", "KIV Burn Edges", false},
    {82, 83, "GradientBlurFilterNS::GradientBlurFilter", 248, 257, "PR", "KIV Edges", "KIV Gradient Blur", false},
    {84, 85, "PowerRampFilterNS::PowerRampFilter", 249, 258, "PR", "KIV Edges", "KIV Power Ramp", false},
    {86, 87, "SparkleEdgesFilterNS::SparkleEdgesFilter", 250, 259, "PR", "KIV Edges", "KIV Sparkle Edges", false},
    {88, 89, "SpotBlurFilterNS::SpotBlurFilter", 251, 260, "PR", "KIV Edges", "KIV Spot Blur", false},
    {90, 91, "SpotFeatherFilterNS::SpotFeatherFilter", 252, 261, "PR", "KIV Edges", "KIV Spot Feather", false},
    {92, 93, "SpotFrameFilterNS::SpotFrameFilter", 253, 262, "PR", "KIV Edges", "KIV Spot Frame", false},
    {94, 95, "ZureZorovoFilterNS::ZureZorovoFilter", 254, 263, "PR", "KIV Edges", "KIV Zure Zorovo", false},
    {96, 97, "SpotTurbulenceFilterNS::SpotTurbulenceFilter", 171, 181, "PR", "KIV Edges", "KIV Spot Turbulence", false},
    {98, 99, "WiggleEdgesFilterNS::WiggleEdgesFilter", 255, 264, "PR", "KIV Edges", "KIV Wiggle Edges", false},
    {100, 101, "ChannelNoiseFilterNS::ChannelNoiseFilter", 242, 251, "PR", "KIV Image", "KIV Channel Noise", false},
    {102, 103, "KIVCompositeFilterNS::CompositeFilter", 243, 252, "PR", "KIV Image", "KIV Composite", false},
    {104, 105, "MedianFilterNS::MedianFilter", 244, 253, "PR", "KIV Image", "KIV Median", false},
    {106, 107, "MinMaxFilterNS::MinMaxFilter", 172, 182, "PR", "KIV Image", "KIV MinMax", false},
    {108, 109, "NoiseFilterNS::NoiseFilter", 245, 254, "PR", "KIV Image", "KIV Noise", false},
    {110, 111, "SimpleWireRemovalFilterNS::SimpleWireRemovalFilter", 246, 255, "PR", "KIV Image", "KIV Simple Wire Removal", false},
    {112, 113, "LightBlastFilterNS::LightBlastFilter", 234, 243, "PR", "KIV Light", "KIV Light Blast", false},
    {114, 115, "LightRaysFilterNS::LightRaysFilter", 236, 245, "PR", "KIV Light", "KIV Light Rays", false},
    {116, 117, "KIVLightSweepFilterNS::LightSweepFilter", 237, 246, "PR", "KIV Light", "KIV Light Sweep", false},
    {118, 119, "LightTornadoFilterNS::LightTornadoFilter", 238, 247, "PR", "KIV Light", "KIV Light Tornado", false},
    {120, 121, "LightWhirlFilterNS::LightWhirlFilter", 239, 248, "PR", "KIV Light", "KIV Light Whirl", false},
    {122, 123, "KIVSpotlightFilterNS::SpotlightFilter", 240, 249, "PR", "KIV Light", "KIV Spotlight", false},
    {124, 125, "DozeVidideFilterNS::DozeVidideFilter", 173, 183, "PR", "KIV Particle", "KIV Doze Vidide", false},
    {126, 127, "RuzoruzFilterNS::RuzoruzFilter", 195, 205, "PR", "KIV Particle", "KIV Ruzoruz", false},
    {128, 129, "ZavozuvFilterNS::ZavozuvFilter", 174, 184, "PR", "KIV Particle", "KIV Zavozuv", false},
    {130, 131, "HairFilterNS::HairFilter", 175, 185, "PR", "KIV Particle", "KIV Hair", false},
    {132, 133, "ZeVudadirFilterNS::ZeVudadirFilter", 176, 186, "PR", "KIV Particle", "KIV Ze. Vudadir", false},
    {134, 135, "KIVDiraviveVovevarIVFilterNS::DiraviveVovevarIVFilter", 271, 280, "PR", "KIV Particle", "KIV Diravive Vovevar IV", false},
    {136, 136, "DuzavodaZezavFilterNS::DuzavodaZezavFilter", 272, 281, "R", "KIV Particle", "KIV Duzavoda Zezav", false},
    {137, 138, "ZerarAruveFilterNS::ZerarAruveFilter", 273, 282, "TR", "KIV Particle", "KIV Zerar Aruve", false},
    {139, 140, "RainFilterNS::RainFilter", 274, 283, "PR", "KIV Particle", "KIV Rain", false},
    {141, 142, "SnowFilterNS::SnowFilter", 275, 284, "PR", "KIV Particle", "KIV Snow", false},
    {143, 144, "ZoziZozuvFilterNS::ZoziZozuvFilter", 276, 285, "PR", "KIV Particle", "KIV Zozi Zozuv", false},
    {145, 146, "Advanced3DFilterNS::Advanced3DFilter", 256, 265, "TR", "KIV Perspective", "KIV Advanced 3D", false},
    {147, 148, "KIVCylinderFilterNS::KIVCylinderFilter", 257, 266, "PR", "KIV Perspective", "KIV Cylinder", false},
    {149, 151, "KIVPageTurnFilterNS::KIVPageTurnFilter", 279, 288, "PTR", "KIV Perspective", "KIV Page Turn", false},
    {152, 153, "KIVSphereFilterNS::KIVSphereFilter", 259, 268, "PR", "KIV Perspective", "KIV Sphere", false},
    {154, 154, "SimpleShadowFilterNS::SimpleShadowFilter", 258, 267, "R", "KIV Perspective", "KIV Simple Shadow", false},
    {155, 155, "SuperShadowFilterNS::SuperShadowFilter", 260, 269, "R", "KIV Perspective", "KIV Super Shadow", false},
    {156, 157, "ThreeDReliefFilterNS::ThreeDReliefFilter", 262, 271, "PR", "KIV Stylize", "KIV 3D Relief", false},
    {158, 159, "ZedidororoFilterNS::ZedidororoFilter", 187, 197, "PR", "KIV Stylize", "KIV Zedidororo", false},
    {160, 162, "BurnFilmFilterNS::BurnFilmFilter", 263, 272, "PTR", "KIV Stylize", "KIV Burn Film", false},
    {163, 164, "EmbossFilterNS::EmbossFilter", 264, 273, "PR", "KIV Stylize", "KIV Emboss", false},
    {165, 166, "GlowFilterNS::GlowFilter", 265, 274, "PR", "KIV Stylize", "KIV Glow", false},
    {167, 168, "KIVScatterizeFilterNS::KIVScatterizeFilter", 268, 278, "PR", "KIV Stylize", "KIV Scatterize", false},
    {169, 170, "FractalFilterNS::FractalFilter", 266, 275, "PR", "KIV Stylize", "KIV Fractal", false},
    {171, 172, "GlassFilterNS::GlassFilter", 188, 198, "PR", "KIV Stylize", "KIV Glass", false},
    {173, 174, "DozeDazFilterNS::DozeDazFilter", 190, 200, "PR", "KIV Stylize", "KIV Doze Daz", false},
    {175, 176, "KaleidaFilterNS::KaleidaFilter", 169, 179, "PR", "KIV Stylize", "KIV Kaleida", false},
    {177, 178, "LensStarFilterNS::LensStarFilter", 267, 276, "PR", "KIV Stylize", "KIV Lens Star", false},
    {179, 180, "VoVizazuzuFilterNS::VoVizazuzuFilter", 270, 277, "PR", "KIV Stylize", "KIV Vo. Vizazuzu", false},
    {181, 181, "RepetileFilterNS::RepetileFilter", 177, 187, "R", "KIV Stylize", "KIV Repetile", false},
    {182, 183, "VideoFragmentFilterNS::VideoFragmentFilter", 269, 279, "PR", "KIV Stylize", "KIV Video Fragment", false},
    {184, 184, "WideTimeFilterNS::WideTimeFilter", 284, 293, "P", "KIV Time", "KIV Wide Time", true},
    {185, 187, "BlurDissolveFilterNS::BlurDissolveFilter", 299, 319, "PTR", "KIV Obsolete", "KIV Blur Dissolve", false},
    {188, 190, "GlassWipeFilterNS::GlassWipeFilter", 189, 199, "PTR", "KIV Obsolete", "KIV Glass Wipe", false},
    {191, 193, "GridWipeFilterNS::GridWipeFilter", 285, 294, "PTR", "KIV Obsolete", "KIV Grid Wipe", false},
    {194, 196, "ZozudoreWipeFilterNS::ZozudoreWipeFilter", 291, 310, "PTR", "KIV Obsolete", "KIV Zozudore Wipe", false},
    {197, 199, "ImageWipeFilterNS::ImageWipeFilter", 286, 295, "PTR", "KIV Obsolete", "KIV Image Wipe", false},
    {200, 202, "RaziFilterNS::RaziFilter", 287, 296, "PTR", "KIV Obsolete", "KIV Razi", false},
    {203, 205, "LensWipeFilterNS::LensWipeFilter", 290, 309, "PTR", "KIV Obsolete", "KIV Lens Wipe", false},
    {206, 208, "LightWipeFilterNS::LightWipeFilter", 288, 297, "PTR", "KIV Obsolete", "KIV Light Wipe", false},
    {209, 211, "PinWipeFilterNS::PinWipeFilter", 297, 316, "PTR", "KIV Obsolete", "KIV Pin Wipe", false},
    {212, 214, "RadialScaleWipeFilterNS::RadialScaleWipeFilter", 168, 178, "PTR", "KIV Obsolete", "KIV Radial Scale Wipe", false},
    {215, 217, "RainWipeFilterNS::RainWipeFilter", 298, 318, "PTR", "KIV Obsolete", "KIV Rain Wipe", false},
    {218, 220, "ScaleWipeFilterNS::ScaleWipeFilter", 289, 298, "PTR", "KIV Obsolete", "KIV Scale Wipe", false},
    {221, 223, "SlantWipeFilterNS::SlantWipeFilter", 293, 312, "PTR", "KIV Obsolete", "KIV Slant Wipe", false},
    {224, 226, "SpherizeWipeFilterNS::SpherizeWipeFilter", 292, 311, "PTR", "KIV Obsolete", "KIV Spherize Wipe", false},
    {227, 229, "TwisterFilterNS::TwisterFilter", 170, 180, "PTR", "KIV Obsolete", "KIV Twister", false},
    {230, 232, "SuperDissolveFilterNS::SuperDissolveFilter", 314, 334, "PTR", "KIV Obsolete", "KIV Super Dissolve", false},
    {233, 235, "RGBDissolveFilterNS::RGBDissolveFilter", 315, 335, "PTR", "KIV Obsolete", "KIV RGB Dissolve", false},
    {236, 238, "RectangularScaleWipeFilterNS::RectangularScaleWipeFilter", 338, 371, "PTR", "KIV Distort", "KIV Rectangular Scale Wipe", false},
    {239, 240, "LimitBlendFilterNS::LimitBlendFilter", 302, 323, "PR", "KIV Image", "KIV Difference Blend", false},
    {241, 243, "BlendWipeFilterNS::BlendWipeFilter", 354, 454, "PTR", "KIV Obsolete", "KIV Difference Wipe", false},
    {244, 246, "ThresholdDissolveFilterNS::ThresholdDissolveFilter", 355, 455, "PTR", "KIV Obsolete", "KIV Threshold Dissolve", false},
    {247, 249, "ThresholdRGBDissolveFilterNS::ThresholdRGBDissolveFilter", 356, 456, "PTR", "KIV Obsolete", "KIV Threshold RGB Dissolve", false},
    {250, 252, "TonerDissolveFilterNS::TonerDissolveFilter", 357, 457, "PTR", "KIV Obsolete", "KIV Toner Dissolve", false},
    {253, 255, "SpiralBlurDissolveFilterNS::SpiralBlurDissolveFilter", 358, 458, "PTR", "KIV Obsolete", "KIV Spiral Blur Dissolve", false},
    {256, 258, "TurbulentDissolveFilterNS::TurbulentDissolveFilter", 359, 459, "PTR", "KIV Obsolete", "KIV Turbulent Dissolve", false},
    {259, 261, "GlowDissolveFilterNS::GlowDissolveFilter", 360, 460, "PTR", "KIV Obsolete", "KIV Glow Dissolve", false},
    {262, 264, "WaterWavesDissolveFilterNS::WaterWavesDissolveFilter", 361, 461, "PTR", "KIV Obsolete", "KIV Water Waves Dissolve", false},
    {265, 267, "VectorBlurDissolveFilterNS::VectorBlurDissolveFilter", 362, 462, "PTR", "KIV Obsolete", "KIV Vector Blur Dissolve", false},
};

namespace {

// Holds a pointer and a count, not the rows, so whatever catalogue is put here must outlive its
// use. It is constant-initialised to the full table, which lets code that runs during load read it
// or replace it without a later initialiser undoing the change.
constinit CatalogueView sActiveCatalogue{kEffectCatalogue, kCatalogueClassCount};

// Registrations link themselves in at load; the head is constant-initialised.
constinit std::atomic<const EffectClassRegistration*> sRegistrations{nullptr};
// Constant-initialised like the list head, since constructors in other files may count here before
// this file's own dynamic initialisation would have run.
constinit std::atomic<int32_t> sDuplicateRegistrations{0};

}  // namespace

// Built from the table each time, so UseCatalogue has no influence on it. Code that needs a
// class's row whatever catalogue is active should start here, as CatalogueRowOf does.
CatalogueView FullCatalogue() { return CatalogueView{kEffectCatalogue, kCatalogueClassCount}; }

// Returns a copy of the view. A caller that keeps it goes on seeing the old rows after a later
// UseCatalogue.
CatalogueView ActiveCatalogue() { return sActiveCatalogue; }

// Replaces pointer and count in a plain, unsynchronised assignment, so no other thread may be
// calling ActiveCatalogue at the same time. The rows are not copied: an array that goes out of
// scope would leave the active view dangling.
void UseCatalogue(const CatalogueView& catalogue) { sActiveCatalogue = catalogue; }

// The letters stand in entry order, so a variant's entry is firstEntry plus its position in the
// string. KIV Advanced 3D has "TR" and entries 145 to 146: 'T' is 145, 'R' is 146, and 'P' is
// absent and answers false. Adding or removing a letter therefore shifts the entry numbers of that
// row's end and of the rows after it.
bool RowHasVariant(const CatalogueRow& row, char variant) {
    // The null test covers rows that were only zero-initialised, for example when an array is
    // declared longer than its initialiser list. strchr also matches the terminating null, so pass
    // a real letter: '\0' would answer true for every row that has a string.
    return row.variants && std::strchr(row.variants, variant) != nullptr;
}

// 'P' falls into the default and gives 0, as does any unknown letter, so a result of 0 does not
// prove that the letter is valid. Use RowHasVariant to learn whether a row offers it.
uint16_t VariantBitsOf(char variant) {
    switch (variant) {
        case 'T': return 2;
        case 'R': return 4;
        default: return 0;
    }
}

// Scans from the front and returns the first match, so in a catalogue with a repeated id the later
// row is never found. The pointer leads into the array behind the view, not into the view, so it
// stays valid after a temporary view is gone. An empty view gives null.
const CatalogueRow* FindCatalogueRowByFilterId(const CatalogueView& catalogue, int32_t filterId) {
    for (size_t i = 0; i < catalogue.count; ++i)
        if (catalogue.rows[i].filterId == filterId) return &catalogue.rows[i];
    return nullptr;
}

// Effect ids and filter ids overlap, so a mixed-up argument finds a wrong row instead of null: 216
// is the effect id of KIV Bulge but the filter id of KIV Blur. Neither can be computed from the
// other, because the distance varies: 207 and 216 for KIV Blur, 182 and 192 for KIV Sharpen, 354
// and 454 for KIV Difference Wipe.
const CatalogueRow* FindCatalogueRowByEffectId(const CatalogueView& catalogue, int32_t effectId) {
    for (size_t i = 0; i < catalogue.count; ++i)
        if (catalogue.rows[i].effectId == effectId) return &catalogue.rows[i];
    return nullptr;
}

// Searches the full table even when another catalogue is active, so a class keeps its row when the
// active catalogue leaves it out. The reference points into the constant table and stays valid for
// the life of the program. With 216 it returns the KIV Blur row; with 0 it throws, since no row
// has that filter id.
const CatalogueRow& CatalogueRowOf(int32_t filterId) {
    const CatalogueRow* row = FindCatalogueRowByFilterId(FullCatalogue(), filterId);
    if (!row) throw std::logic_error("the effect catalogue has no row for filter id " + std::to_string(filterId));
    return *row;
}

// Links the object itself into the list, without a copy and without any later removal, so it must
// stay alive as long as Find can be called; a static object meets this, a local one would not.
// fNext starts as null, and stays so for an object that is turned away.
EffectClassRegistration::EffectClassRegistration(int32_t filterId, EffectClassFactory factory) noexcept
    : fFilterId(filterId), fFactory(factory), fNext(nullptr) {
    // A null factory is turned away together with a taken id, so a null answer from Find can only
    // mean that nothing is registered. The check and the linking below are separate steps:
    // registrations of one id have to run one after the other for the later one to see the
    // earlier.
    if (!factory || Find(filterId)) {
        // Relaxed order is enough, because the counter publishes no other data.
        sDuplicateRegistrations.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const EffectClassRegistration* head = sRegistrations.load(std::memory_order_acquire);
    // Pushes this object at the front. If another registration changed the head meanwhile, the
    // exchange fails and loads the new head into the local variable, so fNext must be set again on
    // every pass or the other object would drop out of the list. The exchange comes last because
    // it makes the object visible: its release half publishes the fields to readers that load the
    // head with acquire. Registering A, B and C in turn leaves the list as C, B, A.
    do {
        fNext = head;
    } while (!sRegistrations.compare_exchange_weak(head, this, std::memory_order_acq_rel));
}

// Only the head is read atomically. The fNext links are plain reads, which works because a link is
// not changed once its object is in the list. The newest registration is visited first, but the
// order does not affect the answer while each id is linked once.
EffectClassFactory EffectClassRegistration::Find(int32_t filterId) {
    for (const EffectClassRegistration* r = sRegistrations.load(std::memory_order_acquire); r; r = r->fNext)
        if (r->fFilterId == filterId) return r->fFactory;
    return nullptr;
}

// Null factories are counted too, so a value above 0 does not by itself prove that two classes
// share a filter id.
int32_t EffectClassRegistration::DuplicateRegistrations() {
    return sDuplicateRegistrations.load(std::memory_order_relaxed);
}

KIV_END_DEPTH
