// Custom controls: event routing, widgets, pane sizes and the pane kinds.
#include "shell/controls/AECustomControl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "XPlatform/Classes/XGWorld.h"
#include "shell/DrawContext.h"
#include "platform/Resources.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Turns the host's effect-window events into calls on a control and its widgets, and paints the
// panes those widgets sit in. HandleEvent is the entry: it sends clicks, drags and draws to
// DoClick, Drag and Draw, and raises the handled flag when one of them took the event. Drawing
// relies on a context that HandleEvent creates on the shell beforehand and deletes afterwards, so
// the Draw methods fetch it from there and fail without it. One process-wide drag memory, guarded
// by its own mutex, lets repeated drags be dropped on some hosts. Pictures and their sizes are
// read from bitmap resources at the end.
KIV_BEGIN_DEPTH

namespace {

// A steady clock keeps intervals right when the system time is changed. The 32-bit count wraps
// after about 49.7 days, so compare two values by unsigned subtraction, not by order.
uint32_t NowMilliseconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t WindowKind(const EventExtra& event) { return event.context ? event.context->windowKind : -1; }

// The low byte must be exactly 1 and higher bits are ignored: 0x101 passes, 0x03 does not.
bool OptionModifier(const EventExtra& event) { return (event.data.modifiers & 0xFF) == 1; }

// Click and drag memory of the hosts that repeat drag events (host codes
// 16..22), shared by every custom control of the process.
struct DragMemory {
    // Guards every field below. The position and modifiers come from the last drag, clickMoved
    // from the last click, and valid turns true with the first drag.
    std::mutex lock;
    int16_t x = 0, y = 0;
    uint32_t modifiers = 0;
    bool clickMoved = false;
    bool valid = false;
};
DragMemory& GetDragMemory() {
    static DragMemory memory;
    return memory;
}

bool IsRepeatingDragHost() {
    const int code = GetHostCode();
    return code >= 16 && code <= 22;
}

}  // namespace

void AECustomControl::GetLocalPoint(const EventExtra& event, int16_t& x, int16_t& y) {
    x = EventPointX(event.data.position);
    y = EventPointY(event.data.position);
}

AECustomControl::AECustomControl(FilterShell* shell, int32_t index, const char* name, int32_t id)
    : AEControl(shell, index, name, id) {
    fParamDef.paramType = kParamTypeNoData;
}

AECustomControl::~AECustomControl() {
    // Widgets go last to first, before the base checks the record in.
    while (!fWidgets.empty()) fWidgets.pop_back();
}

// Takes ownership; a null widget is ignored. The order of adding matters, because drawing and
// event search both run from the last widget to the first.
void AECustomControl::AddWidget(std::unique_ptr<PaneWidget> widget) {
    if (widget) fWidgets.push_back(std::move(widget));
}

// The first widget added is drawn last, so it ends on top where widgets overlap.
void AECustomControl::DrawWidgets(EventExtra& event) {
    for (auto it = fWidgets.rbegin(); it != fWidgets.rend(); ++it) (*it)->Draw(event);
}

// The first widget that acts, searched from the last added, ends the search. changed becomes true
// only if that widget is of kind 1; a widget of another kind can take the event and leave changed
// false.
bool AECustomControl::Widgets(WidgetAction action, EventExtra& event, bool& changed) {
    changed = false;
    for (auto it = fWidgets.rbegin(); it != fWidgets.rend(); ++it) {
        if ((*it)->Act(action, event)) {
            changed = (*it)->GetKind() == 1;
            return true;
        }
    }
    return false;
}

int32_t AECustomControl::SetupParamDef(int32_t filterId) {
    (void)filterId;
    fParamDef.uiFlags |= 0x2;
    // The size getters are virtual and may throw. Both sizes are then zeroed, since the width may
    // already be stored when the height fails, and the parameter is still handed to the shell.
    try {
        fParamDef.uiWidth = GetUIWidth();
        fParamDef.uiHeight = GetUIHeight();
    } catch (...) {
        fParamDef.uiWidth = 0;
        fParamDef.uiHeight = 0;
    }
    return fShell ? fShell->AddParamDef(this, fParamDef) : 0;
}

int32_t AECustomControl::HandleEvent(EventExtra* event) {
    // An event without a context has window kind -1. Events turned away here leave the out-flags
    // untouched.
    if (!event || WindowKind(*event) != kWindowEffect) return 0;
    bool handled = false;
    int32_t result = 0;
    // Every event of this record lies in the control area.
    switch (event->kind) {
    case kEventClick: {
        if (IsRepeatingDragHost()) {
            DragMemory& m = GetDragMemory();
            std::lock_guard<std::mutex> guard(m.lock);
            int16_t x, y;
            GetLocalPoint(*event, x, y);
            // Compares with the last drag, not the last click. With the last drag at (10,20), a
            // click at (30,40) sets clickMoved: the first drag at (30,40) passes and is stored,
            // and a second one there with the same modifiers is dropped. A click at (10,20) clears
            // it, so repeated drags all pass.
            m.clickMoved = !m.valid || x != m.x || y != m.y;
        }
        result = DoClick(*event, handled);
        break;
    }
    case kEventDrag: {
        int16_t x, y;
        GetLocalPoint(*event, x, y);
        bool drop = false;
        if (IsRepeatingDragHost()) {
            DragMemory& m = GetDragMemory();
            std::lock_guard<std::mutex> guard(m.lock);
            drop = m.clickMoved && m.valid && x == m.x && y == m.y && m.modifiers == event->data.modifiers;
        }
        if (!drop) result = Drag(*event, handled, 0);
        // The memory is updated after dropped drags too, and on every host. The earlier guard has
        // gone out of scope by now, so Drag runs without the lock; keep it so, because the mutex
        // is not recursive and a nested event would lock it again.
        DragMemory& m = GetDragMemory();
        std::lock_guard<std::mutex> guard(m.lock);
        m.x = x;
        m.y = y;
        m.modifiers = event->data.modifiers;
        m.valid = true;
        break;
    }
    case kEventDraw: {
        if (!fShell) return kShellErrInternal;
        fShell->CreateDrawContext();
        // The context has to be deleted on both ways out; an exception from Draw is passed on
        // after the clean-up.
        try {
            result = Draw(*event, handled);
        } catch (...) {
            fShell->DeleteDrawContext();
            throw;
        }
        fShell->DeleteDrawContext();
        break;
    }
    default: return 0;
    }
    if (handled) event->outFlags |= kEventOutFlagHandled;
    return result;
}

// The double- or single-click handlers are asked first, and only if none takes the event do the
// option-click or plain click handlers get it. Position and time are stored before that, so they
// are already current while widgets act.
int32_t AECustomControl::DoClick(EventExtra& event, bool& handled) {
    GetLocalPoint(event, fClickX, fClickY);
    fClickTime = NowMilliseconds();
    bool changed = false;
    bool taken = event.data.doubleClick ? WidgetsDoubleClick(event, changed) : WidgetsSingleClick(event, changed);
    if (!taken) taken = OptionModifier(event) ? WidgetsOptionClick(event, changed) : WidgetsClick(event, changed);
    handled = taken;
    if (changed) AfterWidgetAction();
    return 0;
}

int32_t AECustomControl::Drag(EventExtra& event, bool& handled, int32_t arg) {
    (void)arg;
    bool changed = false;
    // Any non-zero modifier word takes the option-click route; a plain drag needs modifiers of 0.
    const bool taken = event.data.modifiers != 0 ? WidgetsOptionClick(event, changed) : WidgetsDrag(event, changed);
    handled = taken;
    if (changed) AfterWidgetAction();
    return 0;
}

// ---------------------------------------------------------------- panes

AEPixSeparatorControl::AEPixSeparatorControl(FilterShell* shell, int32_t index, const char* name, int16_t pictureId,
                                             int32_t id, int32_t collapseRequest)
    : AECustomControl(shell, index, name, id), fPictureId(pictureId), fStartCollapsed(collapseRequest) {
    fPictureMode = pictureId == kPictureModeId ? 1 : 0;
    // During a render command the custom-UI mark and the 0x20 flag stay as the base constructors
    // left them. Otherwise only a request of exactly 1 sets the flag, and other values clear it.
    if (!shell || !shell->InRenderCommand()) {
        fCustomUI = 1;
        if (collapseRequest == 1)
            fParamDef.flags |= 0x20;
        else
            fParamDef.flags &= ~0x20;
    }
}

Rect16 AEPixSeparatorControl::GetPaneRect() {
    // The event records carry no pane rectangle: the pane is the control's
    // own size, as wide as its widgets are laid out when the host sizes it.
    const int16_t width = GetUIWidth() > 0 ? GetUIWidth() : kDefaultPaneWidth;
    // The order is top, left, bottom, right: a control 200 wide and 50 high gives {0, 0, 50, 200}.
    return Rect16{0, 0, GetUIHeight(), width};
}

int32_t AEPixSeparatorControl::Draw(EventExtra& event, bool& handled) {
    (void)event;
    // Outside picture mode this stays false even after a successful draw, so a derived pane that
    // wants the event marked must set it itself, as ECWPaneControl does.
    handled = false;
    AEDrawContext* context = fShell ? fShell->GetDrawContext() : nullptr;
    if (!context || !context->GetDC()) return kShellErrInternal;
    const Rect16 pane = GetPaneRect();
    context->SetArea(pane);
    context->EraseRect(pane, false);
    if (fPictureMode) {
        std::vector<uint32_t> bgra;
        int16_t width = 0, height = 0;
        if (LoadPictureResource(kPictureModeId, bgra, width, height)) {
            const Rect16 box{0, 0, std::min(pane.bottom, GetUIHeight()), GetUIWidth()};
            context->DrawPicture(bgra.data(), width, height, width, box, false);
        }
        // Counts as handled even if the picture did not load; the pane is then just erased.
        handled = true;
        return 0;
    }
    const int code = GetHostCode();
    const bool premiere = IsPremiereHost16Plus();
    if (code == 23 || premiere) {
        const uint16_t fill = premiere ? 0x5900 : 0;
        context->PaintRect(pane, RGB16{fill, fill, fill}, false);
        // The pane is the control's own size, so the frame runs on its edges.
        context->FrameRect(pane, false, 0x1e, 0x1e, 0x1e, 1, false);
    }
    return 0;
}

// Reports failure by throwing an int32_t code instead of returning one. When called from Draw,
// HandleEvent deletes the context and passes the exception on.
void AECustomControl::DrawBackground(const Rect16& rect, const RGB16& fill, const RGB16& frame) {
    if (!fShell || !fShell->GetExtra()) throw int32_t(kShellErrInternal);
    AEDrawContext* context = fShell->GetDrawContext();
    if (!context || !context->GetDC()) throw int32_t(-50);
    context->EraseRect(rect, false);
    const int code = GetHostCode();
    // Only host codes 16 to 23 get the fill and frame; elsewhere the erased background is the
    // result.
    if ((code < 16 || code > 22) && code != 23) return;
    // Takes only the corner from rect and the extent from the control: a corner at top 10, left 5
    // and a 200 by 50 control give {10, 5, 60, 205}.
    const Rect16 area{rect.top, rect.left, int16_t(rect.top + GetUIHeight()), int16_t(rect.left + GetUIWidth())};
    context->PaintRect(area, fill, false);
    context->FrameRectThick(area, frame, 1, false);
}

int32_t AEDynamicPixMapSeparatorControl::Draw(EventExtra& event, bool& handled) {
    handled = false;
    AEDrawContext* context = fShell ? fShell->GetDrawContext() : nullptr;
    if (!context || !context->GetDC()) return kShellErrInternal;
    try {
        const Rect16 pane = GetPaneRect();
        context->SetArea(pane);
        context->EraseRect(pane, false);
        context->PaintRect(pane, RGB16{0x1e00, 0x1e00, 0x1e00}, false);
        // One pixel is left on each side as a border in the fill colour. A 200 by 50 pane gets a
        // 198 by 48 picture, drawn at {1, 1, 49, 199}.
        const int32_t width = pane.right - pane.left - 2, height = pane.bottom - pane.top - 2;
        if (width > 0 && height > 0) {
            PixWorld world;
            if (world.AllocateSize(width, height, false)) {
                fShell->RenderPanePicture(world, GetPrimaryId());
                // Our worlds hold BGRA already: the picture goes to the port
                // as it is, narrowed to 8 bits and opaque.
                std::vector<uint32_t> bgra(size_t(width) * size_t(height));
                for (int32_t y = 0; y < height; ++y) {
                    const Pixel* row = world.GetRow(y).row;
                    uint32_t* out = bgra.data() + size_t(y) * size_t(width);
                    for (int32_t x = 0; x < width; ++x)
                        out[x] = uint32_t(ToChannel8(row[x].b)) | uint32_t(ToChannel8(row[x].g)) << 8 |
                                 uint32_t(ToChannel8(row[x].r)) << 16 | 0xFF000000u;
                }
                context->DrawPicture(bgra.data(), width, height, width,
                                     Rect16{1, 1, int16_t(1 + height), int16_t(1 + width)}, false);
            }
        }
        // Also reached when the pane is too small or the world could not be allocated; the plain
        // fill then stands as the drawing.
        handled = true;
    } catch (...) {
        // The exception ends here and 0 is returned. handled is still false at this point, so the
        // event flag is set directly.
        event.outFlags |= kEventOutFlagHandled;
    }
    return 0;
}

int32_t ECWPaneControl::Draw(EventExtra& event, bool& handled) {
    // The base erases the pane, so it must run before the widgets are drawn. If it fails there is
    // no usable context, and the widgets are skipped.
    const int32_t result = AEPixSeparatorControl::Draw(event, handled);
    if (result != 0) return result;
    DrawWidgets(event);
    handled = true;
    return 0;
}

void ECWPaneControl::AfterWidgetAction() {
    // Index 0 means that no control is linked.
    if (fLinkedIndex == 0 || !fShell) return;
    const int32_t host = fShell->HostIndexOfChecked(fLinkedIndex);
    if (AEControl* linked = fShell->GetControlByHostIndex(host)) linked->GetParamDef();
}

namespace {

// The bytes of a 'BMP ' resource of the plug-in: a bitmap information
// header, then the pixel rows.
bool LoadBitmapBytes(int16_t id, kivplat::ResourceBytes& bytes) {
    static constexpr kivplat::ResourceType kBitmap = kivplat::MakeResourceType("BMP ");
    // 40 bytes is the size of the standard information header, so the fixed-offset reads in the
    // callers stay inside the data.
    return kivplat::PluginResources().Load(kBitmap, id, bytes) == 0 && bytes && bytes->size() >= 40;
}

int32_t ReadLE32(const std::vector<uint8_t>& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

}  // namespace

// On failure bgra is left untouched, but width and height may already be set, because the size is
// read before the pixel format is checked.
bool LoadPictureResource(int16_t id, std::vector<uint32_t>& bgra, int16_t& width, int16_t& height) {
    kivplat::ResourceBytes bytes;
    if (!GetPictureResourceSize(id, width, height) || !LoadBitmapBytes(id, bytes)) return false;
    const std::vector<uint8_t>& b = *bytes;
    const int32_t headerSize = ReadLE32(b, 0);
    // A positive height means that the bottom row is stored first; a negative one means top row
    // first.
    const bool bottomUp = ReadLE32(b, 8) > 0;
    const int32_t bits = b[14] | (b[15] << 8);
    const int32_t compression = ReadLE32(b, 16);
    // Uncompressed 24- and 32-bit rows only; rows are padded to 4 bytes.
    if (compression != 0 || (bits != 24 && bits != 32)) return false;
    const size_t pixelBytes = size_t(bits / 8);
    // Rounds up to a multiple of 4: 5 pixels of 24 bits take 15 bytes, stored as 16.
    const size_t rowBytes = (size_t(width) * pixelBytes + 3) & ~size_t(3);
    // Must come before the copy, which reads rows without further checks. The header size is known
    // to be at least 40 here, so the cast cannot wrap.
    if (b.size() < size_t(headerSize) + rowBytes * size_t(height)) return false;
    bgra.assign(size_t(width) * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = b.data() + headerSize + rowBytes * size_t(bottomUp ? height - 1 - y : y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + size_t(x) * pixelBytes;
            // The fourth byte of 32-bit pixels is ignored and alpha is forced to 255.
            bgra[size_t(y) * size_t(width) + size_t(x)] = uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                                          uint32_t(p[2]) << 16 | 0xFF000000u;
        }
    }
    return true;
}

bool GetPictureResourceSize(int16_t id, int16_t& width, int16_t& height) {
    kivplat::ResourceBytes bytes;
    if (!LoadBitmapBytes(id, bytes)) return false;
    const std::vector<uint8_t>& b = *bytes;
    const int32_t headerSize = ReadLE32(b, 0);
    const int32_t w = ReadLE32(b, 4);
    int32_t h = ReadLE32(b, 8);
    // INT32_MIN is refused because negating it on the next line would overflow.
    if (headerSize < 40 || w <= 0 || h == 0 || h == INT32_MIN) return false;
    if (h < 0) h = -h;
    // Larger sizes would not fit the int16_t results, which are written only on success.
    if (w > 0x7FFF || h > 0x7FFF) return false;
    width = int16_t(w);
    height = int16_t(h);
    return true;
}

AENativeDravinControl::AENativeDravinControl(FilterShell* shell, int32_t index, const char* name, int16_t pictureId,
                                             int32_t arg1, int32_t arg2)
    : ECWPaneControl(shell, index, name, -1, 0, 0), fDravinPicture(pictureId), fArg1(arg1), fArg2(arg2) {
    fParamDef.paramType = kParamTypeNoData;
    // Replaces all flags set by the base constructors, so the 0x20 flag depends only on the
    // picture test below.
    fParamDef.flags = 0x42;
    fCustomUI = 1;
    int16_t w = 0, h = 0;
    // Only the header is examined, so a bitmap whose pixel format LoadPictureResource refuses
    // still gives the control its size. Without a readable header the control becomes 0 by 0 and
    // gets the 0x20 flag.
    if (GetPictureResourceSize(pictureId, w, h)) {
        SetUISize(w, h);
        fParamDef.flags &= ~0x20;
    } else {
        SetUISize(0, 0);
        fParamDef.flags |= 0x20;
    }
}

KIV_END_DEPTH
