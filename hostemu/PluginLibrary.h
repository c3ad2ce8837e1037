// A plug-in module loaded the way the editing host loads it.
#pragma once
#include <string>

namespace ruv2host {

class PluginLibrary {
public:
    // Loads the module (dlopen, RTLD_NOW | RTLD_LOCAL).  Throws std::runtime_error
    // naming the path and the loader's message when it cannot be loaded.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& Path() const { return fPath; }
    // The address of an exported symbol, or nullptr when the module lacks it.
    void* Symbol(const char* name) const;

    // The plug-in of this build tree (set at configure time).
    static std::string DefaultPath();

private:
    std::string fPath;
    void* fHandle = nullptr;
};

}  // namespace ruv2host
