// The emulated host's registration side: name UIDs, the definition factory and
// what it records, application information, reference counting and leaks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "acf/ACF.h"
#include "hostemu/AppInfo.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Definitions.h"
#include "hostemu/Host.h"
#include "hostemu/NameUid.h"

namespace HostEmuDefinitionsTests {
using acf::Result;
using acf::UID;
using namespace ruv2host;

namespace {

// A text that does not parse is reported as a non-fatal failure, and the caller still gets a UID
// to go on with.
UID Parse(const char* text) {
    UID u{};
    EXPECT_TRUE(acf::ParseUID(text, &u)) << text;
    return u;
}

// Writes the high half of each byte first, so the 20 bytes of a digest become 40 lower-case digits
// that compare directly with the published form.
std::string Hex(const std::array<uint8_t, 20>& d) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s;
}

// The plug-in's road to the definition factory: the host object's
// QueryInterface.
struct Factory {
    // The successful query hands over one reference, which this object then holds until Done.
    // Declare a Factory after its Host, so that it is destroyed first and releases while the host
    // still exists.
    explicit Factory(Host& host) {
        void* p = nullptr;
        EXPECT_EQ(host.Unknown()->QueryInterface(acf::kIID_IACFDefinitionFactory, &p), acf::kOk);
        f = static_cast<acf::IACFDefinitionFactory*>(p);
    }
    ~Factory() { Done(); }
    // Tests call this before they expect an empty leak report, because the factory reference
    // itself would be listed. The destructor calls it again afterwards, so a second call has to be
    // harmless.
    void Done() { acf::ReleaseInterface(f); }
    // The new object arrives with one reference that belongs to the caller, who must release it. T
    // has to be the interface that iid names, because the pointer passes through void* and the
    // compiler cannot check the match.
    template <class T>
    T* Create(const UID& classId, const UID& iid) {
        void* p = nullptr;
        EXPECT_EQ(f->CreateInstance(classId, nullptr, iid, &p), acf::kOk);
        return static_cast<T*>(p);
    }
    acf::IACFDefinitionFactory* f = nullptr;
};

// Creates and initialises in one go, since a parameter refuses attributes until it is initialised.
// The caller owns the returned reference.
acf::IAVXParameterDefinition* NewParameter(Factory& f, const UID& uid, const UID& type, int animatable = 1) {
    auto* p = f.Create<acf::IAVXParameterDefinition>(acf::kCLSID_ParameterDefinition, acf::kIID_IAVXParameterDefinition);
    EXPECT_EQ(p->Initialize(uid, u"", u"", type, animatable, 0, 0, nullptr), acf::kOk);
    return p;
}

// A null kind makes a plain group, and a null parameter makes a layout that controls no value,
// such as a group or a popup item. The caller owns the returned reference.
acf::IAVXLayoutDefinition* NewLayout(Factory& f, const UID& uid, const char16_t* name, const UID* kind,
                                     acf::IAVXParameterDefinition* parameter) {
    auto* l = f.Create<acf::IAVXLayoutDefinition>(acf::kCLSID_LayoutDefinition, acf::kIID_IAVXLayoutDefinition);
    EXPECT_EQ(l->Initialize(uid, name, u"", kind, parameter), acf::kOk);
    return l;
}

Result SetDouble(acf::IACFDefinition* d, const UID& attr, double v) {
    return d->DefineAttribute(attr, acf::kType_Double, &v, 8);
}
// The type is passed separately because several types share the same four bytes: Integer and
// AnimatedInteger both fit an int32_t, yet the host accepts only the one that belongs to the
// attribute.
Result SetInt(acf::IACFDefinition* d, const UID& attr, const UID& type, int32_t v) {
    return d->DefineAttribute(attr, type, &v, 4);
}

// Uses the same name space as the generator test, so a UID made here equals the one the factory's
// generator makes for the same name.
UID Name(const char* name) { return MakeNameUID(acf::kUIDNameSpace, name); }

}  // namespace

// ---------------------------------------------------------------- UIDs

TEST(Ruv2HostUid, Sha1MatchesTheStandardVectors) {
    EXPECT_EQ(Hex(Sha1("abc", 3)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(Sha1("", 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // 56 bytes: the padding needs a second block.
    const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Hex(Sha1(two, std::strlen(two))), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes are exactly 15625 blocks of 64, so the padding fills a block of its own
    // after a long run of full ones.
    const std::string million(1000000, 'a');
    EXPECT_EQ(Hex(Sha1(million.data(), million.size())), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// These values must stay fixed, because definitions are looked up by UIDs derived from names. The
// version shows in the text: the third group starts with 5, and the fourth with 8, 9, A or B. The
// empty name is a valid input too.
TEST(Ruv2HostUid, NameUidsAreFixedVersion5Values) {
    // Expected values computed once with an independent version-5 generator.
    const struct {
        const char* name;
        const char* uid;
    } cases[] = {
        {"KIV_207_Filter_Class", "{2D07CC53-0B20-5F21-98EC-5F576FEBB6C7}"},
        {"KIV_207_Filter", "{E08D0C12-103B-5D44-903B-4694A8434DBE}"},
        {"207_903", "{ABFEE0F6-62B4-5A21-BFC7-AE70234C352A}"},
        {"", "{8F4AE61B-0C9E-53F8-8BA4-171DDA147DAB}"},
    };
    for (const auto& c : cases) EXPECT_EQ(acf::ToString(Name(c.name)), c.uid) << c.name;
}

TEST(Ruv2HostUid, GeneratorOfTheFactoryIsDeterministicAndDistinct) {
    Host host;
    Factory f(host);
    auto* gen = f.Create<acf::IACFUIDGenerator>(acf::kCLSID_UIDGenerator, acf::kIID_IACFUIDGenerator);
    ASSERT_NE(gen, nullptr);
    UID a{}, b{}, c{}, d{};
    EXPECT_EQ(gen->MakeUID(acf::kUIDNameSpace, "207_903", &a), acf::kOk);
    EXPECT_EQ(gen->MakeUID(acf::kUIDNameSpace, "207_903", &b), acf::kOk);
    EXPECT_EQ(gen->MakeUID(acf::kUIDNameSpace, "207_903_layout", &c), acf::kOk);
    // Any UID can serve as a name space; an interface id is used here only because it differs from
    // the usual one.
    EXPECT_EQ(gen->MakeUID(acf::kIID_IACFUnknown, "207_903", &d), acf::kOk);
    EXPECT_EQ(a, Parse("{ABFEE0F6-62B4-5A21-BFC7-AE70234C352A}"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);  // the name space takes part
    EXPECT_EQ(gen->MakeUID(acf::kUIDNameSpace, nullptr, &a), acf::kEInvalidArg);
    EXPECT_EQ(gen->MakeUID(acf::kUIDNameSpace, "x", nullptr), acf::kEInvalidArg);
    // Both the generator and the factory must be given back before the report can be empty.
    gen->Release();
    f.Done();
    EXPECT_EQ(host.LeakReport(), "");
}

// ---------------------------------------------------------------- definitions

// Defines one effect component the way registration does and checks what the
// host recorded.
TEST(Ruv2HostDefinitions, RecordsComponentParametersLayoutsAndPopupItems) {
    Host host;
    Factory f(host);
    auto* effect = f.Create<acf::IAVXEffectDefinition>(acf::kCLSID_EffectDefinition, acf::kIID_IAVXEffectDefinition);
    ASSERT_NE(effect, nullptr);
    const UID componentUid = Name("KIV_207_Filter");
    const UID classUid = Name("KIV_207_Filter_Class");
    // Initialisation has to come first: an effect definition refuses outputs before it, as the
    // strict test below checks.
    ASSERT_EQ(effect->InitializeComponent(componentUid, acf::kComponentType_Effect, 7, 3, classUid, u"KIV Blur MT"),
              acf::kOk);
    // The special size tells the host to measure the text up to its terminator instead of taking a
    // byte count.
    EXPECT_EQ(effect->DefineAttribute(acf::kAttr_EffectCategory, acf::kType_Text16, u"KIV Blur", acf::kTextToTerminator),
              acf::kOk);
    // Booleans cross this interface as four-byte integers holding 0 or 1, hence an int32_t and not
    // a bool.
    int32_t yes = 1;
    EXPECT_EQ(effect->DefineAttribute(acf::kAttr_EffectMarkA, acf::kType_Boolean, &yes, 4), acf::kOk);
    EXPECT_EQ(effect->DefineAttribute(acf::kAttr_LegacyEffectName, acf::kType_Text8, "EFF_x_$", acf::kTextToTerminator),
              acf::kOk);
    EXPECT_EQ(effect->AddRequiredInput(acf::kPin_Input, u"Layer0", 0), acf::kOk);
    EXPECT_EQ(effect->AddOptionalInput(acf::kPin_Input, u"Layer1", 0), acf::kOk);
    EXPECT_EQ(effect->AddOutput(acf::kPin_Output, u"Output", 0), acf::kOk);
    EXPECT_EQ(effect->AddPixelFormat(4, 1, 0), acf::kOk);
    EXPECT_EQ(effect->AddPixelFormat(4, 3, 0), acf::kOk);

    // A slider: Double parameter with its range, id and default; its layout.
    auto* slider = NewParameter(f, Name("207_904"), acf::kType_Double);
    // The order of the five calls is checked further down: the minimum must come back as item 0
    // and the default, defined fourth, as item 3.
    EXPECT_EQ(SetDouble(slider, acf::kAttr_Minimum, 0.0), acf::kOk);
    EXPECT_EQ(SetDouble(slider, acf::kAttr_Maximum, 100.0), acf::kOk);
    EXPECT_EQ(SetInt(slider, acf::kAttr_ParameterId, acf::kType_AnimatedInteger, 904), acf::kOk);
    EXPECT_EQ(SetDouble(slider, acf::kAttr_DefaultValue, 100.0), acf::kOk);
    EXPECT_EQ(SetDouble(slider, acf::kAttr_Increment, 0.1), acf::kOk);
    auto* sliderLayout = NewLayout(f, Name("207_904_layout"), u"Effect Layer Opacity", &acf::kLayout_Slider, slider);
    EXPECT_EQ(sliderLayout->DefineAttribute(acf::kAttr_SliderLayoutMark, acf::kType_Boolean, &yes, 4), acf::kOk);
    // A layout's default has to use the value type of its parameter, so it is a Double for the
    // slider and an Integer for the popup.
    EXPECT_EQ(SetDouble(sliderLayout, acf::kAttr_DefaultValue, 100.0), acf::kOk);

    // A popup with three items inside a group.
    auto* group = NewLayout(f, Name("207_933_layout"), u"General Controls", nullptr, nullptr);
    int32_t collapsed = 0;
    EXPECT_EQ(group->DefineAttribute(acf::kAttr_Expanded, acf::kType_Boolean, &collapsed, 4), acf::kOk);
    const char16_t* items[] = {u"Chan: All", u"Chan: Red", u"Chan: Green"};
    acf::IAVXLayoutDefinition* itemLayouts[3];
    for (int j = 0; j < 3; ++j) {
        const std::string n = "207_941_" + std::to_string(j);
        itemLayouts[j] = NewLayout(f, Name(n.c_str()), items[j], &acf::kLayout_PopupItem, nullptr);
        // Each item carries its own index as its default value, so "Chan: Green" holds 2. The
        // popup's default of 1 therefore points at "Chan: Red".
        EXPECT_EQ(SetInt(itemLayouts[j], acf::kAttr_DefaultValue, acf::kType_Integer, j), acf::kOk);
    }
    auto* popup = NewParameter(f, Name("207_941"), acf::kType_Integer, 0);
    EXPECT_EQ(SetInt(popup, acf::kAttr_ParameterId, acf::kType_AnimatedInteger, 941), acf::kOk);
    EXPECT_EQ(SetInt(popup, acf::kAttr_DefaultValue, acf::kType_Integer, 1), acf::kOk);
    auto* popupLayout = NewLayout(f, Name("207_941_layout"), u"View Channel", &acf::kLayout_Popup, popup);
    EXPECT_EQ(SetInt(popupLayout, acf::kAttr_DefaultValue, acf::kType_Integer, 1), acf::kOk);
    for (auto* item : itemLayouts) EXPECT_EQ(popupLayout->AddChild(item), acf::kOk);
    // The popup goes in before the slider although the slider was created first. The recorded
    // children and the parameter list must follow this order of adding, not the order of creation.
    EXPECT_EQ(group->AddChild(popupLayout), acf::kOk);
    EXPECT_EQ(group->AddChild(sliderLayout), acf::kOk);
    EXPECT_EQ(effect->AddLayout(group), acf::kOk);

    // A data parameter without layout.
    auto* data = f.Create<acf::IAVXParameterDefinition>(acf::kCLSID_ParameterDefinition,
                                                        acf::kIID_IAVXParameterDefinition);
    // Here the animatable argument is 0, and the value is raw bytes, so the size given with the
    // default below is the length of the data.
    ASSERT_EQ(data->Initialize(Name("207_944"), u"AE Sequence Data", u"", acf::kType_Data, 0, 0, 0, nullptr),
              acf::kOk);
    const uint8_t zeros[4] = {};
    EXPECT_EQ(data->DefineAttribute(acf::kAttr_DefaultValue, acf::kType_Data, zeros, 4), acf::kOk);
    // Added to the effect directly because no layout refers to it; the other two parameters reach
    // the effect through their layouts.
    EXPECT_EQ(effect->AddParameter(data), acf::kOk);

    // Found again by UID, across components.
    void* found = nullptr;
    // The parameter is found although nobody registered it with the factory by hand. The lookup
    // gives out the same object with an additional reference, which is released two lines below.
    EXPECT_EQ(f.f->FindParameterDefinition(Name("207_904"), acf::kIID_IAVXParameterDefinition, &found), acf::kOk);
    EXPECT_EQ(found, static_cast<void*>(slider));
    static_cast<acf::IAVXParameterDefinition*>(found)->Release();
    found = &found;
    // The output was set to a non-null address first, so the null check afterwards proves that a
    // failed lookup clears it.
    EXPECT_EQ(f.f->FindParameterDefinition(Name("207_999"), acf::kIID_IAVXParameterDefinition, &found), acf::kEFail);
    EXPECT_EQ(found, nullptr);

    // The recorded component.
    RefCounted* object = nullptr;
    // Turns the interface pointer back into the host's own record. The check that follows is fatal
    // because the rest of the test reads through this pointer.
    const ComponentDefinitionData* c = host.Registry().ResolveComponent(effect, &object);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->DefinitionKind(), ComponentDefinitionKind::Effect);
    EXPECT_EQ(c->ComponentUid(), componentUid);
    EXPECT_EQ(c->ClassUid(), classUid);
    EXPECT_EQ(c->MajorVersion(), 7);
    EXPECT_EQ(c->MinorVersion(), 3);
    EXPECT_EQ(Utf16ToUtf8(c->DisplayName()), "KIV Blur MT");
    EXPECT_EQ(Utf16ToUtf8(*c->Attributes().Find(acf::kAttr_EffectCategory)->Text16()), "KIV Blur");
    EXPECT_EQ(*c->Attributes().Find(acf::kAttr_LegacyEffectName)->Text8(), "EFF_x_$");
    EXPECT_EQ(c->Attributes().Find(acf::kAttr_EffectMarkA)->Bool(), true);
    ASSERT_EQ(c->Inputs().size(), 2u);
    EXPECT_TRUE(c->Inputs()[0].required);
    EXPECT_FALSE(c->Inputs()[1].required);
    EXPECT_EQ(Utf16ToUtf8(c->Inputs()[1].name), "Layer1");
    ASSERT_EQ(c->Outputs().size(), 1u);
    // The extra parentheses keep the commas of the template arguments and the braces from
    // splitting the macro's arguments.
    EXPECT_EQ((c->PixelFormats()), (std::vector<std::pair<int32_t, int32_t>>{{4, 1}, {4, 3}}));

    ASSERT_EQ(c->Layouts().size(), 1u);
    const LayoutDefinition* g = c->Layouts()[0].Get();
    EXPECT_FALSE(g->HasKind());
    EXPECT_EQ(g->Attributes().Find(acf::kAttr_Expanded)->Bool(), false);
    ASSERT_EQ(g->Children().size(), 2u);
    const LayoutDefinition* pl = g->Children()[0].Get();
    EXPECT_EQ(pl->Kind(), acf::kLayout_Popup);
    EXPECT_EQ(Utf16ToUtf8(pl->Name()), "View Channel");
    ASSERT_EQ(pl->Children().size(), 3u);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(pl->Children()[size_t(j)]->Name(), items[j]);
        EXPECT_EQ(pl->Children()[size_t(j)]->Attributes().Find(acf::kAttr_DefaultValue)->Int32(), j);
    }
    // The slider's parameter is reached through its layout, which shows that the link given at
    // initialisation was recorded.
    const ParameterDefinition* sp = g->Children()[1]->Parameter();
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->ValueType(), acf::kType_Double);
    EXPECT_TRUE(sp->Animatable());
    EXPECT_EQ(sp->Attributes().Find(acf::kAttr_Maximum)->Double(), 100.0);
    EXPECT_EQ(sp->Attributes().Find(acf::kAttr_Increment)->Double(), 0.1);
    EXPECT_EQ(sp->ParameterId()->Int32(), 904);
    // Attribute order is definition order.
    EXPECT_EQ(sp->Attributes().Items()[0].first, acf::kAttr_Minimum);
    EXPECT_EQ(sp->Attributes().Items()[3].first, acf::kAttr_DefaultValue);

    // Every parameter once: the one without layout first, then the layouts'.
    const auto all = c->AllParameters();
    // Six layouts are recorded, the group, the popup, its three items and the slider, but only the
    // popup and the slider have a parameter. With the data parameter that makes three.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->Uid(), Name("207_944"));
    EXPECT_EQ(Utf16ToUtf8(all[0]->Name()), "AE Sequence Data");
    EXPECT_EQ(all[1]->Uid(), Name("207_941"));
    EXPECT_EQ(all[2]->Uid(), Name("207_904"));

    // The list type is spelled out because the pointers have different interface types and need
    // the common base. The effect is left out on purpose, so that the report still has it to name.
    // The factory is still held as well, which is why the report is searched and not compared with
    // an empty text.
    for (acf::IACFUnknown* u : std::initializer_list<acf::IACFUnknown*>{
             slider, sliderLayout, group, popup, popupLayout, data, itemLayouts[0], itemLayouts[1], itemLayouts[2]})
        u->Release();
    // The component definition is the last object the plug-in holds.
    EXPECT_NE(host.LeakReport().find("effect definition 'KIV Blur MT"), std::string::npos) << host.LeakReport();
    effect->Release();
}

TEST(Ruv2HostDefinitions, ParameterIdReadsBackThroughOperationEight) {
    Host host;
    Factory f(host);
    auto* p = NewParameter(f, Name("207_903"), acf::kType_Boolean, 0);
    EXPECT_EQ(SetInt(p, acf::kAttr_ParameterId, acf::kType_AnimatedInteger, 0x610029), acf::kOk);

    // The update-params road: find the definition by UID, read the id.
    void* found = nullptr;
    ASSERT_EQ(f.f->FindParameterDefinition(Name("207_903"), acf::kIID_IAVXParameterDefinition, &found), acf::kOk);
    auto* d = static_cast<acf::IAVXParameterDefinition*>(found);
    using ReadFn = Result (*)(acf::IAVXParameterDefinition*, const UID&, const UID&, void*, uint32_t);
    // Calls the ninth entry of the object's function table directly, passing the object as the
    // first argument, as a caller would that knows only the binary layout. Adding or moving a
    // virtual method ahead of that entry would send this call to another function.
    ReadFn op8 = reinterpret_cast<ReadFn>((*reinterpret_cast<void***>(d))[8]);
    int32_t id = 0;
    EXPECT_EQ(op8(d, acf::kAttr_ParameterId, acf::kType_AnimatedInteger, &id, 4), acf::kOk);
    EXPECT_EQ(id, 0x610029);
    // Wrong type or size is refused and leaves the buffer alone; an attribute
    // never defined fails.
    id = -5;
    // The id was defined as an AnimatedInteger. Asking for an Integer fails although both take
    // four bytes, because the type itself is compared and not just the size.
    EXPECT_EQ(d->GetAttribute(acf::kAttr_ParameterId, acf::kType_Integer, &id, 4), acf::kEInvalidArg);
    EXPECT_EQ(d->GetAttribute(acf::kAttr_ParameterId, acf::kType_AnimatedInteger, &id, 8), acf::kEInvalidArg);
    EXPECT_EQ(id, -5);
    // A missing attribute gives kEFail and a bad request gives kEInvalidArg, so callers can tell
    // the two apart.
    EXPECT_EQ(d->GetAttribute(acf::kAttr_DefaultValue, acf::kType_Boolean, &id, 4), acf::kEFail);
    // Both pointers name the same object, but creation and lookup each gave a reference, so both
    // must be released.
    d->Release();
    p->Release();
    f.Done();
    EXPECT_EQ(host.LeakReport(), "");
}

TEST(Ruv2HostDefinitions, RefusesWhatAStrictHostRefuses) {
    Host host;
    Factory f(host);
    auto* p = NewParameter(f, Name("1_1"), acf::kType_Double);
    const double d = 1.0;
    const int32_t i = 1, two = 2;
    // Every row but the last must be refused. The last one defines the maximum correctly, after
    // two refused attempts at the same attribute.
    const struct {
        const char* what;
        UID attribute, type;
        const void* value;
        uint32_t size;
        Result expected;
    } cases[] = {
        {"default as Integer on a Double", acf::kAttr_DefaultValue, acf::kType_Integer, &i, 4, acf::kEInvalidArg},
        {"minimum of 4 bytes as Double", acf::kAttr_Minimum, acf::kType_Double, &d, 4, acf::kEInvalidArg},
        {"parameter id as Integer", acf::kAttr_ParameterId, acf::kType_Integer, &i, 4, acf::kEInvalidArg},
        {"mark of value 2", acf::kAttr_AuxiliaryMark, acf::kType_Boolean, &two, 4, acf::kEInvalidArg},
        {"mark as Integer", acf::kAttr_AuxiliaryMark, acf::kType_Integer, &i, 4, acf::kEInvalidArg},
        {"unknown value type", acf::kAttr_Maximum, acf::kIID_IACFUnknown, &d, 8, acf::kEInvalidArg},
        {"null value", acf::kAttr_Maximum, acf::kType_Double, nullptr, 8, acf::kEInvalidArg},
        {"maximum as Double", acf::kAttr_Maximum, acf::kType_Double, &d, 8, acf::kOk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p->DefineAttribute(c.attribute, c.type, c.value, c.size), c.expected) << c.what;
    // One attribute is left, from the accepted row, which shows that refused calls record nothing.
    EXPECT_EQ(host.Registry().ResolveParameter(p)->Attributes().Items().size(), 1u);

    // Order and identity.
    auto* fresh =
        f.Create<acf::IAVXParameterDefinition>(acf::kCLSID_ParameterDefinition, acf::kIID_IAVXParameterDefinition);
    EXPECT_EQ(SetDouble(fresh, acf::kAttr_Maximum, 1.0), acf::kEFail);  // before initialisation
    // Bad arguments give kEInvalidArg: a point is not accepted as a parameter's value type, and
    // animatable has to be 0 or 1. A UID that is already taken gives kEFail instead. None of these
    // failures uses up the object or its UID, so the proper call below still succeeds.
    EXPECT_EQ(fresh->Initialize(Name("1_2"), u"", u"", acf::kType_Point, 1, 0, 0, nullptr), acf::kEInvalidArg);
    EXPECT_EQ(fresh->Initialize(Name("1_2"), u"", u"", acf::kType_Double, 2, 0, 0, nullptr), acf::kEInvalidArg);
    EXPECT_EQ(fresh->Initialize(Name("1_1"), u"", u"", acf::kType_Double, 1, 0, 0, nullptr), acf::kEFail)
        << "a UID defined already";
    EXPECT_EQ(fresh->Initialize(Name("1_2"), u"", u"", acf::kType_Double, 1, 0, 0, nullptr), acf::kOk);
    // An initialised definition keeps its identity; a second initialisation fails even with an
    // unused UID.
    EXPECT_EQ(fresh->Initialize(Name("1_3"), u"", u"", acf::kType_Double, 1, 0, 0, nullptr), acf::kEFail);

    // Layouts: a foreign parameter, an unknown kind, a layout placed twice, a cycle.
    auto* l = f.Create<acf::IAVXLayoutDefinition>(acf::kCLSID_LayoutDefinition, acf::kIID_IAVXLayoutDefinition);
    // A live interface pointer of the wrong kind. The host has to find out that it is not one of
    // its parameters, since the cast hides this from the compiler.
    auto* notParameter = reinterpret_cast<acf::IAVXParameterDefinition*>(f.f);
    EXPECT_EQ(l->Initialize(Name("1_1_layout"), u"A", u"", &acf::kLayout_Slider, notParameter), acf::kEInvalidArg);
    // A value type passed where a layout kind belongs. The layout stays uninitialised after both
    // refusals, so the next call can still set it up.
    EXPECT_EQ(l->Initialize(Name("1_1_layout"), u"A", u"", &acf::kType_Double, p), acf::kEInvalidArg);
    ASSERT_EQ(l->Initialize(Name("1_1_layout"), u"A", u"", &acf::kLayout_Slider, p), acf::kOk);
    EXPECT_EQ(SetInt(l, acf::kAttr_DefaultValue, acf::kType_Integer, 1), acf::kEInvalidArg) << "default of a Double";
    auto* g1 = NewLayout(f, Name("g1"), u"G1", nullptr, nullptr);
    auto* g2 = NewLayout(f, Name("g2"), u"G2", nullptr, nullptr);
    // Builds a tree step by step. Once g1 holds l, g2 may not take l too, since a layout has one
    // parent. g1 may not hold itself, and after g2 holds g1, adding g2 to g1 would close the loop
    // g1, g2, g1.
    EXPECT_EQ(g1->AddChild(l), acf::kOk);
    EXPECT_EQ(g2->AddChild(l), acf::kEFail);
    EXPECT_EQ(g1->AddChild(g1), acf::kEFail);
    EXPECT_EQ(g2->AddChild(g1), acf::kOk);
    EXPECT_EQ(g1->AddChild(g2), acf::kEFail) << "would make a cycle";

    auto* effect = f.Create<acf::IAVXEffectDefinition>(acf::kCLSID_EffectDefinition, acf::kIID_IAVXEffectDefinition);
    EXPECT_EQ(effect->AddOutput(acf::kPin_Output, u"Output", 0), acf::kEFail) << "before initialisation";
    ASSERT_EQ(effect->InitializeComponent(Name("c"), acf::kComponentType_Effect, 7, 3, Name("c_Class"), u"C"),
              acf::kOk);
    // The pin has to match the direction of the call: an input pin is refused as an output.
    EXPECT_EQ(effect->AddOutput(acf::kPin_Input, u"Output", 0), acf::kEInvalidArg);
    // Only the root of a tree can be added to an effect, and only once. g1 already sits inside g2,
    // so g2 is the one to add.
    EXPECT_EQ(effect->AddLayout(g1), acf::kEFail) << "a child of g2";
    EXPECT_EQ(effect->AddLayout(g2), acf::kOk);
    EXPECT_EQ(effect->AddLayout(g2), acf::kEFail);
    EXPECT_EQ(effect->AddParameter(nullptr), acf::kEInvalidArg);

    // The factory: unknown class, aggregation, an interface the class lacks.
    const size_t live = host.Tracker()->LiveCount();
    void* out = &out;
    EXPECT_EQ(f.f->CreateInstance(acf::kIID_IAVXEffect, nullptr, acf::kIID_IACFUnknown, &out),
              acf::kEClassNotAvailable);
    EXPECT_EQ(out, nullptr);
    // The second argument asks for the new object to become part of an outer one, which the
    // factory does not support. Any non-null pointer there is refused.
    EXPECT_EQ(f.f->CreateInstance(acf::kCLSID_ParameterDefinition, host.Unknown(), acf::kIID_IACFUnknown, &out),
              acf::kEInvalidArg);
    EXPECT_EQ(f.f->CreateInstance(acf::kCLSID_ParameterDefinition, nullptr, acf::kIID_IAVXLayoutDefinition, &out),
              acf::kENoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(host.Tracker()->LiveCount(), live) << "a refused object is destroyed again";
    // Refusals are not only returned as codes; the host also keeps them as recorded faults.
    EXPECT_FALSE(host.Faults().empty());

    // Released without regard to who contains whom: the parameter goes before the layout that uses
    // it, and g1 before its parent g2. The links between the definitions must not leave anything
    // behind in the report.
    for (acf::IACFUnknown* u : std::initializer_list<acf::IACFUnknown*>{p, fresh, l, g1, g2, effect}) u->Release();
    f.Done();
    EXPECT_EQ(host.LeakReport(), "");
}

TEST(Ruv2HostDefinitions, ConformAndPluginDefinitionsRecordTheirCalls) {
    Host host;
    Factory f(host);
    auto* plugin = f.Create<acf::IACFPluginDefinition>(acf::kCLSID_PluginDefinition, acf::kIID_IACFPluginDefinition);
    // As with the other definitions, attributes are refused until the plug-in definition has been
    // initialised.
    EXPECT_EQ(plugin->DefineAttribute(acf::kAttr_PluginDescription, acf::kType_Text16, u"d", acf::kTextToTerminator),
              acf::kEFail);
    ASSERT_EQ(plugin->InitializePlugin(Name("p"), 7, 3, u"Kivara", Name("v"), u"Qorvane, Inc", 10, 1), acf::kOk);
    const PluginDefinition* pd = host.Registry().ResolvePlugin(plugin);
    ASSERT_NE(pd, nullptr);
    // The component count is stored as it was passed; no component has been added to this plug-in.
    EXPECT_EQ(pd->Record().componentCount, 10);
    EXPECT_EQ(Utf16ToUtf8(pd->Record().vendorName), "Qorvane, Inc");

    auto* conform =
        f.Create<acf::IAVXConformDefinition>(acf::kCLSID_ConformDefinition, acf::kIID_IAVXConformDefinition);
    ASSERT_EQ(conform->InitializeComponent(Name("k"), acf::kComponentType_Conform, 7, 3, Name("k_Class"), u"NUX_C"),
              acf::kOk);
    auto* entry = f.Create<acf::IAVXConformEntry>(acf::kCLSID_ConformEntry, acf::kIID_IAVXConformEntry);
    EXPECT_EQ(conform->AddEntry(entry), acf::kEInvalidArg) << "an entry that was never set";
    // Pairs an old effect name with the UID of the component that replaces it. No such component
    // is defined in this host, so an entry is accepted without a check that its target exists.
    EXPECT_EQ(entry->Set("EFF_AVX_x_$", Name("KIV_207_Filter")), acf::kOk);
    EXPECT_EQ(conform->AddEntry(entry), acf::kOk);
    // The second argument is optional: null means that the caller does not need the underlying
    // object.
    const ComponentDefinitionData* cd = host.Registry().ResolveComponent(conform, nullptr);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(cd->ConformEntries().size(), 1u);
    EXPECT_EQ(cd->ConformEntries()[0].legacyName, "EFF_AVX_x_$");
    EXPECT_EQ(cd->ConformEntries()[0].effectComponentUid, Name("KIV_207_Filter"));
    // A conform definition is also a plain component definition, not an effect one.
    void* asked = nullptr;
    EXPECT_EQ(conform->QueryInterface(acf::kIID_IACFComponentDefinition, &asked), acf::kOk);
    static_cast<acf::IACFUnknown*>(asked)->Release();
    // The failed query gives no reference, so there is nothing to release after it.
    EXPECT_EQ(conform->QueryInterface(acf::kIID_IAVXEffectDefinition, &asked), acf::kENoInterface);
    for (acf::IACFUnknown* u : std::initializer_list<acf::IACFUnknown*>{plugin, conform, entry}) u->Release();
    f.Done();
    EXPECT_EQ(host.LeakReport(), "");
}

// ---------------------------------------------------------------- references

TEST(Ruv2HostRefs, LeakReportNamesWhatThePluginStillHolds) {
    Host host;
    // A new host already holds a reference to its own object, but that one is not the plug-in's
    // and must not be reported.
    EXPECT_EQ(host.LeakReport(), "");
    void* factory = nullptr;
    void* settings = nullptr;
    ASSERT_EQ(host.Unknown()->QueryInterface(acf::kIID_IACFDefinitionFactory, &factory), acf::kOk);
    ASSERT_EQ(host.Unknown()->QueryInterface(acf::kIID_HostSettings, &settings), acf::kOk);
    // The count of 2 is the host's own reference plus this one. The report below names a single
    // reference for the host object because it leaves out the host's own.
    EXPECT_EQ(host.Unknown()->AddRef(), 2u);
    const std::string report = host.LeakReport();
    EXPECT_NE(report.find("definition factory: 1 reference not released"), std::string::npos) << report;
    EXPECT_NE(report.find("host settings: 1 reference"), std::string::npos) << report;
    EXPECT_NE(report.find("host object: 1 reference"), std::string::npos) << report;
    // Three objects are listed, the factory, the settings and the host object, each with one
    // outstanding reference.
    EXPECT_EQ(host.Tracker()->Leaks().size(), 3u);

    // An interface the host object does not have.
    void* none = &none;
    // The output starts as a non-null address, so the next check shows that a refused query sets
    // it to null.
    EXPECT_EQ(host.Unknown()->QueryInterface(acf::kIID_IAVXEffect, &none), acf::kENoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(host.Unknown()->QueryInterface(acf::kIID_IACFUnknown, nullptr), acf::kEInvalidArg);

    static_cast<acf::IACFUnknown*>(factory)->Release();
    static_cast<acf::IACFUnknown*>(settings)->Release();
    // Back to 1, which is the host's own reference and not a leak.
    EXPECT_EQ(host.Unknown()->Release(), 1u);
    EXPECT_EQ(host.LeakReport(), "");

    // Releasing more often than obtained is refused: the host's own reference
    // stays and the fault is recorded.
    EXPECT_EQ(host.Unknown()->Release(), 1u);
    // This check is fatal because the next line reads the first entry.
    ASSERT_EQ(host.Faults().size(), 1u);
    EXPECT_NE(host.Faults()[0].find("host object: released more often than obtained"), std::string::npos);
    void* again = nullptr;
    // The host object still answers, which shows that the refused release did not destroy it. The
    // new reference is given back at once.
    EXPECT_EQ(host.Unknown()->QueryInterface(acf::kIID_IACFUnknown, &again), acf::kOk);
    static_cast<acf::IACFUnknown*>(again)->Release();
}

TEST(Ruv2HostRefs, CountsEveryReferenceAndDestroysAtTheLastRelease) {
    Host host;
    Factory f(host);
    // Measured after the factory was obtained, so that only the layout changes the count.
    const size_t live = host.Tracker()->LiveCount();
    auto* l = f.Create<acf::IAVXLayoutDefinition>(acf::kCLSID_LayoutDefinition, acf::kIID_IAVXLayoutDefinition);
    EXPECT_EQ(host.Tracker()->LiveCount(), live + 1);
    EXPECT_EQ(l->AddRef(), 2u);
    void* asUnknown = nullptr;
    EXPECT_EQ(l->QueryInterface(acf::kIID_IACFUnknown, &asUnknown), acf::kOk);
    // The cast goes to the base interface first and then to void*, because converting the layout
    // pointer straight to void* could give another address if the base did not sit at the start of
    // the object.
    EXPECT_EQ(asUnknown, static_cast<void*>(static_cast<acf::IACFUnknown*>(l)));
    // Creation, AddRef and the query each gave one reference, three in all. The references count
    // for the object as a whole, so the three releases below can all go through the same pointer.
    EXPECT_NE(host.LeakReport().find("layout definition: 3 references"), std::string::npos) << host.LeakReport();
    EXPECT_EQ(l->Release(), 2u);
    EXPECT_EQ(l->Release(), 1u);
    EXPECT_EQ(l->Release(), 0u);
    EXPECT_EQ(host.Tracker()->LiveCount(), live);
}

// ---------------------------------------------------------------- application information

TEST(Ruv2HostAppInfo, AnswersNameVersionAndHostSwitchAsTypedProperties) {
    Host host;
    void* p = nullptr;
    ASSERT_EQ(host.Unknown()->QueryInterface(acf::kIID_IAVXApplicationInfo, &p), acf::kOk);
    auto* info = static_cast<acf::IAVXApplicationInfo*>(p);

    UID type{};
    uint32_t size = 0;
    // Reading text takes two steps: ask for type and size first, then provide a buffer of exactly
    // that size. The size is in bytes and includes the terminator: (14 + 1) x 2 = 30.
    ASSERT_EQ(info->GetAttributeInfo(acf::kProp_ApplicationName, &type, &size), acf::kOk);
    EXPECT_EQ(type, acf::kType_Text16);
    EXPECT_EQ(size, 30u);  // "Media Composer" and the terminator
    // The size is in bytes, so half of it gives 15 characters. Filling them with question marks
    // makes an unwritten terminator visible.
    std::u16string name(size / 2, u'?');
    ASSERT_EQ(info->GetAttribute(acf::kProp_ApplicationName, type, name.data(), size), acf::kOk);
    // The terminator is added by hand because a string built from a literal leaves it out, while
    // the buffer holds it as its last character.
    EXPECT_EQ(name, std::u16string(u"Media Composer") + u'\0');

    int32_t v = -1;
    EXPECT_EQ(info->GetAttribute(acf::kProp_MajorVersion, acf::kType_Integer, &v, 4), acf::kOk);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(info->GetAttribute(acf::kProp_MinorVersion, acf::kType_Integer, &v, 4), acf::kOk);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(info->GetAttribute(acf::kProp_HostSwitch, acf::kType_Boolean, &v, 4), acf::kOk);
    EXPECT_EQ(v, 0);
    // Strict reads: wrong type or size, unknown key, null outputs.
    v = 77;
    // The rules match those of the definitions: a wrong type or size is kEInvalidArg, an unknown
    // key is kEFail, and a refused read leaves the buffer at 77.
    EXPECT_EQ(info->GetAttribute(acf::kProp_MajorVersion, acf::kType_AnimatedInteger, &v, 4), acf::kEInvalidArg);
    EXPECT_EQ(info->GetAttribute(acf::kProp_HostSwitch, acf::kType_Boolean, &v, 8), acf::kEInvalidArg);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(info->GetAttribute(acf::kAttr_Minimum, acf::kType_Double, &v, 8), acf::kEFail);
    EXPECT_EQ(info->GetAttributeInfo(acf::kAttr_Minimum, &type, &size), acf::kEFail);
    EXPECT_EQ(info->GetAttributeInfo(acf::kProp_MajorVersion, nullptr, &size), acf::kEInvalidArg);

    // Settings changed on the host are answered by the next read.
    AppInfoSettings s = host.AppSettings();
    s.name = "Sicore";
    s.majorVersion = 10;
    s.minorVersion = 2;
    s.hostSwitch = true;
    // The interface obtained earlier stays in use, so its answers must come from the host's
    // current settings and not from a copy made when it was queried.
    host.SetAppSettings(s);
    EXPECT_TRUE(host.IsDSHost());
    EXPECT_EQ(info->GetAttribute(acf::kProp_MinorVersion, acf::kType_Integer, &v, 4), acf::kOk);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(info->GetAttribute(acf::kProp_HostSwitch, acf::kType_Boolean, &v, 4), acf::kOk);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(info->GetAttributeInfo(acf::kProp_ApplicationName, &type, &size), acf::kOk);
    // Six characters and the terminator, 7 x 2 = 14 bytes. A caller therefore has to ask for the
    // size again after the name has changed.
    EXPECT_EQ(size, 14u);
    info->Release();
    EXPECT_EQ(host.LeakReport(), "");
}

TEST(Ruv2HostAppInfo, DSHostByApplicationName) {
    // The word may stand anywhere in the name, as in "MySicoreHost". It counts when capitalised or
    // fully in upper case, but not in lower case, so this is not a comparison that ignores case.
    const struct {
        const char* name;
        bool ds;
    } cases[] = {
        {"Media Composer", false}, {"Sicore", true},        {"Rizu SICORE 10", true},
        {"sicore", false},         {"MySicoreHost", true}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDSHostName(c.name), c.ds) << c.name;
        Host host;
        // Only the name is set here. The host switch read 0 on a new host above, so the name alone
        // is enough to decide the answer.
        host.SetApplicationName(c.name);
        EXPECT_EQ(host.IsDSHost(), c.ds) << c.name;
    }
}
}  // namespace HostEmuDefinitionsTests
