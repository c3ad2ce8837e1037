// Pane sub-controls, the load button and the choices it hands to the shell.
#include "shell/controls/LoadButton.h"

#include <algorithm>
#include <memory>

#include "XPlatform/Classes/AERecords.h"
#include "params/PresetFolders.h"
#include "shell/presets/PresetSelector.h"
#include "shell/media/ExternalMedia.h"
#include "shell/AEOverlay.h"
#include "params/FileSpec.h"
#include "platform/UiServices.h"
#include "shell/FilterShell.h"
#include "shell/Globals.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Runs the small clickable parts inside a custom pane: buttons, text boxes, popups and drag areas
// that each own a rectangle. Act sends an event to one handler. A press stores the part's id in
// extra[3] of the event, and later drags and releases are accepted only when that id matches,
// while gHeldDown lets a redraw show the pressed look. A release on the load button goes through
// RunSubControlCommand to LoadBase::Load, which opens a file or folder dialog and stores the
// choice. Popups either pass the chosen item to their pane or select a preset through the shell.
KIV_BEGIN_DEPTH

namespace {

// The button held down (host UI thread only).
int16_t gHeldDown = -1;

constexpr int16_t kButtonNormalPicture = 6111;
constexpr int16_t kButtonPressedPicture = 6114;
constexpr int16_t kLoadButtonHeight = 21;
constexpr int16_t kWatchFolderTitle = 86;

// Under host codes 6 and 7 the pointer's position is ignored once a button is pressed: Drag keeps
// the pressed picture, and MouseUp runs the command without a hit test.
bool ReleaseFiresAnywhere() {
    const int code = GetHostCode();
    return code == 6 || code == 7;
}

int16_t LocalH(const EventExtra& e) { return EventPointX(e.data.position); }
int16_t LocalV(const EventExtra& e) { return EventPointY(e.data.position); }

// Whether this event belongs to the press of button id.
bool OwnEvent(const EventExtra& e, int16_t id) { return e.data.extra[3] == id; }

// Both ends are included, so HostCodeIn(6, 14) holds for 6 and for 14.
bool HostCodeIn(int low, int high) {
    const int code = GetHostCode();
    return code >= low && code <= high;
}

}  // namespace

// Draws nothing during a render command or without a device context. The text is first fitted to
// the width of the box, and the pen starts at its left and bottom edges; box.top is not used. Text
// colour and background mode are put back afterwards because the device context is shared with
// other drawing.
void DrawTextInBox(FilterShell* shell, const std::string& text, const Rect16& box) {
    if (!shell || shell->GetCommand() == kCmdRender) return;
    AEDrawContext* context = shell->GetDrawContext();
    if (!context || !context->GetDC()) return;
    const std::string shown = context->FitText(text, box.right - box.left);
    kivplat::DeviceContext& dc = *context->GetDC();
    dc.MoveTo(box.left, box.bottom);
    const int32_t mode = dc.SetBackgroundMode(kivplat::kBackgroundTransparent);
    const kivplat::ColorRef previous = dc.SetTextColor(kivplat::MakeColorRef(0, 0, 0));
    dc.DrawText(shown.data(), int32_t(shown.size()));
    dc.SetTextColor(previous);
    dc.SetBackgroundMode(mode);
}

// ---------------------------------------------------------------- ECWControl

int16_t ECWControl::HeldDownId() { return gHeldDown; }
void ECWControl::ResetHeldDownForTesting() { gHeldDown = -1; }

ECWControl::ECWControl(int16_t id, FilterShell* shell, AECustomControl* pane, int32_t takesRedraw)
    : fPane(pane), fShell(shell), fId(id), fTakesRedraw(takesRedraw) {}

// Left and top edges count as inside, right and bottom do not. A part 16 wide at left 4 is hit
// from h = 4 to h = 19, and h = 20 misses.
bool ECWControl::HitTest(const EventExtra& event) const {
    const int16_t h = LocalH(event), v = LocalV(event);
    return v >= fPicture.top && v < fPicture.bottom && h >= fPicture.left && h < fPicture.right;
}

// The defaults decline the event by returning false. A subclass overrides just the gestures it
// needs; ECWDragControl, for one, has no release handler and ends up here.
bool ECWControl::MouseDown(EventExtra&, bool&) { return false; }
bool ECWControl::MouseUp(EventExtra&, bool&) { return false; }
bool ECWControl::Drag(EventExtra&, bool&) { return false; }
bool ECWControl::SingleClick(EventExtra&, bool&) { return false; }
bool ECWControl::DoubleClick(EventExtra&, bool&) { return false; }

// Click and drag events both carry a last-event byte. When it is set the event is the end of the
// gesture and goes to MouseUp, whichever of the two actions delivered it, so a drag that ends
// still releases the part.
bool ECWControl::Act(WidgetAction action, EventExtra& event) {
    bool redraw = false;
    const bool last = LastEventByte(event) != 0;
    switch (action) {
    case WidgetAction::SingleClick: return SingleClick(event, redraw);
    case WidgetAction::DoubleClick: return DoubleClick(event, redraw);
    case WidgetAction::Click:
    case WidgetAction::OptionClick: return last ? MouseUp(event, redraw) : MouseDown(event, redraw);
    case WidgetAction::Drag: return last ? MouseUp(event, redraw) : Drag(event, redraw);
    }
    return false;
}

void ECWControl::DrawPictureOrFrame(int16_t pictureId, EventExtra& event) {
    // Set before the early returns, so the event counts as handled even when there is no context
    // to draw into.
    event.outFlags |= kEventOutFlagHandled;
    if (!fShell || fShell->GetCommand() == kCmdRender) return;
    AEDrawContext* context = fShell->GetDrawContext();
    if (!context || !context->GetDC()) return;
    kivplat::DeviceContext& dc = *context->GetDC();
    // Pictures are drawn as their button face: the plug-in carries no
    // bitmaps of its own, so a picture id shows its rectangle as a box too.
    const Rect16 r = pictureId >= 0 ? fPicture : fFrame;
    dc.FillRect(r.left, r.top, r.right, r.bottom, kivplat::MakeColorRef(255, 255, 255));
    // The old pen is kept and selected again at the end, so later drawing in the same context is
    // unaffected. Since right and bottom lie outside the rectangle, the outline runs at right - 1
    // and bottom - 1.
    const kivplat::PenDesc previous = dc.SelectPen(kivplat::PenDesc{kivplat::kPenSolid, 1, kivplat::MakeColorRef(30, 30, 30)});
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.right - 1, r.top);
    dc.LineTo(r.right - 1, r.bottom - 1);
    dc.LineTo(r.left, r.bottom - 1);
    dc.LineTo(r.left, r.top);
    dc.SelectPen(previous);
}

// ---------------------------------------------------------------- ECWButton

ECWButton::ECWButton(int16_t id, FilterShell* shell, AECustomControl* pane, int32_t paneIndex, int16_t top,
                     int16_t left, int16_t normal, int16_t pressed, int32_t takesRedraw, int16_t highlighted)
    : ECWControl(id, shell, pane, takesRedraw),
      fPaneIndex(paneIndex),
      fNormal(normal),
      fPressed(pressed),
      fHighlighted(highlighted) {
    // The rectangle the button can be clicked in: its picture's size at the
    // given position.
    int16_t width = 16, height = 16;
    // A negative picture id means there is no picture, and the 16 by 16 default size stays.
    // ECWMessage and ECWPopup pass -1 and then replace both rectangles with their own.
    if (normal >= 0) GetPictureResourceSize(normal, width, height);
    fPicture = Rect16{top, left, int16_t(top + height), int16_t(left + width)};
    fFrame = fPicture;
}

// Pressed wins over highlighted, and highlighted wins over normal.
int16_t ECWButton::GetPictureId(bool pressed, bool highlighted) const {
    if (pressed) return fPressed;
    if (highlighted) return fHighlighted;
    return fNormal;
}

// Mouse events can arrive while the shell has no draw context, so one is created for this single
// picture and deleted again. A context that already existed is left alone. If creation throws, the
// exception stops here and DrawPictureOrFrame finds no context to draw into.
void ECWButton::ShowPicture(int16_t pictureId, EventExtra& event) {
    fLastDrawn = pictureId;
    if (!fShell) return;
    const bool made = !fShell->GetDrawContext();
    if (made) {
        try {
            fShell->CreateDrawContext();
        } catch (...) {
        }
    }
    DrawPictureOrFrame(pictureId, event);
    if (made) fShell->DeleteDrawContext();
}

void ECWButton::Draw(EventExtra& event) {
    const bool pressed = gHeldDown == fId;
    bool highlighted = false;
    // The control's flags are looked up only for a button that has both a pane index and a
    // highlighted picture of at least 1. The load button passes 0 and -1, so it skips the lookup.
    if (fPaneIndex >= 1 && fHighlighted >= 1 && fShell) {
        const int32_t host = fShell->HostIndexOfChecked(fPaneIndex);
        AEControl* control = fShell->GetControlByHostIndex(host);
        highlighted = control && (control->GetParamDef().uiFlags & 0x20) != 0;
    }
    fLastDrawn = GetPictureId(pressed, highlighted);
    DrawPictureOrFrame(fLastDrawn, event);
}

// Asks for drag events and stores the button's id in extra[3]. Drag and MouseUp depend on that id
// to recognise the gesture as theirs, so it must be written for each accepted press.
bool ECWButton::MouseDown(EventExtra& event, bool& redraw) {
    if (!HitTest(event)) return false;
    gHeldDown = fId;
    ShowPicture(fPressed, event);
    SendDragByte(event) = 1;
    event.data.extra[3] = fId;
    redraw = fTakesRedraw != 0;
    return true;
}

// Follows the pointer: leaving the rectangle shows the normal picture and returning shows the
// pressed one, except under hosts where the release fires anywhere.
bool ECWButton::Drag(EventExtra& event, bool& redraw) {
    if (!OwnEvent(event, fId)) return false;
    const bool pressed = ReleaseFiresAnywhere() || HitTest(event);
    ShowPicture(pressed ? fPressed : fNormal, event);
    redraw = pressed && fTakesRedraw != 0;
    return pressed;
}

bool ECWButton::MouseUp(EventExtra& event, bool& redraw) {
    // Cleared before the ownership test, so a release that belongs to another part still ends the
    // pressed look.
    gHeldDown = -1;
    if (!OwnEvent(event, fId)) return false;
    ShowPicture(fNormal, event);
    // Releasing outside the button cancels the command. The normal picture has already been shown
    // by then.
    if (!ReleaseFiresAnywhere() && !HitTest(event)) return false;
    return fShell && RunSubControlCommand(*fShell, event, fId, redraw, fPane);
}

// ---------------------------------------------------------------- ECWMessage

ECWMessage::ECWMessage(int16_t id, FilterShell* shell, AECustomControl* pane, const Rect16& rect, int32_t takesRedraw,
                       int32_t paneIndex)
    : ECWButton(id, shell, pane, paneIndex, rect.top, rect.left, -1, -1, takesRedraw, -1) {
    fPicture = rect;
    fFrame = rect;
}

void ECWMessage::Draw(EventExtra& event) {
    // The base class fills the rectangle, so it has to run before the text or it would cover it.
    ECWButton::Draw(event);
    // The pane is reached through its LoadBase side. For a pane that is not a LoadBase, or a mode
    // other than 3 and 4, the text set earlier is drawn as it stands.
    auto* load = dynamic_cast<LoadBase*>(fPane);
    if (load && fShell) {
        // The current choice: the sound file's name, or the watch folder.
        std::string text;
        if (load->GetMode() == 3) {
            const auto* file = static_cast<const FileSpec*>(fShell->GetSequenceMediaFile());
            text = MediaButtonLabel(3234, file);
        } else if (load->GetMode() == 4) {
            text = MediaButtonLabel(3235, nullptr);
        }
        if (!text.empty()) SetText(text);
    }
    DrawTextInBox(fShell, fText, Rect16{int16_t(fPicture.top - 1), int16_t(fPicture.left + 4),
                                        int16_t(fPicture.bottom - 3), int16_t(fPicture.right - 1)});
}

// ---------------------------------------------------------------- ECWPopup

ECWPopup::ECWPopup(int16_t id, FilterShell* shell, AECustomControl* pane, const Rect16& rect, MenuHandle menu,
                   int32_t value, int16_t current, int32_t takesRedraw, int32_t paneIndex, int32_t kind)
    : ECWButton(id, shell, pane, paneIndex, rect.top, rect.left, -1, -1, takesRedraw, -1),
      fMenu(menu),
      fValue(value),
      fCurrent(current),
      fPopupKind(kind) {
    fPicture = rect;
    fFrame = rect;
}

// The popup owns the menu it was given and disposes of it here, so a menu must not be shared
// between popups or released by its creator.
ECWPopup::~ECWPopup() { DisposeMenu(fMenu); }

void ECWPopup::Draw(EventExtra& event) {
    ECWButton::Draw(event);
    if (fShell) fLabel = ShellPopupLabel(*fShell, fPaneIndex).substr(0, 255);
    DrawTextInBox(fShell, fLabel, Rect16{int16_t(fPicture.top + 1), int16_t(fPicture.left + 4),
                                         int16_t(fPicture.bottom - 3), int16_t(fPicture.right - 1)});
}

// An item of -1 stands for the popup's current choice; the preset path resolves it with
// GetCurrent, so fCurrent must be stored before this is called. Panes of the custom kind receive
// the item number unchanged.
bool ECWPopup::HandOn(EventExtra& event, bool& redraw, int32_t item) {
    if (fPopupKind == kCustomPaneKind) {
        auto* pane = dynamic_cast<CustomPopupControl*>(fPane);
        return pane && pane->PopupItemChosen(*this, item);
    }
    return fShell && ShellSelectPresetFromPopup(*fShell, event, *this, redraw, item);
}

bool ECWPopup::MouseDown(EventExtra& event, bool& redraw) {
    if (!ECWButton::MouseDown(event, redraw)) return false;
    // Without a menu, or under hosts 15 to 22, the press is accepted and no menu opens from here.
    if (!fMenu || HostCodeIn(15, 22)) return true;
    // Hosts 6 to 14 hand the choice on at the release, so they follow the
    // press with drag events.
    const bool atRelease = HostCodeIn(6, 14);
    SendDragByte(event) = atRelease ? 1 : 0;
    // The menu opens over the button in the drawing device's window, or at
    // the mouse in the window the host's second drawing callback names.
    void* window = event.context ? event.context->hostData : nullptr;
    int16_t v = fPicture.top, h = fPicture.left;
    if (!window) {
        window = event.hostCallbacks[1];
        const uint32_t mouse = GetMouse();
        v = PackedV(mouse);
        h = PackedH(mouse);
    }
    // Menu items are numbered from 1. With 5 items, a current choice of 1 to 5 gets a check mark
    // at index 0 to 4, while -1 or 6 gets none.
    const int32_t count = int32_t(fMenu->submenus.empty() ? 0 : fMenu->submenus.front().size());
    const bool mark = fCurrent >= 1 && fCurrent <= count;
    if (mark) fMenu->submenus.front()[size_t(fCurrent - 1)].checked = true;
    const int32_t chosen = PopUpMenuSelect(fMenu, v, h, window);
    // The menu is kept for the next press, so the mark is removed again. This must come before
    // fCurrent changes below, or the wrong item would be unmarked.
    if (mark) fMenu->submenus.front()[size_t(fCurrent - 1)].checked = false;
    // A menu closed without a choice changes nothing and hands nothing on.
    if (chosen <= 0) {
        event.data.extra[2] = 0;
        return true;
    }
    // Picking the item that is already current resets the choice to -1 and hands nothing on. The
    // -1 also reaches extra[2], where the greater-than-zero test in MouseUp rejects it.
    if (chosen == fCurrent) {
        fCurrent = -1;
    } else {
        fCurrent = int16_t(chosen);
        if (!atRelease) {
            if (!HandOn(event, redraw, -1)) return true;
            redraw = true;
            event.outFlags |= kEventOutFlagUpdate;
        }
    }
    // Carries the choice to MouseUp, which hands it on at the release under hosts 6 to 14.
    event.data.extra[2] = fCurrent;
    return true;
}

bool ECWPopup::MouseUp(EventExtra& event, bool& redraw) {
    if (!OwnEvent(event, fId)) return false;
    gHeldDown = -1;
    // Comes before the hit test because the pointer may well be off the button after an item was
    // picked from the menu. The choice is handed on either way; the return value tells only
    // whether the release hit the button.
    if ((HostCodeIn(6, 14) || GetHostCode() == 26) && event.data.extra[2] > 0) HandOn(event, redraw, event.data.extra[2]);
    if (!HitTest(event)) return false;
    redraw = true;
    event.outFlags |= kEventOutFlagUpdate;
    return true;
}

bool ECWPopup::Drag(EventExtra& event, bool& redraw) {
    if (!OwnEvent(event, fId) || !HitTest(event)) return false;
    redraw = true;
    event.outFlags |= kEventOutFlagUpdate;
    return true;
}

std::string ShellPopupLabel(FilterShell& shell, int32_t index) {
    (void)shell;
    (void)index;
    return "Current";
}

namespace {

// The effect's preset files in the preset popup's order.
std::vector<std::string> PresetPopupItems(FilterShell& shell) {
    CNUXPresetSelector selector(&shell);
    std::vector<std::string> items, animated;
    ListPresetFiles(selector.GetFolder(), items, animated);
    items.insert(items.end(), animated.begin(), animated.end());
    return items;
}

}  // namespace

// Commands count from 1 in the order of PresetPopupItems, with the animated presets after the
// others. ShellSelectPresetFromPopup turns item 3 back into index 2, so the order here must match
// the one the shell uses. The caller receives ownership of the menu, normally to pass it to an
// ECWPopup.
MenuHandle MakePresetMenu(FilterShell& shell) {
    auto menu = std::make_unique<MenuRecord>();
    menu->submenus.emplace_back();
    int command = 0;
    for (std::string& name : PresetPopupItems(shell))
        menu->submenus.front().push_back(kivplat::PopupMenuItem{++command, std::move(name), false});
    return menu.release();
}

bool ShellSelectPresetFromPopup(FilterShell& shell, EventExtra& event, ECWPopup& popup, bool& redraw, int32_t item) {
    // Only the popup of a preset header pane may apply a preset; other panes are refused before
    // the shell is called.
    if (!popup.GetPane() || !popup.GetPane()->IsPresetHeader()) return false;
    if (item == -1) item = popup.GetCurrent();
    if (item < 1) return false;
    int32_t index = item - 1;
    bool applied = false;
    shell.DoPresetPopup(&event, &popup, &applied, &index);
    if (applied) redraw = true;
    return applied;
}

// ---------------------------------------------------------------- ECWDragControl

ECWDragControl::ECWDragControl(int16_t id, FilterShell* shell, int16_t top, int16_t left, int16_t pictureId,
                               AECustomControl* owner, float scale, bool vertical, bool allowNegative)
    : ECWControl(id, shell, owner, 1),
      fVertical(vertical),
      fScale(scale),
      fAllowNegative(allowNegative),
      fTop(top),
      fLeft(left) {
    SetPicture(pictureId);
}

// The position stays fixed while the size follows the new picture, so the clickable area changes
// with it. Setting the same id again returns early.
void ECWDragControl::SetPicture(int16_t pictureId) {
    if (pictureId == fPictureId) return;
    fPictureId = pictureId;
    int16_t width = 16, height = 16;
    GetPictureResourceSize(pictureId, width, height);
    fPicture = Rect16{fTop, fLeft, int16_t(fTop + height), int16_t(fLeft + width)};
    fFrame = fPicture;
}

void ECWDragControl::Draw(EventExtra& event) { DrawPictureOrFrame(fPictureId, event); }

// Distance from the picture's top or left edge times the scale. With a scale of 0.5, 30 pixels
// past the edge gives 15.0, and 10 pixels before it gives -5.0, or 0.0 when negative values are
// not allowed.
float ECWDragControl::ValueAt(const EventExtra& event) const {
    const int32_t local = fVertical ? LocalV(event) - fPicture.top : LocalH(event) - fPicture.left;
    const float value = fScale * float(local);
    return value < 0.0f && !fAllowNegative ? 0.0f : value;
}

bool ECWDragControl::MouseDown(EventExtra& event, bool& redraw) {
    if (!HitTest(event)) return false;
    SendDragByte(event) = 1;
    event.data.extra[3] = fId;
    // The last argument is true for the press and false for the drags that follow, which lets the
    // pane tell the start of a gesture. The cast drops the fraction, so 2.9 is sent as 2.
    if (fPane) fPane->HandleCommand(fId, int32_t(ValueAt(event)), true);
    redraw = true;
    return true;
}

bool ECWDragControl::Drag(EventExtra& event, bool& redraw) {
    // No hit test here: the value keeps following the pointer after it leaves the picture.
    if (!OwnEvent(event, fId)) return false;
    if (fPane) fPane->HandleCommand(fId, int32_t(ValueAt(event)), false);
    redraw = true;
    return true;
}

// ---------------------------------------------------------------- loading

bool ShellFileChosen(FilterShell& shell, const std::string& path) {
    if (!shell.HasAudioReactor()) return false;
    auto* file = static_cast<FileSpec*>(shell.GetSequenceMediaFile());
    return file && file->SetPath(path);
}

bool ShellFolderChosen(FilterShell& shell, const std::string& path) {
    (void)shell;
    if (path.empty()) return false;
    SetWatchFolder(path);
    return true;
}

// The mode decides between a file dialog with a matching filter and, for mode 4, a folder dialog.
// False means that nothing was stored: no shell, an unknown mode, a cancelled dialog or a refused
// path.
bool LoadBase::Load() {
    if (!fLoadShell) return false;
    const FileTypeFilter* filter = nullptr;
    switch (fMode) {
    case 0: filter = &gPictureFileFilter; break;
    case 1: filter = &gAnyPictureFileFilter; break;
    case 3: filter = &gAudioFileFilter; break;
    case 4: {
        FileSpec folder;
        if (!BrowseForFolder(folder, fParentWindow, kWatchFolderTitle)) return false;
        return ShellFolderChosen(*fLoadShell, folder.GetPath());
    }
    default: return false;
    }
    std::string filterText;
    filter->FilterText(filterText);
    kivplat::FileDialogRequest request;
    request.title = "Open";
    request.filter = filterText;
    const std::string chosen = kivplat::GetUiServices().ChooseOpenFile(request);
    if (chosen.empty()) return false;
    return ShellFileChosen(*fLoadShell, chosen);
}

AECustomUILoadButton::AECustomUILoadButton(FilterShell* shell, int32_t index, const char* name, int32_t mode,
                                           int32_t linkedIndex, int32_t collapseRequest)
    : ECWPaneControl(shell, index, name, -1, linkedIndex, collapseRequest), LoadBase(mode) {
    SetUISize(fUIWidth, kLoadButtonHeight);
}

void AECustomUILoadButton::InitUI() {
    SetParentWindow(nullptr);
    FilterShell* shell = ECWPaneControl::fShell;
    if (shell && shell->GetCommand() == kCmdRender) return;
    SetShell(shell);
    // InitUI may run more than once, and this keeps a second run from adding the widgets again.
    // The parent window and the shell are still refreshed each time.
    if (fButtonsAdded) return;
    const int16_t width = GetUIWidth() > 0 ? GetUIWidth() : 200;
    AddWidget(std::make_unique<ECWButton>(kLoadButtonId, shell, this, 0, 4, 4, kButtonNormalPicture,
                                          kButtonPressedPicture, 1, -1));
    // Rect16 takes top, left, bottom, right. With a height of 21 and a width of 200 the message
    // spans 4 to 17 vertically and 25 to 196 horizontally, to the right of the button at left 4.
    AddWidget(std::make_unique<ECWMessage>(
        kLoadMessageId, shell, this, Rect16{4, 25, int16_t(GetUIHeight() - 4), int16_t(width - 4)}, 1, 0));
    fButtonsAdded = true;
}

void ECWPaneControl::AddButton(int16_t id, int16_t top, int16_t left, int16_t normal, int16_t pressed,
                               int16_t highlighted) {
    // The host index is read now and kept by the widget, so the pane needs its final index before
    // buttons or popups are added.
    AddWidget(std::make_unique<ECWButton>(id, fShell, this, GetHostIndex(), top, left, normal, pressed, 1, highlighted));
}

void ECWPaneControl::AddDragControl(int16_t id, int16_t top, int16_t left, int16_t pictureId, float scale,
                                    bool vertical, bool allowNegative) {
    AddWidget(std::make_unique<ECWDragControl>(id, fShell, top, left, pictureId, this, scale, vertical, allowNegative));
}

void ECWPaneControl::AddMessage(int16_t id, const Rect16& rect) {
    AddWidget(std::make_unique<ECWMessage>(id, fShell, this, rect, 1, -1));
}

// The new popup takes over the menu and disposes of it in its destructor.
void ECWPaneControl::AddPopup(int16_t id, const Rect16& rect, MenuRecord* menu, int32_t value, int16_t current,
                              int32_t kind) {
    AddWidget(std::make_unique<ECWPopup>(id, fShell, this, rect, menu, value, current, 1, GetHostIndex(), kind));
}

// True means the command was recognised, even if the user cancelled the dialog. A rerender and a
// redraw are requested only when Load stored something.
bool RunSubControlCommand(FilterShell& shell, EventExtra& event, int16_t id, bool& redraw, AECustomControl* pane) {
    (void)event;
    if (id != kLoadButtonId) return false;
    auto* load = dynamic_cast<AECustomUILoadButton*>(pane);
    if (!load) return false;
    load->SetShell(&shell);
    if (load->Load()) {
        shell.SetForceRerender(true);
        redraw = true;
    }
    return true;
}

// Runs the same dialogs without a pane. The temporary LoadBase lives only for this call, so the
// mode is not remembered, and no rerender is requested here.
bool RunShellLoadAction(FilterShell* shell, int32_t mode) {
    if (!shell) return false;
    LoadBase load(mode);
    load.SetShell(shell);
    return load.Load();
}

KIV_END_DEPTH
