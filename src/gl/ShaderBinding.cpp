// The shader library's binding: ARB programs and CPU shader modules,
// parameters, texture functions and the host hook.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "gl/GlContext.h"
#include "gl/GlState.h"
#include "gl/NoiseTexture.h"
#include "gl/PixelFormats.h"
#include "gl/ShaderManager.h"
#include "platform/FileEncryptor.h"
#include "platform/Module.h"

namespace OGL_KIV7_AVX {

// While this is false, BindShader refuses every shader, and SendParameter, EnableShaders and the
// deformer calls return before touching GL or a module.
bool ShaderManager::fShadersAvailable = false;
// BindShader points the vertex and fragment slots at the same object. The pointers do not own it:
// ResetBoundState nulls them and deletes nothing.
Shader* ShaderManager::fBoundVertexShader = nullptr;
Shader* ShaderManager::fBoundFragmentShader = nullptr;
// Set for displacement shaders, which run in a CPU module. The deformer calls test it, so a module
// that was merely loaded to read its description does not receive them.
Shader* ShaderManager::fBoundCpuShader = nullptr;
// The name BindArbShader last handed to GL. It is recorded before that method reports success or
// failure, so ask IsShaderBound, not this number, whether a shader is in use.
unsigned ShaderManager::fBoundFragmentProgram = 0;
unsigned ShaderManager::fBoundVertexProgram = 0;

namespace {

// The entry points of the current CPU shader module.
using DescriptionFn = int (*)(char*, int);
using Parameter1fFn = void (*)(int, float);
using Parameter3fFn = void (*)(int, float, float, float);
using SetBoundFn = void (*)(float, float, float, float, float, float);
using PointerFn = void (*)(void*);
using ProcessFn = void* (*)(void*, void*, void*, void*);

// A plain table of addresses, replaced as a whole when another module becomes current. It does not
// own the handle, so overwriting the table unloads nothing.
struct CpuModule {
    void* handle = nullptr;
    // Called twice by CpuShaderData: with a null buffer to learn the length, then with a buffer to
    // fill.
    DescriptionFn description = nullptr;
    Parameter1fFn setParameter1f = nullptr;
    Parameter3fFn setParameter3f = nullptr;
    SetBoundFn setBound = nullptr;
    void* setHostInfo = nullptr;
    // This pointer and the two instance pointers may stay null in a usable module, so each caller
    // tests them first.
    PointerFn getProperties = nullptr;
    PointerFn instanceSetup = nullptr;
    PointerFn instanceSetdown = nullptr;
    ProcessFn process = nullptr;
};
// One table serves the whole process: binding a second CPU shader redirects the parameter and
// deformer calls to the new module.
CpuModule sModule;

// The cast cannot be checked by the compiler: F must match the signature the module really
// exports, or the later call is undefined. A null address stays null.
template <class F>
F Symbol(void* module, const char* name) {
    return reinterpret_cast<F>(kivplat::ModuleSymbol(module, name));
}

// Makes the module's entry points current; null (and nothing current) when
// a required one is missing.
void* BindCpuShaderModule(void* handle) {
    // Cleared before anything is tested, so a null handle or an incomplete module leaves no
    // earlier module's entry points in use.
    sModule = CpuModule();
    if (!handle) return nullptr;
    // The lookups fill a local table. sModule is assigned after the required ones are found, so
    // callers do not see a half-filled table.
    CpuModule m;
    m.handle = handle;
    m.description = Symbol<DescriptionFn>(handle, "Description");
    m.setParameter1f = Symbol<Parameter1fFn>(handle, "SetParameter1f");
    m.setParameter3f = Symbol<Parameter3fFn>(handle, "SetParameter3f");
    m.setBound = Symbol<SetBoundFn>(handle, "SetBound");
    m.setHostInfo = kivplat::ModuleSymbol(handle, "SetHostInfo");
    m.getProperties = Symbol<PointerFn>(handle, "GetProperties");
    m.instanceSetup = Symbol<PointerFn>(handle, "InstanceSetup");
    m.instanceSetdown = Symbol<PointerFn>(handle, "InstanceSetdown");
    m.process = Symbol<ProcessFn>(handle, "Process");
    if (!m.description || !m.setParameter1f || !m.setParameter3f || !m.setBound || !m.process) return nullptr;
    sModule = m;
    return handle;
}

// A module path: absolute, below the shader root, without ".." steps.
bool IsModulePathAllowed(const std::string& path) {
    const String& root = ShaderManager::ShaderPath();
    // An empty root must refuse every path: comparing zero characters on the next line would
    // otherwise match anything.
    if (root.GetLength() == 0 || path.empty() || path[0] != '/') return false;
    // The comparison is by characters, so the path has to spell the root exactly as ShaderPath()
    // does.
    if (path.compare(0, std::size_t(root.GetLength()), root.str()) != 0) return false;
    // The prefix alone would accept a path that climbs out again: with root "/s/", "/s/../x.cvs"
    // passes the test above and is refused here for its "/../".
    return path.find("/../") == std::string::npos && path.find("\\..\\") == std::string::npos;
}

// One cached noise texture, found again by name. A texture of 0 marks an empty slot.
struct ProceduralSlot {
    std::string name;
    GLuint texture = 0;
    // Raised on each hit and each rebuild and kept when the slot changes its name, so it counts
    // use of the slot rather than of one texture.
    unsigned uses = 0;
};
ProceduralSlot sProcedural[3];
// The noise source behind the cached textures, built at the first cache miss and then reused for
// each later one.
std::unique_ptr<FilteredNoise> sLattice;

// Holds one kernel texture, keyed by name, size and kernel size. The name does not enter the
// weights, yet a different name still forces a rebuild.
struct ConvolutionCache {
    std::string name;
    float size = 0;
    float kernelSize = 0;
    GLuint texture = 0;
    // Kept beside the texture because it comes out of computing the weights, which a cache hit
    // skips.
    float factor = 0;
} sConvolution;

}  // namespace

// Forgets what is bound but leaves GL alone: program modes stay as they were, so a caller that
// wants fixed-function drawing disables them itself. The current module's table goes too, and the
// next BindShader resolves it again.
void ShaderManager::ResetBoundState() {
    fBoundVertexShader = fBoundFragmentShader = fBoundCpuShader = nullptr;
    fBoundFragmentProgram = fBoundVertexProgram = 0;
    sModule = CpuModule();
}

// ---------------------------------------------------------------- binding
bool ShaderManager::BindShader(Shader* shader, eShaderProgamType type) {
    if (!fShadersAvailable || !shader || shader->Failed(0)) return false;
    // Displacement shaders have no ARB program. Filling all three slots makes IsShaderBound report
    // them as well.
    if (shader->Type() == eRSDisplacement) {
        if (!BindCpuShader(shader)) return false;
        fBoundCpuShader = fBoundFragmentShader = fBoundVertexShader = shader;
        return true;
    }
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    // Covers a shader whose vertex program already exists. On the first bind it is still 0, and
    // BindArbShader enables the mode when it creates the program.
    if (shader->fVertexProgram) glEnable(GL_VERTEX_PROGRAM_ARB);
    bool bound = BindArbShader(shader, type);
    // A shader without a usable file for the requested type falls back to its main program. A
    // request for the main program is not repeated.
    if (!bound && type != eProgramMain) bound = BindArbShader(shader, eProgramMain);
    if (bound) {
        fBoundFragmentShader = fBoundVertexShader = shader;
        return true;
    }
    // Failure returns drawing to the fixed-function pipeline; leaving the modes enabled would draw
    // with whatever program was last bound.
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    return false;
}

// Loads programs on first use and binds them from then on. It picks an index into the shader's
// per-file arrays and the type that names the source file, then loads the fragment program, then
// the vertex program shared by all the files.
bool ShaderManager::BindArbShader(Shader* shader, eShaderProgamType type) {
    int file = 0;
    eShaderProgamType fileType = eProgramMain;
    if (shader->Type() == eRSSurface) {
        file = int(type);
        fileType = type;
    } else if (shader->Type() == eRSImageProcess) {
        const bool passes = shader->fNumPasses >= 1;
        // Pass types start at 5. With passes declared, type 7 gives file 2 and file type 7, whose
        // extension is "ip3", while the main type gives file 0 and file type 5, the description
        // file itself.
        file = type == eProgramMain ? 0 : int(type) - 5;
        fileType = eShaderProgamType(type == eProgramMain ? (passes ? 5 : 0) : (passes ? file + 5 : file));
    }
    // Rejects a type the shader has no file for: type 3 on an image process shader gives 3 - 5 =
    // -2.
    if (file < 0 || std::size_t(file) >= shader->fFragmentPrograms.size()) return false;
    const std::size_t i = std::size_t(file);
    // A name of 0 means the file was not tried yet. The name is stored before loading, so a
    // program that fails is not loaded again at each bind.
    if (shader->fFragmentPrograms[i] == 0) {
        GLuint name = 0;
        Need(_glGenProgramsARB)(1, &name);
        // glProgramStringARB acts on the program bound to the target, so the new name has to be
        // bound before LoadArbShader runs.
        Need(_glBindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, name);
        shader->fFragmentPrograms[i] = name;
        bool loaded = false;
        try {
            loaded = LoadArbShader(shader->GpuFragmentShaderFile(fileType), GL_FRAGMENT_PROGRAM_ARB);
        } catch (...) {
            // A parse error arrives as an exception. The flag is set before passing it on, so
            // later binds fail quietly instead of reporting the same error again.
            shader->fFailed[i] = 1;
            throw;
        }
        shader->fFailed[i] = !loaded;
    }
    // Read after the fragment load and before the vertex load: a failed fragment program makes
    // loading a vertex program pointless.
    const bool failedBefore = shader->fFailed[i] != 0;
    const bool hasVertexFile = shader->fVertexFile.GetLength() != 0;
    if (!failedBefore && hasVertexFile && shader->fVertexProgram == 0) {
        glEnable(GL_VERTEX_PROGRAM_ARB);
        GLuint name = 0;
        Need(_glGenProgramsARB)(1, &name);
        Need(_glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, name);
        shader->fVertexProgram = name;
        bool loaded = false;
        try {
            loaded = LoadArbShader(shader->fVertexFile, GL_VERTEX_PROGRAM_ARB);
        } catch (...) {
            // A vertex program failure is charged to the fragment file being bound, since the two
            // are used as a pair.
            shader->fFailed[i] = 1;
            throw;
        }
        shader->fFailed[i] = !loaded;
    }
    const unsigned vertex = !failedBefore && hasVertexFile ? shader->fVertexProgram : 0u;
    fBoundFragmentProgram = shader->fFragmentPrograms[i];
    fBoundVertexProgram = vertex;
    // Needed even though loading has bound the name already: on later calls nothing was loaded,
    // and another shader's program may be bound.
    Need(_glBindProgramARB)(GL_FRAGMENT_PROGRAM_ARB, fBoundFragmentProgram);
    if (vertex) Need(_glBindProgramARB)(GL_VERTEX_PROGRAM_ARB, vertex);
    return shader->fFailed[i] == 0;
}

// The program to fill must already be bound to the target. Returns false if the file cannot be
// read, true if GL accepts the text, and throws if GL rejects it.
bool ShaderManager::LoadArbShader(const char* path, int target) {
    int32_t length = 0;
    // The text of a scrambled file, deciphered, or the file as stored.
    std::unique_ptr<unsigned char[]> text = kivplat::ReadTextFile(path, 0x7FFFFFFFu, length);
    if (!text) return false;
    const char* program = reinterpret_cast<const char*>(text.get());
    // The size is measured up to the first zero byte, so the text must be zero-terminated.
    const GLsizei size = GLsizei(std::strlen(program));
    Need(_glProgramStringARB)(GLenum(target), GL_PROGRAM_FORMAT_ASCII_ARB, size, program);
    GLint position = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    if (position == -1) return true;
    // The ARB extensions set the position to -1 for success and to the string's length for an
    // error found only after the whole text was read, where no single place is to blame.
    if (position == size) throw OwnedError(std::string("Unknown ARB shader program parse error in \"") + path + "\"");
    throw OwnedError(std::string("ARB shader program error in \"") + path + "\":");
}

// Cuts the statement around the position out of the text in place and returns a pointer into the
// same buffer. For "A;B C;D" and position 4 it walks back to 2, ends the string at 5 and returns
// "B C". The caller's text is changed.
char* ShaderManager::PrintArbErrorLine(char* text, int position) {
    if (!text || position < 0) return text;
    const int length = int(std::strlen(text));
    if (position > length) position = length;
    int start = position;
    while (start > 0 && text[start - 1] != ';') --start;
    char* end = std::strchr(text + position, ';');
    if (end) *end = '\0';
    return text + start;
}

bool ShaderManager::BindCpuShader(Shader* shader) {
    if (!shader->fCpuShader) {
        // An earlier failure is remembered in the shader's first flag, so a missing module is not
        // searched for at each bind.
        if (shader->Failed(0)) return false;
        shader->fCpuShader = InitCpuShaderProgram(shader->fPath);
        if (!shader->fCpuShader) {
            if (!shader->fFailed.empty()) shader->fFailed[0] = 1;
            return false;
        }
    }
    // The module may be loaded while another one is current, so its entry points are made current
    // again on each bind.
    return BindCpuShaderModule(reinterpret_cast<void*>(shader->fCpuShader)) != nullptr;
}

// Takes the name by reference and zeroes it, so a second call does nothing.
void ShaderManager::DeleteArbShader(unsigned& program) {
    if (!program) return;
    GLuint name = program;
    Need(_glDeleteProgramsARB)(1, &name);
    program = 0;
}

// Enabling turns no program mode on; it just clears the records, and the next BindShader enables
// what it needs.
void ShaderManager::EnableShaders(bool enable) {
    if (!fShadersAvailable) return;
    if (!enable) {
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDisable(GL_VERTEX_PROGRAM_ARB);
    }
    ResetBoundState();
}

bool ShaderManager::IsShaderBound() {
    return fShadersAvailable && (fBoundVertexShader != nullptr || fBoundFragmentShader != nullptr);
}

// GetArbID gives -1 for a variable with no register or register 0, so a positive result means the
// vertex side really takes a tangent.
bool ShaderManager::IsBinormalTangentShaderBound() {
    return fShadersAvailable && fBoundVertexShader && fBoundVertexShader->GetArbID("tangent", eProgramMain) > 0;
}

// ---------------------------------------------------------------- CPU shader modules
uint64_t ShaderManager::InitCpuShaderProgram(const char* path) {
    // Any path that is not an allowed "cvs" file leaves the handle null, which clears the current
    // module and returns 0. On success the module stays current, and Shader::LoadDefault depends
    // on that when it calls CpuShaderData next.
    const String file = Text(path);
    void* handle = nullptr;
    if (file.Extension() == String(std::string("cvs")) && IsModulePathAllowed(file.str()))
        handle = kivplat::LoadModule(file.str());
    // A loaded module stays loaded for the process.
    return reinterpret_cast<uint64_t>(BindCpuShaderModule(handle));
}

String ShaderManager::CpuShaderData() {
    if (!sModule.description) return String();
    const int n = sModule.description(nullptr, 0);
    if (n <= 0) return String();
    // The extra byte keeps the text terminated even if the module fills all n characters. The
    // resize below then drops what follows the first zero.
    std::string text(std::size_t(n) + 1, '\0');
    sModule.description(text.data(), n);
    text.resize(std::strlen(text.c_str()));
    return String(text);
}

void ShaderManager::SetDeformerBound(const p3f& low, const p3f& high) {
    if (fShadersAvailable && fBoundCpuShader && sModule.setBound)
        sModule.setBound(low.x, low.y, low.z, high.x, high.y, high.z);
}

void ShaderManager::GetDeformerProperties(void* data) {
    if (fShadersAvailable && fBoundCpuShader && sModule.getProperties) sModule.getProperties(data);
}
void ShaderManager::SetupDeformerInstance(void* data) {
    if (fShadersAvailable && fBoundCpuShader && sModule.instanceSetup) sModule.instanceSetup(data);
}
void ShaderManager::SetdownDeformerInstance(void* data) {
    if (fShadersAvailable && fBoundCpuShader && sModule.instanceSetdown) sModule.instanceSetdown(data);
}

// ---------------------------------------------------------------- parameters
// One parameter of 1 to 4 values to the bound module, vertex attribute or
// fragment program local parameter, each side with its own padding.
void ShaderManager::SendParameter(eShaderType target, const char* name, const float* v, int count, int id,
                                  eShaderProgamType type) {
    // Expects a count of 1 to 4 and at least that many values at v.
    if (!fShadersAvailable || !v) return;
    const float x = v[0], y = count > 1 ? v[1] : 0, z = count > 2 ? v[2] : 0, w = count > 3 ? v[3] : 0;
    if (target == eShaderCpu) {
        if (!fBoundCpuShader) return;
        // CPU parameters go by id alone; the name is not looked up. The module takes one value or
        // three, so two values are sent with z = 0 and a fourth is not passed.
        if (count == 1 && sModule.setParameter1f) sModule.setParameter1f(id, x);
        else if (count > 1 && sModule.setParameter3f) sModule.setParameter3f(id, x, y, z);
        return;
    }
    if (target != eShaderVertex && target != eShaderFragment) return;
    Shader* shader = target == eShaderVertex ? fBoundVertexShader : fBoundFragmentShader;
    if (!shader) return;
    // A caller that has kept the register number passes it as id and skips the lookup by name.
    if (id < 0) id = name ? shader->GetArbID(name, type) : -1;
    if (id < 0) return;
    // Two values get z = 1 here but z = 0 on the fragment side below. GL itself fills the
    // components a shorter attribute call leaves out, with w = 1.
    if (target == eShaderVertex) {
        if (count == 1) Need(_glVertexAttrib1f)(GLuint(id), x);
        else if (count == 2) Need(_glVertexAttrib3f)(GLuint(id), x, y, 1);
        else if (count == 3) Need(_glVertexAttrib3f)(GLuint(id), x, y, z);
        else Need(_glVertexAttrib4f)(GLuint(id), x, y, z, w);
        return;
    }
    // One row per count: a single 0.5 becomes (0.5, 0.5, 0.5, 0.5), while three values get w = 1.
    const float p[4][4] = {{x, x, x, x}, {x, y, 0, 0}, {x, y, z, 1}, {x, y, z, w}};
    const float* q = p[count - 1];
    // Local parameters belong to the program object bound at this moment, so a shader must be
    // bound before its parameters are sent.
    Need(_glProgramLocalParameter4fARB)(GL_FRAGMENT_PROGRAM_ARB, GLuint(id), q[0], q[1], q[2], q[3]);
}

void ShaderManager::SetShaderParameter1f(eShaderType target, const char* name, float x, int id,
                                         eShaderProgamType type) {
    SendParameter(target, name, &x, 1, id, type);
}
void ShaderManager::SetShaderParameter2fv(eShaderType target, const char* name, const float* v, int id,
                                          eShaderProgamType type) {
    SendParameter(target, name, v, 2, id, type);
}
void ShaderManager::SetShaderParameter3fv(eShaderType target, const char* name, const float* v, int id,
                                          eShaderProgamType type) {
    SendParameter(target, name, v, 3, id, type);
}
void ShaderManager::SetShaderParameter4fv(eShaderType target, const char* name, const float* v, int id,
                                          eShaderProgamType type) {
    SendParameter(target, name, v, 4, id, type);
}

int ShaderManager::GetShaderParameterVertexArbID(const char* name) {
    return fBoundVertexShader ? fBoundVertexShader->GetArbID(name, eProgramMain) : -1;
}

// ---------------------------------------------------------------- texture functions
eShaderFunc ShaderManager::GetShaderFunctionID(const char* name) {
    // Names are compared by their first characters, so "GenerateText" is enough for the second
    // one. Shader::Parse turns eFuncNone into an error.
    if (!name) return eFuncNone;
    if (!std::strncmp(name, "EnableTexGen", 12)) return eFuncEnableTexGen;
    if (!std::strncmp(name, "GenerateTextureCoord", 12)) return eFuncGenerateTextureCoord;
    if (!std::strncmp(name, "Set3dProceduralTexture", 12)) return eFuncSet3dProceduralTexture;
    if (!std::strncmp(name, "Convolution", 11)) return eFuncConvolution;
    if (!std::strncmp(name, "CPUBlur", 7)) return eFuncCPUBlur;
    return eFuncNone;
}

// Runs an argument's functions in declaration order on the active texture unit. The order matters:
// texture coordinates must be enabled before GenerateTextureCoord, which skips disabled ones.
void ShaderManager::ExecuteShaderFunctions(const ShaderArg* argument, const ShaderValues& values,
                                           eShaderProgamType type) {
    if (!argument) return;
    const auto& functions = argument->ExecuteFunctions();
    const auto& texts = argument->ExecuteArguments();
    static constexpr GLenum kCoordinates[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const char* text = i < texts.size() ? texts[i].c_str() : "";
        switch (functions[i]) {
        case eFuncEnableTexGen: {
            const std::size_t length = std::strlen(text);
            for (std::size_t k = 0; k < 4; ++k) {
                if (k < length) glEnable(kCoordinates[k]);
                else glDisable(kCoordinates[k]);
            }
            break;
        }
        case eFuncGenerateTextureCoord: GenerateTextureCoord(text); break;
        case eFuncSet3dProceduralTexture: Set3dProceduralTexture(text); break;
        case eFuncConvolution: {
            const Shader* shader = values.GetShader();
            if (!shader) break;
            const Arg* size = values.GetShaderArg("s_size");
            const int factorID = shader->GetArbID("factor", type);
            // Without a size argument or a "factor" register the kernel could not be used, so the
            // function stops before making a texture.
            if (!size || factorID < 0) break;
            float factor = 0;
            // Half of s_size is the kernel's scale: an s_size of 4 gives 2, on a 6 by 6 grid.
            SetConvolution(text, size->GetFloat() * 0.5f, factor, 6);
            if (fShadersAvailable && fBoundFragmentShader)
                Need(_glProgramLocalParameter4fARB)(GL_FRAGMENT_PROGRAM_ARB, GLuint(factorID), factor, factor,
                                                    factor, factor);
            break;
        }
        default: break;
        }
    }
}

// Each character stands for S, T, R and Q in turn: "1010" enables S and R and disables T and Q.
// Coordinates past the end of the text are disabled, so null disables all four.
void ShaderManager::EnableTexGen(const char* flags) {
    static constexpr GLenum kCoordinates[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    const std::size_t length = flags ? std::strlen(flags) : 0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (k < length && flags[k] == '1') glEnable(kCoordinates[k]);
        else glDisable(kCoordinates[k]);
    }
}

bool ShaderManager::GenerateTextureCoord(const char* text) {
    GLint active = GL_TEXTURE0, units = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    const int unit = active - GL_TEXTURE0;
    // Coordinate generation exists on the fixed-function units alone, which can be fewer than the
    // image units a fragment program can read.
    if (unit < 0 || unit > units - 1 || !text) return false;
    char mode[32] = {}, plane[32] = {};
    float p[16] = {};
    const int fields = std::sscanf(text, "%31s %31s %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", mode, plane, &p[0],
                                   &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9], &p[10], &p[11],
                                   &p[12], &p[13], &p[14], &p[15]);
    // Two words and sixteen plane values make 18 fields; a shorter text changes nothing.
    if (fields < 18) return false;
    const GLint generation = !std::strncmp(mode, "GL_OBJECT_LINEAR", 5) ? GL_OBJECT_LINEAR
                             : !std::strncmp(mode, "GL_SPHERE_MAP", 5)  ? GL_SPHERE_MAP
                                                                         : GL_EYE_LINEAR;
    // The plane follows the mode word, by the same five leading characters as above, so
    // object-linear generation gets object planes.
    const GLenum planeName = !std::strncmp(mode, "GL_OBJECT_PLANE", 5) ? GL_OBJECT_PLANE : GL_EYE_PLANE;
    static constexpr GLenum kCoordinates[] = {GL_S, GL_T, GL_R, GL_Q};
    static constexpr GLenum kEnables[] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    bool enabled[4];
    for (int k = 0; k < 4; ++k) {
        enabled[k] = glIsEnabled(kEnables[k]) == GL_TRUE;
        if (enabled[k]) glTexGeni(kCoordinates[k], GL_TEXTURE_GEN_MODE, generation);
    }
    // GL transforms an eye plane by the inverse of the model matrix current when it is given. With
    // the identity loaded, the planes are stored as written in the shader file.
    PushModelMatrix model;
    Matrix::LoadIdentity();
    // The sixteen values are four planes in a row: R, for k = 2, reads p[8] to p[11].
    for (int k = 0; k < 4; ++k)
        if (enabled[k]) glTexGenfv(kCoordinates[k], planeName, &p[4 * k]);
    return true;
}

unsigned ShaderManager::Set3dProceduralTexture(const char* name) {
    glEnable(GL_TEXTURE_3D);
    const std::string key = name ? name : "";
    // glIsTexture guards against a cached name that GL no longer knows, which then falls through
    // to a rebuild.
    for (ProceduralSlot& slot : sProcedural)
        if (slot.texture && slot.name == key && glIsTexture(slot.texture)) {
            glBindTexture(GL_TEXTURE_3D, slot.texture);
            ++slot.uses;
            return slot.texture;
        }
    // Picks the slot with the fewest uses, the first one on a tie: counts of 3, 1 and 1 select the
    // second. Unused slots have a count of 0 and are therefore filled first.
    ProceduralSlot* slot = &sProcedural[0];
    for (ProceduralSlot& s : sProcedural)
        if (s.uses < slot->uses) slot = &s;
    ++slot->uses;
    if (slot->texture) glDeleteTextures(1, &slot->texture);
    // Zeroed before the new texture is made, so the slot counts as empty if making it throws.
    slot->texture = 0;
    slot->name = key;
    if (!sLattice) sLattice.reset(new FilteredNoise(16, 16, 16));
    // The first two letters of the name choose the noise, in capitals; any other name, the empty
    // one included, gives absolute noise.
    NoiseMode mode = eNoiseAbsolute;
    if (!key.compare(0, 2, "NO")) mode = eNoiseSigned;
    else if (!key.compare(0, 2, "VE")) mode = eNoiseVeins;
    else if (!key.compare(0, 2, "RA")) mode = eNoiseRaw;
    else if (!key.compare(0, 2, "DI")) mode = eNoiseDistance;
    const int edge = mode == eNoiseRaw ? 16 : 64;
    const float scale = mode == eNoiseRaw || mode == eNoiseDistance ? 1.0f : 2.0f;
    slot->texture = sLattice->createNoiseTexture3D(edge, edge, edge, scale, 1.0f, mode);
    return slot->texture;
}

std::vector<float> GaussianQuarterKernel(int n, float s, float& factor) {
    std::vector<float> w(n > 0 ? std::size_t(n) * std::size_t(n) : 0);
    factor = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = double(i) / s, y = double(j) / s;
            w[std::size_t(i) * std::size_t(n) + std::size_t(j)] =
                float(0.4693438592958 * std::pow(2.71828, -0.692041522491345 * (x * x + y * y)));
        }
    // Element 0 counts once and the others four times, for the four quarters. For n = 2 and s = 1
    // that is 0.469 + 4 * (0.235 + 0.235 + 0.118), about 2.82.
    for (std::size_t k = 0; k < w.size(); ++k) factor += k == 0 ? w[k] : 4 * w[k];
    return w;
}

unsigned ShaderManager::CreateGaussianQuarterKernelTextureRect(int n, float s, float& factor) {
    const std::vector<float> weights = GaussianQuarterKernel(n, s, factor);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
    // Nearest filtering hands the shader single weights, not blends of neighbours.
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Rectangle textures cannot repeat: the kernel's edge is clamped.
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are tightly packed. With an alignment of 8, a row of five floats, 20 bytes, would be
    // read as 24. The caller's setting is put back after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_LUMINANCE, n, n, 0, GL_LUMINANCE, GL_FLOAT, weights.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return name;
}

unsigned ShaderManager::SetConvolution(const char* name, float size, float& factor, int kernelSize) {
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    const std::string key = name ? name : "";
    // Sizes within 0.001 count as equal. A hit does not update the stored size, so small steps
    // cannot drift away from the size the texture was built with.
    if (sConvolution.texture && sConvolution.name == key && std::fabs(sConvolution.size - size) < 0.001f &&
        glIsTexture(sConvolution.texture) && sConvolution.kernelSize == float(kernelSize)) {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, sConvolution.texture);
        factor = sConvolution.factor;
        return sConvolution.texture;
    }
    if (sConvolution.texture) glDeleteTextures(1, &sConvolution.texture);
    sConvolution.name = key;
    sConvolution.size = size;
    sConvolution.kernelSize = float(kernelSize);
    sConvolution.texture = CreateGaussianQuarterKernelTextureRect(kernelSize, size, sConvolution.factor);
    factor = sConvolution.factor;
    return sConvolution.texture;
}

// ---------------------------------------------------------------- the host hook
bool ShaderManager::SetTovikAsShaderHost(void* module) {
    if (!module) return false;
    using UtilityRegistration = void (*)(bool (*)(const char*));
    using UnbindRegistration = void (*)(void (*)());
    auto utility = Symbol<UtilityRegistration>(module, "SetTovikUtilityCallback");
    // Each callback is registered if its symbol exists, so one may be in place even when the
    // result is false.
    if (utility) utility(&HostUtilityCallback);
    auto unbind = Symbol<UnbindRegistration>(module, "SetTovikUnbindShader");
    if (unbind) unbind(&HostUnbindCallback);
    return utility && unbind;
}

bool ShaderManager::HostUtilityCallback(const char* name) {
    // The old binding is forgotten first, so a failed lookup cannot leave the previous shader
    // recorded as bound.
    if (fShadersAvailable) ResetBoundState();
    auto it = name ? fUtilityShaders.find(Text(name)) : fUtilityShaders.end();
    if (it != fUtilityShaders.end() && BindShader(it->second, eProgramMain)) return true;
    if (fShadersAvailable) {
        // Reached for an unknown name and for a shader that would not bind; in both cases the host
        // is left without programs.
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glDisable(GL_VERTEX_PROGRAM_ARB);
        ResetBoundState();
    }
    return false;
}

// Leaves the same state as EnableShaders(false): both modes off and nothing recorded as bound.
void ShaderManager::HostUnbindCallback() {
    if (!fShadersAvailable) return;
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_VERTEX_PROGRAM_ARB);
    ResetBoundState();
}

}  // namespace OGL_KIV7_AVX
