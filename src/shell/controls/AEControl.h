// Parameter controls.
//
// Every parameter of an effect is one AEControl owned by the effect's
// FilterShell.  A control carries the parameter's host record (ParamDef): it
// fills the record at parameter set-up and hands it to the shell, and later
// the same record receives the value when the control checks the parameter
// out at a time.  On top of the record the control offers typed getters,
// values at a time inside a frame, the transfer of its value into a key
// frame, and the test that decides whether the host sees the parameter.
//
// This header holds the base class and the value kinds (sliders, angles,
// checkboxes and buttons, colours, points, popups, layers, paths and group
// brackets).  Custom controls that draw in the effect-controls pane are in
// AECustomControl.h, the freehand curve in FreehandCurveControl.h.
//
// Controls are used by the thread that runs the shell's current command and
// hold no locks.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/AERecords.h"

KIV_BEGIN_DEPTH

class FilterShell;
class KeyFrame;

// The custom-UI record of parameter set-up: the second word collects the
// events the effect's custom controls want (0x1 composition, 0x2 layer,
// 0x4 effect-controls window).
struct CustomUIRecord {
    int32_t reserved = 0;
    int32_t eventNeeds = 0;
};

// Conditions under which a control is offered to the host.
struct ControlAvailability {
    uint8_t ae6Only = 0;               // host codes 6..14
    uint8_t aeOnly = 0;                // host codes 1..14
    uint8_t adobeOrCombustionOnly = 0; // host codes 1..22 and 29
    uint8_t neverShown = 0;
    uint8_t hostCode26Only = 0;
    uint8_t combustionOnly = 0;        // host code 29
    uint8_t spare1 = 0;
    uint8_t spare2 = 0;
};

// 16.16 from a float, rounded to the nearest unit (halves away from zero,
// so that -100 gives exactly -6553600 and negatives mirror positives), kept
// inside the int32 range (a limit such as 9999999 does not fit 16.16).
int32_t FloatToFixed(double value);

// Copies a display name into a record name: "/" becomes "-" on the
// Combustion host, at most 31 characters and a NUL.
void CopyControlName(char (&destination)[32], const char* name);

class AEControl {
public:
    // The ordinary constructor.  Control index and host index both start as
    // index; the record's param flags are the shell's current flags, with
    // 0x40 (supervise) when both a value source and a link switch are given.
    AEControl(FilterShell* shell, int32_t index, const char* name, int32_t primaryId, int32_t secondaryId = -1,
              AEControl* valueSource = nullptr, AEControl* linkSwitch = nullptr);
    // The kind constructor: short-lived controls that read one host
    // parameter.  The kind tag is stored and the record's UI flags are the
    // shell's current UI flags.
    AEControl(FilterShell* shell, int32_t hostIndex, int32_t kindTag, const char* name, int32_t primaryId,
              int32_t secondaryId, AEControl* valueSource, AEControl* linkSwitch);
    AEControl(const AEControl&) = delete;
    AEControl& operator=(const AEControl&) = delete;

    // ---- virtual operations, in slot order ----
    virtual ~AEControl();
    // Writes the current value(s) into the key frame.
    virtual void StoreValue(KeyFrame* keyFrame) { (void)keyFrame; }
    virtual void StoreValueAtTime(KeyFrame* keyFrame, float seconds) { (void)keyFrame; (void)seconds; }
    // Fills the record for parameter set-up and hands it to the shell;
    // answers the host's error code.  The base hands the record as built.
    virtual int32_t SetupParamDef(int32_t filterId);
    virtual void SetupUI() {}
    virtual int32_t GetRawValue() { return 0; }
    virtual float GetFloatValue() { return 0.0f; }
    virtual bool GetBoolValue() { return false; }
    virtual int32_t GetPopupValue() { return 0; }
    virtual void EmptyHook() {}
    virtual void SetParamId(int32_t id) { fParamDef.paramId = id; }
    // Clears the event's out-flags and answers 0; custom controls dispatch.
    virtual int32_t HandleEvent(EventExtra* event);
    virtual bool AddUIEventNeeds(CustomUIRecord& record) { (void)record; return false; }
    virtual bool IsHostVisible();
    virtual float GetFloatValueAtTime(float seconds) { (void)seconds; return 0.0f; }
    virtual float GetValidMin() { return -9999999.0f; }
    virtual float GetValidMax() { return 9999999.0f; }
    virtual float GetSliderMin() { return GetValidMin(); }
    virtual float GetSliderMax() { return GetValidMax(); }
    virtual int16_t GetUIWidth() { return 0; }
    virtual int16_t GetUIHeight() { return 0; }
    // Arbitrary-data callbacks; 512 for a control without arbitrary data.
    virtual int32_t HandleArbitraryCallback(void* request) { (void)request; return 512; }

    // ---- non-virtual ----
    // Checks the parameter out at a host time: 513 for host index -1; a
    // record that is still checked out is checked in first.
    int32_t CheckoutAtTime(int32_t time);
    void CheckIn();
    // The record to read values from: the own record while checked out or
    // when the host does not see the control, else the host's record.
    ParamDef& GetParamDef();
    void GetName(std::string& out);
    // Copies the control's 256-sample curve (all 1.0 for a control without
    // one).
    void GetCurveTable(float* out);

    // ---- state ----
    FilterShell* GetShell() const { return fShell; }
    int32_t GetKindTag() const { return fKindTag; }
    int32_t GetPrimaryId() const { return fPrimaryId; }
    int32_t GetSecondaryId() const { return fSecondaryId; }
    int32_t GetConstructionId() const { return fConstructionId; }
    bool HasCustomUI() const { return fCustomUI != 0; }
    ParamDef& GetOwnRecord() { return fParamDef; }
    AEControl* GetValueSource() const { return fValueSource; }
    AEControl* GetLinkSwitch() const { return fLinkSwitch; }
    ControlAvailability& Availability() { return fAvailability; }
    int32_t GetAvailabilityMask() const { return fAvailabilityMask; }
    void SetAvailabilityMask(int32_t mask) { fAvailabilityMask = mask; }
    int32_t GetControlIndex() const { return fControlIndex; }
    int32_t GetHostIndex() const { return fHostIndex; }
    void SetHostIndex(int32_t index) { fHostIndex = index; }
    bool IsCheckedOut() const { return fCheckedOut != 0; }
    bool WasCheckedInSince() const { return fCheckedInSince != 0; }
    bool NoAutoCheckout() const { return fNoAutoCheckout != 0; }
    void SetNoAutoCheckout(bool on) { fNoAutoCheckout = on ? 1 : 0; }
    bool HasOldProjectValue() const { return fHasOldProjectValue != 0; }
    int32_t GetOldProjectValue() const { return fOldProjectValue; }
    void SetOldProjectValue(bool has, int32_t value) {
        fHasOldProjectValue = has ? 1 : 0;
        fOldProjectValue = value;
    }
    bool IsOverHostLimit() const { return fOverHostLimit != 0; }
    void SetOverHostLimit(bool on) { fOverHostLimit = on ? 1 : 0; }
    void SetName(const char* name) { CopyControlName(fParamDef.name, name); }

protected:
    // The value read at a time inside a frame from a plain getter, checked
    // out at both frame starts and interpolated.
    template <class Read>
    float InterpolateInFrame(float seconds, Read&& read);

    int32_t fKindTag = 0;
    int32_t fPrimaryId = -1;
    int32_t fSecondaryId = -1;
    int32_t fConstructionId = -1;
    uint8_t fCustomUI = 0;
    ParamDef fParamDef{};
    AEControl* fValueSource = nullptr;
    AEControl* fLinkSwitch = nullptr;
    FilterShell* fShell = nullptr;
    ControlAvailability fAvailability;
    int32_t fAvailabilityMask = 0;
    int32_t fControlIndex = 0;
    int32_t fHostIndex = 0;
    uint8_t fCheckedOut = 0;
    uint8_t fCheckedInSince = 0;
    uint8_t fNoAutoCheckout = 0;
    uint8_t fHasOldProjectValue = 0;
    int32_t fOldProjectValue = 0;
    uint8_t fOverHostLimit = 0;
};

// ---------------------------------------------------------------- sliders

class AEFixSliderControl : public AEControl {
public:
    AEFixSliderControl(FilterShell* shell, int32_t index, const char* name, int32_t id,
                       AEControl* valueSource = nullptr, AEControl* linkSwitch = nullptr, int32_t extraFlags = 0,
                       bool needsAdobeOrCombustion = false);

    void StoreValue(KeyFrame* keyFrame) override;
    void StoreValueAtTime(KeyFrame* keyFrame, float seconds) override;
    int32_t SetupParamDef(int32_t filterId) override;
    int32_t GetRawValue() override;
    float GetFloatValue() override;
    bool IsHostVisible() override;
    float GetFloatValueAtTime(float seconds) override;
    float GetValidMin() override;
    float GetValidMax() override;
    float GetSliderMin() override;
    float GetSliderMax() override;
    virtual void SetPrecision(int16_t precision) { fPrecision = precision; }

    int16_t GetPrecision() const { return fPrecision; }
    int16_t GetDisplayFlags() const { return fDisplayFlags; }
    void SetDisplayFlags(int16_t flags) { fDisplayFlags = flags; }
    // Explicit values that replace the description's.
    void SetValidRange(float min, float max);
    void SetSliderRange(float min, float max);
    void SetDefault(float value);

protected:
    // The control whose value is stored: the value source while the link
    // switch is on.
    AEControl* ValueControl();

    int16_t fPrecision = 1;
    int16_t fDisplayFlags = 0;
    float fValidMin = 0, fValidMax = 0, fSliderMin = 0, fSliderMax = 0, fDefault = 0;
    uint8_t fHasValidMin = 0, fHasValidMax = 0, fHasSliderMin = 0, fHasSliderMax = 0, fHasDefault = 0;
    uint8_t fNeedsAdobeOrCombustion = 0;
};

// A slider whose limits and default come from its builder only; its value
// is not copied into key frames.
class AECustomFixSliderControl : public AEFixSliderControl {
public:
    using AEFixSliderControl::AEFixSliderControl;
    void StoreValue(KeyFrame* keyFrame) override { (void)keyFrame; }
    void StoreValueAtTime(KeyFrame* keyFrame, float seconds) override { (void)keyFrame; (void)seconds; }
    int32_t SetupParamDef(int32_t filterId) override;
};

// ---------------------------------------------------------------- angle

class AEAngleControl : public AEControl {
public:
    AEAngleControl(FilterShell* shell, int32_t index, const char* name, int32_t id,
                   AEControl* valueSource = nullptr, int32_t extraFlags = 0);

    void StoreValue(KeyFrame* keyFrame) override;
    void StoreValueAtTime(KeyFrame* keyFrame, float seconds) override;
    int32_t SetupParamDef(int32_t filterId) override;
    float GetFloatValue() override;
    float GetFloatValueAtTime(float seconds) override;

    void SetDefault(float degrees) {
        fDefault = degrees;
        fHasDefault = 1;
    }

private:
    float fDefault = 0;
    uint8_t fHasDefault = 0;
};

// ---------------------------------------------------------------- checkbox

class AECheckboxControl : public AEControl {
public:
    AECheckboxControl(FilterShell* shell, int32_t index, const char* name, const char* label, bool defaultOn,
                      int32_t id, bool supervise = false, bool isButton = false, bool needsAdobeOrCombustion = false,
                      bool needsAfterEffects = false);

    void StoreValue(KeyFrame* keyFrame) override;
    void StoreValueAtTime(KeyFrame* keyFrame, float seconds) override;
    int32_t SetupParamDef(int32_t filterId) override;
    bool GetBoolValue() override;
    bool IsHostVisible() override;
    virtual bool IsButton() { return fIsButton != 0; }
    virtual void SetPressed(bool on) { fPressed = on ? 1 : 0; }
    virtual bool IsPressed() { return fPressed != 0; }

    bool GetDefault() const { return fDefault != 0; }
    const std::string& GetLabel() const { return fLabel; }

private:
    std::string fLabel;
    uint8_t fDefault = 0;
    uint8_t fIsButton = 0;
    uint8_t fPressed = 0;
    uint8_t fNeedsAdobeOrCombustion = 0;
    uint8_t fNeedsAfterEffects = 0;
};

// ---------------------------------------------------------------- colour

class AEColorControl : public AEControl {
public:
    AEColorControl(FilterShell* shell, int32_t index, const char* name, int32_t id);

    void StoreValue(KeyFrame* keyFrame) override;
    void StoreValueAtTime(KeyFrame* keyFrame, float seconds) override;
    int32_t SetupParamDef(int32_t filterId) override;
    virtual void GetColor(Pixel32& out);
    virtual void GetColorAtTime(Pixel32& out, float seconds);
    virtual void GetColorBytes(Pixel32& out) { GetColor(out); }
    virtual void GetColorBytesAtTime(Pixel32& out, float seconds) { GetColorAtTime(out, seconds); }

    // Explicit default colour (blue, green, red, alpha bytes).
    void SetDefault(const Pixel32& colour) {
        fDefault = colour;
        fHasDefault = 1;
    }

private:
    Pixel32 fDefault{0, 0, 0, 255};
    uint8_t fHasDefault = 0;
};

// Packs a Pixel32 into the key-frame word (blue in the low byte).
uint32_t PackPixel32(const Pixel32& p);

// ---------------------------------------------------------------- point

class AEPointControl : public AEControl {
public:
    AEPointControl(FilterShell* shell, int32_t index, const char* name, int32_t xId, int32_t yId,
                   AEControl* valueSource, bool unclamped);
    // Kind form: a temporary reader of the point at host index hostIndex.
    AEPointControl(FilterShell* shell, int32_t hostIndex, int32_t kindTag, int32_t xId, int32_t yId, bool unclamped);

    void StoreValue(KeyFrame* keyFrame) override;
    void StoreValueAtTime(KeyFrame* keyFrame, float seconds) override;
    int32_t SetupParamDef(int32_t filterId) override;
    virtual void GetPoint(int32_t out[2]);
    virtual bool IsUnclamped() { return fUnclamped != 0; }
    virtual void GetPointAtTime(float seconds, float& x, float& y);
    virtual double GetX();
    virtual double GetY();

    // Check-out at frame n (time n × the shell's time step) and check-in
    // (513 for host index -1).
    int32_t CheckoutAtFrame(int32_t frame);
    int32_t CheckInPoint();

protected:
    double Normalise(double value, bool vertical);
    uint8_t fUnclamped = 0;
};

class AETrackerPointControl : public AEPointControl {
public:
    AETrackerPointControl(FilterShell* shell, int32_t index, const char* name, int32_t xId, int32_t yId)
        : AEPointControl(shell, index, name, xId, yId, nullptr, true) {}

    bool AddUIEventNeeds(CustomUIRecord& record) override {
        record.eventNeeds |= 0x1 | 0x2;
        return true;
    }
    void GetPointAtTime(float seconds, float& x, float& y) override;
    // Check-out at a time in seconds: floor(seconds × time scale + 0.5).
    int32_t CheckoutAtSeconds(float seconds);
};

// ---------------------------------------------------------------- popups

class AEPopupControl : public AEControl {
public:
    // The short form: no items yet.
    AEPopupControl(FilterShell* shell, int32_t index, const char* name, int32_t defaultItem, int32_t id);
    AEPopupControl(FilterShell* shell, int32_t index, const char* name, const char* items, int32_t itemCount,
                   int32_t defaultItem, int32_t id, bool supervise = false, bool neverShown = false,
                   bool adobeOrCombustionOnly = false, bool afterEffectsOnly = false);

    void StoreValue(KeyFrame* keyFrame) override;
    void StoreValueAtTime(KeyFrame* keyFrame, float seconds) override;
    int32_t SetupParamDef(int32_t filterId) override;
    int32_t GetPopupValue() override;
    // The 0-based item.
    virtual int32_t GetItemIndex() { return GetPopupValue() - 1; }
    virtual void SetItems(const char* text, int32_t count);
    // Item index (0-based) of the "|"-separated text; false and out
    // untouched when there is no such item.
    virtual bool GetItemText(std::string& out, int32_t index);

    int32_t GetItemCount() const { return fItemCount; }
    int32_t GetDefaultItem() const { return fDefaultItem; }
    const std::string& GetItems() const { return fItems; }

protected:
    std::string fItems;
    uint8_t fHasItems = 0;
    int16_t fItemCount = 0;
    int32_t fDefaultItem = 1;
};

class AEDynamicPopupControl : public AEPopupControl {
public:
    AEDynamicPopupControl(FilterShell* shell, int32_t index, const char* name, int32_t defaultItem, int32_t id)
        : AEPopupControl(shell, index, name, defaultItem, id) {}
    // Asks the shell for the items of its id.
    void SetupUI() override;
    virtual bool DynamicQuery() { return false; }
};

class CombustionFieldRenderingControl : public AEPopupControl {
public:
    CombustionFieldRenderingControl(FilterShell* shell, int32_t index);
};

// ---------------------------------------------------------------- layers

class AELayerControl : public AEControl {
public:
    AELayerControl(FilterShell* shell, int32_t index, const char* name, int32_t defaultLayer,
                   bool noAutoCheckout = false);

    int32_t SetupParamDef(int32_t filterId) override;
    void SetParamId(int32_t id) override;
    virtual int32_t GetDefaultLayer() { return fDefaultLayer; }

protected:
    int32_t fDefaultLayer = 0;
};

class QVNOnlyLayerControl : public AELayerControl {
public:
    QVNOnlyLayerControl(FilterShell* shell, int32_t index);
};

// The effect's own input layer: host-visible, but parameter set-up adds
// nothing for it (the host supplies the input itself).
class AEInputLayerControl : public AEControl {
public:
    AEInputLayerControl(FilterShell* shell, int32_t index, const char* name = "", int32_t paramType = 0);
    int32_t SetupParamDef(int32_t filterId) override {
        (void)filterId;
        return 0;
    }
};

// ---------------------------------------------------------------- path, groups

class AEPathControl : public AEControl {
public:
    AEPathControl(FilterShell* shell, int32_t index, const char* name, int32_t id);
};

class AEGroupStartControl : public AEControl {
public:
    AEGroupStartControl(FilterShell* shell, int32_t index, const char* name, bool expanded, bool option = false);
};

class AEGroupEndControl : public AEControl {
public:
    AEGroupEndControl(FilterShell* shell, int32_t index, bool option = false);
};

// Removes leading and trailing underscores and blanks.
std::string TrimGroupName(const char* name);

KIV_END_DEPTH
