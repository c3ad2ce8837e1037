/*
 * Holds one dlopen handle from construction to destruction, so an address answered by Symbol must
 * not be used after the PluginLibrary is gone.
 */
#include "hostemu/PluginLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

namespace ruv2host {

PluginLibrary::PluginLibrary(const std::string& path) : fPath(path) {
    fHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!fHandle) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load plug-in \"" + path + "\": " + (why ? why : "unknown error"));
    }
}

PluginLibrary::~PluginLibrary() {
    if (fHandle) dlclose(fHandle);
}

void* PluginLibrary::Symbol(const char* name) const {
    return fHandle ? dlsym(fHandle, name) : nullptr;
}

std::string PluginLibrary::DefaultPath() {
    if (const char* env = std::getenv("KIV_PLUGIN")) {
        // A variable that is set but empty counts as unset and gives the built-in path.
        if (*env) return env;
    }
    return KIV_DEFAULT_PLUGIN;
}

}  // namespace ruv2host
