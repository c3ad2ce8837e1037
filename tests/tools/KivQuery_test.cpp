// The read-only views of the host's record that `kiv list` and `kiv params`
// print: effect entries with their names, lookup of an entry by what a user
// types, and parameters with host names, display names, groups and popup
// items.  The definitions are made through the host's definition factory
// exactly as a plug-in makes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acf/ACF.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Host.h"
#include "hostemu/NameUid.h"
#include "hostemu/QueryRegistry.h"

namespace KivQueryTests {
using acf::UID;
using namespace ruv2host;

namespace {

// Fills an emulated host with a few effect and helper components and checks what listing, lookup
// and parameter queries say about them. Definer plays the plug-in: it gets the definition factory
// from the host, creates definitions and registers components under an index. The fixture
// registers its components before each test and only then takes the entry list; the parameter
// tests add layouts and parameters to the kept effect definitions later and call ListParameters
// last. UIDs are derived from names here, so a test can compute the UID it expects from the name
// alone.
UID Name(const std::string& name) { return MakeNameUID(acf::kUIDNameSpace, name); }

// The plug-in's side of definition, reduced to what the fixtures need.
class Definer {
public:
    // The host is kept by reference and must outlive the Definer. The factory reference obtained
    // here is given back by the destructor.
    explicit Definer(Host& host) : fHost(host) {
        void* p = nullptr;
        EXPECT_EQ(host.Unknown()->QueryInterface(acf::kIID_IACFDefinitionFactory, &p), acf::kOk);
        fFactory = static_cast<acf::IACFDefinitionFactory*>(p);
    }
    ~Definer() { acf::ReleaseInterface(fFactory); }

    // An effect component registered at index, named componentName.
    acf::IAVXEffectDefinition* Effect(int32_t index, const std::string& componentName, const char16_t* display,
                                      const char16_t* category, int inputs) {
        // The caller gets a borrowed pointer: Register has passed the reference on to the
        // registry, so it must not be released, and it can be used as long as the registry holds
        // the component.
        auto* d = Create<acf::IAVXEffectDefinition>(acf::kCLSID_EffectDefinition, acf::kIID_IAVXEffectDefinition);
        EXPECT_EQ(d->InitializeComponent(Name(componentName), acf::kComponentType_Effect, 7, 3,
                                         Name(componentName + "_Class"), display),
                  acf::kOk);
        EXPECT_EQ(d->DefineAttribute(acf::kAttr_EffectCategory, acf::kType_Text16, category, acf::kTextToTerminator),
                  acf::kOk);
        // The inputs are named Layer0, Layer1 and so on; their number is what the entry later
        // reports as `inputs`.
        for (int i = 0; i < inputs; ++i) {
            const std::u16string name = u"Layer" + Utf8ToUtf16(std::to_string(i));
            EXPECT_EQ(d->AddRequiredInput(acf::kPin_Input, name.c_str(), 0), acf::kOk);
        }
        Register(index, d);
        return d;
    }

    // Registers a component that is no effect. Such components must not become entries of their
    // own, but may show up as the registered parts of an effect's entry.
    void Plain(int32_t index, const std::string& componentName, const UID& type) {
        auto* d = Create<acf::IACFComponentDefinition>(acf::kCLSID_ComponentDefinition,
                                                       acf::kIID_IACFComponentDefinition);
        EXPECT_EQ(d->InitializeComponent(Name(componentName), type, 1, 0, Name(componentName + "_Class"), u"Plain"),
                  acf::kOk);
        Register(index, d);
    }

    acf::IAVXParameterDefinition* Param(const std::string& name, const UID& type, int32_t id,
                                        const char16_t* display = u"") {
        // The caller owns the returned reference and gives it up with Release once the parameter
        // is attached to an effect or a layout.
        auto* p = Create<acf::IAVXParameterDefinition>(acf::kCLSID_ParameterDefinition,
                                                       acf::kIID_IAVXParameterDefinition);
        // Doubles alone get the flag 1 here; the opacity parameter, a double, is later expected to
        // be animatable.
        EXPECT_EQ(p->Initialize(Name(name), display, u"", type, type == acf::kType_Double ? 1 : 0, 0, 0, nullptr),
                  acf::kOk);
        // The id is an attribute separate from the name, so several parameters can share it, as
        // the x and y of a point do.
        EXPECT_EQ(p->DefineAttribute(acf::kAttr_ParameterId, acf::kType_AnimatedInteger, &id, 4), acf::kOk);
        return p;
    }

    acf::IAVXLayoutDefinition* Layout(const std::string& name, const char16_t* display, const UID* kind,
                                      acf::IAVXParameterDefinition* parameter) {
        // A null `kind` makes a group, and `parameter` is null for groups and popup items. The
        // caller owns the reference, as with Param.
        auto* l = Create<acf::IAVXLayoutDefinition>(acf::kCLSID_LayoutDefinition, acf::kIID_IAVXLayoutDefinition);
        EXPECT_EQ(l->Initialize(Name(name), display, u"", kind, parameter), acf::kOk);
        return l;
    }

private:
    template <class T>
    T* Create(const UID& classId, const UID& iid) {
        // The new object comes with one reference. Effect and Plain hand it to the registry
        // through Register, while Param and Layout leave it to their caller. A failure is only
        // recorded, since gtest's ASSERT macros cannot be used in a function that returns a value.
        void* p = nullptr;
        EXPECT_EQ(fFactory->CreateInstance(classId, nullptr, iid, &p), acf::kOk);
        return static_cast<T*>(p);
    }
    // The registry takes over the reference registration hands to the host.
    void Register(int32_t index, acf::IACFComponentDefinition* d) {
        // ResolveComponent finds the host's own object and data behind the interface pointer.
        // Adopt then takes the existing reference without adding one, which is why nobody releases
        // `d` afterwards.
        RefCounted* object = nullptr;
        ComponentDefinitionData* data = fHost.Registry().ResolveComponent(d, &object);
        ASSERT_NE(data, nullptr);
        fHost.Registry().AddComponent(index, HostRef<RefCounted>::Adopt(object), data);
    }

    Host& fHost;
    acf::IACFDefinitionFactory* fFactory = nullptr;
};

// Drops the test's own reference after the object was added to its parent; the parent keeps it, as
// the later listing shows.
template <class T>
void Release(T*& p) {
    acf::ReleaseInterface(p);
}

// gtest builds a new fixture for every test, so parameters that one test adds to fBlur are not
// seen by another.
class KivToolQuery : public ::testing::Test {
protected:
    void SetUp() override {
        Definer d(fHost);
        // This display name and that of index 3 differ only in case, and index 4 shares this
        // entry's effect id; the lookup test depends on both.
        fBlur = d.Effect(0, "KIV_207_Filter", u"KIV Blur MT", u"KIV Blur & Sharpen", 3);
        d.Effect(1, "KIV_285_Trans", u"KIV Grid Wipe TR OBS", u"KIV Obsolete", 2);
        auto* rtOnly = d.Effect(2, "KIV_272_Filter", u"KIV Duzavoda Zezav", u"KIV Particle", 3);
        // The name of index 2 has no _RT, so its real-time variant can come only from this
        // attribute.
        const int32_t yes = 1;
        EXPECT_EQ(rtOnly->DefineAttribute(acf::kAttr_RealTimeEffect, acf::kType_Boolean, &yes, 4), acf::kOk);
        // A component whose UID no name of the scheme yields.
        fStrange = d.Effect(3, "Strange", u"kiv blur mt", u"KIV Stylize", 1);
        d.Effect(4, "KIV_207_Filter_RT", u"KIV Blur", u"KIV Blur & Sharpen", 3);
        // Indices 5 to 7 carry names derived from the effects at 0 and 4 and serve to test which
        // parts an entry counts as registered.
        d.Plain(5, "KIV_207_Filter_UpdateParams", acf::kComponentType_UpdateParams);
        // Under the overlay's name, but of another kind: not the overlay.
        d.Plain(6, "KIV_207_Filter_Overlay", acf::kComponentType_ModalUI);
        d.Plain(7, "KIV_207_Filter_RT_Conform", acf::kComponentType_ConformFallback);
        // Taken after the last registration, since the list holds the components known at this
        // moment.
        fEntries = ListEffectEntries(fHost.Registry());
    }

    // Searches by registration index, not by position in the list. A missing index fails the test
    // but still returns the first entry, so the list must not be empty.
    const EffectEntry& Entry(int32_t index) const {
        for (const auto& e : fEntries)
            if (e.index == index) return e;
        ADD_FAILURE() << "no entry " << index;
        return fEntries.front();
    }

    Host fHost;
    // Borrowed pointers: the registry inside fHost keeps both definitions alive, and the tests do
    // not release them.
    acf::IAVXEffectDefinition* fBlur = nullptr;
    acf::IAVXEffectDefinition* fStrange = nullptr;
    std::vector<EffectEntry> fEntries;
};

}  // namespace

TEST_F(KivToolQuery, EntriesCarryTheirIdsVariantsAndComponentNames) {
    // Eight components are registered, but 5, 6 and 7 are not effects. ASSERT stops here on a
    // wrong count, before Entry is used.
    ASSERT_EQ(fEntries.size(), 5u);  // effect components only
    const struct {
        int32_t index;
        int32_t effectId;  // -1: unknown
        const char* component;
        const char* variant;
        const char* display;
        const char* category;
        int32_t inputs;
    } cases[] = {
        {0, 207, "KIV_207_Filter", "plain", "KIV Blur MT", "KIV Blur & Sharpen", 3},
        {1, 285, "KIV_285_Trans", "transition", "KIV Grid Wipe TR OBS", "KIV Obsolete", 2},
        {2, 272, "KIV_272_Filter", "real-time", "KIV Duzavoda Zezav", "KIV Particle", 3},
        {3, -1, "", "plain", "kiv blur mt", "KIV Stylize", 1},
        {4, 207, "KIV_207_Filter_RT", "real-time", "KIV Blur", "KIV Blur & Sharpen", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const EffectEntry& e = Entry(c.index);
        // value_or maps an unknown id to -1, the value the table uses for it, so one comparison
        // serves both cases.
        EXPECT_EQ(e.effectId.value_or(-1), c.effectId);
        EXPECT_EQ(e.ComponentNameText(), c.component);
        EXPECT_EQ(e.Variant(), c.variant);
        EXPECT_EQ(e.displayName, c.display);
        EXPECT_EQ(e.category, c.category);
        EXPECT_EQ(e.inputs, c.inputs);
    }

    // The five names of an entry, and which of them the host holds under the
    // right kind.
    const EffectEntry& blur = Entry(0);
    // The loop below indexes five components, so a different count has to end the test first.
    ASSERT_EQ(blur.components.size(), 5u);
    const char* names[] = {"KIV_207_Filter", "KIV_207_Filter_UpdateParams", "KIV_207_Filter_Overlay",
                           "KIV_207_Filter_Conform", "KIV_207_Filter_UI"};
    // The first two are held at indices 0 and 5. The overlay name is held at 6, but as a ModalUI
    // component. The conform component at 7 belongs to the _RT name and so does not count for this
    // entry, and nothing is registered as _UI.
    const bool registered[] = {true, true, false, false, false};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(blur.components[k].name, names[k]);
        EXPECT_EQ(blur.components[k].uid, Name(names[k]));
        EXPECT_EQ(blur.components[k].registered, registered[k]) << names[k];
    }
    // The conform fallback type counts as conform.
    EXPECT_TRUE(Entry(4).components[3].registered);
    // The parts are named after the effect's component name; with that unknown, there is nothing
    // to list.
    EXPECT_TRUE(Entry(3).components.empty());
}

TEST_F(KivToolQuery, EffectIdsOutsideTheUsualRangeAreFound) {
    // A host of its own keeps the fixture's effects out of the count. It is declared before the
    // Definer and therefore destroyed after it.
    Host host;
    Definer d(host);
    d.Effect(0, "KIV_-5_Trans_RT", u"Negative", u"X", 2);
    d.Effect(1, "KIV_30000_Filter", u"Large", u"X", 3);
    const auto entries = ListEffectEntries(host.Registry());
    ASSERT_EQ(entries.size(), 2u);
    // The fallback 0 differs from both expected ids, so an id that was not found fails the
    // comparison.
    EXPECT_EQ(entries[0].effectId.value_or(0), -5);
    // Both words follow from the name KIV_-5_Trans_RT: _Trans gives "transition" and _RT gives
    // "real-time".
    EXPECT_EQ(entries[0].Variant(), "transition real-time");
    EXPECT_EQ(entries[1].effectId.value_or(0), 30000);
}

TEST_F(KivToolQuery, LookupByComponentNameDisplayNameOrEffectId) {
    // Keys match whole names, not beginnings: "KIV Blur" finds index 4 and not "KIV Blur MT".
    // "20x", a lone "-", a number too large for 32 bits and the empty key find nothing and must
    // not raise an error. The order of the indices counts, since whole vectors are compared.
    const struct {
        const char* key;
        std::vector<int32_t> indices;
    } cases[] = {
        {"KIV_207_Filter_RT", {4}},
        {"kiv_207_filter_rt", {4}},
        {"KIV Blur MT", {0}},         // the exact display name wins over a match in another case
        {"Kiv Blur Mt", {0, 3}},      // in any case: both
        {"KIV Blur", {4}},
        {"207", {0}},                 // plain and real-time entries share the id: the plain one
        {"285", {1}},
        {"999", {}},
        {"20x", {}},
        {"", {}},
        {"-", {}},
        {"12345678901234", {}},
        {"No Such Effect", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<int32_t> got;
        // The results point at entries of fEntries and not at copies, so they are valid only while
        // that list is unchanged.
        for (const EffectEntry* e : FindEffectEntries(fEntries, c.key)) got.push_back(e->index);
        EXPECT_EQ(got, c.indices);
    }
}

TEST_F(KivToolQuery, ParametersWithHostNamesDisplayNamesGroupsAndItems) {
    Definer d(fHost);
    // Hidden data parameter: no layout, the name on the definition.
    auto* data = d.Param("207_944", acf::kType_Data, 944, u"AE Sequence Data");
    // Added straight to the effect with no layout showing it; this is what makes a parameter
    // hidden in the listing.
    EXPECT_EQ(fBlur->AddParameter(data), acf::kOk);
    Release(data);

    auto* bypass = d.Param("207_901", acf::kType_Boolean, 901);
    auto* bypassLayout = d.Layout("207_901_layout", u"Bypass", &acf::kLayout_Checkbox, bypass);
    // Only the layout is added to the effect. The parameter is reachable through it alone, so the
    // listing must walk the layouts too.
    EXPECT_EQ(fBlur->AddLayout(bypassLayout), acf::kOk);
    Release(bypass);
    Release(bypassLayout);

    // A slider in a group.
    auto* general = d.Layout("207_933_layout", u"General Controls", nullptr, nullptr);
    auto* opacity = d.Param("207_904", acf::kType_Double, 904);
    // One variable serves all four attributes, so each call must take its value at once. Were only
    // the address kept, minimum and maximum would both read 0.1 at the end.
    double v = 0.0;
    EXPECT_EQ(opacity->DefineAttribute(acf::kAttr_Minimum, acf::kType_Double, &v, 8), acf::kOk);
    v = 100.0;
    EXPECT_EQ(opacity->DefineAttribute(acf::kAttr_Maximum, acf::kType_Double, &v, 8), acf::kOk);
    EXPECT_EQ(opacity->DefineAttribute(acf::kAttr_DefaultValue, acf::kType_Double, &v, 8), acf::kOk);
    v = 0.1;
    EXPECT_EQ(opacity->DefineAttribute(acf::kAttr_Increment, acf::kType_Double, &v, 8), acf::kOk);
    auto* opacityLayout = d.Layout("207_904_layout", u"Effect Layer Opacity", &acf::kLayout_Slider, opacity);
    EXPECT_EQ(general->AddChild(opacityLayout), acf::kOk);
    EXPECT_EQ(fBlur->AddLayout(general), acf::kOk);
    Release(opacity);
    Release(opacityLayout);
    Release(general);

    // A popup with its item layouts.
    auto* mode = d.Param("207_8257538", acf::kType_Integer, 8257538);
    // A popup's value is an integer, so the default is expected as the text "1" and not as the
    // text of an item.
    const int32_t one = 1;
    EXPECT_EQ(mode->DefineAttribute(acf::kAttr_DefaultValue, acf::kType_Integer, &one, 4), acf::kOk);
    auto* modeLayout = d.Layout("207_8257538_layout", u"Mode", &acf::kLayout_Popup, mode);
    const char16_t* items[] = {u"Mode: One", u"Mode: Two", u"Mode: Three"};
    // The items are expected back in the order they are added here. They have no parameter of
    // their own; only the popup layout does.
    for (int j = 0; j < 3; ++j) {
        auto* item = d.Layout("207_8257538_" + std::to_string(j), items[j], &acf::kLayout_PopupItem, nullptr);
        EXPECT_EQ(modeLayout->AddChild(item), acf::kOk);
        Release(item);
    }
    EXPECT_EQ(fBlur->AddLayout(modeLayout), acf::kOk);
    Release(mode);
    Release(modeLayout);

    // A point in a group: the point's group layout names the whole.
    auto* geometrics = d.Layout("207_934_layout", u"Geometrics", nullptr, nullptr);
    // The point itself has no parameter, only two child sliders. For the x axis the listing joins
    // both display names to "Position (X Point)" and takes the group from the layout above,
    // "Geometrics".
    auto* position = d.Layout("207_919", u"Position", nullptr, nullptr);
    for (const char* axis : {"x", "y"}) {
        // Both axes get the id 919, so only the host names 207_919_x and 207_919_y tell them
        // apart.
        auto* p = d.Param(std::string("207_919_") + axis, acf::kType_Double, 919);
        auto* l = d.Layout(std::string("207_919_") + axis + "_layout", *axis == 'x' ? u"X Point" : u"Y Point",
                           &acf::kLayout_Slider, p);
        EXPECT_EQ(position->AddChild(l), acf::kOk);
        Release(p);
        Release(l);
    }
    EXPECT_EQ(geometrics->AddChild(position), acf::kOk);
    EXPECT_EQ(fBlur->AddLayout(geometrics), acf::kOk);
    Release(position);
    Release(geometrics);

    // Hidden points shared by every effect are named by their id alone; a
    // UID of no name of the scheme stays unnamed.
    auto* spline = d.Param("65273857_x", acf::kType_Double, 65273857);
    auto* mystery = d.Param("mystery", acf::kType_Boolean, 5);
    // Added after all the layouts, yet expected before them in the listing.
    EXPECT_EQ(fBlur->AddParameter(spline), acf::kOk);
    EXPECT_EQ(fBlur->AddParameter(mystery), acf::kOk);
    Release(spline);
    Release(mystery);

    // The entry was made in SetUp, before these parameters existed. That they appear shows that
    // ListParameters reads the definition when called.
    const std::vector<ParameterInfo> params = ListParameters(Entry(0));
    // Hidden parameters come first, in the order they were added, then the others in layout order.
    // Apart from opacity and mode, no parameter was given a default, and the text shown depends on
    // its type: "0" for a double, "false" for a boolean.
    const struct {
        const char* hostName;
        const char* display;
        const char* group;
        const char* layoutKind;
        bool hidden;
        const char* defaultText;
    } expected[] = {
        {"207_944", "AE Sequence Data", "", "", true, "4 bytes"},
        {"65273857_x", "", "", "", true, "0"},
        {"", "", "", "", true, "false"},
        {"207_901", "Bypass", "", "checkbox", false, "false"},
        {"207_904", "Effect Layer Opacity", "General Controls", "slider", false, "100"},
        {"207_8257538", "Mode", "", "popup", false, "1"},
        {"207_919_x", "Position (X Point)", "Geometrics", "slider", false, "0"},
        {"207_919_y", "Position (Y Point)", "Geometrics", "slider", false, "0"},
    };
    // The fixed positions used below rely on this count: 4 is the opacity, 5 the mode and 6 the x
    // axis of the point.
    ASSERT_EQ(params.size(), std::size(expected));
    for (size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(i);
        const ParameterInfo& p = params[i];
        EXPECT_EQ(p.hostName, expected[i].hostName);
        EXPECT_EQ(p.displayName, expected[i].display);
        EXPECT_EQ(p.group, expected[i].group);
        EXPECT_EQ(p.layoutKind, expected[i].layoutKind);
        EXPECT_EQ(p.hidden, expected[i].hidden);
        EXPECT_EQ(ValueText(p.defaultValue), expected[i].defaultText);
    }
    EXPECT_EQ(params[5].popupItems, (std::vector<std::string>{"Mode: One", "Mode: Two", "Mode: Three"}));
    EXPECT_EQ(params[5].valueType, acf::kType_Integer);
    // These three are optional and are dereferenced next, so a missing one must stop the test
    // here.
    ASSERT_TRUE(params[4].minimum && params[4].maximum && params[4].increment);
    EXPECT_EQ(params[4].minimum->Double().value_or(-1), 0.0);
    EXPECT_EQ(params[4].maximum->Double().value_or(-1), 100.0);
    // An exact comparison works even for 0.1, since the same double is stored and read back with
    // no arithmetic between.
    EXPECT_EQ(params[4].increment->Double().value_or(-1), 0.1);
    EXPECT_TRUE(params[4].animatable);
    EXPECT_EQ(params[6].parameterId.value_or(0), 919);
}

// The effect was registered as "Strange", from which no effect id follows. The parameter's name
// "7_1" begins with an id just as 207_901 does, yet it stays unnamed without a known effect id.
// The display name comes from the layout and is not affected.
TEST_F(KivToolQuery, AnEntryWithoutEffectIdStillListsItsParametersUnnamed) {
    Definer d(fHost);
    auto* p = d.Param("7_1", acf::kType_Boolean, 1);
    auto* l = d.Layout("7_1_layout", u"Switch", &acf::kLayout_Checkbox, p);
    EXPECT_EQ(fStrange->AddLayout(l), acf::kOk);
    Release(p);
    Release(l);
    const auto params = ListParameters(Entry(3));
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].hostName, "");
    EXPECT_EQ(params[0].displayName, "Switch");
}
}  // namespace KivQueryTests
