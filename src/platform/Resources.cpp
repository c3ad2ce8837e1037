/*
 * Keeps resources in a locked map, where an entry holds either finished bytes or a loader that
 * makes them on request. Load hands out shared ownership, so a caller's bytes survive a later
 * Remove or replacement. The plug-in's own module is built once, on first use, by packing the
 * compiled-in string tables into counted blocks.
 */
#include "platform/Resources.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "resources/StringListResources.h"

namespace kivplat {

void ResourceModule::Add(ResourceType type, int id, std::vector<uint8_t> bytes) {
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    std::lock_guard<std::mutex> guard(fLock);
    fEntries[{type, id}] = Entry{std::move(shared), nullptr};
}

void ResourceModule::AddLoader(ResourceType type, int id, Loader loader) {
    std::lock_guard<std::mutex> guard(fLock);
    fEntries[{type, id}] = Entry{nullptr, std::move(loader)};
}

bool ResourceModule::Remove(ResourceType type, int id) {
    std::lock_guard<std::mutex> guard(fLock);
    return fEntries.erase({type, id}) != 0;
}

bool ResourceModule::Contains(ResourceType type, int id) const {
    std::lock_guard<std::mutex> guard(fLock);
    return fEntries.count({type, id}) != 0;
}

// A loader's result is not stored back, so each Load of such an entry runs it again. On failure
// bytes stays null.
int ResourceModule::Load(ResourceType type, int id, ResourceBytes& bytes) const {
    bytes.reset();
    Loader loader;
    {
        std::lock_guard<std::mutex> guard(fLock);
        auto it = fEntries.find({type, id});
        if (it == fEntries.end()) return ENOENT;
        if (it->second.bytes) {
            bytes = it->second.bytes;
            return 0;
        }
        // Copied, so it stays callable if another thread removes or replaces the entry once the
        // lock is released.
        loader = it->second.loader;
    }
    // The loader runs outside the lock: it may read a file.
    std::vector<uint8_t> loaded;
    int error = EIO;
    try {
        error = loader ? loader(loaded) : ENOENT;
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    } catch (...) {
        error = EIO;
    }
    if (error != 0) return error;
    bytes = std::make_shared<const std::vector<uint8_t>>(std::move(loaded));
    return 0;
}

ResourceModule& PluginResources() {
    static ResourceModule* module = [] {
        auto* m = new ResourceModule;  // kept until exit: string lookups may run during unload
        size_t count = 0;
        const kivres::StringListSource* lists = kivres::StringLists(count);
        for (size_t i = 0; i < count; ++i) {
            const std::vector<std::string_view> texts(lists[i].strings, lists[i].strings + lists[i].count);
            m->Add(kStringListResource, lists[i].id, BuildStringListResource(texts));
        }
        return m;
    }();
    return *module;
}

// The count is capped at 32767, the most its signed 16-bit field holds, and further strings are
// dropped. 300 strings (0x012C) begin with the bytes 2C 01.
std::vector<uint8_t> BuildStringListResource(const std::vector<std::string_view>& strings) {
    const size_t count = std::min<size_t>(strings.size(), std::numeric_limits<int16_t>::max());
    std::vector<uint8_t> bytes;
    bytes.push_back(uint8_t(count & 0xFF));
    bytes.push_back(uint8_t(count >> 8));
    for (size_t i = 0; i < count; ++i) {
        // Cut at the first NUL, since an embedded one would read back as an extra string and shift
        // those after it.
        const std::string_view text = strings[i].substr(0, strings[i].find('\0'));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    return bytes;
}

}  // namespace kivplat
