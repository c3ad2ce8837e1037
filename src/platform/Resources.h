// Compiled-in resources keyed by (four-character type, id), in place of the
// resources of a loaded module.  A ResourceModule is what the code calls a
// module instance: the plug-in's own module is PluginResources(), filled on
// first use from the tables of src/resources.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivplat {

using ResourceType = uint32_t;

constexpr ResourceType MakeResourceType(const char (&code)[5]) {
    return (ResourceType(uint8_t(code[0])) << 24) | (ResourceType(uint8_t(code[1])) << 16) |
           (ResourceType(uint8_t(code[2])) << 8) | ResourceType(uint8_t(code[3]));
}

constexpr ResourceType kStringListResource = MakeResourceType("STR#");

using ResourceBytes = std::shared_ptr<const std::vector<uint8_t>>;

class ResourceModule {
public:
    // Produces a resource's bytes when it is loaded: 0, or a system error
    // code (errno) when they cannot be read.
    using Loader = std::function<int(std::vector<uint8_t>& bytes)>;

    ResourceModule() = default;
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    // Adds or replaces a resource.
    void Add(ResourceType type, int id, std::vector<uint8_t> bytes);
    void AddLoader(ResourceType type, int id, Loader loader);
    bool Remove(ResourceType type, int id);

    // Whether the module carries the resource.
    bool Contains(ResourceType type, int id) const;
    // Loads a resource: 0 and its bytes; ENOENT when the module does not carry
    // it; the loader's error code when it cannot be read.
    int Load(ResourceType type, int id, ResourceBytes& bytes) const;

private:
    struct Entry {
        ResourceBytes bytes;
        Loader loader;
    };
    mutable std::mutex fLock;
    std::map<std::pair<ResourceType, int>, Entry> fEntries;
};

// The plug-in's own resources.
ResourceModule& PluginResources();

// The bytes of a "STR#" resource: a little-endian signed 16-bit count, then
// the strings one after another, each NUL-terminated.
std::vector<uint8_t> BuildStringListResource(const std::vector<std::string_view>& strings);

}  // namespace kivplat
