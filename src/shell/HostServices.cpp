/*
 * Answers what the shell asks about the application it runs in, shows its error boxes and converts
 * text between bytes and UTF-16 units. The host answers are kept in process-wide atomics that
 * start at -1, and a compare-exchange settles them, so threads that ask at the same moment agree
 * on one value. ReadHostApplicationInfo settles the host kind in passing, and DecideSicore102
 * relies on that before it judges the version. A host that can't be asked leaves the state at -1,
 * so a later call tries again.
 */
#include "shell/HostServices.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "XPlatform/Toolbox/LString.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "acf/ACFDefinitions.h"
#include "acf/ACFIds.h"
#include "platform/UiServices.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "resources/StringTables.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int16_t kMiscTextList = 424;

// The text comes back with its length in byte 0 and its characters from byte 1, so an entry holds
// at most 255 of them. A failed lookup gives an empty string, which ShowErrorBox replaces by its
// default title or body.
std::string ListEntry(int16_t list, int16_t index) {
    unsigned char text[256];
    std::string s;
    if (GetIndString(list, index, text, 256)) s.assign(reinterpret_cast<const char*>(text + 1), text[0]);
    return s;
}

std::atomic<DebugSink> gDebugSink{nullptr};
std::atomic<int32_t> gSicoreState{-1};
std::atomic<int32_t> gSicore102State{-1};
std::atomic<int32_t> gLastGoodDuration{30};

// Releases an interface at the end of a scope.
using acf::Held;

// Reads the application name when it is text; false when the host cannot
// answer (no interface, failing call).  isText tells whether the property was
// text.
bool ReadName(acf::IAVXApplicationInfo* info, std::string& name, bool& isText) {
    acf::UID type{};
    uint32_t size = 0;
    if (acf::Failed(info->GetAttributeInfo(acf::kProp_ApplicationName, &type, &size))) return false;
    isText = type == acf::kType_Text16;
    name.clear();
    if (!isText) return true;
    // The size is in bytes, two to a unit. WideToNarrow puts its NUL on the last unit, so the size
    // has to count the terminator: 14 bytes are 7 units, six letters and the end.
    const uint32_t units = size / 2;
    if (units == 0) return true;
    std::vector<char16_t> wide(units, u'\0');
    if (acf::Failed(info->GetAttribute(acf::kProp_ApplicationName, acf::kType_Text16, wide.data(), units * 2)))
        return false;
    std::vector<char> narrow(units + 1, '\0');
    WideToNarrow(wide.data(), narrow.data(), int32_t(units));
    name = narrow.data();
    return true;
}

bool ReadInteger(acf::IAVXApplicationInfo* info, const acf::UID& property, int32_t& value) {
    acf::UID type{};
    uint32_t size = 0;
    value = 0;
    if (acf::Failed(info->GetAttributeInfo(property, &type, &size))) return false;
    // A property of another type counts as read, with the value 0; only a failing call answers
    // false.
    if (type != acf::kType_Integer) return true;
    int32_t v = 0;
    if (acf::Failed(info->GetAttribute(property, acf::kType_Integer, &v, sizeof v))) return false;
    value = v;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- messages

int32_t ShowErrorBox(int16_t listId, int16_t index, const char* text) {
    std::string title = ListEntry(listId, index);
    if (title.empty()) title = "Kivara Error";
    std::string body = text ? text : "";
    if (body.empty()) body = "No resource string for this error";
    kivplat::UiServices& ui = kivplat::GetUiServices();
    ui.Beep();
    // A message box has no owner window here, on any host.
    kivplat::MessageBoxRequest request;
    request.title = title;
    request.text = body;
    request.icon = kivplat::MessageIcon::Error;
    ui.ShowMessageBox(request);
    return 1;
}

int32_t ShowErrorString(int32_t errorNumber) {
    std::string text;
    // The range check keeps the cast from wrapping: 65537 would otherwise become entry 1. A number
    // outside it leaves the text empty, and the box shows its default body.
    if (errorNumber >= 0 && errorNumber <= 0x7FFF) text = ListEntry(kErrorMessageList, int16_t(errorNumber));
    return ShowErrorBox(kMiscTextList, 1, text.c_str());
}

int32_t ShowErrorText(const char* text) { return ShowErrorBox(kMiscTextList, 1, text); }

void DebugOutput(const char* text) {
    // The sink is loaded once, so a SetDebugSink(nullptr) on another thread can't clear it between
    // the test and the call.
    if (DebugSink sink = gDebugSink.load()) sink(text ? text : "");
}

// Returns the sink that was set before, so that a caller can put it back.
DebugSink SetDebugSink(DebugSink sink) { return gDebugSink.exchange(sink); }

// ---------------------------------------------------------------- host kind

int32_t GetSicoreState() { return gSicoreState.load(); }
int32_t GetSicore102State() { return gSicore102State.load(); }
void SetSicore102State(int32_t state) { gSicore102State.store(state); }

void ResetHostKindForTesting() {
    gSicoreState.store(-1);
    gSicore102State.store(-1);
    gLastGoodDuration.store(30);
}

bool IsSicoreHost(acf::IACFUnknown* host) {
    const int32_t decided = gSicoreState.load();
    // Once decided, the host is no longer looked at, and even a null host gets the stored answer.
    if (decided >= 0) return decided == 1;
    if (!host) return false;
    Held<acf::IAVXApplicationInfo> info;
    if (acf::Failed(host->QueryInterface(acf::kIID_IAVXApplicationInfo, reinterpret_cast<void**>(&info.p))) ||
        !info.p)
        return false;
    std::string name;
    bool isText = false;
    if (!ReadName(info.p, name, isText) || !isText) return false;
    const bool sicore = name.find("SICORE") != std::string::npos || name.find("Sicore") != std::string::npos;
    int32_t expected = -1;
    // Only the first answer replaces -1. A thread that comes second keeps its own result to itself
    // and returns the stored one.
    gSicoreState.compare_exchange_strong(expected, sicore ? 1 : 0);
    return gSicoreState.load() == 1;
}

bool HostFramesCarryAlpha(acf::IACFUnknown* host) {
    if (!host) return false;
    Held<acf::IAVXApplicationInfo> info;
    if (acf::Failed(host->QueryInterface(acf::kIID_IAVXApplicationInfo, reinterpret_cast<void**>(&info.p))) ||
        !info.p)
        return false;
    int32_t value = 0;
    return info.p->GetAttribute(acf::kProp_FramesCarryAlpha, acf::kType_Boolean, &value, 4) == 0 && value == 1;
}

std::string HostApplicationInfo::VersionText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%i.%i", int(major), int(minor));
    return text;
}

bool ReadHostApplicationInfo(acf::IACFUnknown* host, HostApplicationInfo& info) {
    if (!host) return false;
    Held<acf::IAVXApplicationInfo> app;
    if (acf::Failed(host->QueryInterface(acf::kIID_IAVXApplicationInfo, reinterpret_cast<void**>(&app.p))) ||
        !app.p)
        return false;
    // Filled on the side and copied out after all three reads succeeded. The IsSicoreHost call
    // that follows is made for its effect on gSicoreState, which DecideSicore102 checks next.
    HostApplicationInfo read;
    bool isText = false;
    if (!ReadName(app.p, read.name, isText)) return false;
    if (!ReadInteger(app.p, acf::kProp_MajorVersion, read.major)) return false;
    if (!ReadInteger(app.p, acf::kProp_MinorVersion, read.minor)) return false;
    info = read;
    (void)IsSicoreHost(host);
    return true;
}

int32_t DecideSicore102(acf::IACFUnknown* host) {
    const int32_t decided = gSicore102State.load();
    if (decided >= 0) return decided;
    // The answer is only decided once the host kind is known.
    HostApplicationInfo info;
    const bool read = ReadHostApplicationInfo(host, info);
    // Nothing is stored while the host kind is unknown, so the question stays open for a later
    // call.
    if (gSicoreState.load() < 0) return -1;
    const int32_t state = IsSicoreHost(host) && read && info.VersionText() == "10.2" ? 1 : 0;
    int32_t expected = -1;
    gSicore102State.compare_exchange_strong(expected, state);
    return gSicore102State.load();
}

int32_t GuardSicoreDuration(int32_t frames) {
    // 950000 itself still passes. After 300, an answer of 2000000 returns 300 and leaves the
    // stored value alone.
    if (frames > 950000) return gLastGoodDuration.load();
    gLastGoodDuration.store(frames);
    return frames;
}

void WideToNarrow(const char16_t* text, char* buffer, int32_t n) {
    if (!text || !buffer || n <= 0) return;
    for (int32_t i = 0; i < n; ++i) buffer[i] = char(uint8_t(text[i] & 0xFF));
    // The NUL replaces the last converted unit, so n units give n - 1 characters and the buffer
    // needs n bytes.
    buffer[n - 1] = '\0';
}

std::u16string NarrowToWide(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    // The unsigned type matters: where char is signed, byte 0xE9 would widen to 0xFFE9 instead of
    // 0x00E9.
    for (unsigned char c : text) wide.push_back(char16_t(c));
    return wide;
}

KIV_END_DEPTH
