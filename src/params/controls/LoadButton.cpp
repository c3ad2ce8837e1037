// Pane sub-controls, the load button and the choices it hands to the shell.
#include "params/controls/LoadButton.h"

#include <algorithm>

#include "BackEnd/HostServices/AERecords.h"
#include "helpers/ExternalMedia.h"
#include "overlays/AEOverlay.h"
#include "params/FileSpec.h"
#include "platform/UiServices.h"
#include "shell/FilterShell.h"
#include "shell/Globals.h"
#include "shell/tables/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

// The button held down (host UI thread only).
int16_t gHeldDown = -1;

constexpr int16_t kButtonNormalPicture = 6111;
constexpr int16_t kButtonPressedPicture = 6114;
constexpr int16_t kLoadButtonHeight = 21;
constexpr int16_t kWatchFolderTitle = 86;

// On these host codes Drag and MouseUp ignore where the pointer is, so a press counts as still on
// the button wherever it is released.
bool ReleaseFiresAnywhere() {
    const int code = GetHostCode();
    return code == 6 || code == 7;
}

int16_t LocalH(const EventExtra& e) { return EventPointX(e.data.position); }
int16_t LocalV(const EventExtra& e) { return EventPointY(e.data.position); }

// Whether this event belongs to the press of button id.
bool OwnEvent(const EventExtra& e, int16_t id) { return e.data.extra[3] == id; }

}  // namespace

// ---------------------------------------------------------------- ECWControl

int16_t ECWControl::HeldDownId() { return gHeldDown; }
void ECWControl::ResetHeldDownForTesting() { gHeldDown = -1; }

ECWControl::ECWControl(int16_t id, FilterShell* shell, AECustomControl* pane, int32_t takesRedraw)
    : fPane(pane), fShell(shell), fId(id), fTakesRedraw(takesRedraw) {}

// The right and bottom edges are excluded: a 16 by 16 picture at (4, 4) is hit from 4 to 19 in
// both directions.
bool ECWControl::HitTest(const EventExtra& event) const {
    const int16_t h = LocalH(event), v = LocalV(event);
    return v >= fPicture.top && v < fPicture.bottom && h >= fPicture.left && h < fPicture.right;
}

// The base control takes no events; a false answer lets the pane go on to its next widget.
bool ECWControl::MouseDown(EventExtra&, bool&) { return false; }
bool ECWControl::MouseUp(EventExtra&, bool&) { return false; }
bool ECWControl::Drag(EventExtra&, bool&) { return false; }
bool ECWControl::SingleClick(EventExtra&, bool&) { return false; }
bool ECWControl::DoubleClick(EventExtra&, bool&) { return false; }

bool ECWControl::Act(WidgetAction action, EventExtra& event) {
    bool redraw = false;
    const bool last = LastEventByte(event) != 0;
    switch (action) {
    case WidgetAction::SingleClick: return SingleClick(event, redraw);
    case WidgetAction::DoubleClick: return DoubleClick(event, redraw);
    case WidgetAction::Click:
    // A release has no action of its own. It comes as a click or drag whose last-event byte is
    // set, and both forms end in MouseUp.
    case WidgetAction::OptionClick: return last ? MouseUp(event, redraw) : MouseDown(event, redraw);
    case WidgetAction::Drag: return last ? MouseUp(event, redraw) : Drag(event, redraw);
    }
    return false;
}

void ECWControl::DrawPictureOrFrame(int16_t pictureId, EventExtra& event) {
    // Set ahead of the early returns, so the event counts as handled even when there is no context
    // to draw in.
    event.outFlags |= kEventOutFlagHandled;
    if (!fShell || fShell->GetCommand() == kCmdRender) return;
    AEDrawContext* context = fShell->GetDrawContext();
    if (!context || !context->GetDC()) return;
    kivplat::DeviceContext& dc = *context->GetDC();
    // Pictures are drawn as their button face: the plug-in carries no
    // bitmaps of its own, so a picture id shows its rectangle as a box too.
    const Rect16 r = pictureId >= 0 ? fPicture : fFrame;
    dc.FillRect(r.left, r.top, r.right, r.bottom, kivplat::MakeColorRef(255, 255, 255));
    const kivplat::PenDesc previous = dc.SelectPen(kivplat::PenDesc{kivplat::kPenSolid, 1, kivplat::MakeColorRef(30, 30, 30)});
    dc.MoveTo(r.left, r.top);
    // The right and bottom edges lie outside the rectangle, as in HitTest, so the outline runs one
    // pixel inside them: for a right edge of 20 it is drawn at 19.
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
    // The 16 by 16 default stands when there is no picture id or its resource cannot be read,
    // since a failed lookup leaves both values alone.
    if (normal >= 0) GetPictureResourceSize(normal, width, height);
    fPicture = Rect16{top, left, int16_t(top + height), int16_t(left + width)};
    fFrame = fPicture;
}

// Pressed wins over highlighted when both hold.
int16_t ECWButton::GetPictureId(bool pressed, bool highlighted) const {
    if (pressed) return fPressed;
    if (highlighted) return fHighlighted;
    return fNormal;
}

// Draws at once in answer to a mouse event, when no draw event has set up a context. A context
// that already exists is used and left in place; only one requested here is deleted.
void ECWButton::ShowPicture(int16_t pictureId, EventExtra& event) {
    fLastDrawn = pictureId;
    if (!fShell) return;
    const bool made = !fShell->GetDrawContext();
    if (made) {
        // A failure to create the context is swallowed, so the mouse action goes on even if the
        // picture cannot be shown.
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
    // The highlight follows a flag of the control named by the pane index. The load button is made
    // with pane index 0 and highlight picture -1, so it skips this lookup.
    if (fPaneIndex >= 1 && fHighlighted >= 1 && fShell) {
        const int32_t host = fShell->HostIndexOfChecked(fPaneIndex);
        AEControl* control = fShell->GetControlByHostIndex(host);
        highlighted = control && (control->GetParamDef().uiFlags & 0x20) != 0;
    }
    fLastDrawn = GetPictureId(pressed, highlighted);
    DrawPictureOrFrame(fLastDrawn, event);
}

bool ECWButton::MouseDown(EventExtra& event, bool& redraw) {
    if (!HitTest(event)) return false;
    gHeldDown = fId;
    ShowPicture(fPressed, event);
    SendDragByte(event) = 1;
    // The id stamped here is what Drag and MouseUp compare through OwnEvent; without it they would
    // refuse the rest of this press.
    event.data.extra[3] = fId;
    redraw = fTakesRedraw != 0;
    return true;
}

// Follows the pointer during a press: the pressed picture shows while it is over the button and
// the normal one when it leaves. Off the button the drag is reported as not taken, but the press
// stays alive and resumes when the pointer returns.
bool ECWButton::Drag(EventExtra& event, bool& redraw) {
    if (!OwnEvent(event, fId)) return false;
    const bool pressed = ReleaseFiresAnywhere() || HitTest(event);
    ShowPicture(pressed ? fPressed : fNormal, event);
    redraw = pressed && fTakesRedraw != 0;
    return pressed;
}

bool ECWButton::MouseUp(EventExtra& event, bool& redraw) {
    // Cleared before the ownership test, so the held state ends with the release even if the event
    // belongs to another control.
    gHeldDown = -1;
    if (!OwnEvent(event, fId)) return false;
    ShowPicture(fNormal, event);
    // Letting go outside the button cancels the press: the normal picture is back, but no command
    // runs.
    if (!ReleaseFiresAnywhere() && !HitTest(event)) return false;
    return fShell && RunSubControlCommand(*fShell, event, fId, redraw, fPane);
}

// ---------------------------------------------------------------- ECWMessage

ECWMessage::ECWMessage(int16_t id, FilterShell* shell, AECustomControl* pane, const Rect16& rect, int32_t takesRedraw,
                       int32_t paneIndex)
    : ECWButton(id, shell, pane, paneIndex, rect.top, rect.left, -1, -1, takesRedraw, -1) {
    // The base constructor was given no picture and settled on 16 by 16, so the caller's rectangle
    // replaces both of its rectangles.
    fPicture = rect;
    fFrame = rect;
}

void ECWMessage::Draw(EventExtra& event) {
    // The box has to come first, because its white fill would cover the text.
    ECWButton::Draw(event);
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
        // An empty label leaves the text set earlier in place.
        if (!text.empty()) SetText(text);
    }
    if (!fShell || fShell->GetCommand() == kCmdRender) return;
    AEDrawContext* context = fShell->GetDrawContext();
    if (!context || !context->GetDC()) return;
    // The text area is set in from the box: edges of 25 and 196 give 29 and 195, so the text is
    // fitted to 166 pixels.
    const Rect16 box{int16_t(fPicture.top - 1), int16_t(fPicture.left + 4), int16_t(fPicture.bottom - 3),
                     int16_t(fPicture.right - 1)};
    const std::string shown = context->FitText(fText, box.right - box.left);
    kivplat::DeviceContext& dc = *context->GetDC();
    // DrawText is given no position, so the text starts at the point set here.
    dc.MoveTo(box.left, box.bottom);
    const int32_t mode = dc.SetBackgroundMode(kivplat::kBackgroundTransparent);
    const kivplat::ColorRef previous = dc.SetTextColor(kivplat::MakeColorRef(0, 0, 0));
    dc.DrawText(shown.data(), int32_t(shown.size()));
    // The colour and background mode go back to what they were, since the context is shared with
    // whatever is drawn next.
    dc.SetTextColor(previous);
    dc.SetBackgroundMode(mode);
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
    // Needs the top and left set by the initializers above, since the rectangle is built from
    // them.
    SetPicture(pictureId);
}

void ECWDragControl::SetPicture(int16_t pictureId) {
    if (pictureId == fPictureId) return;
    fPictureId = pictureId;
    // Starts from 16 by 16 on each change, so an unreadable picture does not inherit the size of
    // the one before it.
    int16_t width = 16, height = 16;
    GetPictureResourceSize(pictureId, width, height);
    fPicture = Rect16{fTop, fLeft, int16_t(fTop + height), int16_t(fLeft + width)};
    fFrame = fPicture;
}

void ECWDragControl::Draw(EventExtra& event) { DrawPictureOrFrame(fPictureId, event); }

// The distance from the picture's left or top edge, times the scale. With scale 0.5 and a left
// edge of 10, a pointer at 30 gives 10; one at 4 gives -3, which becomes 0 unless negative values
// are allowed.
float ECWDragControl::ValueAt(const EventExtra& event) const {
    const int32_t local = fVertical ? LocalV(event) - fPicture.top : LocalH(event) - fPicture.left;
    const float value = fScale * float(local);
    return value < 0.0f && !fAllowNegative ? 0.0f : value;
}

bool ECWDragControl::MouseDown(EventExtra& event, bool& redraw) {
    if (!HitTest(event)) return false;
    SendDragByte(event) = 1;
    event.data.extra[3] = fId;
    // The cast drops the fraction, so 2.75 is passed on as 2. The last argument is true for the
    // press and false for the drags that follow it.
    if (fPane) fPane->HandleCommand(fId, int32_t(ValueAt(event)), true);
    redraw = true;
    return true;
}

bool ECWDragControl::Drag(EventExtra& event, bool& redraw) {
    // There is no hit test here, so the value keeps following the pointer after it leaves the
    // picture.
    if (!OwnEvent(event, fId)) return false;
    if (fPane) fPane->HandleCommand(fId, int32_t(ValueAt(event)), false);
    redraw = true;
    return true;
}

// ---------------------------------------------------------------- loading

bool ShellFileChosen(FilterShell& shell, const std::string& path) {
    // Without an audio reactor the path is dropped. Otherwise it goes into the sequence's own file
    // record, the one ECWMessage::Draw reads for its label.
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

// Asks the user for a file or folder according to the mode and hands the choice to the shell. True
// means a choice was made and accepted; a missing shell, an unlisted mode, a cancelled dialog and
// a refused path all give false.
bool LoadBase::Load() {
    if (!fLoadShell) return false;
    const FileTypeFilter* filter = nullptr;
    switch (fMode) {
    case 0: filter = &gPictureFileFilter; break;
    case 1: filter = &gAnyPictureFileFilter; break;
    case 3: filter = &gAudioFileFilter; break;
    // The watch folder has its own dialog and finishes here; the other modes only pick a filter
    // for the file dialog below.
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
    // Done on every call, ahead of the test below, so the shell is refreshed even when the widgets
    // already exist.
    SetShell(shell);
    // A second pass would add another button and message with the same ids.
    if (fButtonsAdded) return;
    const int16_t width = GetUIWidth() > 0 ? GetUIWidth() : 200;
    AddWidget(std::make_unique<ECWButton>(kLoadButtonId, shell, this, 0, 4, 4, kButtonNormalPicture,
                                          kButtonPressedPicture, 1, -1));
    // Added after the button, so the pane asks it first. A release on it runs no load, because
    // RunSubControlCommand accepts only the button's id.
    AddWidget(std::make_unique<ECWMessage>(
        kLoadMessageId, shell, this, Rect16{4, 25, int16_t(GetUIHeight() - 4), int16_t(width - 4)}, 1, 0));
    fButtonsAdded = true;
}

bool RunSubControlCommand(FilterShell& shell, EventExtra& event, int16_t id, bool& redraw, AECustomControl* pane) {
    (void)event;
    if (id != kLoadButtonId) return false;
    // Gives null for a missing pane as well as for one of another kind, and the command is then
    // refused.
    auto* load = dynamic_cast<AECustomUILoadButton*>(pane);
    if (!load) return false;
    load->SetShell(&shell);
    // Only an accepted choice forces a new render. After a cancelled dialog the click still counts
    // as taken, but nothing is rendered again.
    if (load->Load()) {
        shell.SetForceRerender(true);
        redraw = true;
    }
    return true;
}

// Runs the same dialogs without a pane, through a temporary loader. Unlike RunSubControlCommand it
// does not ask for a new render; the result tells the caller whether a choice was accepted.
bool RunShellLoadAction(FilterShell* shell, int32_t mode) {
    if (!shell) return false;
    LoadBase load(mode);
    load.SetShell(shell);
    return load.Load();
}

KIV_END_DEPTH
