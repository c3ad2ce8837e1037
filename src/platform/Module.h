// Loading of shared libraries by name (in place of the system's module loader).
#pragma once
#include <string>

namespace kivplat {

// A library name as the code spells it ("KIV7_16bit.dll") mapped to the file
// name on this system ("KIV7_16bit.so").  Names without ".dll" are kept.
std::string ModuleFileName(const std::string& name);

// Loads a library with RTLD_NOW | RTLD_LOCAL, so that it never binds to the
// code or statics of another library of the same names.  Null on failure;
// LastModuleError() then tells why.
void* LoadModule(const std::string& path);
void* ModuleSymbol(void* module, const char* name);
void FreeModule(void* module);
std::string LastModuleError();

// The folder (without a trailing '/') of the shared object that contains the
// given address, or "" when it cannot be found.
std::string FolderOfAddress(const void* address);

}  // namespace kivplat
