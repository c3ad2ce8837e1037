/*
 * Checks at the binary level what a plugin and its host must agree on: identifier values with
 * their text and stored bytes, result codes, reference counting, and the positions of operations
 * in the virtual tables. The identifier tests share one table of values and texts. The operation
 * tests implement an interface in a small class whose methods mostly return their own operation
 * number or record their arguments, then call it through Slot. An operation in the wrong position
 * then shows as a wrong answer. Export function types are compared while compiling.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "acf/ACF.h"

namespace AcfTests {
using acf::Result;
using acf::UID;

namespace {

// Calls a virtual function by its position in the object's virtual table, the
// way the host calls an operation by its number.
template <class Fn, class Interface>
Fn Slot(Interface* object, int position) {
    // Relies on the object starting with the pointer to its virtual table, and on a member
    // function being callable as a plain function that takes the object as its first argument.
    // Position 0 is the interface's first virtual function. The cast is unchecked, so Fn must
    // match the operation's arguments and return type exactly.
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Fn>(table[position]);
}

UID FromBytes(const uint8_t (&bytes)[16]) {
    UID u;
    // Copies the bytes as they lie in memory, so on a little-endian machine the first four bytes
    // 10 21 32 43 become the number 0x43322110.
    std::memcpy(&u, bytes, 16);
    return u;
}

// Defines the placeholder operation with number n, so a class can be instantiated although the
// operation has no use here. The override keyword stops the build if the interface has no virtual
// function of that name. The macro names kReservedAnswer before its declaration, which works
// because the name is looked up where the macro is expanded.
#define ACF_RESERVED(n) \
    acf::Result Reserved##n() override { return kReservedAnswer; }
// Negative, so it cannot be mistaken for an operation number, which is what most of the test
// methods return.
constexpr Result kReservedAnswer = -7;

}  // namespace

// ---------------------------------------------------------------- UID

TEST(AcfUid, EveryByteTakesPartInEqualityAndOrder) {
    const uint8_t base[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                              0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
    const UID a = FromBytes(base);
    // Flips the lowest bit of one byte per round, for example 0x10 to 0x11 in round 0. A
    // comparison that skipped a byte would find the two ids equal in that byte's round.
    for (int i = 0; i < 16; ++i) {
        uint8_t changed[16];
        std::memcpy(changed, base, 16);
        changed[i] ^= 0x01;
        const UID b = FromBytes(changed);
        SCOPED_TRACE(i);
        EXPECT_FALSE(a == b);
        EXPECT_TRUE(a != b);
        // The direction is left open, because it depends on which byte changed and how it is
        // stored. Having neither or both orders true would break a map keyed by UID.
        EXPECT_NE(a < b, b < a);  // exactly one orders before the other
    }
    EXPECT_TRUE(a == FromBytes(base));
    EXPECT_FALSE(a < FromBytes(base));
}

TEST(AcfUid, OrderFollowsTheTextFormAndKeysMaps) {
    // Differ only in the last byte, only in data1, only in data3.
    const UID u1{0x00000001, 0x0002, 0x0003, {4, 5, 6, 7, 8, 9, 10, 0x10}};
    const UID u2{0x00000001, 0x0002, 0x0003, {4, 5, 6, 7, 8, 9, 10, 0x11}};
    // Separates ordering by number from ordering by stored bytes. On a little-endian machine data1
    // is stored as 00 00 00 10, which would sort before u1's 01 00 00 00, while its text
    // "10000000" sorts after "00000001".
    const UID u3{0x10000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
    // The same check for a 16-bit group: 0x0100 is stored as 00 01 and would sort before u1's 03
    // 00 by bytes, but its text "0100" sorts after "0003".
    const UID u4{0x00000001, 0x0002, 0x0100, {0, 0, 0, 0, 0, 0, 0, 0}};
    // The list is out of order and each id is also compared with itself, where both sides must be
    // false. All 25 pairs are tried.
    const std::vector<UID> all = {u3, u2, acf::kNilUID, u4, u1};
    for (const UID& a : all)
        for (const UID& b : all) EXPECT_EQ(a < b, acf::ToString(a) < acf::ToString(b)) << acf::ToString(a) << acf::ToString(b);

    std::map<UID, int> m;
    m[u1] = 1;
    m[u2] = 2;
    // Writes through an equal key, so the entry for u1 is replaced and the size stays 2. u2
    // differs from u1 in the last byte alone and must still keep its own entry.
    m[u1] = 3;
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[u1], 3);
    EXPECT_EQ(m[u2], 2);
    EXPECT_TRUE(acf::IsNil(acf::kNilUID));
    EXPECT_FALSE(acf::IsNil(u2));
}

TEST(AcfUid, FormatsWithBracesAndUpperCaseDigits) {
    EXPECT_EQ(acf::ToString(acf::kIID_IACFUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(acf::ToString(acf::kNilUID), "{00000000-0000-0000-0000-000000000000}");
    // The text is 38 characters long: 32 digits, 4 dashes and 2 braces. The extra element is for
    // the terminating zero, and since the buffer is filled with 'x' that zero has to come from
    // FormatUID.
    char text[acf::kUIDTextLength + 1];
    std::memset(text, 'x', sizeof text);
    acf::FormatUID(acf::kIID_IAVXEffect, text);
    EXPECT_STREQ(text, "{31FF7105-88A3-4496-9DCA-C2A208623B5B}");
}

TEST(AcfUid, StoredBytesOfTheUnknownId) {
    // The first three groups are numbers in machine order, the last eight
    // bytes are in text order.
    static_assert(std::endian::native == std::endian::little);
    const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(&acf::kIID_IACFUnknown, expected, 16), 0);
    // Traced from the text 80996EEE-7FCF-11D6-ACA8-00306542A024: the first three groups are
    // reversed to EE 6E 99 80, CF 7F and D6 11, while AC A8 and the six bytes after it keep their
    // text order.
    const uint8_t factory[16] = {0xEE, 0x6E, 0x99, 0x80, 0xCF, 0x7F, 0xD6, 0x11,
                                 0xAC, 0xA8, 0x00, 0x30, 0x65, 0x42, 0xA0, 0x24};
    EXPECT_EQ(std::memcmp(&acf::kIID_IACFClassFactory, factory, 16), 0);
}

TEST(AcfUid, ParseRoundTripsAndAcceptsBothCasesWithOrWithoutBraces) {
    // The samples cover all bits clear and all bits set. The last one holds each hex digit once as
    // the high half and once as the low half of a byte, so a wrongly read digit or two swapped
    // halves changes the value.
    const UID samples[] = {acf::kNilUID, acf::kIID_IACFUnknown, acf::kAllParamsUID,
                           UID{0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}},
                           UID{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}}};
    for (const UID& u : samples) {
        UID back{};
        ASSERT_TRUE(acf::ParseUID(acf::ToString(u).c_str(), &back)) << acf::ToString(u);
        EXPECT_TRUE(back == u) << acf::ToString(u);
    }
    // Both start as nil, so a parse that answered true without storing a value would fail the
    // comparison.
    UID lower{}, bare{};
    ASSERT_TRUE(acf::ParseUID("{31ff7105-88a3-4496-9dca-c2a208623b5b}", &lower));
    EXPECT_TRUE(lower == acf::kIID_IAVXEffect);
    ASSERT_TRUE(acf::ParseUID("31FF7105-88A3-4496-9DCA-C2A208623B5B", &bare));
    EXPECT_TRUE(bare == acf::kIID_IAVXEffect);
}

TEST(AcfUid, ParseRefusesMalformedTextAndLeavesTheOutputAlone) {
    // Each entry departs from the accepted form in a different way. Braces must come as a pair or
    // not at all, dashes must stand at their exact places, and nothing may precede or follow the
    // id.
    const char* bad[] = {
        "",
        "{}",
        "{31FF7105-88A3-4496-9DCA-C2A208623B5}",     // one digit short
        "{31FF7105-88A3-4496-9DCA-C2A208623B5BB}",   // one digit too many
        "{31FF7105-88A3-4496-9DCAC-2A208623B5B}",    // dash moved
        "{31FF7105_88A3-4496-9DCA-C2A208623B5B}",    // wrong separator
        "{31FF7105-88A3-4496-9DCA-C2A208623G5B}",    // not a hex digit
        "{31FF7105-88A3-4496-9DCA-C2A208623B5B",     // no closing brace
        "31FF7105-88A3-4496-9DCA-C2A208623B5B}",     // no opening brace
        "(31FF7105-88A3-4496-9DCA-C2A208623B5B)",    // other brackets
        "{31FF7105-88A3-4496-9DCA-C2A208623B5B} ",   // trailing text
        " 31FF7105-88A3-4496-9DCA-C2A208623B5B",     // leading text
    };
    for (const char* text : bad) {
        // Starts from a known id that is not nil, so a parser that cleared the output or stored
        // the groups read before the error would be noticed.
        UID out = acf::kIID_IACFUnknown;
        EXPECT_FALSE(acf::ParseUID(text, &out)) << '"' << text << '"';
        EXPECT_TRUE(out == acf::kIID_IACFUnknown) << '"' << text << '"';
    }
    UID out = acf::kNilUID;
    // A null text or a null output is answered with false, and neither may be dereferenced.
    EXPECT_FALSE(acf::ParseUID(nullptr, &out));
    EXPECT_FALSE(acf::ParseUID("{31FF7105-88A3-4496-9DCA-C2A208623B5B}", nullptr));
}

// ---------------------------------------------------------------- identifiers

namespace {
// Pairs an identifier as compiled with the text it must have. The text is written out by hand
// rather than produced by ToString, so it is an independent expectation.
struct IdCase {
    UID value;
    const char* text;
};
// Drives both the value test and the uniqueness test, so an identifier that gets no row here is
// covered by neither. The rows for kAttr_Name and kProp_ApplicationName carry the same text on
// purpose.
const IdCase kIdCases[] = {
    {acf::kIID_IACFUnknown, "{00000000-0000-0000-C000-000000000046}"},
    {acf::kIID_IACFClassFactory, "{80996EEE-7FCF-11D6-ACA8-00306542A024}"},
    {acf::kIID_IACFDefinitionFactory, "{382B6A96-7FD0-11D6-BCFE-00306542A024}"},
    {acf::kIID_IACFUIDGenerator, "{3E9EF823-B3B4-11D7-9A97-00306542A024}"},
    {acf::kIID_IACFPluginDefinition, "{00EEF015-7FD0-11D6-8485-00306542A024}"},
    {acf::kIID_IACFComponentDefinition, "{1718A226-7FD0-11D6-BD1D-00306542A024}"},
    {acf::kIID_IAVXEffectDefinition, "{EA08C929-6B1C-4195-A0F8-872444E150A4}"},
    {acf::kIID_IAVXConformDefinition, "{5E3BBCA9-CEDE-435B-8935-5FC2571CC0B1}"},
    {acf::kIID_IAVXConformEntry, "{7A149649-6E30-480A-9DE5-F503D41C6291}"},
    {acf::kIID_IAVXParameterDefinition, "{3DA89D01-6896-4C78-9071-33B1CF6BF4CD}"},
    {acf::kIID_IAVXLayoutDefinition, "{5977BECB-3906-4A95-974A-B9F7FB40DE76}"},
    {acf::kIID_IAVXApplicationInfo, "{E51741F1-7FCF-11D6-AAC3-00306542A024}"},
    {acf::kIID_HostSettings, "{908C3A6B-F119-11D6-AD24-00039383008C}"},
    {acf::kIID_IAVXAnimateableParameter, "{8311B97A-ACC0-446F-AA15-D21326391173}"},
    {acf::kIID_IAVXKeyFrames, "{2D226E5F-7391-4A47-9029-BE17B8F3EB5B}"},
    {acf::kIID_IAVXHostImage, "{9D942896-AB0A-430A-9FB0-29A4935DA1DC}"},
    {acf::kIID_InputClipA, "{4ABD6F8B-F4D6-47FF-A213-706E37A5E5EC}"},
    {acf::kIID_InputClipB, "{C4B91F61-2C72-4545-9D6F-4A040A58ECC0}"},
    {acf::kIID_IAVXEffect, "{31FF7105-88A3-4496-9DCA-C2A208623B5B}"},
    {acf::kIID_IAVXUpdateParams, "{64960940-3F12-4C5D-A311-24915DCD152A}"},
    {acf::kIID_IAVXGraphicOverlay, "{E4CA3553-C74F-4BDC-877F-52DEB921A002}"},
    {acf::kIID_IAVXConformAVX1, "{FDFC14E6-B806-43AA-A82A-E91D48FD9666}"},
    {acf::kIID_IAVXModalUI, "{3E5FDC33-F7DE-4DB2-8578-B7C3443545CA}"},
    {acf::kCLSID_PluginDefinition, "{6F8508AE-7295-11D6-8952-0030658A6504}"},
    {acf::kCLSID_EffectDefinition, "{FA6CE63D-35C3-469C-8D80-F9CF8FCE7A01}"},
    {acf::kCLSID_ComponentDefinition, "{6C422BFA-70E5-11D6-8CDD-0030658A6504}"},
    {acf::kCLSID_ConformDefinition, "{DBC683A8-40CD-4ABD-9ABC-8528C2509F8F}"},
    {acf::kCLSID_ConformEntry, "{4C95268F-71F6-4C52-B498-A640ABC75A12}"},
    {acf::kCLSID_ParameterDefinition, "{2CA1D73C-7DE5-4F8C-81E0-40A0655F9A4A}"},
    {acf::kCLSID_LayoutDefinition, "{B710C2BC-DD00-4F3C-A8CC-ED5451F20BB4}"},
    {acf::kCLSID_UIDGenerator, "{0A949D4F-B3B5-11D7-94A1-00306542A024}"},
    {acf::kUIDNameSpace, "{73C4054B-EEE9-4C88-8059-6A493E625E3C}"},
    {acf::kComponentType_Effect, "{30F97600-68FC-11D5-8CC5-8AB41B9EF840}"},
    {acf::kComponentType_UpdateParams, "{A32E8C65-971F-48B4-828F-0A1C2EFDFE62}"},
    {acf::kComponentType_Overlay, "{0A1C8A58-CBE3-4690-9C46-2EA1B0795BDE}"},
    {acf::kComponentType_Conform, "{6127BDDD-4679-4CF9-B865-53D22E167763}"},
    {acf::kComponentType_ConformFallback, "{7E14445E-506C-4CB4-ACD9-81D20720D032}"},
    {acf::kComponentType_ModalUI, "{BF35E5C6-E6CC-11D6-AED1-00039383008C}"},
    {acf::kPin_Input, "{1867872A-DA5C-4192-ABEA-AC39A45F2B8A}"},
    {acf::kPin_Output, "{1867872B-DA5C-4192-ABEA-AC39A45F2B8A}"},
    {acf::kType_Text16, "{40C6B9BA-7103-11D6-BB30-0030658A6504}"},
    {acf::kType_Text8, "{BAC7F4C7-7EEB-4898-BE2C-085F07113CC5}"},
    {acf::kType_UID, "{905DBB84-7104-11D6-AED3-0030658A6504}"},
    {acf::kType_Boolean, "{27A179D8-7103-11D6-94F7-0030658A6504}"},
    {acf::kType_Integer, "{4EB1A950-7103-11D6-A663-0030658A6504}"},
    {acf::kType_AnimatedInteger, "{52B99EB7-7103-11D6-A663-0030658A6504}"},
    {acf::kType_Double, "{B6F8CE00-7233-11D6-ACF3-0030658A6504}"},
    {acf::kType_Data, "{C02F2CAA-7293-11D6-B4E4-0030658A6504}"},
    {acf::kType_Color, "{AA3FDAF4-7971-11D6-8793-00306542A024}"},
    {acf::kType_Point, "{79B43006-7971-11D6-B142-00306542A024}"},
    {acf::kAttr_PluginDescription, "{3C099C4A-7FD2-11D6-9AEF-00306542A024}"},
    {acf::kAttr_EffectCategory, "{A9DADEFC-D63D-46D9-BD5D-527B495FED97}"},
    {acf::kAttr_UpdateParamsComponent, "{0C39EDDF-E166-00AB-ABEA-F2DAC41C3018}"},
    {acf::kAttr_OverlayComponent, "{1DF5C91E-7177-3277-BFEA-37B34A851B7F}"},
    {acf::kAttr_EffectMarkA, "{FF0FD2B8-F5C1-4E93-9E97-C5BEFF0CCC7E}"},
    {acf::kAttr_VariesWithoutParamChange, "{B39F36A2-E2A7-11D6-957C-00306542A024}"},
    {acf::kAttr_DSHostMark, "{610A2111-A615-44B1-AE59-18846EC2D147}"},
    {acf::kAttr_ModalUIComponent, "{B37C621C-E2A7-11D6-A33B-00306542A024}"},
    {acf::kAttr_RealTimeEffect, "{B3ECFBE6-E2A7-11D6-9012-00306542A024}"},
    {acf::kAttr_EffectMarkB, "{CB532BD1-4BF5-4D2B-8E8C-614F71A283E0}"},
    {acf::kAttr_ConformComponent, "{2AC126DC-B27D-00B1-B1DB-3FA11620E3C5}"},
    {acf::kAttr_LegacyEffectName, "{77B8373A-E946-4D83-91CB-F23FC6CAD99D}"},
    {acf::kAttr_DefaultValue, "{BD3BFEEB-042D-3AAE-BF21-70EBC74646A8}"},
    {acf::kAttr_Minimum, "{81864EE2-A3F1-3235-90C6-1B1651F03BF5}"},
    {acf::kAttr_Maximum, "{F41F6E7C-34D5-3F4F-B3FF-AB02AF32AE63}"},
    {acf::kAttr_Increment, "{F1FAF361-73C1-3129-B32B-34757A2365D5}"},
    {acf::kAttr_ParameterId, "{0A46A33A-DB8A-469D-A611-F73B89A477B3}"},
    {acf::kAttr_AuxiliaryMark, "{C38E4D31-42A1-4D8F-9580-CA8326597EEA}"},
    {acf::kAttr_SliderLayoutMark, "{FC03F25F-39C5-0082-82E7-CBB20245E54E}"},
    {acf::kAttr_Expanded, "{3CE128C3-4EFD-00A2-A282-D678B150F419}"},
    {acf::kAttr_Name, "{2C535058-7FD2-11D6-ABB9-00306542A024}"},
    {acf::kProp_ApplicationName, "{2C535058-7FD2-11D6-ABB9-00306542A024}"},
    {acf::kProp_MajorVersion, "{D44AD7E4-7FD1-11D6-9318-00306542A024}"},
    {acf::kProp_MinorVersion, "{ECD473E3-7FD1-11D6-8FF2-00306542A024}"},
    {acf::kProp_HostSwitch, "{8BD61A91-7EF6-4EF3-B9BD-7AD71D96B5A5}"},
    {acf::kLayout_Slider, "{B456BE51-430D-00A9-A90E-0231CF964291}"},
    {acf::kLayout_Angle, "{0939E237-D8B8-0083-8357-AB474940BA18}"},
    {acf::kLayout_Checkbox, "{DFDCD5CA-1E9A-00B0-B001-DFED26BEDE85}"},
    {acf::kLayout_Popup, "{F22BC77F-0E0A-00B0-B0A5-3EFAE9EFA7E1}"},
    {acf::kLayout_PopupItem, "{1E2EDEA8-3314-00B0-B03B-F3C9C211D57A}"},
    {acf::kLayout_ColorGroupSicore, "{9D2FDAE5-CBC5-00B3-B384-1BBBCEFE5BD8}"},
    {acf::kLayout_ColorGroup, "{B953FB71-C56C-0080-800A-B5A82FC0CF53}"},
    {acf::kInterp_None, "{5B6C85A3-0EDE-11D3-80A9-006008143E6F}"},
    {acf::kInterp_Linear, "{5B6C85A4-0EDE-11D3-80A9-006008143E6F}"},
    {acf::kInterp_Bezier, "{DF394EDA-6AC6-4566-8DBE-F28B0BDD781A}"},
    {acf::kInterp_Hold, "{5B6C85A5-0EDE-11D3-80A9-006008143E6F}"},
    {acf::kInterp_Spline, "{A04A5439-8A0E-4CB7-975F-A5B255866883}"},
    {acf::kImageType_Output, "{A3F7AE7E-4DA7-4C20-851E-4736E86E705E}"},
    {acf::kQuery_TitleMatte, "{86C0DDF6-EDFE-48FF-9EB2-786B013C6102}"},
    {acf::kAllParamsUID, "{4EC566F3-B53B-48D8-8875-112B20A3A9D8}"},
    {acf::kAttr_OverlayOptions[0], "{4539E7A7-7D74-008C-8C59-5C1DD4D1C583}"},
    {acf::kAttr_OverlayOptions[1], "{926145C7-5526-0081-8111-561018014516}"},
    {acf::kAttr_OverlayOptions[2], "{4EE5CF9B-99B3-0093-93FF-AF07F57FF84B}"},
    {acf::kAttr_OverlayOptions[3], "{92507583-0559-0091-91AE-85D181F65193}"},
    {acf::kAttr_OverlayOptions[4], "{C4348A89-19B0-0088-88F1-B58E8BCD74F1}"},
};
}  // namespace

// Formatting and parsing are each compared with the literal text. A round trip alone would not
// notice the two making the same mistake, such as swapping the same two digits.
TEST(AcfIds, EachIdentifierHasItsDocumentedValue) {
    for (const IdCase& c : kIdCases) {
        EXPECT_EQ(acf::ToString(c.value), c.text);
        UID parsed{};
        ASSERT_TRUE(acf::ParseUID(c.text, &parsed)) << c.text;
        EXPECT_TRUE(parsed == c.value) << c.text;
    }
}

TEST(AcfIds, NoTwoIdentifiersShareAValueExceptTheNameKey) {
    // The name attribute of a layout and the application-name property are
    // the same key; every other identifier is distinct.
    EXPECT_TRUE(acf::kAttr_Name == acf::kProp_ApplicationName);
    std::map<UID, int> seen;
    // Counts rows per value: operator[] starts a new id at 0, so after the loop an id found in one
    // row has the count 1.
    for (const IdCase& c : kIdCases) ++seen[c.value];
    for (const auto& [id, count] : seen) {
        // The count must match exactly, so the shared key needs both of its rows. Dropping one of
        // them fails the test just as a new duplicate elsewhere does.
        const int allowed = id == acf::kAttr_Name ? 2 : 1;
        EXPECT_EQ(count, allowed) << acf::ToString(id);
    }
}

// ---------------------------------------------------------------- results

TEST(AcfResult, CodesHaveTheirValuesAndOnlyNegativeCodesFail) {
    // The codes are written as unsigned bit patterns because values such as 0x80000001 do not fit
    // a signed 32-bit integer. The same bits read as a Result give -2147483647, and the set top
    // bit is what makes the code a failure.
    const struct {
        Result code;
        uint32_t bits;
    } cases[] = {
        {acf::kOk, 0u},
        {acf::kENotImplemented, 0x80000001u},
        {acf::kEOutOfMemory, 0x80000002u},
        {acf::kEInvalidArg, 0x80000003u},
        {acf::kENoInterface, 0x80000004u},
        {acf::kENullPointer, 0x80000005u},
        {acf::kEFail, 0x80000008u},
        {acf::kEUnexpected, 0x8000FFFFu},
        {acf::kEClassNotAvailable, 0x80040111u},
        {acf::kERenderFailed, 0xA0000069u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(c.code), c.bits);
        // In this table zero is the one code without the top bit, so comparing bits with 0 gives
        // the expected answer for each row. That shortcut would be wrong for a positive code,
        // which is checked separately below.
        EXPECT_EQ(acf::Failed(c.code), c.bits != 0);
        EXPECT_EQ(acf::Succeeded(c.code), c.bits == 0);
    }
    EXPECT_TRUE(acf::Succeeded(1));  // positive answers are successes
    static_assert(sizeof(Result) == 4);
}

// ---------------------------------------------------------------- object model

namespace {

// A class factory with the usual reference counting: it answers the unknown
// and the class-factory ids, and deletes itself at the last Release.
class TestFactory final : public acf::IACFClassFactory {
public:
    // The count starts at 0, so the creator must call AddRef before using the object. The int
    // behind the pointer belongs to the test and must outlive the factory, because the destructor
    // increments it.
    explicit TestFactory(int* destroyed) : fDestroyed(destroyed) {}

    Result QueryInterface(const UID& iid, void** out) override {
        // Tested before anything is stored, since both the success and the failure path write
        // through out.
        if (!out) return acf::kEInvalidArg;
        if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_IACFClassFactory) {
            *out = static_cast<acf::IACFClassFactory*>(this);
            // The new reference belongs to the caller, who must balance it with a Release.
            AddRef();
            return acf::kOk;
        }
        *out = nullptr;
        // The output was set to null first, so a caller who ignores the result is not left with a
        // stale pointer.
        return acf::kENoInterface;
    }
    uint32_t AddRef() override { return ++fCount; }
    uint32_t Release() override {
        // The new count is kept in a local because the object may be gone after the next line;
        // returning fCount there would read freed memory.
        const uint32_t left = --fCount;
        if (left == 0) delete this;
        return left;
    }
    Result CreateInstance(acf::IACFUnknown* host, acf::IACFUnknown* outer, const UID& iid, void** out) override {
        lastHost = host;
        if (!out) return acf::kEInvalidArg;
        // An outer object may ask only for the unknown interface, the usual rule for aggregation.
        // Other ids are refused before out is touched.
        if (outer && iid != acf::kIID_IACFUnknown) return acf::kEInvalidArg;
        *out = nullptr;
        // No object is made. The value 42 is a positive code that marks the answer as coming from
        // this function when it is called by position.
        return 42;
    }
    acf::IACFUnknown* lastHost = nullptr;

private:
    // Private, so the object can be neither deleted from outside nor placed on the stack. Release
    // is the way it ends.
    ~TestFactory() { ++*fDestroyed; }
    uint32_t fCount = 0;
    int* fDestroyed;
};

}  // namespace

// The count runs 1 after AddRef, 2 after the successful QueryInterface, 1 after Release and 0
// after ReleaseInterface, which deletes the object. The two refused queries in between must not
// change it, or the later numbers would be off.
TEST(AcfUnknown, QueryInterfaceAddRefAndReleaseKeepTheObjectAliveExactlyAsLongAsReferenced) {
    int destroyed = 0;
    auto* factory = new TestFactory(&destroyed);
    acf::IACFUnknown* unknown = factory;
    EXPECT_EQ(unknown->AddRef(), 1u);

    // A pointer value that is not null, never dereferenced, so it is visible that the failed query
    // clears it.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(unknown->QueryInterface(acf::kIID_IAVXEffect, &out), acf::kENoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(unknown->QueryInterface(acf::kIID_IACFClassFactory, nullptr), acf::kEInvalidArg);

    ASSERT_EQ(unknown->QueryInterface(acf::kIID_IACFClassFactory, &out), acf::kOk);
    auto* asFactory = static_cast<acf::IACFClassFactory*>(out);
    EXPECT_EQ(asFactory, static_cast<acf::IACFClassFactory*>(factory));

    // Two references now; the first Release leaves the object alive.
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // Takes the pointer by reference: it drops the reference and sets asFactory to null. That is
    // why the second call below finds nothing to release and the destructor count stays at 1.
    acf::ReleaseInterface(asFactory);
    EXPECT_EQ(asFactory, nullptr);
    EXPECT_EQ(destroyed, 1);
    acf::ReleaseInterface(asFactory);  // an empty slot is left alone
    EXPECT_EQ(destroyed, 1);
}

TEST(AcfVtable, UnknownOperationsAndFactoryCreateInstanceSitAtTheirNumbers) {
    int destroyed = 0;
    // The function types spell out the object as an explicit first argument, because a function
    // taken from the table no longer has its implicit one.
    acf::IACFClassFactory* factory = new TestFactory(&destroyed);
    using QueryFn = Result (*)(acf::IACFClassFactory*, const UID&, void**);
    using CountFn = uint32_t (*)(acf::IACFClassFactory*);
    using CreateFn = Result (*)(acf::IACFClassFactory*, acf::IACFUnknown*, acf::IACFUnknown*, const UID&, void**);

    // This call must come first, since the factory starts with a count of 0. The query then raises
    // it to 2, and the two calls to operation 2 bring it to 1 and 0.
    EXPECT_EQ(Slot<CountFn>(factory, 1)(factory), 1u);  // operation 1: AddRef
    void* out = nullptr;
    EXPECT_EQ(Slot<QueryFn>(factory, 0)(factory, acf::kIID_IACFUnknown, &out), acf::kOk);  // operation 0
    EXPECT_EQ(out, static_cast<void*>(factory));
    // The factory is passed as its own host, an easily recognized pointer. Finding it in lastHost
    // shows that the arguments arrive in the right order, not just that the right function ran.
    EXPECT_EQ(Slot<CreateFn>(factory, 3)(factory, factory, nullptr, acf::kIID_IAVXEffect, &out), 42);  // operation 3
    EXPECT_EQ(static_cast<TestFactory*>(factory)->lastHost, factory);
    EXPECT_EQ(Slot<CountFn>(factory, 2)(factory), 1u);  // operation 2: Release
    EXPECT_EQ(Slot<CountFn>(factory, 2)(factory), 0u);
    EXPECT_EQ(destroyed, 1);
}

namespace {

// Objects for the slot checks below: reference counting is not under test.
#define ACF_NO_REFCOUNT                                                                   \
    acf::Result QueryInterface(const acf::UID&, void** out) override {                    \
        if (out) *out = nullptr;                                                          \
        return acf::kENoInterface;                                                        \
    }                                                                                     \
    uint32_t AddRef() override { return 1; }                                              \
    uint32_t Release() override { return 1; }

// Operations 0 to 2 are the reference-counting ones, so numbering starts at 3 here. The reserved
// entries between the named methods hold positions 4, 5, 10, 12 and 14; without them, later
// operations would move down.
class TestEffectDefinition final : public acf::IAVXEffectDefinition {
public:
    // Expands to a query that finds nothing and to counts fixed at 1. Nothing is ever deleted, so
    // these objects can live on the stack.
    ACF_NO_REFCOUNT
    Result DefineAttribute(const UID& attribute, const UID&, const void*, uint32_t size) override {
        lastAttribute = attribute;
        lastSize = size;
        return 3;
    }
    ACF_RESERVED(4)
    ACF_RESERVED(5)
    Result InitializeComponent(const UID&, const UID&, int32_t, int32_t, const UID&, const char16_t*) override { return 6; }
    Result AddRequiredInput(const UID&, const char16_t*, int32_t) override { return 7; }
    Result AddOptionalInput(const UID&, const char16_t*, int32_t) override { return 8; }
    Result AddOutput(const UID&, const char16_t*, int32_t) override { return 9; }
    ACF_RESERVED(10)
    Result AddPixelFormat(int32_t a, int32_t b, int32_t) override {
        // Keeps the first two arguments in order, so exchanged arguments would be seen as well as
        // a wrong position.
        formats.push_back({a, b});
        return 11;
    }
    ACF_RESERVED(12)
    Result AddParameter(acf::IAVXParameterDefinition*) override { return 13; }
    ACF_RESERVED(14)
    Result AddLayout(acf::IAVXLayoutDefinition*) override { return 15; }

    UID lastAttribute = acf::kNilUID;
    uint32_t lastSize = 0;
    std::vector<std::pair<int32_t, int32_t>> formats;
};

}  // namespace

TEST(AcfVtable, EffectDefinitionOperationsSitAtTheirNumbers) {
    TestEffectDefinition definition;
    acf::IAVXEffectDefinition* d = &definition;
    using DefineFn = Result (*)(acf::IAVXEffectDefinition*, const UID&, const UID&, const void*, uint32_t);
    using PixelFn = Result (*)(acf::IAVXEffectDefinition*, int32_t, int32_t, int32_t);
    using LayoutFn = Result (*)(acf::IAVXEffectDefinition*, acf::IAVXLayoutDefinition*);
    using PinFn = Result (*)(acf::IAVXEffectDefinition*, const UID&, const char16_t*, int32_t);

    const int32_t one = 1;
    // The attribute id, type id, value pointer and size are all passed, and the id and size are
    // read back. The size is 4 because the value is an int32_t.
    EXPECT_EQ(Slot<DefineFn>(d, 3)(d, acf::kAttr_EffectMarkA, acf::kType_Boolean, &one, 4), 3);
    EXPECT_TRUE(definition.lastAttribute == acf::kAttr_EffectMarkA);
    EXPECT_EQ(definition.lastSize, 4u);
    EXPECT_EQ(Slot<PinFn>(d, 7)(d, acf::kPin_Input, u"Layer0", 0), 7);
    // Operations 7, 8 and 9 share one signature, so a mix-up among them would compile. The
    // differing return values are what tells required input, optional input and output apart.
    EXPECT_EQ(Slot<PinFn>(d, 8)(d, acf::kPin_Input, u"Layer1", 0), 8);
    EXPECT_EQ(Slot<PinFn>(d, 9)(d, acf::kPin_Output, u"Output", 0), 9);
    EXPECT_EQ(Slot<PixelFn>(d, 11)(d, 4, 3, 0), 11);
    ASSERT_EQ(definition.formats.size(), 1u);
    EXPECT_EQ(definition.formats[0], std::make_pair(4, 3));
    // Operation 13 takes a parameter definition, not a layout. Only a null pointer is passed and
    // the method ignores it, so the layout function type is reused.
    EXPECT_EQ(Slot<LayoutFn>(d, 13)(d, nullptr), 13);
    EXPECT_EQ(Slot<LayoutFn>(d, 15)(d, nullptr), 15);
}

namespace {

// Getters without a result code cannot return their operation number, so they return sample
// values. Image height 480 and frame height 486 differ to keep operations 5 and 7 apart; the
// remaining methods return their number or the reserved answer.
class TestEffectContext final : public acf::IAVXEffectContext {
public:
    ACF_NO_REFCOUNT
    ACF_RESERVED(3)
    int32_t GetImageWidth() override { return 720; }
    int32_t GetImageHeight() override { return 480; }
    int32_t GetFrameWidth() override { return 720; }
    int32_t GetFrameHeight() override { return 486; }
    double GetPictureAspect() override { return 4.0 / 3.0; }
    int32_t GetDuration() override { return 300; }
    ACF_RESERVED(10)
    int32_t GetInputCount() override { return 3; }
    Result GetInputClip(int32_t, const UID&, const UID&, void** out) override {
        *out = nullptr;
        return 12;
    }
    ACF_RESERVED(13)
    ACF_RESERVED(14)
    ACF_RESERVED(15)
    ACF_RESERVED(16)
    Result GetFieldFormat(acf::IAVXFieldFormat** out) override {
        *out = nullptr;
        return 17;
    }
    Result GetParameter(const UID& parameterUid, const UID& iid, void** out) override {
        // Both ids have the same type, so exchanging them would compile. Recording each one
        // separately lets the test see which argument arrived where.
        lastParameter = parameterUid;
        lastIid = iid;
        *out = nullptr;
        return 18;
    }
    Result CopyParameter(const UID&, const UID&) override { return 19; }
    double GetFrameRate() override { return 29.97; }
    ACF_RESERVED(21)
    int32_t GetInputOrder() override { return 2; }
    // Answers 23 only when done equals total, as with 5 and 5 in the test. The answer therefore
    // depends on both arguments as well as on the position.
    int32_t ReportProgress(int32_t done, int32_t total, int32_t) override { return done == total ? 23 : 0; }

    UID lastParameter = acf::kNilUID;
    UID lastIid = acf::kNilUID;
};

}  // namespace

TEST(AcfVtable, EffectContextOperationsSitAtTheirNumbers) {
    TestEffectContext context;
    acf::IAVXEffectContext* c = &context;
    using IntFn = int32_t (*)(acf::IAVXEffectContext*);
    using DoubleFn = double (*)(acf::IAVXEffectContext*);
    using ParamFn = Result (*)(acf::IAVXEffectContext*, const UID&, const UID&, void**);
    using ProgressFn = int32_t (*)(acf::IAVXEffectContext*, int32_t, int32_t, int32_t);

    const struct {
        int slot;
        int32_t expected;
    } ints[] = {{4, 720}, {5, 480}, {6, 720}, {7, 486}, {9, 300}, {11, 3}, {22, 2}};
    // The getters share one signature, so one loop can call them by number. The message names the
    // operation, because a failing line alone would not tell which row was wrong.
    for (const auto& e : ints) EXPECT_EQ(Slot<IntFn>(c, e.slot)(c), e.expected) << "operation " << e.slot;
    // Doubles need a function type of their own, since a return value read as an integer would be
    // meaningless. Exact comparison works because both sides are the same constant, with no
    // arithmetic in between.
    EXPECT_EQ(Slot<DoubleFn>(c, 8)(c), 4.0 / 3.0);
    EXPECT_EQ(Slot<DoubleFn>(c, 20)(c), 29.97);

    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(Slot<ParamFn>(c, 18)(c, acf::kAllParamsUID, acf::kIID_IAVXAnimateableParameter, &out), 18);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(context.lastParameter == acf::kAllParamsUID);
    EXPECT_TRUE(context.lastIid == acf::kIID_IAVXAnimateableParameter);
    EXPECT_EQ(Slot<ProgressFn>(c, 23)(c, 5, 5, 1), 23);
    // A reserved operation must still occupy its place: here 21 sits between GetFrameRate at 20
    // and GetInputOrder at 22.
    EXPECT_EQ(Slot<IntFn>(c, 21)(c), kReservedAnswer);
}

namespace {

// The key-frame interface extends the parameter object, so one object serves
// both, as the host's parameter objects do.
class TestKeyFrames final : public acf::IAVXKeyFrames {
public:
    ACF_NO_REFCOUNT
    Result GetDefinition(acf::IAVXParameterDefinition** out) override {
        *out = nullptr;
        return 3;
    }
    Result GetValueInfo(UID* type, uint32_t* size) override {
        *type = acf::kType_Double;
        *size = 8;
        return 4;
    }
    Result GetValue(const UID&, void*, uint32_t) override { return 5; }
    Result SetValue(const UID&, const void*, uint32_t) override { return 6; }
    // Returns the real number of keys instead of an operation number, so the test can follow it
    // from 2 after two additions to 0 after the removal.
    uint32_t GetKeyCount() override { return uint32_t(times.size()); }
    ACF_RESERVED(8)
    Result GetValueAtTime(double, const UID&, void*, uint32_t) override { return 9; }
    Result SetValueAtTime(double, const UID&, const void*, uint32_t) override { return 10; }
    ACF_RESERVED(11)
    ACF_RESERVED(12)
    ACF_RESERVED(13)
    ACF_RESERVED(14)
    Result FindNearestKey(double, uint32_t*, double*) override { return 15; }
    Result GetKeyInfo(uint32_t, double*, int32_t*, int32_t*, int32_t*, UID*, double*, double*, double*,
                      double*) override {
        return 16;
    }
    Result GetKey(uint32_t, double*, const UID&, void*, uint32_t) override { return 17; }
    Result GetKeyHandles(uint32_t, double*, double*, double*, double*) override { return 18; }
    Result SetKeyHandles(uint32_t, double, double, double, double) override { return 19; }
    Result SetKeyValue(uint32_t, const UID&, const void*, uint32_t) override { return 20; }
    Result AddKey(double time, const UID& type, const void* value, uint32_t size) override {
        // The type and size are checked before the value is read, so the copy below takes eight
        // bytes only when the caller has declared eight. A refused key leaves both vectors
        // unchanged.
        if (type != acf::kType_Double || size != 8) return acf::kEInvalidArg;
        double v;
        // The value comes as an untyped pointer with no promise of alignment, so its bytes are
        // copied rather than read through a cast pointer.
        std::memcpy(&v, value, 8);
        times.push_back(time);
        values.push_back(v);
        return acf::kOk;
    }
    ACF_RESERVED(22)
    Result RemoveAllKeys() override {
        times.clear();
        values.clear();
        return 23;
    }
    Result SetKeyInterpolation(uint32_t, const UID& id) override {
        // The key index is ignored and one id serves all keys, which is enough to check the
        // position and the arguments.
        interpolation = id;
        return 24;
    }
    Result GetKeyInterpolation(uint32_t, UID* out) override {
        *out = interpolation;
        return 25;
    }

    std::vector<double> times, values;
    UID interpolation = acf::kNilUID;
};

}  // namespace

TEST(AcfVtable, ParameterAndKeyFrameOperationsSitAtTheirNumbers) {
    TestKeyFrames keys;
    acf::IAVXKeyFrames* k = &keys;
    using CountFn = uint32_t (*)(acf::IAVXKeyFrames*);
    using AddFn = Result (*)(acf::IAVXKeyFrames*, double, const UID&, const void*, uint32_t);
    using InfoFn = Result (*)(acf::IAVXKeyFrames*, UID*, uint32_t*);
    using PlainFn = Result (*)(acf::IAVXKeyFrames*);
    using SetInterpFn = Result (*)(acf::IAVXKeyFrames*, uint32_t, const UID&);
    using GetInterpFn = Result (*)(acf::IAVXKeyFrames*, uint32_t, UID*);

    UID type{};
    // Starts at 0, so the 8 checked below must have been written by the call.
    uint32_t size = 0;
    EXPECT_EQ(Slot<InfoFn>(k, 4)(k, &type, &size), 4);
    EXPECT_TRUE(type == acf::kType_Double);
    EXPECT_EQ(size, 8u);

    const double value = 0.25;
    // Times are passed as doubles and the value through a pointer with its size. A different
    // argument order in the interface would give wrong times or make AddKey refuse the type or
    // size.
    EXPECT_EQ(Slot<AddFn>(k, 21)(k, 12.0, acf::kType_Double, &value, 8), acf::kOk);
    EXPECT_EQ(Slot<AddFn>(k, 21)(k, 24.0, acf::kType_Double, &value, 8), acf::kOk);
    ASSERT_EQ(keys.times, (std::vector<double>{12.0, 24.0}));
    EXPECT_EQ(keys.values, (std::vector<double>{0.25, 0.25}));
    EXPECT_EQ(Slot<CountFn>(k, 7)(k), 2u);

    EXPECT_EQ(Slot<SetInterpFn>(k, 24)(k, 0, acf::kInterp_Hold), 24);
    UID interp{};
    // Asks for key 1 although key 0 was set. The answer is still the Hold id, because the object
    // stores a single interpolation for all keys.
    EXPECT_EQ(Slot<GetInterpFn>(k, 25)(k, 1, &interp), 25);
    EXPECT_TRUE(interp == acf::kInterp_Hold);

    // Position 22 is a placeholder between AddKey at 21 and RemoveAllKeys at 23. Calling it must
    // not touch the keys; the removal that follows is what brings the count to 0.
    EXPECT_EQ(Slot<PlainFn>(k, 22)(k), kReservedAnswer);
    EXPECT_EQ(Slot<PlainFn>(k, 23)(k), 23);
    EXPECT_EQ(Slot<CountFn>(k, 7)(k), 0u);

    // Reached as the parameter interface, the same object answers the same
    // numbers.
    acf::IAVXAnimateableParameter* p = k;
    // With single inheritance the base part starts at the same address, so both pointers lead to
    // the same virtual table and an operation keeps its number through either interface.
    EXPECT_EQ(static_cast<void*>(p), static_cast<void*>(k));
    EXPECT_EQ((Slot<Result (*)(acf::IAVXAnimateableParameter*)>(p, 8)(p)), kReservedAnswer);
}

namespace {

// The reserved entries hold positions 11 to 13, which puts Activate at 14 and GetOverlayMode at
// 15. Draw and Activate return nothing, so they record their argument instead.
class TestOverlay final : public acf::IAVXGraphicOverlay {
public:
    ACF_NO_REFCOUNT
    Result Attach(acf::HostOverlayContext* context) override { return context ? acf::kOk : acf::kEInvalidArg; }
    Result Detach() override { return 4; }
    void Draw(int32_t flag) override { drawFlag = flag; }
    // The answer depends on x, so the call also proves that the first coordinate arrives: 0.75 is
    // above 0.5 and gives 6.
    int32_t PointerMove(double x, double, int32_t) override { return x > 0.5 ? 6 : 0; }
    int32_t PointerPress(double, double) override { return 7; }
    int32_t PointerDrag(double, double, int32_t) override { return 8; }
    int32_t PointerRelease(double x, double y) override {
        releasedAt = {x, y};
        return 9;
    }
    int32_t SplinePointerNotice(double, double, int32_t) override { return 10; }
    ACF_RESERVED(11)
    ACF_RESERVED(12)
    ACF_RESERVED(13)
    void Activate(int32_t mode) override { hostMode = mode; }
    int32_t GetOverlayMode() override { return 5; }

    // Starts at -1, a value the test never passes, so an unchanged field shows that Draw or
    // Activate was not reached.
    int32_t drawFlag = -1, hostMode = -1;
    std::pair<double, double> releasedAt{-1, -1};
};

class TestConform final : public acf::IAVXConformAVX1 {
public:
    ACF_NO_REFCOUNT
    Result BeginConform(acf::IAVXEffectContext*, const char* oldId, const void*, uint32_t) override {
        // Builds a string from the pointer, so the name must not be null. It copies the text,
        // which therefore need not outlive the call.
        lastName = oldId;
        return 3;
    }
    Result ConformValue(const char* name, const void* value, uint32_t size, ...) override {
        va_list args;
        // size is the last named parameter, so the variable arguments begin after it.
        va_start(args, size);
        // The argument must really be a double. Passing an integer literal such as 0, or leaving
        // the time out, would be undefined behavior, and nothing in the signature warns about it.
        lastTime = va_arg(args, double);
        va_end(args);
        lastName = name;
        // Only an eight-byte value is copied into the double; with another size lastValue keeps
        // what it had.
        if (size == 8) std::memcpy(&lastValue, value, 8);
        return 4;
    }
    Result EndConform() override { return 5; }

    std::string lastName;
    double lastTime = -1.0, lastValue = 0.0;
};

}  // namespace

TEST(AcfVtable, ComponentOperationsSitAtTheirNumbers) {
    TestOverlay overlay;
    acf::IAVXGraphicOverlay* o = &overlay;
    using DrawFn = void (*)(acf::IAVXGraphicOverlay*, int32_t);
    using ReleaseFn = int32_t (*)(acf::IAVXGraphicOverlay*, double, double);
    using MoveFn = int32_t (*)(acf::IAVXGraphicOverlay*, double, double, int32_t);
    using ModeFn = int32_t (*)(acf::IAVXGraphicOverlay*);

    // There is no return value to compare, so the recorded flag is the evidence that position 5 is
    // Draw.
    Slot<DrawFn>(o, 5)(o, 1);
    EXPECT_EQ(overlay.drawFlag, 1);
    EXPECT_EQ(Slot<MoveFn>(o, 6)(o, 0.75, 0.5, 0x200), 6);
    EXPECT_EQ(Slot<ReleaseFn>(o, 9)(o, 0.25, 0.125), 9);
    // Exact comparison is fine here: 0.25 and 0.125 are powers of two, and the values are only
    // passed through.
    EXPECT_EQ(overlay.releasedAt, std::make_pair(0.25, 0.125));
    // SplinePointerNotice takes the same arguments as PointerMove, so the same function type is
    // used and only the answer, 10 instead of 6, tells them apart.
    EXPECT_EQ(Slot<MoveFn>(o, 10)(o, 0.0, 0.0, 0), 10);
    Slot<DrawFn>(o, 14)(o, 2);  // Activate
    EXPECT_EQ(overlay.hostMode, 2);
    EXPECT_EQ(Slot<ModeFn>(o, 15)(o), 5);

    // The conform component's time arrives as a trailing variable argument.
    TestConform conform;
    // The function type used for operation 4 must keep its ellipsis, since a variadic function may
    // be called differently from one with fixed arguments.
    acf::IAVXConformAVX1* c = &conform;
    using ValueFn = Result (*)(acf::IAVXConformAVX1*, const char*, const void*, uint32_t, ...);
    const double value = 7.5;
    // Name "3", value 7.5 with size 8 and time 0.25 each come back through their own field, so the
    // fixed and variable arguments are checked in one call.
    EXPECT_EQ(Slot<ValueFn>(c, 4)(c, "3", &value, 8, 0.25), 4);
    EXPECT_EQ(conform.lastName, "3");
    EXPECT_EQ(conform.lastTime, 0.25);
    EXPECT_EQ(conform.lastValue, 7.5);
    EXPECT_EQ((Slot<Result (*)(acf::IAVXConformAVX1*)>(c, 5)(c)), 5);
}

// The host looks the six exports up by name and calls them through these
// pointer types; their argument lists are fixed.
static_assert(std::is_same_v<acf::ACFRegisterPluginProc, Result (*)(acf::IACFUnknown*, acf::IACFPluginDefinition**)>);
// These checks cost nothing at run time: a changed argument or return type stops the build. That
// matters because a function looked up by name is cast to its pointer type, and no compiler can
// then notice a mismatch.
static_assert(std::is_same_v<acf::ACFRegisterComponentProc,
                             Result (*)(acf::IACFUnknown*, uint32_t, acf::IACFComponentDefinition**)>);
static_assert(std::is_same_v<acf::ACFGetClassFactoryProc, Result (*)(acf::IACFUnknown*, const UID&, const UID&, void**)>);
// The last three exports share one signature, but each alias is checked on its own, so changing
// one of them cannot pass unnoticed.
static_assert(std::is_same_v<acf::ACFCanUnloadNowProc, Result (*)(acf::IACFUnknown*)>);
static_assert(std::is_same_v<acf::ACFStartupProc, Result (*)(acf::IACFUnknown*)>);
static_assert(std::is_same_v<acf::ACFShutdownProc, Result (*)(acf::IACFUnknown*)>);

// The lookup is by text, so a spelling or case difference would make an export impossible to find.
// The names are repeated as literals to compare the constants with something independent.
TEST(AcfPlugin, ExportNames) {
    const std::pair<const char*, const char*> names[] = {
        {acf::kACFRegisterPluginName, "ACFRegisterPlugin"}, {acf::kACFRegisterComponentName, "ACFRegisterComponent"},
        {acf::kACFGetClassFactoryName, "ACFGetClassFactory"}, {acf::kACFCanUnloadNowName, "ACFCanUnloadNow"},
        {acf::kACFStartupName, "ACFStartup"},                 {acf::kACFShutdownName, "ACFShutdown"},
    };
    // Compares the characters; comparing the pointers would only show whether two equal literals
    // share storage.
    for (const auto& [name, expected] : names) EXPECT_STREQ(name, expected);
}
}  // namespace AcfTests
