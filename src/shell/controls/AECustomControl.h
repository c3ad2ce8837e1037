// Custom controls in the effect-controls pane.
//
// Parameters without a value of their own that draw a user interface in the
// host's effect-controls pane: separators and titled panes, a picture pane,
// a pane filled with an image the effect renders, and the base of the curve
// editors.  AECustomControl routes the shell's event command (click, drag,
// draw) to per-class handlers, keeps a list of small pane widgets that get
// mouse events first, and reports its pane size through the parameter
// record (type 9, UI flag 0x2).
//
// Drawing goes through the shell's draw context; while no drawing layer is
// installed (FilterShell::SetUIFactories) there is none, and a draw answers
// 512 (not supported) without touching the pane.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/DrawContext.h"
#include "shell/controls/AEControl.h"

struct MenuRecord;

KIV_BEGIN_DEPTH

// Areas of an effect-controls event.
enum : int32_t { kPaneAreaTitle = 1, kPaneAreaControl = 2 };

// Out-flag of an event that asks the host for an update of the pane.
constexpr int32_t kEventOutFlagUpdate = 0x4;

// What a pane widget is asked to do.
enum class WidgetAction { Click, OptionClick, Drag, SingleClick, DoubleClick };

// A small widget inside a pane (button, popup, drag field, message).  Kind 1
// widgets change the parameter when they act.
class PaneWidget {
public:
    virtual ~PaneWidget() = default;
    virtual int32_t GetKind() const = 0;
    // True when the widget took the event.
    virtual bool Act(WidgetAction action, EventExtra& event) = 0;
    virtual void Draw(EventExtra& event) { (void)event; }
};

class AECustomControl : public AEControl {
public:
    AECustomControl(FilterShell* shell, int32_t index, const char* name, int32_t id);
    ~AECustomControl() override;

    int32_t SetupParamDef(int32_t filterId) override;
    int32_t HandleEvent(EventExtra* event) override;
    bool AddUIEventNeeds(CustomUIRecord& record) override {
        record.eventNeeds |= 0x4;
        return true;
    }
    int16_t GetUIWidth() override { return fUIWidth < 0 ? 0 : fUIWidth; }
    int16_t GetUIHeight() override { return fUIHeight < 0 ? 0 : fUIHeight; }

    // ---- virtual operations after the AEControl ones, in slot order ----
    virtual int32_t DrawTitle(EventExtra& event, bool& handled) {
        (void)event;
        handled = false;
        return 0;
    }
    virtual int32_t Draw(EventExtra& event, bool& handled) {
        (void)event;
        handled = false;
        return 0;
    }
    virtual int32_t DoClick(EventExtra& event, bool& handled);
    virtual int32_t Drag(EventExtra& event, bool& handled, int32_t arg);
    virtual void HandleCommand(int32_t command, int32_t value, bool flag) {
        (void)command;
        (void)value;
        (void)flag;
    }
    virtual float FloatQuery() { return 0.0f; }
    virtual void EmptyHook2() {}
    virtual int32_t IntQuery() { return 0; }
    virtual void EmptyHook3() {}
    virtual bool WidgetsClick(EventExtra& event, bool& changed) { return Widgets(WidgetAction::Click, event, changed); }
    virtual bool WidgetsOptionClick(EventExtra& event, bool& changed) {
        return Widgets(WidgetAction::OptionClick, event, changed);
    }
    virtual bool WidgetsDrag(EventExtra& event, bool& changed) { return Widgets(WidgetAction::Drag, event, changed); }
    virtual bool WidgetsSingleClick(EventExtra& event, bool& changed) {
        return Widgets(WidgetAction::SingleClick, event, changed);
    }
    virtual bool WidgetsDoubleClick(EventExtra& event, bool& changed) {
        return Widgets(WidgetAction::DoubleClick, event, changed);
    }
    virtual void AfterWidgetAction() {}

    // Appends a widget; the control owns it.
    void AddWidget(std::unique_ptr<PaneWidget> widget);
    size_t GetWidgetCount() const { return fWidgets.size(); }
    // True for the effect's preset header (control 1), whose popup is the
    // preset menu.
    bool IsPresetHeader() const { return fPresetHeader; }
    PaneWidget* GetWidget(size_t i) const { return i < fWidgets.size() ? fWidgets[i].get() : nullptr; }
    void SetUISize(int16_t width, int16_t height) {
        fUIWidth = width;
        fUIHeight = height;
    }
    // Draws every widget, last added first.
    void DrawWidgets(EventExtra& event);
    // The background shared by the panes: erases rect, and on Premiere hosts
    // 16..22 and host code 23 fills the control's own area from rect's
    // top-left (UI width x UI height) with fill and outlines it with frame.
    // Throws 512 without a current event and -50 without a draw context.
    void DrawBackground(const Rect16& rect, const RGB16& fill, const RGB16& frame);

    // The event's point in pane coordinates: the records carry no pane
    // origin, so the event position is already local.
    static void GetLocalPoint(const EventExtra& event, int16_t& x, int16_t& y);

protected:
    // Asks the widgets from the last added to the first; the first that
    // takes the event stops the walk; changed when its kind is 1.
    bool Widgets(WidgetAction action, EventExtra& event, bool& changed);

    std::vector<std::unique_ptr<PaneWidget>> fWidgets;
    int16_t fUIWidth = -1;
    int16_t fUIHeight = -1;
    uint32_t fClickTime = 0;
    int16_t fClickX = 0, fClickY = 0;
    bool fPresetHeader = false;
};

// A separator pane, or a picture pane when the picture id is 0x1409.
class AEPixSeparatorControl : public AECustomControl {
public:
    static constexpr int16_t kPictureModeId = 0x1409;
    // The pane width used when the control leaves it to the host.
    static constexpr int16_t kDefaultPaneWidth = 200;

    AEPixSeparatorControl(FilterShell* shell, int32_t index, const char* name, int16_t pictureId, int32_t id,
                          int32_t collapseRequest);
    int32_t Draw(EventExtra& event, bool& handled) override;

    int16_t GetPictureId() const { return fPictureId; }
    bool IsPictureMode() const { return fPictureMode != 0; }
    // {0, 0, UI height, UI width (or the default width)}.
    Rect16 GetPaneRect();

protected:
    int16_t fPictureId = -1;
    int32_t fStartCollapsed = 0;
    uint8_t fPictureMode = 0;
};

// A pane showing an image that the effect renders.
class AEDynamicPixMapSeparatorControl : public AEPixSeparatorControl {
public:
    AEDynamicPixMapSeparatorControl(FilterShell* shell, int32_t index, const char* name, int16_t pictureId,
                                    int32_t id, int32_t collapseRequest)
        : AEPixSeparatorControl(shell, index, name, pictureId, id, collapseRequest) {}
    // Grey 0x1e00 over the pane, and inside its one-pixel border the picture
    // the effect renders for the control's id (FilterShell::
    // RenderPanePicture); a failure marks the event handled and draws no
    // more.
    int32_t Draw(EventExtra& event, bool& handled) override;

private:
    int32_t fReserved = 0;
};

class ButtonPixSeparatorControl : public AEPixSeparatorControl {
public:
    using AEPixSeparatorControl::AEPixSeparatorControl;
};

// A pane whose widgets draw over the separator and that refreshes a linked
// control after a widget acted.
class ECWPaneControl : public ButtonPixSeparatorControl {
public:
    ECWPaneControl(FilterShell* shell, int32_t index, const char* name, int32_t id, int32_t linkedIndex,
                   int32_t collapseRequest)
        : ButtonPixSeparatorControl(shell, index, name, -1, id, collapseRequest), fLinkedIndex(linkedIndex) {}
    int32_t Draw(EventExtra& event, bool& handled) override;
    void AfterWidgetAction() override;

    int32_t GetLinkedIndex() const { return fLinkedIndex; }

    // Sub-controls appended to the pane (LoadButton.cpp): a picture button
    // and a popup answer to this pane's index, a message to none.  The popup
    // takes the menu over.
    void AddButton(int16_t id, int16_t top, int16_t left, int16_t normal, int16_t pressed, int16_t highlighted);
    void AddDragControl(int16_t id, int16_t top, int16_t left, int16_t pictureId, float scale, bool vertical = false,
                        bool allowNegative = false);
    void AddMessage(int16_t id, const Rect16& rect);
    void AddPopup(int16_t id, const Rect16& rect, MenuRecord* menu, int32_t value, int16_t current,
                  int32_t kind);

protected:
    int32_t fLinkedIndex = 0;
};

// A pane sized to a picture resource ('BMP ' resource of the plug-in: a
// bitmap information header with width and height).
class AENativeDravinControl : public ECWPaneControl {
public:
    AENativeDravinControl(FilterShell* shell, int32_t index, const char* name, int16_t pictureId, int32_t arg1,
                          int32_t arg2);

private:
    int16_t fDravinPicture = -1;
    int32_t fArg1 = 0, fArg2 = 0;
};

class AEPartialPresetControl : public ECWPaneControl {
public:
    AEPartialPresetControl(FilterShell* shell, int32_t index, const char* name, int32_t ignored, int32_t value,
                           int32_t collapseRequest)
        : ECWPaneControl(shell, index, name, -1, 0, collapseRequest), fValue(value) {
        (void)ignored;
    }

private:
    int32_t fValue = 0;
};

// Width and height of a picture resource; false when the plug-in has none
// of that id or it cannot be read.
bool GetPictureResourceSize(int16_t id, int16_t& width, int16_t& height);
// The pixels of a picture resource (uncompressed 24- or 32-bit rows), top
// row first, as opaque BGRA; false when it is missing or of another kind.
bool LoadPictureResource(int16_t id, std::vector<uint32_t>& bgra, int16_t& width, int16_t& height);

KIV_END_DEPTH
