// Fuzz target: a shader description file, plain or scrambled, read by the
// shader library's parser from a file and as a module's text in memory.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "gl/GlCard.h"
#include "gl/ShaderFile.h"
#include "gl/ShaderManager.h"
#include "gl/ShaderText.h"
#include "tests/fuzz/FuzzFiles.h"

namespace OGL_KIV7_AVX {
struct ShaderTestAccess {
    static void Load(Shader& s, const std::string& path) { s.LoadDefault(path.c_str()); }
};
}  // namespace OGL_KIV7_AVX

namespace ogl = OGL_KIV7_AVX;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The card class from a name, not from a GL context.
    static const bool sCard = (ogl::SetCardClassOverride("fuzzing renderer"), true);
    (void)sCard;
    const std::string& folder = kivfuzz::FuzzFolder();
    if (folder.empty()) return 0;
    const std::string path = folder + "/shader.arb";
    if (!kivfuzz::WriteBytes(path, data, size)) return 0;
    ogl::Shader shader;
    try {
        ogl::ShaderTestAccess::Load(shader, path);
    } catch (const std::exception&) {
    }
    // Every query over what was read.
    std::vector<ogl::String> names;
    shader.ArgNames(names);
    for (const ogl::String& name : names) {
        (void)shader.GetArgIdx(name);
        (void)shader.GetArbID(name, ogl::eProgramMain);
        (void)shader.GetPoint(name);
    }
    ogl::ShaderValues values(&shader, nullptr);
    (void)values.GetMainTexture();

    ogl::ParseFile text(reinterpret_cast<const char*>(data), int(size));
    char line[1024];
    while (text.GetNextLine(line, sizeof line) > 0) {
        ogl::ParseString tokens(line);
        while (tokens.Bracketed() && tokens.Quoted()) {
        }
    }
    return 0;
}
