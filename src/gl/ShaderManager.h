// The shader library: the process-wide catalogue of file-based shaders found
// below the shader root, sorted into seven kinds, indexed by shader ID and
// grouped into sub-groups that share a "Type: " selector; and the binding of
// a catalogued shader to GL, as an ARB vertex and fragment program pair or
// as a CPU shader module, with its parameters and texture functions.
//
// The shader root is the environment variable KIV_SHADER_PATH, else the
// settings value "ShaderPath" of the company key; Init lists every file below
// it (sorted, sub-folders included).  CPU shader modules are loaded only by
// absolute path below the root.
//
// The binding, parameter and deformer operations do nothing while shaders
// are not available; nothing in the system makes them available
// (SetShadersAvailable exists for tests).  No lock guards the library: its
// callers use it from one thread, the GL worker for everything that reaches
// GL.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "common/KIV7_AVX.h"
#include "gl/OglString.h"
#include "gl/ShaderFile.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

// The texture functions a description may attach to a texture argument.
enum eShaderFunc : uint32_t {
    eFuncNone = 0,
    eFuncEnableTexGen = 1,
    eFuncGenerateTextureCoord = 2,
    eFuncSet3dProceduralTexture = 3,
    eFuncConvolution = 4,
    eFuncCPUBlur = 5,
};

class KIV7_AVX_API ShaderManager {
public:
    // ---- the catalogue
    static void Init();
    static void GetVolumeShaderNames(std::vector<String>& names);
    static void GetSurfaceShaderNames(std::vector<String>& names);
    static void GetDisplacementShaderNames(std::vector<String>& names);
    static void GetLightShaderNames(std::vector<String>& names);
    static void GetProceduralShaderNames(std::vector<String>& names);
    static void GetImageProcessShaderNames(std::vector<String>& names);
    static const Shader* GetVolumeShader(const char* name);
    static const Shader* GetSurfaceShader(const char* name);
    static const Shader* GetDisplacementShader(const char* name);
    static const Shader* GetLightShader(const char* name);
    static const Shader* GetProceduralShader(const char* name);
    static const Shader* GetImageProcessShader(const char* name);
    static const Shader* GetUtilityShader(const char* name);
    static const Shader* GetShaderFromID(unsigned id);
    static const Shader* GetShaderFromUIID(uint16_t frontEndID) { return GetShaderFromID(MakeShaderID(frontEndID)); }
    static uint32_t MakeShaderID(uint16_t frontEndID) { return (uint32_t(frontEndID) + 4096u) << 16; }
    static uint16_t MakeShaderFrontEndID(uint32_t id) {
        const uint32_t v = (id >> 16) - 4096u;
        return v <= 4096u ? uint16_t(v) : uint16_t(0xFFFF);
    }
    static const std::vector<unsigned>* GetShaderIDsInSubGroup(const String& group);
    static unsigned GetSubGroupDefaultID(const String& group);
    // Reads a surface or displacement shader again from its file; parse
    // errors pass on.
    static void ReloadShader(const char* name);
    static void ResetShaderBinding();
    // Destroys the catalogued shaders (also those held only by ID); the
    // procedural catalogue stays, and Init does not rebuild.
    static void Clear();
    static bool ShadersAvailable() { return fShadersAvailable; }
    [[noreturn]] static void ShaderAlert(const String& message);
    static const String& ShaderPath() { return fShaderPath; }

    // ---- binding
    static bool BindShader(Shader* shader, eShaderProgamType type);
    static void EnableShaders(bool enable);
    static bool IsShaderBound();
    static bool IsBinormalTangentShaderBound();
    // Tests only: the availability flag that gates the binding operations;
    // and a fresh start (every shader destroyed, the root read again by the
    // next Init).
    static void SetShadersAvailable(bool available) { fShadersAvailable = available; }
    static void ResetForTests();

    // ---- CPU shader modules
    static uint64_t InitCpuShaderProgram(const char* path);
    static String CpuShaderData();
    static void SetDeformerBound(const p3f& low, const p3f& high);
    static void GetDeformerProperties(void* data);
    static void SetupDeformerInstance(void* data);
    static void SetdownDeformerInstance(void* data);

    // ---- parameters
    static void SetShaderParameter1f(eShaderType target, const char* name, float value, int id,
                                     eShaderProgamType type);
    static void SetShaderParameter2fv(eShaderType target, const char* name, const float* value, int id,
                                      eShaderProgamType type);
    static void SetShaderParameter3fv(eShaderType target, const char* name, const float* value, int id,
                                      eShaderProgamType type);
    static void SetShaderParameter4fv(eShaderType target, const char* name, const float* value, int id,
                                      eShaderProgamType type);
    static int GetShaderParameterVertexArbID(const char* name);

    // ---- texture functions
    static eShaderFunc GetShaderFunctionID(const char* name);
    static void ExecuteShaderFunctions(const ShaderArg* argument, const ShaderValues& values,
                                       eShaderProgamType type);

    // ---- the host hook
    static bool SetTovikAsShaderHost(void* module);
    static bool HostUtilityCallback(const char* name);
    static void HostUnbindCallback();

    // What a bound program is (tests and reports).
    static const Shader* BoundFragmentShader() { return fBoundFragmentShader; }
    static const Shader* BoundCpuShader() { return fBoundCpuShader; }
    static unsigned BoundFragmentProgram() { return fBoundFragmentProgram; }
    static unsigned BoundVertexProgram() { return fBoundVertexProgram; }

private:
    friend class Shader;
    friend struct ShaderTestAccess;

    static void SetCategoryDefaults();
    static void EnterID(Shader* shader);
    static bool CheckArbExtensions();
    static bool BindArbShader(Shader* shader, eShaderProgamType type);
    static bool LoadArbShader(const char* path, int target);
    static bool BindCpuShader(Shader* shader);
    static void DeleteArbShader(unsigned& program);
    static char* PrintArbErrorLine(char* text, int position);
    static void ResetBoundState();
    static void SendParameter(eShaderType target, const char* name, const float* values, int count, int id,
                              eShaderProgamType type);
    static void EnableTexGen(const char* flags);
    static bool GenerateTextureCoord(const char* text);
    static unsigned Set3dProceduralTexture(const char* name);
    static unsigned SetConvolution(const char* name, float size, float& factor, int kernelSize);
    static unsigned CreateGaussianQuarterKernelTextureRect(int n, float size, float& factor);

    using Catalogue = std::map<String, Shader*>;
    static Catalogue fVolumeShaders, fSurfShaders, fDispShaders, fLightShaders, fImProcShaders, fProceduralShaders,
        fUtilityShaders;
    static std::map<uint32_t, Shader*> fShaderIdMap;
    static std::map<String, std::vector<unsigned>> fShaderSubGroups;
    static std::map<String, unsigned> fShaderSubGroupDefaultShaderID;
    static String fShaderPath;
    static bool fInitialized;

    static bool fShadersAvailable;
    static Shader* fBoundVertexShader;
    static Shader* fBoundFragmentShader;
    static Shader* fBoundCpuShader;
    static unsigned fBoundFragmentProgram;
    static unsigned fBoundVertexProgram;
};

// The Gaussian quarter kernel of the convolution texture function: n x n
// weights w(i, j) = 0.4693438592958 e^(-0.692041522491345 ((i/s)^2 + (j/s)^2)),
// and the weight of the full symmetric kernel (w(0, 0) plus 4 times every
// other entry).
KIV7_AVX_API std::vector<float> GaussianQuarterKernel(int n, float size, float& factor);

}  // namespace OGL_KIV7_AVX
