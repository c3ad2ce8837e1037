// Parameter values and key frames as the emulated host keeps them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "acf/ACF.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Host.h"
#include "hostemu/NameUid.h"
#include "hostemu/Parameters.h"

namespace HostEmuValuesTests {
using acf::Result;
using acf::UID;
using namespace ruv2host;

namespace {

// Checks how a parameter's static value and its key frames behave when seen from two sides. The
// fixture defines one effect with six parameters through the host's definition factory and builds
// a ParameterStore from the registered component. Tests then read and write through the parameter
// objects a plug-in would get, or through the slots from store->Find(), and both sides must show
// the same state. References taken with Param() are collected and given back in TearDown, which
// ends with an empty leak report.
UID Name(const char* name) { return MakeNameUID(acf::kUIDNameSpace, name); }

// One effect instance's parameters: a Double slider (default 25), an animated
// integer slider (default 3), a checkbox, a popup and a data block, all on one
// effect component, read through the parameter objects the effect context
// hands out.
class Ruv2HostValues : public ::testing::Test {
protected:
    void SetUp() override {
        void* p = nullptr;
        ASSERT_EQ(host.Unknown()->QueryInterface(acf::kIID_IACFDefinitionFactory, &p), acf::kOk);
        auto* f = static_cast<acf::IACFDefinitionFactory*>(p);
        ASSERT_EQ(f->CreateInstance(acf::kCLSID_EffectDefinition, nullptr, acf::kIID_IAVXEffectDefinition, &p), acf::kOk);
        auto* effect = static_cast<acf::IAVXEffectDefinition*>(p);
        ASSERT_EQ(effect->InitializeComponent(Name("e"), acf::kComponentType_Effect, 7, 3, Name("e_Class"), u"E"),
                  acf::kOk);
        // Returns void because the ASSERT_ macros need that. Each call creates one definition,
        // adds it to the effect and drops its own reference, so the effect is what keeps it.
        auto define = [&](const char* name, const UID& type, int animatable, const void* def, uint32_t size) {
            void* q = nullptr;
            ASSERT_EQ(f->CreateInstance(acf::kCLSID_ParameterDefinition, nullptr, acf::kIID_IAVXParameterDefinition, &q),
                      acf::kOk);
            auto* d = static_cast<acf::IAVXParameterDefinition*>(q);
            ASSERT_EQ(d->Initialize(Name(name), u"", u"", type, animatable, 0, 0, nullptr), acf::kOk);
            // A null default leaves the attribute out altogether; "plain" is defined this way to
            // test the fallback to zero.
            if (def) {
                ASSERT_EQ(d->DefineAttribute(acf::kAttr_DefaultValue, type, def, size), acf::kOk);
            }
            ASSERT_EQ(effect->AddParameter(d), acf::kOk);
            d->Release();
        };
        const double sliderDefault = 25.0;
        const int32_t intDefault = 3, on = 1, item = 2;
        const uint8_t bytes[3] = {1, 2, 3};
        define("slider", acf::kType_Double, 1, &sliderDefault, 8);
        define("int", acf::kType_AnimatedInteger, 1, &intDefault, 4);
        define("check", acf::kType_Boolean, 0, &on, 4);
        define("popup", acf::kType_Integer, 0, &item, 4);
        define("data", acf::kType_Data, 0, bytes, 3);
        define("plain", acf::kType_Double, 1, nullptr, 0);
        // The store is built from the registry's record of the effect, not from the definition
        // interface, so the effect and factory references can be released straight after.
        store = host.NewParameterStore(*host.Registry().ResolveComponent(effect, nullptr));
        effect->Release();
        f->Release();
    }
    // The order matters: references go back first, then the store that hands out the objects is
    // destroyed, and only then can the report show what is really left over. It also runs when
    // SetUp stopped early, where an empty list and a null store do no harm.
    void TearDown() override {
        for (auto* p : held) p->Release();
        store.reset();
        EXPECT_EQ(host.LeakReport(), "");
    }

    // Each call takes one reference and records it in held, so tests don't release the result
    // themselves. The pointer is used as IAVXKeyFrames although the animateable interface was
    // asked for; this relies on both being the same object, which KeyFramesAtTimes checks.
    acf::IAVXKeyFrames* Param(const char* name) {
        void* p = nullptr;
        EXPECT_EQ(store->GetParameter(Name(name), acf::kIID_IAVXAnimateableParameter, &p), acf::kOk);
        auto* k = static_cast<acf::IAVXKeyFrames*>(p);
        held.push_back(k);
        return k;
    }
    double DoubleAt(acf::IAVXKeyFrames* p, double t) {
        // An unlikely start value, so a read that writes nothing cannot pass for a real result.
        double v = -999;
        EXPECT_EQ(p->GetValueAtTime(t, acf::kType_Double, &v, 8), acf::kOk);
        return v;
    }
    void Key(acf::IAVXKeyFrames* p, double t, double v) { ASSERT_EQ(p->AddKey(t, acf::kType_Double, &v, 8), acf::kOk); }

    // Declared before the store so that it is destroyed after it.
    Host host;
    std::unique_ptr<ParameterStore> store;
    // Holds one entry for each Param() call, repeats included, since every look-up adds a
    // reference even when it returns the same object.
    std::vector<acf::IAVXKeyFrames*> held;
};

}  // namespace

TEST_F(Ruv2HostValues, DefaultsAndTypedReadsAndWrites) {
    EXPECT_EQ(store->Size(), 6u);
    auto* slider = Param("slider");
    UID type{};
    uint32_t size = 0;
    ASSERT_EQ(slider->GetValueInfo(&type, &size), acf::kOk);
    EXPECT_EQ(type, acf::kType_Double);
    EXPECT_EQ(size, 8u);
    double d = 0;
    EXPECT_EQ(slider->GetValue(acf::kType_Double, &d, 8), acf::kOk);
    EXPECT_EQ(d, 25.0);
    EXPECT_EQ(DoubleAt(Param("plain"), 3.0), 0.0) << "no default attribute: zero";

    int32_t i = 0;
    EXPECT_EQ(Param("int")->GetValue(acf::kType_AnimatedInteger, &i, 4), acf::kOk);
    EXPECT_EQ(i, 3);
    // Booleans travel as 4-byte integers, 0 or 1, so the same int32_t buffer serves all three
    // reads.
    EXPECT_EQ(Param("check")->GetValue(acf::kType_Boolean, &i, 4), acf::kOk);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(Param("popup")->GetValue(acf::kType_Integer, &i, 4), acf::kOk);
    EXPECT_EQ(i, 2);

    d = 42.5;
    EXPECT_EQ(slider->SetValue(acf::kType_Double, &d, 8), acf::kOk);
    // Cleared so that the read below must bring 42.5 back from the store.
    d = 0;
    EXPECT_EQ(slider->GetValue(acf::kType_Double, &d, 8), acf::kOk);
    EXPECT_EQ(d, 42.5);
    EXPECT_EQ(store->Find(Name("slider"))->StaticValue().Double(), 42.5);
}

// A parameter keeps one object; it reads the slot at each call, so what the
// host writes or keys after the look-up is what the next read sees.
TEST_F(Ruv2HostValues, OneObjectAParameterReadsTheSlotAsItIsNow) {
    auto* first = Param("slider");
    EXPECT_EQ(Param("slider"), first);
    EXPECT_NE(static_cast<void*>(Param("int")), static_cast<void*>(first));

    auto slot = store->Find(Name("slider"));
    const double fifty = 50.0, ten = 10.0, thirty = 30.0;
    // Written through the slot, as the host would. With no keys, the static value answers for
    // every time.
    ASSERT_EQ(slot->SetValue(acf::kType_Double, &fifty, 8), acf::kOk);
    EXPECT_EQ(DoubleAt(first, 7.0), 50.0);
    double d = 0;
    EXPECT_EQ(first->GetValue(acf::kType_Double, &d, 8), acf::kOk);
    EXPECT_EQ(d, 50.0);

    ASSERT_EQ(slot->AddKey(10.0, acf::kType_Double, &ten, 8), acf::kOk);
    ASSERT_EQ(slot->AddKey(20.0, acf::kType_Double, &thirty, 8), acf::kOk);
    // Only the bounds are checked here; what matters is that the object and the slot compute the
    // same value.
    const double between = DoubleAt(first, 15.0);
    EXPECT_GT(between, 10.0);
    EXPECT_LT(between, 30.0);
    EXPECT_EQ(slot->ValueAt(15.0).Double(), between);
    // Times outside the keys take the nearest end's value: 0 reads 10 from the first key and 25
    // reads 30 from the last.
    for (const auto& [time, value] : std::vector<std::pair<double, double>>{{0.0, 10.0}, {10.0, 10.0}, {20.0, 30.0}, {25.0, 30.0}})
        EXPECT_EQ(DoubleAt(Param("slider"), time), value) << "at " << time;
    // Removing the keys uncovers the static value, which was 50 all along.
    ASSERT_EQ(slot->RemoveAllKeys(), acf::kOk);
    EXPECT_EQ(DoubleAt(first, 15.0), 50.0);

    // Once the plug-in holds no reference the object is no leak; a new
    // look-up gives it again.
    for (auto* p : held) p->Release();
    // Without this, TearDown would release the same references a second time.
    held.clear();
    EXPECT_EQ(host.LeakReport(), "");
    EXPECT_EQ(Param("slider"), first);
}

TEST_F(Ruv2HostValues, RefusesAValueOfTheWrongTypeOrSize) {
    auto* slider = Param("slider");
    auto* check = Param("check");
    auto* popup = Param("popup");
    const double d = 1.0;
    const int32_t one = 1, two = 2;
    // Each row breaks one rule: the type must match exactly even where the sizes agree, the size
    // must be the type's own, the pointer must not be null, and a Boolean must be 0 or 1.
    const struct {
        const char* what;
        acf::IAVXKeyFrames* p;
        UID type;
        const void* value;
        uint32_t size;
    } writes[] = {
        {"Integer into a Double", slider, acf::kType_Integer, &one, 4},
        {"a Double of 4 bytes", slider, acf::kType_Double, &d, 4},
        {"a null Double", slider, acf::kType_Double, nullptr, 8},
        {"a Boolean of 2", check, acf::kType_Boolean, &two, 4},
        {"Integer into a Boolean", check, acf::kType_Integer, &one, 4},
        {"Animated integer into an Integer", popup, acf::kType_AnimatedInteger, &one, 4},
        {"Data into an Integer", popup, acf::kType_Data, &one, 4},
    };
    for (const auto& w : writes) {
        EXPECT_EQ(w.p->SetValue(w.type, w.value, w.size), acf::kEInvalidArg) << w.what;
        // The timed write has to apply the same checks, since without keys it would land in the
        // static value.
        EXPECT_EQ(w.p->SetValueAtTime(1.0, w.type, w.value, w.size), acf::kEInvalidArg) << w.what;
    }
    // Nothing changed.
    EXPECT_EQ(store->Find(Name("slider"))->StaticValue().Double(), 25.0);
    EXPECT_EQ(store->Find(Name("check"))->StaticValue().Int32(), 1);
    EXPECT_EQ(store->Find(Name("popup"))->StaticValue().Int32(), 2);

    // Reads of the wrong type or size leave the buffer alone.
    double buffer[2] = {-1, -1};
    EXPECT_EQ(slider->GetValue(acf::kType_Integer, buffer, 4), acf::kEInvalidArg);
    // The buffer has room for 16 bytes, so it is the size check that refuses this read and not a
    // lack of space.
    EXPECT_EQ(slider->GetValue(acf::kType_Double, buffer, 16), acf::kEInvalidArg);
    EXPECT_EQ(slider->GetValueAtTime(0.0, acf::kType_AnimatedInteger, buffer, 4), acf::kEInvalidArg);
    EXPECT_EQ(buffer[0], -1.0);

    // Unknown parameters and interfaces.
    void* p = &p;
    // An unknown parameter and an unknown interface give different codes, but both clear the
    // output.
    EXPECT_EQ(store->GetParameter(Name("nothing"), acf::kIID_IAVXAnimateableParameter, &p), acf::kEFail);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(store->GetParameter(Name("slider"), acf::kIID_IAVXEffect, &p), acf::kENoInterface);
    EXPECT_EQ(p, nullptr);
}

TEST_F(Ruv2HostValues, DataBlocksTakeAnySize) {
    auto* data = Param("data");
    UID type{};
    uint32_t size = 0;
    ASSERT_EQ(data->GetValueInfo(&type, &size), acf::kOk);
    EXPECT_EQ(type, acf::kType_Data);
    EXPECT_EQ(size, 3u);
    uint8_t got[5] = {};
    EXPECT_EQ(data->GetValue(acf::kType_Data, got, 3), acf::kOk);
    EXPECT_EQ(got[2], 3);
    // Three bytes are stored and five are asked for; the read is refused instead of being filled
    // in part.
    EXPECT_EQ(data->GetValue(acf::kType_Data, got, 5), acf::kEInvalidArg) << "more than there is";
    const uint8_t five[5] = {9, 8, 7, 6, 5};
    EXPECT_EQ(data->SetValue(acf::kType_Data, five, 5), acf::kOk);
    ASSERT_EQ(data->GetValueInfo(&type, &size), acf::kOk);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(data->GetValue(acf::kType_Data, got, 5), acf::kOk);
    EXPECT_EQ(std::memcmp(got, five, 5), 0);
    // An empty block may come with a null pointer, unlike the null Double refused above, and it
    // replaces the five bytes.
    EXPECT_EQ(data->SetValue(acf::kType_Data, nullptr, 0), acf::kOk);
    ASSERT_EQ(data->GetValueInfo(&type, &size), acf::kOk);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data->GetValue(acf::kType_Data, nullptr, 0), acf::kOk);
}

TEST_F(Ruv2HostValues, KeyFramesAtTimes) {
    auto* slider = Param("slider");
    EXPECT_EQ(slider->GetKeyCount(), 0u);
    EXPECT_EQ(DoubleAt(slider, 7.0), 25.0) << "without keys: the static value";
    // Writing at a time without keys sets the static value.
    double v = 30.0;
    EXPECT_EQ(slider->SetValueAtTime(4.0, acf::kType_Double, &v, 8), acf::kOk);
    EXPECT_EQ(slider->GetKeyCount(), 0u);
    EXPECT_EQ(DoubleAt(slider, 0.0), 30.0);

    Key(slider, 10.0, 5.0);
    // Added after the key at 10 but sorted before it, so this one has index 0.
    Key(slider, 0.0, 0.0);  // keys stay in time order
    EXPECT_EQ(slider->GetKeyCount(), 2u);
    const struct {
        // Runs from (0, 0) to (10, 5), so 2.5 gives 5 * 2.5 / 10 = 1.25. Before the first key and
        // after the last the end values hold.
        double t, v;
    } linear[] = {{-3.0, 0.0}, {0.0, 0.0}, {2.5, 1.25}, {5.0, 2.5}, {10.0, 5.0}, {20.0, 5.0}};
    for (const auto& c : linear) EXPECT_DOUBLE_EQ(DoubleAt(slider, c.t), c.v) << c.t;
    // The static value is kept apart from the keys.
    double s = 0;
    EXPECT_EQ(slider->GetValue(acf::kType_Double, &s, 8), acf::kOk);
    EXPECT_EQ(s, 30.0);

    // Writing at a time with keys: a key at exactly that time takes the value,
    // another time adds one.
    v = 6.0;
    EXPECT_EQ(slider->SetValueAtTime(10.0, acf::kType_Double, &v, 8), acf::kOk);
    EXPECT_EQ(slider->GetKeyCount(), 2u);
    v = 1.0;
    EXPECT_EQ(slider->AddKey(0.0, acf::kType_Double, &v, 8), acf::kOk) << "same time replaces";
    EXPECT_EQ(slider->GetKeyCount(), 2u);
    // No key lies at 20, so a third one is added. From here the keys are (0, 1), (10, 6) and (20,
    // 1).
    EXPECT_EQ(slider->SetValueAtTime(20.0, acf::kType_Double, &v, 8), acf::kOk);
    EXPECT_EQ(slider->GetKeyCount(), 3u);

    double t = 0;
    EXPECT_EQ(slider->GetKey(1, &t, acf::kType_Double, &v, 8), acf::kOk);
    EXPECT_EQ(t, 10.0);
    EXPECT_EQ(v, 6.0);
    EXPECT_EQ(slider->GetKey(3, &t, acf::kType_Double, &v, 8), acf::kEInvalidArg);

    uint32_t index = 99;
    double distance = 0;
    // The distance has a sign, key time minus asked time: 10 - 12 = -2. The key at 20 is 8 away
    // and loses.
    EXPECT_EQ(slider->FindNearestKey(12.0, &index, &distance), acf::kOk);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(distance, -2.0);

    // Hold keeps the earlier key's value across the segment.
    EXPECT_EQ(slider->SetKeyInterpolation(0, acf::kInterp_Hold), acf::kOk);
    EXPECT_EQ(DoubleAt(slider, 9.0), 1.0);
    UID interp{};
    EXPECT_EQ(slider->GetKeyInterpolation(0, &interp), acf::kOk);
    EXPECT_EQ(interp, acf::kInterp_Hold);
    // A valid UID that names no interpolation is refused.
    EXPECT_EQ(slider->SetKeyInterpolation(0, acf::kType_Double), acf::kEInvalidArg);
    // A Bezier segment whose handles were never set runs straight.
    EXPECT_EQ(slider->SetKeyInterpolation(1, acf::kInterp_Bezier), acf::kOk);
    // Halfway from 6 to 1 on a straight line is 3.5.
    EXPECT_NEAR(DoubleAt(slider, 15.0), 3.5, 1e-9);
    // With handles, the curve bends toward them.
    EXPECT_EQ(slider->SetKeyHandles(1, 8.0, 6.0, 12.0, 6.0), acf::kOk);
    EXPECT_EQ(slider->SetKeyHandles(2, 18.0, 1.0, 22.0, 1.0), acf::kOk);
    // A straight line would give 4.75 here; the flat start pulls the curve above 5.
    EXPECT_GT(DoubleAt(slider, 12.5), 5.0);
    EXPECT_NEAR(DoubleAt(slider, 15.0), 3.5, 1e-9) << "symmetric handles cross the middle at the mean";

    // The key-frame interface is the same object.
    void* k = nullptr;
    ASSERT_EQ(slider->QueryInterface(acf::kIID_IAVXKeyFrames, &k), acf::kOk);
    EXPECT_EQ(k, static_cast<void*>(slider));
    // This reference was not taken with Param(), so it has to be released by hand.
    static_cast<acf::IAVXKeyFrames*>(k)->Release();

    EXPECT_EQ(slider->RemoveAllKeys(), acf::kOk);
    EXPECT_EQ(slider->GetKeyCount(), 0u);
    EXPECT_EQ(DoubleAt(slider, 10.0), 30.0);
}

TEST_F(Ruv2HostValues, RemoveKeyIsOperationTwentySixAndSelectionIsReported) {
    auto* slider = Param("slider");
    Key(slider, 0.0, 0.0);
    Key(slider, 10.0, 7.0);
    Key(slider, 20.0, 10.0);
    // Selection is set on the host's side, through the slot; the plug-in's object only reports it.
    ASSERT_EQ(store->Find(Name("slider"))->SetKeySelected(2, true), acf::kOk);
    int32_t selected = -1, w1 = -1, w2 = -1;
    double time = 0, inT, inV, outT, outV;
    UID interp{};
    ASSERT_EQ(slider->GetKeyInfo(2, &time, &w1, &w2, &selected, &interp, &inT, &inV, &outT, &outV), acf::kOk);
    EXPECT_EQ(time, 20.0);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(interp, acf::kInterp_Linear);
    // Handles never set lie a third of the way to the neighbours.
    EXPECT_DOUBLE_EQ(inT, 20.0 - 10.0 / 3.0);
    EXPECT_DOUBLE_EQ(inV, 10.0 - 3.0 / 3.0);
    // The last key has no later neighbour, so its outgoing handle stays at the key's own time.
    EXPECT_EQ(outT, 20.0);
    // Outputs the caller does not want may be null.
    ASSERT_EQ(slider->GetKeyInfo(0, &time, nullptr, nullptr, &selected, nullptr, nullptr, nullptr, nullptr, nullptr),
              acf::kOk);
    EXPECT_EQ(selected, 0);

    using RemoveFn = Result (*)(acf::IAVXKeyFrames*, uint32_t);
    // Fetches entry 26, counted from 0, of the object's function table and calls it with the
    // object as an explicit first argument. This pins RemoveKey's place in the binary interface:
    // moving a virtual method in front of it would make the call reach another operation.
    RemoveFn op26 = reinterpret_cast<RemoveFn>((*reinterpret_cast<void***>(slider))[26]);
    EXPECT_EQ(op26(slider, 1), acf::kOk);
    EXPECT_EQ(slider->GetKeyCount(), 2u);
    // With (10, 7) gone, the line from (0, 0) to (20, 10) passes through 5.
    EXPECT_DOUBLE_EQ(DoubleAt(slider, 10.0), 5.0) << "the middle key is gone";
    // Two keys are left, so index 2 is just past the end.
    EXPECT_EQ(op26(slider, 2), acf::kEInvalidArg);
    EXPECT_EQ(slider->RemoveKey(0), acf::kOk);
    EXPECT_EQ(slider->GetKeyCount(), 1u);
}

TEST_F(Ruv2HostValues, AnimatedIntegersRoundAndFixedParametersTakeNoKeys) {
    auto* integer = Param("int");
    const int32_t a = 0, b = 3;
    ASSERT_EQ(integer->AddKey(0.0, acf::kType_AnimatedInteger, &a, 4), acf::kOk);
    ASSERT_EQ(integer->AddKey(4.0, acf::kType_AnimatedInteger, &b, 4), acf::kOk);
    const struct {
        double t;
        int32_t v;
    } cases[] = {{1.0, 1}, {2.0, 2}, {3.0, 2}, {3.5, 3}};  // 0.75, 1.5, 2.25, 2.625
    // The line rises 0.75 per time unit and results go to the nearest integer: 0.75 becomes 1,
    // which rules out truncation, 2.25 becomes 2, which rules out rounding up, and the half at 1.5
    // gives 2.
    for (const auto& c : cases) {
        int32_t v = -1;
        EXPECT_EQ(integer->GetValueAtTime(c.t, acf::kType_AnimatedInteger, &v, 4), acf::kOk);
        EXPECT_EQ(v, c.v) << c.t;
    }
    const int32_t one = 1;
    // Popup and checkbox were defined as not animatable. The value itself is valid, so the code is
    // kEFail and not kEInvalidArg.
    EXPECT_EQ(Param("popup")->AddKey(1.0, acf::kType_Integer, &one, 4), acf::kEFail);
    EXPECT_EQ(Param("check")->AddKey(1.0, acf::kType_Boolean, &one, 4), acf::kEFail);
    EXPECT_EQ(Param("popup")->GetKeyCount(), 0u);
}

TEST_F(Ruv2HostValues, CopyParameterAndDefinitionOfAParameterObject) {
    auto* slider = Param("slider");
    Key(slider, 0.0, 2.0);
    Key(slider, 10.0, 4.0);
    // The copy brings the keys along, and both parameters are Doubles. Halfway between (0, 2) and
    // (10, 4) the target reads 3.
    EXPECT_EQ(store->CopyParameter(Name("slider"), Name("plain")), acf::kOk);
    EXPECT_EQ(Param("plain")->GetKeyCount(), 2u);
    EXPECT_DOUBLE_EQ(DoubleAt(Param("plain"), 5.0), 3.0);
    EXPECT_EQ(store->CopyParameter(Name("slider"), Name("popup")), acf::kEInvalidArg) << "different types";
    EXPECT_EQ(store->CopyParameter(Name("slider"), Name("nothing")), acf::kEFail);

    acf::IAVXParameterDefinition* d = nullptr;
    ASSERT_EQ(slider->GetDefinition(&d), acf::kOk);
    UID type{};
    EXPECT_EQ(d->GetValueType(&type), acf::kOk);
    EXPECT_EQ(type, acf::kType_Double);
    // GetDefinition hands out a reference of its own, which would otherwise show up in the final
    // leak report.
    d->Release();
}

TEST_F(Ruv2HostValues, ParameterObjectsNotReleasedAreReported) {
    void* p = nullptr;
    // Goes to the store directly instead of through Param(), so that the test decides when the
    // reference is given back and can read the report before and after.
    ASSERT_EQ(store->GetParameter(Name("popup"), acf::kIID_IAVXAnimateableParameter, &p), acf::kOk);
    const std::string report = host.LeakReport();
    EXPECT_NE(report.find("parameter '" + acf::ToString(Name("popup"))), std::string::npos) << report;
    static_cast<acf::IACFUnknown*>(p)->Release();
    EXPECT_EQ(host.LeakReport(), "");
}
}  // namespace HostEmuValuesTests
