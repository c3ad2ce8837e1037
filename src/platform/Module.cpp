/*
 * Wraps the dynamic loader: it maps library names, opens and closes modules, finds symbols and
 * locates the folder of loaded code. A failed load keeps its message per thread.
 */
#include "platform/Module.h"

#include <dlfcn.h>

namespace kivplat {

namespace {
thread_local std::string tLastError;
}

std::string ModuleFileName(const std::string& name) {
    const std::string dll = ".dll";
    if (name.size() >= dll.size()) {
        std::string tail = name.substr(name.size() - dll.size());
        // Folds ASCII letters only, independent of locale, so "X.DLL" also becomes "X.so".
        for (char& c : tail) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == dll) return name.substr(0, name.size() - dll.size()) + ".so";
    }
    return name;
}

void* LoadModule(const std::string& path) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror clears its message when read, so the text is copied at once.
        const char* e = dlerror();
        tLastError = e ? e : "unknown error";
    }
    return h;
}

void* ModuleSymbol(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void FreeModule(void* module) {
    if (module) dlclose(module);
}

std::string LastModuleError() { return tLastError; }

std::string FolderOfAddress(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    std::string file = info.dli_fname;
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace kivplat
