// The default parameter descriptions that a description table receives when it
// is created: framework ids of family 0 shared by many effects and renderers
// (sliders, points, angles, colours and hidden values without a control) and a
// few ids of other families.  Renderers that read an id through key frames
// without a stored value work with these defaults.
#include <bit>
#include <cstdint>

#include "XPlatform/Toolbox/ParamDescription.h"

namespace {

// One row: a list of ids ("1, 2, 19", "717-719", "0x7D70003") sharing one
// description.  Numeric kinds carry a float default, colours (12) a packed
// 0xAARRGGBB word, hidden values (14), checkboxes (17) and popups (18) an
// integer.
struct DefaultRow {
    // Parsed by ForEachListedId: decimal or 0x-prefixed ids separated by commas or spaces, with
    // ranges inclusive at both ends. "717-719" stands for 717, 718 and 719.
    const char* ids;
    uint8_t kind;
    // The slider range can be narrower than the valid one: id 1 accepts 0 to 6000 while its slider
    // runs from 0 to 600.
    float validMin, validMax, sliderMin, sliderMax;
    // Raw 32 bits whose meaning depends on kind, so read kind first. A numeric 16.0 is stored as
    // 0x41800000, the colour 0xFF397394 has alpha FF, red 39, green 73 and blue 94, and a hidden 2
    // is simply 2.
    uint32_t defaultBits;
    // Copied unchanged into the description. It is separate from valueFlag, which has no column
    // here because BuildDefaults derives it from kind.
    uint8_t flag;
    // 4 unless a V row passes its own value, such as 10 for id 4072 or 72 for ids 4094 and 4095; N
    // has no parameter for it.
    int32_t auxInt;
};

// Makes a row whose default is a float and whose ranges matter. Being constexpr, it lets the whole
// table be a compile-time constant that the count check below can walk.
constexpr DefaultRow N(const char* ids, uint8_t kind, float validMin, float validMax,
                       float sliderMin, float sliderMax, float defaultValue, uint8_t flag = 0) {
    // The values are matched to the fields of DefaultRow by position. Swapping two of the float
    // fields there would still compile and would silently exchange limits, so change both places
    // together.
    return {ids, kind, validMin, validMax, sliderMin, sliderMax,
            std::bit_cast<uint32_t>(defaultValue), flag, 4};
}

// Makes a row whose default is already an integer or a packed colour, so no bit conversion takes
// place. The four zero ranges are placeholders and not limits: id 2054 has the default 2 although
// its range reads 0 to 0.
constexpr DefaultRow V(const char* ids, uint8_t kind, uint32_t defaultBits, uint8_t flag = 0,
                       int32_t auxInt = 4) {
    return {ids, kind, 0.0f, 0.0f, 0.0f, 0.0f, defaultBits, flag, auxInt};
}

// The counts in the group headings add up to 308 + 31 + 29 = 368, the number asserted below.
// Adding or removing an id means changing its heading and that assertion. An id named by a ring or
// link further down must also have a row here, because the links are set on existing entries.
constexpr DefaultRow kDefaultRows[] = {
    // Family 0, ids 1-772 (308 ids)
    N("1, 2, 19", 0, 0.0f, 6000.0f, 0.0f, 600.0f, 100.0f),
    N("3, 12, 45, 53, 98, 103, 152, 306, 309, 310, 454, 456, 470, 484, 703, 713, 717-719", 0, 0.0f, 100.0f, 0.0f, 100.0f, 100.0f),
    N("4, 9, 762, 768", 2, -100.0f, 100.0f, -1.5f, 2.0f, 0.5f),
    N("5, 10, 763, 769", 3, -100.0f, 100.0f, -1.5f, 2.0f, 0.5f),
    N("6-8, 77, 78, 84, 86, 90, 110, 132, 240, 242, 707-709", 1, -35999.0f, 35999.0f, -360.0f, 360.0f, 0.0f),
    N("11", 0, 0.0f, 150.0f, 0.0f, 150.0f, 0.0f),
    V("13, 115, 122, 146", 12, 0x00000000),
    N("14", 0, 0.0f, 100.0f, 0.0f, 100.0f, 60.0f, 1),
    N("15", 0, 0.0f, 150.0f, 0.0f, 150.0f, 20.0f, 1),
    N("16", 1, -35999.0f, 35999.0f, -360.0f, 360.0f, 45.0f, 1),
    V("17", 12, 0x00000000, 1),
    N("18, 20", 5, -20.0f, 30000.0f, -5.0f, 5.0f, 0.0f),
    N("21", 0, 0.0f, 20.0f, 0.0f, 20.0f, 0.0f, 1),
    N("22", 0, 0.0f, 100.0f, 0.0f, 100.0f, 10.0f),
    N("23", 0, 0.0f, 100.0f, 0.0f, 100.0f, 10.0f, 1),
    N("24, 26", 8, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f),
    N("25, 27", 9, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f),
    N("28, 30, 36, 38, 153", 5, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f),
    N("29, 31, 37, 39, 154", 6, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f),
    N("32, 34", 10, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f),
    N("33, 35", 11, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f),
    N("40", 2, -100.0f, 100.0f, -1.5f, 2.0f, 0.5f, 1),
    N("41", 3, -100.0f, 100.0f, -1.5f, 2.0f, 0.5f, 1),
    N("42, 756", 5, 0.5f, 10.0f, 0.5f, 10.0f, 2.0f, 1),
    N("43", 0, 0.0f, 100.0f, 0.0f, 100.0f, 30.0f),
    N("44, 46, 47, 249", 0, 0.0f, 100.0f, 0.0f, 100.0f, 50.0f),
    N("48", 1, -35999.0f, 35999.0f, -360.0f, 360.0f, 45.0f),
    N("49", 5, 0.0f, 3.0f, 0.0f, 3.0f, 0.0f),
    N("50", 2, -100.0f, 100.0f, -1.5f, 2.0f, 0.2f),
    N("51", 3, -100.0f, 100.0f, -1.5f, 2.0f, 0.2f),
    N("52", 5, -1.0f, 5.0f, -1.0f, 5.0f, 0.5f),
    N("54, 55, 106, 236, 465, 479, 493", 0, 0.0f, 400.0f, 0.0f, 400.0f, 0.0f),
    V("56, 123, 184", 12, 0xFFFFFFFF),
    N("57, 547-549", 0, 0.0f, 150.0f, 0.0f, 150.0f, 16.0f),
    N("58, 60, 92, 116, 141, 143, 148, 151, 179, 289, 455, 469, 483, 564, 724", 0, 0.0f, 100.0f, 0.0f, 100.0f, 0.0f),
    V("59", 12, 0x003C50A0),
    N("61, 63, 64", 0, 0.0f, 200.0f, 0.0f, 200.0f, 100.0f),
    N("62, 159", 0, 0.0f, 200.0f, 0.0f, 200.0f, 150.0f),
    N("65, 157, 158", 0, 0.0f, 200.0f, 0.0f, 200.0f, 50.0f),
    N("66, 238", 0, 0.0f, 100.0f, 0.0f, 100.0f, 40.0f),
    N("70", 0, 0.0f, 1000.0f, 0.0f, 100.0f, 16.0f),
    N("71", 2, 0.0f, 0.25f, 0.0f, 0.25f, 0.03125f),
    N("72", 2, 0.0f, 0.25f, 0.0f, 0.25f, 0.0f),
    N("73", 2, 0.0f, 0.5f, 0.0f, 0.5f, 0.0625f),
    N("74, 198", 2, 0.0f, 1.25f, 0.0f, 1.25f, 0.25f),
    N("75, 85", 0, -150.0f, 150.0f, -150.0f, 150.0f, 10.0f),
    N("76, 91, 117, 118, 144, 145, 199, 200, 239, 467, 481, 495, 704-706", 0, -100.0f, 100.0f, -100.0f, 100.0f, 0.0f),
    N("79", 2, 0.0f, 1.0f, 0.0f, 1.0f, 0.6f),
    N("80", 3, 0.0f, 1.0f, 0.0f, 1.0f, 0.4f),
    N("81", 2, 0.0f, 0.5f, 0.0f, 0.5f, 0.03125f),
    N("82", 2, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f),
    N("83", 2, 0.0f, 0.25f, 0.0f, 0.25f, 0.0625f),
    N("87", 2, -0.25f, 0.25f, -0.25f, 0.25f, 0.04f),
    N("88", 2, -0.25f, 0.25f, -0.25f, 0.25f, 0.0195f),
    N("89", 2, 0.0f, 2.0f, 0.0f, 2.0f, 0.25f),
    N("93", 2, -10.0f, 10.0f, -1.5f, 2.0f, 0.6f),
    N("94", 3, -10.0f, 10.0f, -1.5f, 2.0f, 0.4f),
    N("95, 101", 0, 1.0f, 100.0f, 1.0f, 100.0f, 80.0f),
    N("97", 0, 100.0f, 1000.0f, 100.0f, 1000.0f, 100.0f),
    N("99", 3, -2.0f, 2.0f, -2.0f, 2.0f, 0.0f),
    N("104", 0, -128.0f, 256.0f, -128.0f, 256.0f, 0.0f),
    N("105", 0, 0.0f, 400.0f, 0.0f, 400.0f, 256.0f),
    N("107", 2, -0.5f, 1.0f, -0.5f, 1.0f, -0.5f),
    N("108", 2, 0.0f, 1.5f, 0.0f, 1.5f, 0.25f),
    N("109", 2, 0.0f, 1.25f, 0.0f, 1.25f, 0.0f),
    N("111", 1, -35999.0f, 35999.0f, -360.0f, 360.0f, 90.0f),
    N("112", 0, 0.0f, 360.0f, 0.0f, 360.0f, 0.0f),
    N("113, 243, 245", 2, -10.0f, 10.0f, -1.5f, 2.0f, 0.5f),
    N("114, 244, 246", 3, -10.0f, 10.0f, -1.5f, 2.0f, 0.5f),
    N("119-121", 0, -255.0f, 255.0f, -255.0f, 255.0f, 0.0f),
    N("124", 0, 1.0f, 100.0f, 1.0f, 100.0f, 10.0f),
    V("125", 12, 0xFF397394),
    N("126, 701", 0, 0.0f, 255.0f, 0.0f, 255.0f, 128.0f),
    N("127, 130, 135, 138, 699, 702", 0, 0.0f, 255.0f, 0.0f, 255.0f, 0.0f),
    N("128, 131, 136, 139, 700", 0, 0.0f, 255.0f, 0.0f, 255.0f, 255.0f),
    N("129", 0, 1.0f, 500.0f, 1.0f, 500.0f, 100.0f),
    N("133, 134", 0, -100.0f, 1000.0f, -100.0f, 100.0f, 0.0f),
    N("137", 0, 0.0f, 500.0f, 0.0f, 500.0f, 100.0f),
    N("140, 142", 0, 10.0f, 140.0f, 10.0f, 140.0f, 10.0f),
    N("147", 0, -400.0f, 400.0f, -100.0f, 100.0f, 0.0f),
    N("149", 0, 0.0f, 10.0f, 0.0f, 10.0f, 1.0f),
    N("150", 0, 0.0f, 100.0f, 0.0f, 100.0f, 80.0f),
    N("155", 5, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f),
    N("156", 6, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f),
    N("201", 0, 0.0f, 100.0f, 0.0f, 100.0f, 16.0f),
    N("223, 224", 0, 0.0f, 2000.0f, 0.0f, 200.0f, 20.0f),
    V("237", 12, 0xFFFFFFC0),
    N("241, 300, 305", 0, 0.0f, 100.0f, 0.0f, 100.0f, 25.0f),
    N("247", 0, -100.0f, 100.0f, -100.0f, 100.0f, 100.0f),
    V("248", 12, 0xFFA5A5A5),
    N("272", 2, -100.0f, 100.0f, -100.0f, 100.0f, 0.5f),
    N("273", 3, -100.0f, 100.0f, -100.0f, 100.0f, 0.5f),
    N("274, 275", 0, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f),
    N("283", 0, 0.0f, 3600.0f, 0.0f, 360.0f, 180.0f, 1),
    N("290", 0, 1.0f, 100.0f, 1.0f, 100.0f, 1.0f),
    N("291, 292", 2, 0.0f, 0.4f, 0.0f, 0.0078125f, 0.0f),
    N("293, 294", 0, 0.0f, 200.0f, 0.0f, 50.0f, 0.0f),
    N("295", 0, 1.0f, 100.0f, 1.0f, 100.0f, 50.0f),
    N("296", 2, -100.0f, 100.0f, -1.5f, 2.0f, 0.25f),
    N("297", 3, -100.0f, 100.0f, -1.5f, 2.0f, 0.25f),
    N("298, 303", 0, -200.0f, 200.0f, -100.0f, 100.0f, 100.0f),
    N("299, 304", 2, 0.0f, 2.0f, 0.0f, 0.5f, 0.0f),
    N("301", 2, -100.0f, 100.0f, -1.5f, 2.0f, 0.75f),
    N("302", 3, -100.0f, 100.0f, -1.5f, 2.0f, 0.75f),
    N("457, 485", 2, -10.0f, 10.0f, -1.5f, 2.0f, 0.078125f),
    N("458, 472", 3, -10.0f, 10.0f, -1.5f, 2.0f, 0.895833f),
    N("459, 473, 487", 5, -20.0f, 20.0f, -5.0f, 5.0f, 0.2f),
    N("460, 474", 2, -10.0f, 10.0f, -1.5f, 2.0f, 0.5375f),
    N("461", 3, -10.0f, 10.0f, -1.5f, 2.0f, 0.5375f),
    N("463, 477, 491", 0, 0.0f, 120.0f, 0.0f, 60.0f, 20.0f),
    N("464, 478, 492, 555-557", 0, 0.0f, 1500.0f, 0.0f, 200.0f, 100.0f),
    V("466, 480, 494", 12, 0x00FFFFFF),
    N("468, 482, 496", 0, 0.0f, 100.0f, 0.2f, 100.0f, 10.0f),
    N("471", 2, -10.0f, 10.0f, -1.5f, 2.0f, 0.921875f),
    N("475, 489", 3, -10.0f, 10.0f, -1.5f, 2.0f, 0.4625f),
    N("486", 3, -10.0f, 10.0f, -1.5f, 2.0f, 0.104166985f),
    N("488", 2, -10.0f, 10.0f, -1.5f, 2.0f, 0.4625f),
    N("558", 2, -10.0f, 10.0f, -10.0f, 10.0f, 0.5f),
    N("559", 3, -10.0f, 10.0f, -10.0f, 10.0f, 0.5f),
    N("560", 5, -20.0f, 20.0f, -20.0f, 20.0f, 10.0f),
    N("561", 1, -35999.0f, 35999.0f, -35999.0f, 35999.0f, 45.0f),
    N("562", 0, -90.0f, 90.0f, -90.0f, 90.0f, 60.0f),
    N("563", 5, 0.0f, 20.0f, 0.0f, 20.0f, 20.0f),
    N("565", 2, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f),
    N("566", 3, 0.0f, 1.0f, 0.0f, 1.0f, 0.5f),
    N("567", 0, 0.0f, 50.0f, 0.0f, 50.0f, 0.0f),
    N("694", 2, -100.0f, 100.0f, -1.5f, 2.0f, 0.0f),
    N("695", 3, -100.0f, 100.0f, -1.5f, 2.0f, 0.0f),
    N("696", 2, -100.0f, 100.0f, -1.5f, 2.0f, 1.0f),
    N("697", 3, -100.0f, 100.0f, -1.5f, 2.0f, 1.0f),
    N("698", 0, 0.0f, 1000.0f, 0.0f, 200.0f, 0.0f),
    N("710-712", 2, 0.0f, 10.0f, 0.0f, 1.0f, 0.05f),
    N("723, 729, 730", 0, 0.0f, 100.0f, 0.0f, 10.0f, 0.0f),
    N("725", 0, 0.0f, 100.0f, 0.0f, 100.0f, 20.0f),
    N("749", 5, -10.0f, 10.0f, -10.0f, 10.0f, -2.0f, 1),
    N("750-755", 1, -35999.0f, 35999.0f, -360.0f, 360.0f, 0.0f, 1),
    N("757, 758", 5, -10.0f, 10.0f, -10.0f, 10.0f, 0.0f, 1),
    N("759, 765", 1, -35999.0f, 35999.0f, -35999.0f, 35999.0f, 0.0f),
    N("760, 766", 0, 0.0f, 100000.0f, 0.0f, 500.0f, 200.0f),
    V("761", 14, 0),
    N("764, 770", 5, -20.0f, 30000.0f, -2.0f, 2.0f, 0.0f),
    V("767", 14, 1),
    N("771", 0, 0.0f, 1000.0f, 0.0f, 50.0f, 0.0f),
    N("772", 0, -200.0f, 200.0f, -20.0f, 20.0f, 0.0f),
    // Family 0, ids 2051-4095 (31 ids); kind 14: hidden integer values without a control
    V("2051", 18, 0),
    V("2054", 14, 2, 1),
    V("2055, 2849", 14, 0, 1),
    V("2057, 2094, 2097", 14, 1, 1),
    V("2059, 2105, 2124-2126, 2130, 2648", 14, 1),
    V("2084-2086, 2096, 2148-2155", 14, 0),
    N("2110", 0, 0.0f, 25.0f, 0.0f, 25.0f, 6.0f),
    V("2136", 17, 0),
    V("4072", 14, 0, 0, 10),
    V("4094, 4095", 14, 0, 0, 72),
    // Other families (29 ids)
    V("0x400801, 0x3EE0CCA-0x3EE0CCE, 0x7D308D4, 0x7D308D7", 14, 0, 0, 73),
    V("0x8E00B0", 17, 0),
    V("0x3E50001", 14, 0),
    V("0x7D208D4, 0x7D208D7, 0x7D20FFC, 0x7D20FFD", 14, 0, 0, 72),
    N("0x7D40801", 5, 0.1f, 5.0f, 0.1f, 5.0f, 1.0f),
    N("0x7D40802", 6, 0.1f, 5.0f, 0.1f, 5.0f, 1.0f),
    V("0x7D40803", 12, 0xFF000000),
    N("0x7D40804", 0, 0.0f, 100.0f, 0.0f, 100.0f, 0.0f),
    N("0x7D60001", 0, 0.0f, 200.0f, 0.0f, 200.0f, 100.0f),
    N("0x7D60002", 0, -100.0f, 100.0f, -100.0f, 100.0f, 0.0f),
    N("0x7D70001", 5, -20.0f, 20.0f, -5.0f, 5.0f, 0.4f),
    N("0x7D70002", 1, -35999.0f, 35999.0f, -35999.0f, 35999.0f, 45.0f),
    N("0x7D70003, 0x7D70006, 0x7D70009", 0, -90.0f, 90.0f, -90.0f, 90.0f, 60.0f),
    N("0x7D70004", 5, -20.0f, 20.0f, -5.0f, 5.0f, 0.5f),
    N("0x7D70005", 1, -35999.0f, 35999.0f, -35999.0f, 35999.0f, 135.0f),
    N("0x7D70007", 5, -20.0f, 20.0f, -5.0f, 5.0f, 0.6f),
    N("0x7D70008", 1, -35999.0f, 35999.0f, -35999.0f, 35999.0f, 225.0f),
};

// Rings of linked ids: each links to the next, the last back to the first.
// A ring of one links an id to itself.
constexpr uint32_t kRing1[] = {1, 2, 19};
constexpr uint32_t kRing2[] = {4, 9};
constexpr uint32_t kRing3[] = {5, 10};
constexpr uint32_t kRing4[] = {18, 20};
// Members of a ring need not share a description: id 70 is valid up to 1000 and id 201 only up to
// 100, though both start at 16.
constexpr uint32_t kRing5[] = {70, 201};
constexpr uint32_t kRing6[] = {223, 224};
// This ring runs across kinds: 24 and 26 are kind 8, 25 and 27 are kind 9, and the links go 24,
// 25, 26, 27 and back to 24. The order of the ids in the array is the order of the links.
constexpr uint32_t kRing7[] = {24, 25, 26, 27};
constexpr uint32_t kRing8[] = {28, 29, 30, 31};
constexpr uint32_t kRing9[] = {32, 33, 34, 35};
constexpr uint32_t kRing10[] = {36, 37, 38, 39};
// Joins two pairs with different defaults: 153 and 154 start at 0, 155 and 156 at 1.
constexpr uint32_t kRing11[] = {153, 154, 155, 156};

// A view of one of the constant arrays above, which lets rings of different lengths sit in one
// table. It does not own the ids.
struct Ring {
    const uint32_t* ids;
    // Used as the modulus when the ring is closed, so it must not be 0.
    int count;
};
// Takes the length from the array type, so the count cannot drift from the ids when a ring is
// edited: kRing1 gives 3. An array cannot have zero length, which also keeps the modulus valid.
template <int N>
constexpr Ring R(const uint32_t (&ids)[N]) { return {ids, N}; }

// BuildDefaults walks this list and not the arrays themselves, so a new ring has no effect until
// it is added here.
constexpr Ring kRings[] = {R(kRing1), R(kRing2), R(kRing3),  R(kRing4),  R(kRing5), R(kRing6),
                           R(kRing7), R(kRing8), R(kRing9), R(kRing10), R(kRing11)};

// The rings of one, written as an id list because each id is its own target: 20 ids in all. None
// of them appears in kRings or as a source in kEntryLinks, so no link is written twice.
constexpr const char* kSelfLinked = "93, 94, 113, 114, 243-246, 296-299, 301-304, 694-697";

// Ids that link into a ring they do not belong to.
struct Link {
    uint32_t from, to;
};
// These links lead one way. From 768 the path goes to 9, then 4, then 9 again, and does not return
// to 768, so code that follows links must not wait to meet its starting id.
constexpr Link kEntryLinks[] = {{768, 9}, {769, 10}, {770, 18}};

// Calls emit(id) for every id of an id list; usable at compile time.
template <class Emit>
constexpr void ForEachListedId(const char* text, Emit&& emit) {
    const char* p = text;
    // Reads one number at p and leaves p on the first character that does not belong to it.
    // Without a digit it returns 0 and does not move p, so the list must hold nothing but numbers,
    // separators and hyphens. Values beyond 32 bits wrap.
    auto number = [&p]() {
        uint32_t value = 0;
        // p[1] is read only after p[0] proved to be '0', so the look-ahead goes no further than
        // the terminator.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
            // No end condition is needed: the terminator, a comma or a hyphen is not a hexadecimal
            // digit and reaches the break.
            for (;; ++p) {
                char c = *p;
                if (c >= '0' && c <= '9') value = value * 16 + uint32_t(c - '0');
                else if (c >= 'A' && c <= 'F') value = value * 16 + uint32_t(c - 'A' + 10);
                else if (c >= 'a' && c <= 'f') value = value * 16 + uint32_t(c - 'a' + 10);
                else break;
            }
        } else {
            for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + uint32_t(*p - '0');
        }
        return value;
    };
    while (*p) {
        while (*p == ' ' || *p == ',') ++p;
        // Needed for a list that ends in a separator; otherwise the terminator would be read as a
        // number and id 0 emitted.
        if (!*p) break;
        uint32_t first = number();
        // A single id is treated as a range of one, so one loop serves both forms.
        uint32_t last = first;
        // The hyphen must follow the first number directly. With spaces, "1 - 3" would emit 1, 0
        // and 3.
        if (*p == '-') {
            ++p;
            last = number();
        }
        // A reversed range emits nothing. The upper end must stay below 0xFFFFFFFF, since id would
        // wrap to 0 there and the loop would not end.
        for (uint32_t id = first; id <= last; ++id) emit(id);
    }
}

// Expands each row's list with the same parser that fills the map, so the compile-time check also
// exercises the text of the rows. It counts emitted ids: one listed in two rows counts twice.
constexpr int CountDefaultIds() {
    int count = 0;
    for (const DefaultRow& row : kDefaultRows) ForEachListedId(row.ids, [&count](uint32_t) { ++count; });
    return count;
}
// Catches an id lost or added by a mistyped list or range when the code is built.
static_assert(CountDefaultIds() == 368, "the default set holds 368 descriptions");

// Works in two passes: first an entry for every listed id, then the links between entries. The
// order matters because the second pass looks entries up and expects to find them.
ParamDescriptionMap BuildDefaults() {
    ParamDescriptionMap map;
    for (const DefaultRow& row : kDefaultRows) {
        ParamDescription d;
        d.kind = row.kind;
        d.validMin = row.validMin;
        d.validMax = row.validMax;
        d.sliderMin = row.sliderMin;
        d.sliderMax = row.sliderMax;
        d.defaultBits = row.defaultBits;
        d.flag = row.flag;
        d.auxInt = row.auxInt;
        // Hidden values, checkboxes and popups are made without the value flag.
        d.valueFlag = (row.kind == 14 || row.kind == 17 || row.kind == 18) ? 0 : 1;
        // One description serves the whole list, so a link cannot be set here: it differs from id
        // to id even within a row, as for 1, 2 and 19.
        ForEachListedId(row.ids, [&](uint32_t id) { map.emplace(id, d); });
    }
    // The modulus closes the ring. For {1, 2, 19} the steps give 1 to 2, 2 to 19 and, with (2 + 1)
    // % 3 = 0, 19 back to 1.
    for (const Ring& ring : kRings) {
        for (int i = 0; i < ring.count; ++i)
            map.at(ring.ids[i]).link = int32_t(ring.ids[(i + 1) % ring.count]);
    }
    ForEachListedId(kSelfLinked, [&map](uint32_t id) { map.at(id).link = int32_t(id); });
    // Only the source id is changed; the ring it points into keeps its own links.
    for (const Link& link : kEntryLinks) map.at(link.from).link = int32_t(link.to);
    return map;
}

}  // namespace

// Gives all callers the same read-only table. A caller that needs other values has to work on its
// own copy.
const ParamDescriptionMap& DefaultParamDescriptions() {
    // Built on the first call and kept afterwards. The language guarantees that concurrent first
    // calls wait for a single initialisation, and the returned reference stays valid until static
    // objects are destroyed at exit.
    static const ParamDescriptionMap sDefaults = BuildDefaults();
    return sDefaults;
}
