/*
 * Fetches a string by list and index and delivers it as a length-prefixed Pascal string. Two lists
 * are answered from built-in tables, and requests these do not cover go to a string list resource
 * in the current resource module. Either way the text is assembled in a local buffer and then
 * copied within the caller's capacity. The module settings are shared atomics that fall back to
 * the plug-in's own resources until a setter has been called.
 */
#include "XPlatform/Toolbox/StringLists.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "XPlatform/Toolbox/ShowAPIError.h"
#include "platform/Resources.h"
#include "resources/StringTables.h"

namespace {

std::atomic<ModuleInstance> gResourceInstance{nullptr};
std::atomic<ModuleInstance> gDialogInstance{nullptr};
std::atomic<bool> gResourceInstanceSet{false};
std::atomic<bool> gDialogInstanceSet{false};

// As CopyCToPStr on a table text: it ends at its first NUL, at most 254 characters.
void TextToPStr(StringPtr destination, std::string_view text) {
    // Without a NUL, find answers npos and the whole text is kept. Length byte, 254 characters and
    // closing NUL need 256 bytes at the destination.
    text = text.substr(0, text.find('\0'));
    const size_t length = std::min<size_t>(text.size(), 254);
    if (length != 0) std::memcpy(destination + 1, text.data(), length);
    destination[0] = uint8_t(length);
    destination[length + 1] = 0;
}

}  // namespace

// The pointer is stored before its flag, so a reader that sees the flag gets the new module. The
// separate flag lets null be set on purpose, instead of meaning "use the default".
void SetResourceInstance(ModuleInstance module) {
    gResourceInstance.store(module);
    gResourceInstanceSet.store(true);
}

void SetDialogInstance(ModuleInstance module) {
    gDialogInstance.store(module);
    gDialogInstanceSet.store(true);
}

ModuleInstance GetResourceInstance() {
    return gResourceInstanceSet.load() ? gResourceInstance.load() : &kivplat::PluginResources();
}

ModuleInstance GetDialogInstance() {
    return gDialogInstanceSet.load() ? gDialogInstance.load() : &kivplat::PluginResources();
}

bool GetIndString(int16_t list, int16_t index, StringPtr destination, int32_t capacity) {
    // Table indexes count from 0. A negative index wraps to a large value, -1 to 65535, and so
    // fails the range tests.
    const uint16_t entry = uint16_t(index);
    const std::string_view* table = nullptr;
    if (list == kErrorMessageList && entry < kErrorMessageCount)
        table = gErrorMessages;
    else if (list == kEffectNameList && entry < kEffectNameCount)
        table = gEffectNames;

    Str255 text;
    if (table) {
        if (capacity < 1) return false;  // no room for even the length byte
        TextToPStr(text, table[entry]);
        CopyPStrLimited(text, destination, capacity);
        return true;
    }
    GetIndStringFromResource(text, list, index);
    if (capacity < 1) return false;
    if (text[0] == 0) {
        destination[0] = 0;
        return false;
    }
    CopyPStrLimited(text, destination, capacity);
    return true;
}

void GetIndStringFromResource(StringPtr destination, int16_t list, int16_t index) {
    destination[0] = 0;
    destination[1] = 0;
    const ModuleInstance module = GetResourceInstance();
    if (!module || !module->Contains(kivplat::kStringListResource, list)) return;
    kivplat::ResourceBytes bytes;
    const int error = module->Load(kivplat::kStringListResource, list, bytes);
    if (error != 0 || !bytes) {
        ShowAPIError(error, "..\\..\\..\\XPlatform\\Toolbox\\ResourceImp", 66);
        return;
    }
    // Every read stays inside the resource: a list shorter than its count
    // gives empty strings for the entries it lacks.
    const uint8_t* data = bytes->data();
    const size_t size = bytes->size();
    if (size < 2) return;
    // The count is stored low byte first: 03 00 means three strings.
    const int16_t count = int16_t(uint16_t(data[0] | (data[1] << 8)));
    if (count < index) return;
    size_t offset = 2;
    // Indexes count from 1 here. With bytes 02 00 'A' 'B' 00 'C' 00 and index 2, the offset moves
    // from 2 past the NUL at 4 to 5, giving "C".
    for (int i = 1; i < index; ++i) {
        const void* nul = std::memchr(data + offset, 0, size - offset);
        if (!nul) return;
        offset = size_t(static_cast<const uint8_t*>(nul) - data) + 1;
        if (offset >= size) return;
    }
    const void* nul = std::memchr(data + offset, 0, size - offset);
    const size_t length = nul ? size_t(static_cast<const uint8_t*>(nul) - (data + offset)) : size - offset;
    TextToPStr(destination, std::string_view(reinterpret_cast<const char*>(data + offset), length));
}
