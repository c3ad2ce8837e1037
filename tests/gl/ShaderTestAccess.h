// The shader library's private steps, for its tests, and a shader root of a
// test's own (a temporary folder named by KIV_SHADER_PATH, the catalogue
// started afresh).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/ShaderFile.h"
#include "gl/ShaderManager.h"
#include "platform/FileEncryptor.h"
#include "shell/tables/TempEnvironment.h"

namespace OGL_KIV7_AVX {
struct ShaderTestAccess {
    static void Load(Shader& s, const std::string& path) { s.LoadDefault(path.c_str()); }
    static void AddArg(Shader& s, ShaderArg* a) { s.AddArg(a); }
    static int Files(const Shader& s) { return s.NumShaderFiles(); }
    static bool Failed(const Shader& s, int file) { return s.Failed(file); }
    // The index is cast unchecked, so file must name an existing entry; a negative number would
    // turn into a huge index.
    static unsigned Program(const Shader& s, int file) { return s.fFragmentPrograms[std::size_t(file)]; }
    // Returns the manager's own list by reference, so a change made through it reaches the
    // manager.
    static std::vector<unsigned>& Group(const char* name) { return ShaderManager::fShaderSubGroups[Text(name)]; }
    static void SetCategoryDefaults() { ShaderManager::SetCategoryDefaults(); }
    static bool GenerateTextureCoord(const char* text) { return ShaderManager::GenerateTextureCoord(text); }
    static unsigned Convolution(const char* name, float size, float& factor) {
        return ShaderManager::SetConvolution(name, size, factor, 6);
    }
};
}  // namespace OGL_KIV7_AVX

namespace kivtest {

// Makes the parent folders first, as an ofstream creates none. The temporary stream closes at the
// end of its statement, so the file is complete on return.
inline void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A failed ASSERT_EQ leaves just this helper; the calling test runs on with the failure recorded.
inline void ScrambleFile(const std::string& path) {
    kivplat::CFileEncryptor encryptor;
    ASSERT_EQ(encryptor.EncryptFile(path.c_str(), /*replace=*/true), 1);
}

// folder must stay declared before env, which takes its value from it.
struct ShaderRoot {
    TempFolder folder;
    ScopedEnv env{"KIV_SHADER_PATH", folder.Path()};
    // The root is empty at this point, so a test that writes files calls Start again to have them
    // read.
    ShaderRoot() { Start(); }
    // This body runs before the members are destroyed, so the manager is reset while the folder
    // still exists.
    ~ShaderRoot() {
        OGL_KIV7_AVX::ShaderManager::ResetForTests();
        OGL_KIV7_AVX::ShaderManager::SetShadersAvailable(false);
    }
    // Reads the root (and the files written so far) afresh.
    void Start() {
        OGL_KIV7_AVX::ShaderManager::ResetForTests();
        OGL_KIV7_AVX::ShaderManager::Init();
    }
    std::string operator/(const std::string& name) const { return folder.Path() + "/" + name; }
};

}  // namespace kivtest
