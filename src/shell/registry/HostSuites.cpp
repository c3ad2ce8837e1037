/*
 * Serves the small part of the emulated effect API that effects reach through function tables, and
 * converts data between the host and those effects. A suite call passes an effect reference, from
 * which the driver is read, and is forwarded to operations stored earlier by InstallSuiteTables;
 * until then the entries fall back to fixed answers. The remaining functions are independent
 * helpers for handles, text, settings, folders and image alpha.
 */
#include "shell/registry/HostSuites.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "XPlatform/Classes/XIImage.h"
#include "XPlatform/Toolbox/Handles.h"
#include "shell/HostServices.h"
#include "params/FileSpec.h"
#include "platform/Module.h"
#include "platform/Settings.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

// The "PF Param Utils Suite" version 1: nine entries, of which the first
// three are served.  The first entry is the shell's own view of the suite.
struct ParamUtilsTable {
    FilterShell::ParamUtilsSuite update;
    int32_t (*getCurrentState)(void* effectRef, void* state);
    int32_t (*areStatesIdentical)(void* effectRef, const void* state1, const void* state2, bool* same);
    void* absent[6];  // the keyframe and checkout entries are not served
};

// Both pointers stay null until InstallSuiteTables runs, and the entries test for that. They are
// atomic because effects may call in while another thread prepares a driver.
constinit std::atomic<int32_t (*)(void*, int32_t, const ParamDef*)> sUpdateParamUI{nullptr};
constinit std::atomic<int32_t (*)(void*)> sInstanceState{nullptr};

// The initialisers follow the member order of the table, and the empty braces leave the six
// unserved slots null.
const ParamUtilsTable kParamUtilsTable = {
    {&UpdateParamUIEntry}, &GetCurrentStateEntry, &AreStatesIdenticalEntry, {}};

const SuiteAcquire kBasicSuite = {&AcquireSuiteEntry, &ReleaseSuiteEntry, nullptr};

constexpr char kParamUtilsSuite[] = "PF Param Utils Suite";

// The driver behind an effect reference, or null.
void* DriverOf(void* effectRef) { return effectRef ? *static_cast<void**>(effectRef) : nullptr; }

}  // namespace

void InstallSuiteTables(const SuiteDriverOps& ops) {
    // The release stores pair with the acquire loads in the suite entries. Each pointer is
    // published separately, so the two are not updated as one unit.
    sUpdateParamUI.store(ops.updateParamUI, std::memory_order_release);
    sInstanceState.store(ops.instanceState, std::memory_order_release);
}

const SuiteAcquire* GetBasicSuite() { return &kBasicSuite; }

const void* GetParamUtilsTable() { return &kParamUtilsTable; }

int32_t AcquireSuiteEntry(void* context, const char* name, int32_t version, const void** suite) {
    (void)context;
    // Compared with its terminator, so a longer name does not match.
    if (!name || !suite || std::strcmp(name, kParamUtilsSuite) != 0 || version != 1) return kSuiteNotImplemented;
    *suite = &kParamUtilsTable;
    return 0;
}

// Acquiring hands out a constant static table and counts nothing, so there is nothing to give
// back.
void ReleaseSuiteEntry(void* context, const char* name, int32_t version) {
    (void)context;
    (void)name;
    (void)version;
}

int32_t UpdateParamUIEntry(void* effectRef, int32_t index, const ParamDef* record) {
    void* driver = DriverOf(effectRef);
    // Loaded once into a local, so the pointer that is tested is also the one that is called.
    auto update = sUpdateParamUI.load(std::memory_order_acquire);
    if (!driver || !update) return 0;
    return update(driver, index, record);
}

int32_t GetCurrentStateEntry(void* effectRef, void* state) {
    void* driver = DriverOf(effectRef);
    auto instanceState = sInstanceState.load(std::memory_order_acquire);
    if (driver && instanceState && state) {
        const int32_t value = instanceState(driver);
        // Copied bytewise because state is untyped and its alignment is unknown. Only four bytes
        // are written; the rest of the record keeps its contents.
        std::memcpy(state, &value, sizeof value);
    }
    return 0;
}

int32_t AreStatesIdenticalEntry(void* effectRef, const void* state1, const void* state2, bool* same) {
    (void)state1;
    (void)state2;
    // Set before the driver is checked, so a caller that ignores the error answer still reads
    // false.
    if (same) *same = false;
    return DriverOf(effectRef) ? 0 : kSuiteNotImplemented;
}

// ---------------------------------------------------------------- utility callbacks

Handle HostNewHandle(int32_t size) { return NewHandle(size); }
// Locking only exposes the data pointer and keeps no count, which is why unlocking has nothing to
// undo.
void* HostLockHandle(Handle handle) { return handle ? handle->data : nullptr; }
void HostUnlockHandle(Handle handle) { (void)handle; }
void HostDisposeHandle(Handle handle) { DisposeHandle(handle); }
int32_t HostGetHandleSize(Handle handle) { return GetHandleSize(handle); }

int32_t PlatformDataEntry(void* reference, intptr_t value, int32_t selector, intptr_t* out) {
    (void)reference;
    if (selector == 0 && out) *out = value;
    return 0;
}

// Touches these five entries only; the block's other members keep their values.
void FillHandleEntries(InDataUtils& utils) {
    utils.newHandle = &HostNewHandle;
    utils.lockHandle = &HostLockHandle;
    utils.unlockHandle = &HostUnlockHandle;
    utils.disposeHandle = &HostDisposeHandle;
    utils.getHandleSize = &HostGetHandleSize;
}

// ---------------------------------------------------------------- text

void NarrowToWide(const char* text, char16_t* wide, int32_t n) {
    // Plain char may be signed; without the cast to unsigned, byte 0xE9 could widen to 0xFFE9
    // instead of 0x00E9.
    for (int32_t i = 0; i < n; ++i) wide[i] = char16_t(static_cast<unsigned char>(text[i]));
}

void WideToNarrowZ(const char16_t* wide, char* text) {
    int32_t n = 0;
    while (wide[n] != 0) ++n;
    // The count includes the terminator: "ab" gives n = 2 and passes 3 units, the last of which
    // becomes the closing zero.
    WideToNarrow(wide, text, n + 1);
}

void PStrToWide(const unsigned char* counted, char16_t* wide) {
    // The first byte is the length, at most 255, so wide needs room for up to 256 units with the
    // terminator.
    const int32_t n = counted[0];
    for (int32_t i = 0; i < n; ++i) wide[i] = char16_t(counted[1 + i]);
    wide[n] = 0;
}

// ---------------------------------------------------------------- product settings

std::string ProductRegistryKeyPath(int32_t hostKind) {
    // The host part brings its own spaces; for any other kind it is empty and the version follows
    // the product name directly.
    const char* hostPart = hostKind == kProductKeyAvxHost ? " AVX " : hostKind == kProductKeyDSHost ? " Rizu DS RUV2 " : "";
    return std::string("Software\\Qorvane, Inc.\\Kivara") + hostPart + "7.3\\";
}

bool ReadProductRegistryValue(char* buffer, int32_t capacity, const char* valueName, int32_t hostKind) {
    // A negative capacity must be refused here, since the cast to size_t below would turn it into
    // a huge limit.
    if (!buffer || !valueName || capacity <= 0) return false;
    const kivplat::SettingsFile settings = kivplat::SettingsFile::LoadDefault();
    const std::string* value = settings.Find(ProductRegistryKeyPath(hostKind), valueName);
    if (!value) return false;
    // The stored text includes its terminator.
    const size_t size = value->size() + 1;
    // The comparison is strict: with capacity 94 the largest accepted size is 93, which is 92
    // characters and the terminator.
    if (size >= size_t(capacity)) return false;
    std::memcpy(buffer, value->c_str(), size);
    return true;
}

bool SetToInstallSubfolder(FileSpec& fileSpec, const char* sub, const char* sub2, const char* valueName,
                           bool hostIsSicore) {
    char value[350] = {};
    std::string folder;
    // A value that exists but is empty is treated like a missing one and also leads to the
    // plug-in's folder.
    if (ReadProductRegistryValue(value, 94, valueName, hostIsSicore ? kProductKeyDSHost : kProductKeyAvxHost) &&
        value[0] != 0) {
        folder = value;
    } else {
        // Without the value, the folder that holds the plug-in.
        folder = kivplat::FolderOfAddress(reinterpret_cast<const void*>(&SetToInstallSubfolder));
    }
    if (folder.empty()) return false;
    // Either separator style is accepted as an ending, so none is doubled. Folder "D:/x" with sub
    // "A" and sub2 "B" becomes "D:/x/A/B/".
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    if (sub) folder += std::string(sub) + "/";
    if (sub2) folder += std::string(sub2) + "/";
    return fileSpec.MakeFolder(folder);
}

// ---------------------------------------------------------------- images

void MakeOpaque(XIImage& image) {
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    auto* base = static_cast<uint8_t*>(image.GetBaseAddress());
    if (!base || width <= 0 || height <= 0) return;
    const int32_t white = image.GetWhiteLevel();
    for (int32_t y = 0; y < height; ++y) {
        // Steps by the image's row size rather than by width, since rows may carry padding. The
        // product is formed in size_t because 30,000 rows of 100,000 bytes exceed a 32-bit int.
        uint8_t* row = base + size_t(y) * size_t(image.GetRowBytes());
        // A depth of 64 means four 16-bit channels per pixel, and any other depth is handled as
        // four 8-bit ones. Alpha is the fourth channel, so pixel 2 has it at element 4 * 2 + 3 =
        // 11.
        if (image.GetBitDepth() == 64) {
            auto* p = reinterpret_cast<uint16_t*>(row);
            for (int32_t x = 0; x < width; ++x) p[4 * x + 3] = uint16_t(white);
        } else {
            for (int32_t x = 0; x < width; ++x) row[4 * x + 3] = uint8_t(white);
        }
    }
}

KIV_END_DEPTH
