// Value control kinds, custom panes, the freehand curve and its arbitrary
// data, values at a time for renderers, and the toolbox services.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "shell/KeyFrameWithLazyCheckout.h"
#include "XPlatform/Toolbox/LException.h"
#include "shell/ParamValues.h"
#include "params/ToolboxServices.h"
#include "params/XmlStreams.h"
#include "params/XmlWriter.h"
#include "shell/controls/AECustomControl.h"
#include "shell/controls/FreehandCurveControl.h"
#include "shell/FilterShellParamsFixture.h"

KIV_BEGIN_DEPTH

namespace ControlsTests {
namespace {

// The fixed form counts units of 1/65536, so 100.0 becomes 100 * 65536 = 6553600. Halves round
// away from zero: 1.5 units give 2 and -1.5 give -2. Values beyond 32 bits stop at the nearest
// limit, and NaN gives 0.
TEST(ControlKinds, FixedValuesRoundToTheNearestUnitOnBothSidesOfZero) {
    struct Case {
        double value;
        int32_t fixed;
    } cases[] = {
        {100.0, 6553600},  {-100.0, -6553600}, {0.0, 0},
        {1.25 / 65536, 1}, {-1.25 / 65536, -1}, {1.5 / 65536, 2}, {-1.5 / 65536, -2},
        {1e12, 2147483647}, {-1e12, int32_t(-2147483647 - 1)}, {std::nan(""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToFixed(c.value), c.fixed) << c.value;
}

TEST(ControlKinds, PopupItemTextAndKeyFrameValue) {
    ParamsTestEffect effect;
    // GetItemText counts items from 0, unlike the stored popup value, which counts from 1. An
    // index past the last item returns false and must leave the caller's string alone.
    AEPopupControl popup(&effect, 0, "Quality", "Low|Medium|High", 3, 1, 0x5A0100);
    std::string text = "untouched";
    EXPECT_TRUE(popup.GetItemText(text, 0));
    EXPECT_EQ(text, "Low");
    EXPECT_TRUE(popup.GetItemText(text, 2));
    EXPECT_EQ(text, "High");
    text = "untouched";
    EXPECT_FALSE(popup.GetItemText(text, 3));
    EXPECT_EQ(text, "untouched");

    // Item 2 (1-based) is stored as 1; with the link switch on, as 0.
    KeyFrame keyFrame(kParamsTestFilterId, nullptr);
    popup.GetOwnRecord().u.popup.value = 2;
    popup.SetHostIndex(-1);  // read from its own record
    popup.StoreValue(&keyFrame);
    EXPECT_EQ(keyFrame.GetBits(0x5A0100), 1u);
    AECheckboxControl link(&effect, 1, "Link", "", true, 0x5A0101);
    link.SetHostIndex(-1);
    link.GetOwnRecord().u.checkbox.value = 1;
    AEPathControl source(&effect, 2, "src", 0x5A0102);
    // Build a linked popup through the ordinary constructor's links.
    struct LinkedPopup : AEPopupControl {
        // A derived type sets the two links after the base constructor has run, so this popup
        // needs no other constructor arguments.
        LinkedPopup(FilterShell* s, AEControl* src, AEControl* sw) : AEPopupControl(s, 4, "L", "A|B", 2, 1, 0x5A0104) {
            fValueSource = src;
            fLinkSwitch = sw;
        }
    } linkedPopup(&effect, &source, &link);
    linkedPopup.SetHostIndex(-1);
    // The popup's own value 2 would be stored as 1. The expected 0 therefore shows that the
    // switched-on link overrides it.
    linkedPopup.GetOwnRecord().u.popup.value = 2;
    linkedPopup.StoreValue(&keyFrame);
    EXPECT_EQ(keyFrame.GetBits(0x5A0104), 0u);
}

TEST(ControlKinds, ButtonsStoreNothingAndCheckboxesStoreTheirState) {
    ParamsTestEffect effect;
    KeyFrame keyFrame(kParamsTestFilterId, nullptr);
    AECheckboxControl button(&effect, 0, "Go", "Go", false, 0x5A0110, false, true);
    EXPECT_EQ(button.GetOwnRecord().paramType, kParamTypeButton);
    button.SetHostIndex(-1);
    // The button's record holds a nonzero value on purpose: the key frame must still get no entry
    // for it, not even a zero one.
    button.GetOwnRecord().u.value = 1;
    button.StoreValue(&keyFrame);
    EXPECT_FALSE(keyFrame.HasEntry(0x5A0110));
    AECheckboxControl box(&effect, 1, "On", "", true, 0x5A0111, true);
    EXPECT_NE(box.GetOwnRecord().flags & 0x40, 0);  // supervised
    box.SetHostIndex(-1);
    box.GetOwnRecord().u.checkbox.value = 1;
    box.StoreValue(&keyFrame);
    EXPECT_EQ(keyFrame.GetBits(0x5A0111), 1u);
}

// Underscores and spaces are stripped from both ends, even when mixed, while those between letters
// stay, as in Mid_dle. A name made only of underscores ends up empty.
TEST(ControlKinds, GroupNamesAreTrimmed) {
    ParamsTestEffect effect;
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"__Colour", "Colour"}, {"Colour__", "Colour"}, {"__Colour__", "Colour"},
                 {"Colour  ", "Colour"}, {"____", ""},            {"_ Mid_dle _", "Mid_dle"}};
    for (const auto& c : cases) {
        AEGroupStartControl group(&effect, 0, c.in, false);
        EXPECT_STREQ(group.GetOwnRecord().name, c.out) << c.in;
        EXPECT_EQ(group.GetOwnRecord().paramType, kParamTypeGroupStart);
    }
    // The last constructor argument decides bit 0x20: true leaves it clear although the effect's
    // next flags ask for it, and false leaves it set.
    effect.SetNextParamFlags(0x20);
    EXPECT_EQ(AEGroupStartControl(&effect, 0, "G", true).GetOwnRecord().flags & 0x20, 0);
    EXPECT_NE(AEGroupStartControl(&effect, 0, "G", false).GetOwnRecord().flags & 0x20, 0);
}

TEST(ControlKinds, ValueSourceWithoutLinkSwitchIsNotSupervised) {
    ParamsTestEffect effect;
    // Starting from zero flags makes sure that bit 0x40 can only come from the controls' own
    // constructors.
    effect.SetNextParamFlags(0);
    AEPathControl source(&effect, 0, "s", 1);
    AEFixSliderControl lone(&effect, 1, "x", 2, &source, nullptr);
    EXPECT_EQ(lone.GetOwnRecord().flags & 0x40, 0);
    AECheckboxControl sw(&effect, 2, "sw", "", false, 3);
    AEFixSliderControl linked(&effect, 3, "y", 4, &source, &sw);
    EXPECT_NE(linked.GetOwnRecord().flags & 0x40, 0);
}

TEST(ControlKinds, CheckoutWithoutHostIndexAndCheckingOutTwice) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    // The callbacks are lambdas without captures, so whatever they count or return has to live in
    // static variables.
    static int32_t checkouts = 0, checkins = 0;
    static HostServiceTable services;
    services.checkoutParam = [](int32_t, ParamDef* r, int32_t time, void*, bool, int32_t) {
        ++checkouts;
        // The requested time becomes the value, which lets the test see which check-out a later
        // read comes from.
        r->u.value = time;
        return 0;
    };
    services.checkinParam = [](ParamDef*, void*, ParamDef*) {
        ++checkins;
        return 0;
    };
    effect.SetHostServices(&services, nullptr);
    AEFixSliderControl slider(&effect, 2, "s", 0x5A0002);
    slider.SetHostIndex(-1);
    // Slider values are fixed point: 3 * 65536 reads back as 3.0.
    slider.GetOwnRecord().u.slider.value = 3 * 65536;
    // Without a host index the check-out fails before it reaches the host. The total of 2 counted
    // further down covers only the later two calls.
    EXPECT_EQ(slider.CheckoutAtTime(10), kShellErrBadControlIndex);
    EXPECT_EQ(slider.GetFloatValue(), 3.0f);  // its own record
    slider.SetHostIndex(2);
    EXPECT_EQ(slider.CheckoutAtTime(10), 0);
    EXPECT_EQ(slider.CheckoutAtTime(20), 0);
    EXPECT_EQ(checkouts, 2);
    EXPECT_EQ(checkins, 1);  // the first record went back before the second check-out
    // The raw value is the time of the second check-out, so the first record's 10 is no longer in
    // use.
    EXPECT_EQ(slider.GetRawValue(), 20);
    // This returns the record still held, which brings check-ins level with check-outs.
    slider.CheckIn();
    EXPECT_EQ(checkins, 2);
    effect.SetHostServices(nullptr, nullptr);
}

TEST(ControlKinds, CustomPanes) {
    ParamsTestEffect effect;
    AECustomControl plain(&effect, 0, "pane", 7);
    EXPECT_EQ(plain.GetUIWidth(), 0);
    EXPECT_EQ(plain.GetUIHeight(), 0);
    EXPECT_EQ(plain.GetOwnRecord().paramType, kParamTypeNoData);
    // A Dravin pane without its picture resource is 0 × 0 and collapsed.
    AENativeDravinControl dravin(&effect, 1, "Dravin", 31000, 0, 0);
    EXPECT_EQ(dravin.GetUIWidth(), 0);
    EXPECT_EQ(dravin.GetOwnRecord().flags, 0x42 | 0x20);

    // Two widgets under the click: the one added last takes it.
    struct Widget : PaneWidget {
        Widget(int32_t k, int32_t* hits) : kind(k), count(hits) {}
        int32_t GetKind() const override { return kind; }
        bool Act(WidgetAction action, EventExtra&) override {
            // Returning false passes the event on to the next widget, and returning true ends the
            // search. That is why the counter of the widget added first stays at 0.
            if (action != WidgetAction::SingleClick) return false;
            ++*count;
            return true;
        }
        int32_t kind;
        int32_t* count;
    };
    int32_t first = 0, second = 0;
    // The pane takes ownership of the widgets, so they report hits through pointers to counters
    // that belong to the test.
    plain.AddWidget(std::make_unique<Widget>(0, &first));
    plain.AddWidget(std::make_unique<Widget>(1, &second));
    EventContext context;
    context.windowKind = kWindowEffect;
    EventExtra event;
    event.context = &context;
    event.kind = kEventClick;
    EXPECT_EQ(plain.HandleEvent(&event), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(event.outFlags & kEventOutFlagHandled, kEventOutFlagHandled);
    // Drawing needs the drawing layer: refused.
    event.kind = kEventDraw;
    // The event object is used again, and the click left its handled bit set, so the flags are
    // cleared before the draw request.
    event.outFlags = 0;
    EXPECT_EQ(plain.HandleEvent(&event), 0);
    // The same draw event gets different answers: the pane above returns 0, while a separator in
    // picture mode reports an internal error.
    AEPixSeparatorControl separator(&effect, 2, "sep", 5129, 8, 0);
    EXPECT_TRUE(separator.IsPictureMode());
    EXPECT_EQ(separator.HandleEvent(&event), kShellErrInternal);
}

// ---------------------------------------------------------------- freehand curve

TEST(FreehandCurve, DefaultShapes) {
    float s[kCurveEntries];
    InitCurve(s, 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(s[i], float(i) / 256.0f) << i;
    EXPECT_EQ(s[256], 255.0f / 256.0f);
    InitCurve(s, 3);
    for (float v : s) ASSERT_EQ(v, 0.0f);
    InitCurve(s, 4);
    EXPECT_EQ(s[64], 0.5f);
    EXPECT_EQ(s[128], 1.0f);
    EXPECT_EQ(s[192], 0.5f);
    InitCurve(s, 23);
    for (float v : s) ASSERT_EQ(v, 0.5f);
}

TEST(FreehandCurve, LookupAndByteOrder) {
    float s[kCurveEntries];
    InitCurve(s, 0);
    EXPECT_EQ(LookupCurve(s, 0.5f), s[128]);
    // Position 1.0 reads entry 255, and positions below 0 read the first entry, so no input leads
    // outside the table.
    EXPECT_EQ(LookupCurve(s, 1.0f), s[255]);
    EXPECT_EQ(LookupCurve(s, -0.5f), s[0]);
    // Between two entries the lookup is linear: halfway between 100/256 and 101/256 lies
    // 100.5/256.
    EXPECT_FLOAT_EQ(LookupCurve(s, 100.5f / 256.0f), 100.5f / 256.0f);

    // Curves of older data hold swapped words; 0.1 swapped reads negative.
    for (float& v : s) v = 0.1f;
    uint32_t words[kCurveEntries];
    FixCurveByteOrder(words, s);
    uint32_t w;
    // The words are compared as bits through memcpy, because a swapped pattern read as a float has
    // no useful value.
    std::memcpy(&w, &s[200], 4);
    EXPECT_EQ(words[200], w);
    float swapped[kCurveEntries];
    for (int i = 0; i < kCurveEntries; ++i) {
        std::memcpy(&w, &s[i], 4);
        w = __builtin_bswap32(w);
        std::memcpy(&swapped[i], &w, 4);
    }
    // The input is swapped this time, yet the result must equal the word of the unswapped curve.
    // Both byte orders thus end in the same output.
    FixCurveByteOrder(words, swapped);
    std::memcpy(&w, &s[200], 4);
    EXPECT_EQ(words[200], w);
}

// A stroke runs from one x, y pair to another. The row is y - 15, and the value is 1 - (x - 4) /
// 127, held between 0 and 1. The first stroke covers rows 0 to 10 and falls from 1 to 0, so row 5
// gets 0.5. At x = -60 the formula gives about 1.5, which is stored as 1.
TEST(FreehandCurve, PaintingStaysInsideTheUnitRange) {
    float s[kCurveEntries];
    InitCurve(s, 3);
    SetCurveDrawingMode(kCurveModeReplace);
    // x = 4 is value 1, x = 131 value 0; x = -60 would be above 1.
    PaintSegment(s, 4, 15, 131, 15 + 10);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[10], 0.0f);
    EXPECT_FLOAT_EQ(s[5], 0.5f);
    PaintSegment(s, -60, 20, -60, 20);
    EXPECT_EQ(s[5], 1.0f);
    // Raise-only mode: a stroke that starts below the curve only raises.
    SetCurveDrawingMode(kCurveModeRaiseOrLower);
    // The pen has to be undecided before a stroke, because the first painted point chooses its
    // direction for the points that follow.
    SetCurvePenState(kPenUndecided);
    InitCurve(s, 3);
    s[50] = 0.8f;
    PaintSegment(s, 67, 15 + 50, 67, 15 + 50);  // value 0.504 at row 50
    EXPECT_EQ(GetCurvePenState(), kPenRaise);
    EXPECT_EQ(s[50], 0.8f);
    // The pen state outlives the call, so this point is still painted in raise mode. Row 60 holds
    // 0, and 1 - 63/127, about 0.504, lies above it and is written.
    PaintSegment(s, 67, 15 + 60, 67, 15 + 60);
    EXPECT_FLOAT_EQ(s[60], 1.0f - 63.0f * 0.007874016f);
    // The drawing mode is shared by all curves, so it is put back for whatever runs next.
    SetCurveDrawingMode(kCurveModeReplace);
}

// Sets up an effect, a host and one curve control that is ready for arbitrary-data callbacks. The
// effect is declared before the curve because the curve's initializer takes its address.
struct CurveFixture {
    ParamsTestEffect effect;
    ParamsTestHost host;
    FreehandCurveControl curve{&effect, 1, "Curve", 0x5A0200, 0, false};
    CurveFixture() { host.Prepare(effect, kCmdArbitraryCallback); }
    // Asks the control for a default curve through the same callback the host uses. The caller
    // owns the handle and must dispose of it. The check is an EXPECT because ASSERT macros return
    // without a value and can't be used in a function that returns one.
    Handle New() {
        ArbitraryDataRequest r;
        Handle h = nullptr;
        r.selector = kArbNew;
        r.u.create.out = &h;
        EXPECT_EQ(curve.HandleArbitraryCallback(&r), 0);
        return h;
    }
    float* Samples(Handle h) { return reinterpret_cast<float*>(h->data); }
};

TEST(FreehandCurve, ArbitraryDataRoundTripAndBytes) {
    CurveFixture f;
    Handle h = f.New();
    ASSERT_NE(h, nullptr);
    // 257 entries of 4 bytes make 1028.
    ASSERT_EQ(GetHandleSize(h), 1028);
    // One sample is moved off the default ramp, where it would be 7/256, so that the flattened
    // bytes can be tied to a known index: 7 * 4 = byte 28.
    f.Samples(h)[7] = 0.125f;

    uint32_t size = 0;
    ArbitraryDataRequest r;
    r.selector = kArbFlatSize;
    r.u.flatSize = {h, &size};
    f.curve.HandleArbitraryCallback(&r);
    EXPECT_EQ(size, 1028u);

    unsigned char flat[1028] = {};
    r.selector = kArbFlatten;
    r.u.flatten = {h, 1028, flat};
    EXPECT_EQ(f.curve.HandleArbitraryCallback(&r), 0);
    // Host byte order: sample 7 = 0.125f = 0x3E000000, little-endian.
    const unsigned char expected[4] = {0x00, 0x00, 0x00, 0x3E};
    EXPECT_EQ(std::memcmp(flat + 28, expected, 4), 0);
    float s1;
    std::memcpy(&s1, flat + 4, 4);
    EXPECT_EQ(s1, 1.0f / 256.0f);

    Handle back = nullptr;
    r.selector = kArbUnflatten;
    r.u.unflatten = {1028, flat, &back};
    EXPECT_EQ(f.curve.HandleArbitraryCallback(&r), 0);
    ASSERT_NE(back, nullptr);
    // The whole block is compared, including the changed sample and the extra last entry.
    EXPECT_EQ(std::memcmp(back->data, h->data, 1028), 0);

    int32_t result = -1;
    r.selector = kArbCompare;
    r.u.compare = {h, back, &result};
    f.curve.HandleArbitraryCallback(&r);
    EXPECT_EQ(result, kArbCompareEqual);
    // The request still points at both handles, so after this small change the same call can be
    // repeated without filling it in again.
    f.Samples(back)[200] += 0.001f;
    f.curve.HandleArbitraryCallback(&r);
    EXPECT_EQ(result, kArbCompareNotEqual);

    // A buffer of another size makes no handle and says so.
    Handle none = nullptr;
    r.selector = kArbUnflatten;
    // 1000 bytes is not the 1028 of a full curve, so the call must fail and leave the output
    // handle null.
    r.u.unflatten = {1000, flat, &none};
    EXPECT_NE(f.curve.HandleArbitraryCallback(&r), 0);
    EXPECT_EQ(none, nullptr);
    // Copy from nothing makes a default curve.
    Handle copy = nullptr;
    r.selector = kArbCopy;
    r.u.copy = {nullptr, &copy};
    EXPECT_EQ(f.curve.HandleArbitraryCallback(&r), 0);
    ASSERT_NE(copy, nullptr);
    // Entry 128 of the default ramp is 128/256 = 0.5, which shows that the copy was filled and not
    // only allocated.
    EXPECT_EQ(f.Samples(copy)[128], 0.5f);
    // Print size is 0.
    r.selector = kArbPrintSize;
    // The starting 99 makes sure that the 0 checked below was really written by the callback.
    r.u.print.size = 99;
    EXPECT_EQ(f.curve.HandleArbitraryCallback(&r), 0);
    EXPECT_EQ(r.u.print.size, 0u);
    for (Handle x : {h, back, copy}) DisposeHandle(x);
}

TEST(FreehandCurve, InterpolationAndMissingHandles) {
    CurveFixture f;
    Handle a = f.New();
    Handle b = f.New();
    // The second curve is 1 throughout its 256 points, so halfway to it the ramp gives (0 + 1) / 2
    // = 0.5 at entry 0 and (0.5 + 1) / 2 = 0.75 at entry 128.
    for (int i = 0; i < 256; ++i) f.Samples(b)[i] = 1.0f;
    ArbitraryDataRequest r;
    Handle out = nullptr;
    r.selector = kArbInterpolate;
    r.u.interpolate = {a, b, 0.5, &out};
    EXPECT_EQ(f.curve.HandleArbitraryCallback(&r), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_FLOAT_EQ(f.Samples(out)[0], 0.5f);
    EXPECT_FLOAT_EQ(f.Samples(out)[128], 0.75f);
    Handle out2 = nullptr;
    // With one curve missing there is nothing to blend with, and the callback answers with the
    // out-of-memory error.
    r.u.interpolate = {a, nullptr, 0.5, &out2};
    EXPECT_EQ(f.curve.HandleArbitraryCallback(&r), kShellErrOutOfMemory);
    for (Handle x : {a, b, out, out2}) DisposeHandle(x);
}

TEST(FreehandCurve, XmlFormHas256PointsAndReadsBack) {
    CurveFixture f;
    Handle h = f.New();
    // The handle goes into the control's own record, and host index -1 makes the control read from
    // there instead of from the host.
    f.curve.GetOwnRecord().u.arbitrary.value = h;
    f.curve.SetHostIndex(-1);
    XML::StringOutputStream stream;
    XML::DocumentWriter writer(stream);
    ASSERT_TRUE(f.curve.WriteXML(writer));
    const std::string xml = stream.Text();
    size_t count = 0;
    // Counts the opening tags by searching again one character past each hit. The extra 257th
    // entry of the curve is not written, hence 256.
    for (size_t at = xml.find("<pt>"); at != std::string::npos; at = xml.find("<pt>", at + 1)) ++count;
    EXPECT_EQ(count, 256u);
    EXPECT_NE(xml.find("<ID>" + std::to_string(0x5A0200) + "</ID>"), std::string::npos);
    EXPECT_NE(xml.find("<val>0.5</val>"), std::string::npos);

    float table[256];
    f.curve.GetCurveTable(table);
    EXPECT_EQ(table[64], 0.25f);
    // A path control has no curve of its own, and its table holds 1.0 at entry 64 where the ramp
    // has 0.25.
    AEPathControl other(&f.effect, 2, "p", 1);
    other.GetCurveTable(table);
    EXPECT_EQ(table[64], 1.0f);
    DisposeHandle(h);
}

// ---------------------------------------------------------------- lazy key frame

// A lazy key frame checks a value out through its control on the first read
// only, and resolves every registered id when a render starts, so that the
// bands never reach the host through it.
TEST(LazyKeyFrame, FetchesOnFirstReadAndResolvesBeforeTheBands) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    // The setup command registers the parameters; the ids used below are turned into indices
    // through that registration.
    host.Run(effect, kCmdParamsSetup);
    host.BindRecords(effect);
    host.Prepare(effect, kCmdRender);
    static int32_t checkouts = 0;
    static HostServiceTable services;
    services.checkoutParam = [](int32_t, ParamDef* r, int32_t, void*, bool, int32_t) {
        ++checkouts;
        r->u.slider.value = 3 * 65536;
        return 0;
    };
    services.checkinParam = [](ParamDef*, void*, ParamDef*) { return 0; };
    effect.SetHostServices(&services, nullptr);
    checkouts = 0;

    KeyFrameWithLazyCheckout keyFrame(kParamsTestFilterId, &effect);
    // Registering an id only records where to find it. The host is not asked until the first read.
    keyFrame.AddLazyParam(0x5A0002, effect.GetParamIndex(0x5A0002));
    EXPECT_EQ(checkouts, 0);
    EXPECT_FLOAT_EQ(keyFrame.GetFloat(0x5A0002), 3.0f);
    EXPECT_EQ(checkouts, 1);
    EXPECT_FLOAT_EQ(keyFrame.GetFloat(0x5A0002), 3.0f);
    EXPECT_EQ(checkouts, 1);  // stored, not asked again

    keyFrame.AddLazyParam(0x5A0003, effect.GetParamIndex(0x5A0003));
    {
        // Creating the scope fetches the id that has not been read yet. The one already stored is
        // not asked for again, so the count rises by one only.
        KeyFrameRenderScope render(keyFrame);
        EXPECT_EQ(checkouts, 2);  // resolved when the render starts
        keyFrame.GetFloat(0x5A0003);
        EXPECT_EQ(checkouts, 2);
        // While the scope exists the key frame can't be changed, and a write throws.
        EXPECT_THROW(keyFrame.SetValue(0x5A0002, 0), LException);
    }
    effect.SetHostServices(nullptr, nullptr);
}

// ---------------------------------------------------------------- values at a time

TEST(ParamValues, ValuesAtATime) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    static int32_t calls = 0;
    // The fake host answers every check-out with this word, so each check below sets it first and
    // then sees how one getter converts it.
    static int32_t word = 0;
    static HostServiceTable services;
    services.checkoutParam = [](int32_t, ParamDef* r, int32_t, void*, bool, int32_t) {
        ++calls;
        r->u.value = word;
        return 0;
    };
    effect.SetHostServices(&services, nullptr);
    KIVFilterShell values(&effect);
    word = int32_t(1.5 * 65536);
    EXPECT_EQ(values.GetParamFixedAtTime(nullptr, 0x5A0002, 0, 1), 1.5);
    EXPECT_EQ(values.GetParamFloatAtTime(nullptr, 0x5A0002, 0, 1), 1.5);
    // The angle arrives as 90 degrees in fixed point and is returned as 128, which makes a full
    // turn 512 units.
    word = 90 * 65536;
    EXPECT_EQ(values.GetParamAngleAtTime(nullptr, 0x5A0003, 0, 1), 128.0);
    word = 3;
    EXPECT_EQ(values.GetParamPopupAtTime(nullptr, 0x5A0006, 0, 1), 3);
    calls = 0;
    // The id used from here on is not registered. Each getter then falls back to a default: 255 in
    // the first colour byte with the second left as passed in, 0 for a number, item 1 for a popup
    // and false for a checkbox.
    uint8_t colour[4] = {1, 2, 3, 4};
    values.GetParamColorAtTime(nullptr, 0x123456, 0, 1, colour);
    EXPECT_EQ(colour[0], 255);
    EXPECT_EQ(colour[1], 2);
    EXPECT_EQ(values.GetParamIntAtTime(nullptr, 0x123456, 0, 1), 0);
    EXPECT_EQ(values.GetParamPopupAtTime(nullptr, 0x123456, 0, 1), 1);
    EXPECT_FALSE(values.GetParamCheckboxAtTime(nullptr, 0x123456, 0, 1));
    EXPECT_EQ(calls, 0);  // the host was never asked
    effect.SetHostServices(nullptr, nullptr);
}

// ---------------------------------------------------------------- toolbox services

TEST(ToolboxServices, HandleArrayInsertAndFetch) {
    HandleArray array(4, 2);
    // A position far past the end appends, so the array holds 10, 20, 30 in that order.
    for (int32_t v : {10, 20, 30}) array.InsertItemsAt(1, 0x7FFF, &v);
    const int32_t item = 7;
    // Inserts two copies of the one item in front of position 1. Positions count from 1, so the
    // old items move to 3, 4 and 5.
    ASSERT_TRUE(array.InsertItemsAt(2, 1, &item));
    const int32_t expected[] = {7, 7, 10, 20, 30};
    for (int32_t i = 1; i <= 5; ++i) {
        int32_t out = 0;
        ASSERT_TRUE(array.FetchItemAt(i, &out));
        EXPECT_EQ(out, expected[i - 1]);
    }
    int32_t last = 0;
    EXPECT_TRUE(array.FetchItemAt(HandleArray::kLastItem, &last));
    EXPECT_EQ(last, 30);
    // Position 0 and the position after the last item are both refused, while the special
    // last-item value finds item 5.
    EXPECT_FALSE(array.FetchItemAt(0, &last));
    EXPECT_FALSE(array.FetchItemAt(6, &last));
}

TEST(ToolboxServices, MatrixOperations) {
    Matrix4x4 m = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // Starting from the identity, a quarter turn makes the first row (0, 1) and the second (-1,
    // 0). A tolerance is needed because the sine and cosine are not exact in float.
    RotateZ(90.0f, m);
    EXPECT_NEAR(m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[0][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m[1][0], -1.0f, 1e-6f);
    Matrix4x4 s = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    // Each of the first three columns is multiplied by the other two factors: 3 * 5 = 15, 2 * 5 =
    // 10 and 2 * 3 = 6. The fourth column is left alone.
    ScaleColumns(2, 3, 5, s);
    EXPECT_EQ(s[2][0], 15.0f);
    EXPECT_EQ(s[2][1], 10.0f);
    EXPECT_EQ(s[2][2], 6.0f);
    EXPECT_EQ(s[2][3], 1.0f);
    Matrix4x4 a = {{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Matrix4x4 q;
    // The product is a times s: row (1, 2, 0, 0) on a column of 15s gives 15 + 30 = 45. In the
    // other order this element would be 15, so the check fixes the order of the arguments.
    MultiplyMatrix(a, s, q);
    EXPECT_EQ(q[0][0], 15.0f + 30.0f);
}

}  // namespace

}  // namespace ControlsTests
KIV_END_DEPTH
