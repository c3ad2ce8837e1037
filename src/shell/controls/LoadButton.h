// Sub-controls drawn inside a custom pane of the effect-controls window
// (picture buttons, text messages, drag handles) and the load button pane
// that lets the user choose a picture or audio file or a watch folder.
//
// A sub-control is a PaneWidget: the pane offers it clicks and drags, last
// added first, and the first that takes one ends the search.  A button press
// is a small state machine: MouseDown (the held-down id set, drag events
// asked for) -> Drag* -> MouseUp (the id cleared; the command runs when the
// mouse is released inside, or anywhere on host codes 6 and 7).  Events carry
// the pressed button's id in their fourth continuation word, so a drag never
// reaches another button of the pane.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Toolbox/Menus.h"
#include "shell/DrawContext.h"
#include "shell/controls/AECustomControl.h"

KIV_BEGIN_DEPTH

class FilterShell;

// Command ids of the sub-controls this system makes.
enum : int16_t { kLoadButtonId = 135, kLoadMessageId = 30 };

class ECWControl : public PaneWidget {
public:
    ECWControl(int16_t id, FilterShell* shell, AECustomControl* pane, int32_t takesRedraw);
    int32_t GetKind() const override { return fTakesRedraw; }
    bool Act(WidgetAction action, EventExtra& event) override;

    // The event's point inside the picture rectangle (top and left
    // inclusive).
    virtual bool HitTest(const EventExtra& event) const;
    virtual bool MouseDown(EventExtra& event, bool& redraw);
    virtual bool MouseUp(EventExtra& event, bool& redraw);
    virtual bool Drag(EventExtra& event, bool& redraw);
    virtual bool SingleClick(EventExtra& event, bool& redraw);
    virtual bool DoubleClick(EventExtra& event, bool& redraw);

    // A picture resource (id >= 0) into the picture rectangle, else a white
    // box with a grey border in the frame rectangle; nothing while a render
    // runs or without a draw context.  The event is marked handled.
    void DrawPictureOrFrame(int16_t pictureId, EventExtra& event);

    int16_t GetId() const { return fId; }
    const Rect16& GetPictureRect() const { return fPicture; }
    void SetPictureRect(const Rect16& r) { fPicture = r; }
    // The button held down (-1: none).
    static int16_t HeldDownId();
    static void ResetHeldDownForTesting();

protected:
    AECustomControl* fPane;
    FilterShell* fShell;
    Rect16 fPicture{};
    int32_t fReserved = 0;
    Rect16 fFrame{};
    int16_t fId;
    int32_t fTakesRedraw;
};

class ECWButton : public ECWControl {
public:
    // The picture rectangle is the normal picture's size at topLeft (4, 4
    // for the load button), or 16 x 16 when the plug-in has no such picture.
    ECWButton(int16_t id, FilterShell* shell, AECustomControl* pane, int32_t paneIndex, int16_t top, int16_t left,
              int16_t normal, int16_t pressed, int32_t takesRedraw, int16_t highlighted);
    void Draw(EventExtra& event) override;
    bool MouseDown(EventExtra& event, bool& redraw) override;
    bool Drag(EventExtra& event, bool& redraw) override;
    bool MouseUp(EventExtra& event, bool& redraw) override;
    int16_t GetPictureId(bool pressed, bool highlighted) const;

    // The picture shown last (tests).
    int16_t LastDrawnPicture() const { return fLastDrawn; }

protected:
    // Draws a picture with a draw context made for it when none is open.
    void ShowPicture(int16_t pictureId, EventExtra& event);

    int32_t fPaneIndex;
    int16_t fNormal, fPressed, fHighlighted;
    int16_t fLastDrawn = -2;
};

// A white box with a text line the shell supplies.
class ECWMessage : public ECWButton {
public:
    ECWMessage(int16_t id, FilterShell* shell, AECustomControl* pane, const Rect16& rect, int32_t takesRedraw,
               int32_t paneIndex);
    void Draw(EventExtra& event) override;
    // The text cut to the box's width with "..." (Draw's rule).
    const std::string& GetText() const { return fText; }
    void SetText(const std::string& text) { fText = text.substr(0, 255); }

private:
    std::string fText = " ";
};

// A popup button: a white box with the shell's popup label; a press shows
// the menu (the current item checked).  Choosing the current item again
// clears the choice (-1); choosing another makes it current and hands it on,
// at once on most hosts, at the release on host codes 6 to 14 (and 26),
// which also ask for drag events while the menu is up.  A kind-14 popup hands
// its choice to its CustomPopupControl pane, any other one to the shell's
// preset loading (a preset header pane).  The popup owns its menu.
class ECWPopup : public ECWButton {
public:
    static constexpr int32_t kCustomPaneKind = 14;

    ECWPopup(int16_t id, FilterShell* shell, AECustomControl* pane, const Rect16& rect, MenuHandle menu,
             int32_t value, int16_t current, int32_t takesRedraw, int32_t paneIndex, int32_t kind);
    ~ECWPopup() override;
    ECWPopup(const ECWPopup&) = delete;
    ECWPopup& operator=(const ECWPopup&) = delete;

    void Draw(EventExtra& event) override;
    bool MouseDown(EventExtra& event, bool& redraw) override;
    bool MouseUp(EventExtra& event, bool& redraw) override;
    bool Drag(EventExtra& event, bool& redraw) override;

    // The chosen 1-based menu item, -1 for none.
    int16_t GetCurrent() const { return fCurrent; }
    const std::string& GetLabel() const { return fLabel; }
    int32_t GetPopupKind() const { return fPopupKind; }
    MenuHandle GetMenu() const { return fMenu; }
    AECustomControl* GetPane() const { return fPane; }

private:
    // Hands item (-1: the current one) to the pane or the shell.
    bool HandOn(EventExtra& event, bool& redraw, int32_t item);

    MenuHandle fMenu;
    int32_t fValue;
    int16_t fCurrent;
    std::string fLabel = "Choose Preset";
    int32_t fPopupKind;
};

// A pane that takes its kind-14 popups' choices itself.
class CustomPopupControl : public ECWPaneControl {
public:
    using ECWPaneControl::ECWPaneControl;
    // item: the chosen 1-based item, -1 for the popup's current one.  True
    // when the choice was taken.
    virtual bool PopupItemChosen(ECWPopup& popup, int32_t item) = 0;
};

// Black text on the baseline at the box's bottom edge from its left edge,
// cut with "..." to the box's width (nothing while a render runs or without
// a draw context).
void DrawTextInBox(FilterShell* shell, const std::string& text, const Rect16& box);

// The label a popup of the pane at index shows.
std::string ShellPopupLabel(FilterShell& shell, int32_t index);
// A menu of the effect's preset files (static ones, then animated ones), in
// the order the preset popup loads them.
MenuHandle MakePresetMenu(FilterShell& shell);
// Loads and applies the preset of item (1-based; -1: the popup's current
// item) when the popup's pane is a preset header; true when it was applied.
bool ShellSelectPresetFromPopup(FilterShell& shell, EventExtra& event, ECWPopup& popup, bool& redraw, int32_t item);

// A picture the user drags to set a value: scale x the position along one
// axis, inside the picture, reported to the owning pane's HandleCommand.
class ECWDragControl : public ECWControl {
public:
    ECWDragControl(int16_t id, FilterShell* shell, int16_t top, int16_t left, int16_t pictureId,
                   AECustomControl* owner, float scale, bool vertical, bool allowNegative);
    void SetPicture(int16_t pictureId);
    void Draw(EventExtra& event) override;
    bool MouseDown(EventExtra& event, bool& redraw) override;
    bool Drag(EventExtra& event, bool& redraw) override;
    float ValueAt(const EventExtra& event) const;

private:
    int16_t fPictureId = -32768;
    bool fVertical;
    float fScale;
    bool fAllowNegative;
    int16_t fTop, fLeft;
};

// Choosing a file or folder for an effect: 0 and 1 a picture file, 3 an
// audio file, 4 a watch folder.
class LoadBase {
public:
    explicit LoadBase(int32_t mode) : fMode(mode) {}
    virtual ~LoadBase() = default;
    // Runs the dialog of the mode and hands the choice to the shell; true
    // when something was chosen (never for another mode, without a dialog).
    virtual bool Load();
    virtual void SetShell(FilterShell* shell) { fLoadShell = shell; }
    virtual void SetParentWindow(void* window) { fParentWindow = window; }
    int32_t GetMode() const { return fMode; }

protected:
    int32_t fMode;
    void* fParentWindow = nullptr;
    FilterShell* fLoadShell = nullptr;
};

// What the shell does with a choice: an audio file becomes the effect's
// external sound file (effects with the audio reactor); a folder becomes the
// watch folder.  True when the choice was taken.
bool ShellFileChosen(FilterShell& shell, const std::string& path);
bool ShellFolderChosen(FilterShell& shell, const std::string& path);

class AECustomUILoadButton : public ECWPaneControl, public LoadBase {
public:
    AECustomUILoadButton(FilterShell* shell, int32_t index, const char* name, int32_t mode, int32_t linkedIndex,
                         int32_t collapseRequest);
    // Adds the button and the message once (not while a render runs).
    void InitUI();
    void SetupUI() override { InitUI(); }
    bool ButtonsAdded() const { return fButtonsAdded; }

private:
    bool fButtonsAdded = false;
};

// The sub-control command of a pane: 135 runs the pane's load button (a
// re-render is asked for when something was chosen).  False for ids with
// no command.
bool RunSubControlCommand(FilterShell& shell, EventExtra& event, int16_t id, bool& redraw, AECustomControl* pane);

// The shell's load action for the audio reactor's "External File" (3) and
// "Watch Folder" (4) buttons.
bool RunShellLoadAction(FilterShell* shell, int32_t mode);

KIV_END_DEPTH
