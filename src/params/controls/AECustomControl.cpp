// Custom controls: event routing, widgets, pane sizes and the pane kinds.
#include "params/controls/AECustomControl.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/Resources.h"
#include "shell/FilterShell.h"
#include "shell/tables/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

// The count is cut to 32 bits and wraps after about 49.7 days, so only unsigned differences
// between two readings mean anything.
uint32_t NowMilliseconds() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int32_t WindowKind(const EventExtra& event) { return event.context ? event.context->windowKind : -1; }

// The whole low byte must equal 1: modifiers of 0x101 pass, 0x03 does not.
bool OptionModifier(const EventExtra& event) { return (event.data.modifiers & 0xFF) == 1; }

// Click and drag memory of the hosts that repeat drag events (host codes
// 16..22), shared by every custom control of the process.
struct DragMemory {
    std::mutex lock;
    int16_t x = 0, y = 0;
    uint32_t modifiers = 0;
    // Set by a click that lies elsewhere than the last recorded drag, or that comes before any
    // drag was recorded.
    bool clickMoved = false;
    // False until the first drag is recorded; the point and modifiers mean nothing before that.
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

void AECustomControl::AddWidget(std::unique_ptr<PaneWidget> widget) {
    if (widget) fWidgets.push_back(std::move(widget));
}

// Goes from the last widget added to the first, so where two overlap the one added earlier ends up
// on top.
void AECustomControl::DrawWidgets(EventExtra& event) {
    for (auto it = fWidgets.rbegin(); it != fWidgets.rend(); ++it) (*it)->Draw(event);
}

// Asks the widgets from the last added to the first and stops at the first one that takes the
// event. The change is reported only when that widget is of kind 1; the callers then run
// AfterWidgetAction.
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
    // If either size query throws, both sizes become 0, so a width without its height is never
    // registered.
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
    if (!event || WindowKind(*event) != kWindowEffect) return 0;
    bool handled = false;
    int32_t result = 0;
    // Every event of this record lies in the control area.
    switch (event->kind) {
    case kEventClick: {
        if (IsRepeatingDragHost()) {
            DragMemory& m = GetDragMemory();
            // The guard ends with this block, before DoClick runs the widgets. The mutex is not
            // recursive, so holding it there would block an event that arrives while a widget is
            // still working.
            std::lock_guard<std::mutex> guard(m.lock);
            int16_t x, y;
            GetLocalPoint(*event, x, y);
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
            // Drops a drag that merely repeats the recorded one after a click elsewhere. With a
            // drag recorded at (40, 8) and a click at (10, 5), a drag at (40, 8) with the same
            // modifiers is ignored, while one at (11, 5) goes through.
            drop = m.clickMoved && m.valid && x == m.x && y == m.y && m.modifiers == event->data.modifiers;
        }
        if (!drop) result = Drag(*event, handled, 0);
        DragMemory& m = GetDragMemory();
        // Recorded on every host and for dropped drags too, under a second lock because the first
        // was released before Drag ran.
        std::lock_guard<std::mutex> guard(m.lock);
        m.x = x;
        m.y = y;
        m.modifiers = event->data.modifiers;
        m.valid = true;
        break;
    }
    case kEventDraw: {
        if (!fShell) return kShellErrInternal;
        // The draw context lives only for this one Draw call; the catch block deletes it before
        // passing the exception on.
        fShell->CreateDrawContext();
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

int32_t AECustomControl::DoClick(EventExtra& event, bool& handled) {
    GetLocalPoint(event, fClickX, fClickY);
    fClickTime = NowMilliseconds();
    bool changed = false;
    // The single or double click handlers are asked first; the press handlers see the event only
    // when none of those took it.
    bool taken = event.data.doubleClick ? WidgetsDoubleClick(event, changed) : WidgetsSingleClick(event, changed);
    if (!taken) taken = OptionModifier(event) ? WidgetsOptionClick(event, changed) : WidgetsClick(event, changed);
    handled = taken;
    if (changed) AfterWidgetAction();
    return 0;
}

int32_t AECustomControl::Drag(EventExtra& event, bool& handled, int32_t arg) {
    (void)arg;
    bool changed = false;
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
    // During a render command the flags and the custom UI mark stay as the base class left them. A
    // missing shell counts as not rendering.
    if (!shell || !shell->InRenderCommand()) {
        fCustomUI = 1;
        if (collapseRequest == 1)
            fParamDef.flags |= 0x20;
        else
            fParamDef.flags &= ~0x20;
    }
}

int32_t AEPixSeparatorControl::Draw(EventExtra& event, bool& handled) {
    (void)event;
    handled = false;
    // Pane drawing needs the drawing layer's primitives (frame, fill,
    // pictures), which this build does not have: the draw is refused, with
    // or without a draw context, and the pane is left as the host drew it.
    return kShellErrInternal;
}

int32_t ECWPaneControl::Draw(EventExtra& event, bool& handled) {
    const int32_t result = AEPixSeparatorControl::Draw(event, handled);
    if (result != 0) return result;
    DrawWidgets(event);
    handled = true;
    return 0;
}

void ECWPaneControl::AfterWidgetAction() {
    // A linked index of 0 means no link. Other indexes are translated to the host's numbering
    // before the lookup, which may find no control.
    if (fLinkedIndex == 0 || !fShell) return;
    const int32_t host = fShell->HostIndexOfChecked(fLinkedIndex);
    if (AEControl* linked = fShell->GetControlByHostIndex(host)) linked->GetParamDef();
}

// Reads the size from a bitmap resource that starts directly with its info header. On failure the
// two outputs keep their values, so callers can set a default size beforehand.
bool GetPictureResourceSize(int16_t id, int16_t& width, int16_t& height) {
    static constexpr kivplat::ResourceType kBitmap = kivplat::MakeResourceType("BMP ");
    kivplat::ResourceBytes bytes;
    if (kivplat::PluginResources().Load(kBitmap, id, bytes) != 0 || !bytes) return false;
    const std::vector<uint8_t>& b = *bytes;
    if (b.size() < 40) return false;
    // Copied byte by byte because the resource data need not be aligned for a 32-bit read.
    auto read32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    const int32_t headerSize = read32(0);
    const int32_t w = read32(4);
    int32_t h = read32(8);
    // INT32_MIN is refused because negating it below would overflow.
    if (headerSize < 40 || w <= 0 || h == 0 || h == INT32_MIN) return false;
    // A negative height marks rows stored from top to bottom; -21 means 21 rows.
    if (h < 0) h = -h;
    if (w > 0x7FFF || h > 0x7FFF) return false;
    width = int16_t(w);
    height = int16_t(h);
    return true;
}

AENativeDravinControl::AENativeDravinControl(FilterShell* shell, int32_t index, const char* name, int16_t pictureId,
                                             int32_t arg1, int32_t arg2)
    : ECWPaneControl(shell, index, name, -1, 0, 0), fDravinPicture(pictureId), fArg1(arg1), fArg2(arg2) {
    fParamDef.paramType = kParamTypeNoData;
    // Replaces the flags chosen by the base constructor, so the 0x20 bit has to be settled after
    // this line: the flags end as 0x42 with a readable picture and as 0x62 without one.
    fParamDef.flags = 0x42;
    fCustomUI = 1;
    int16_t w = 0, h = 0;
    if (GetPictureResourceSize(pictureId, w, h)) {
        SetUISize(w, h);
        fParamDef.flags &= ~0x20;
    } else {
        SetUISize(0, 0);
        fParamDef.flags |= 0x20;
    }
}

KIV_END_DEPTH
