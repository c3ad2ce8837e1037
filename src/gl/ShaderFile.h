// A file-based shader: an ARB assembly program (or a CPU shader module) with
// the description of its parameters written into the program text as
// comment lines that begin with "# !", and the program's own "#var" lines
// that say in which register each parameter arrives.  A shader has one to
// five program files: the description file itself and sub-programs found
// beside it by extension (surface shaders, passes of image-process shaders),
// plus an optional vertex program.  The shader library (ShaderManager) makes
// and loads every Shader; binding its programs to GL is ShaderManager's too.
//
// Parse errors throw Error "Error in '<file>':\n  <message>"; the shader
// keeps what was read before.  Paths use '/' (a '\' is accepted as well).
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "common/KIV7_AVX.h"
#include "gl/OglString.h"
#include "gl/ShaderArgs.h"

namespace OGL_KIV7_AVX {

class ParseFile;

enum eRSShaderType : int32_t {
    eRSVolume = 1,
    eRSSurface = 2,
    eRSDisplacement = 3,
    eRSLight = 4,
    eRSImageProcess = 5,
    eRSProcedural = 6,
    eRSUtilSurf = 7,
};
enum eCPUBlurType : int32_t { eCPUBlurNone = 0, eCPUBlurOn = 1, eCPUBlurOther = 2 };
// Which program file: 0 the description file; 1..4 a surface shader's
// sub-programs; 5 the first pass and 6..9 the further passes of an
// image-process shader.
enum eShaderProgamType : int32_t {
    eProgramMain = 0,
    eProgramTsl = 1,
    eProgramSsh = 2,
    eProgramTss = 3,
    eProgramAlq = 4,
    eProgramPass1 = 5,
    eProgramPass2 = 6,
    eProgramPass3 = 7,
    eProgramPass4 = 8,
    eProgramPass5 = 9,
};

// The keywords of argument types and kinds, and conventional argument names.
inline constexpr char ST_FLOAT[] = "float", ST_BOOL[] = "bool", ST_INT[] = "int", ST_POINT[] = "point",
                      ST_COLOR[] = "color", ST_STRING[] = "string", ST_ANGLE[] = "angle", ST_TEXTURE[] = "texture",
                      ST_CUBEMAP[] = "cubemap", ST_3DTEXTURE[] = "3dtexture", ST_TIME[] = "time",
                      ST_SUBCAT[] = "submenu", ST_VOLUME[] = "volume", ST_DISPLACEMENT[] = "displacement",
                      ST_SURFACE[] = "surface", ST_LIGHT[] = "light";
inline constexpr char SH_SPECULAR_COLOR[] = "specularcolor", SH_KA[] = "Ka", SH_KD[] = "Kd", SH_KS[] = "Ks",
                      SH_DIFFUSE_TEXTURE[] = "diffusetexture", SH_AMBIENT_TEXTURE[] = "ambienttexture",
                      SH_SPECULAR_TEXTURE[] = "speculartexture", SH_BUMP_TEXTURE[] = "bumptexture",
                      SH_OPACITY_TEXTURE[] = "opacitytexture", SH_SHINY_TEXTURE[] = "shinytexture",
                      SH_SELFILLUM_TEXTURE[] = "selfillumtexture", SH_REFLECTION_TEXTURE[] = "reflectiontexture",
                      SH_DIFFUSE_MATTE[] = "diffusematte", SH_AMBIENT_MATTE[] = "ambientmatte",
                      SH_SPECULAR_MATTE[] = "specularmatte", SH_BUMP_MATTE[] = "bumpmatte",
                      SH_OPACITY_MATTE[] = "opacitymatte", SH_SHINY_MATTE[] = "shinymatte",
                      SH_SELFILLUM_MATTE[] = "selfillummatte", SH_REFLECTION_MATTE[] = "reflectionmatte",
                      SH_CUBMAP_POSX[] = "cubmapx+", SH_CUBMAP_NEGX[] = "cubmapx-", SH_CUBMAP_POSY[] = "cubmapy+",
                      SH_CUBMAP_NEGY[] = "cubmapy-", SH_CUBMAP_POSZ[] = "cubmapz+", SH_CUBMAP_NEGZ[] = "cubmapz-";

class KIV7_AVX_API Shader {
public:
    // The name without trailing spaces; five program files for a surface
    // shader, one otherwise.
    explicit Shader(const char* name = "unknown", eRSShaderType kind = eRSSurface);
    Shader(const Shader& other);
    Shader& operator=(const Shader& other);
    virtual ~Shader();

    const char* Name() const { return fName; }
    const char* Info() const { return fInfo; }
    const char* GetMainTextureName() const { return fMainTexture; }
    const String& Path() const { return fPath; }
    eRSShaderType Type() const { return fType; }
    unsigned Version() const { return fVersion; }
    unsigned ID() const { return fID; }
    unsigned FrontEndID() const;
    unsigned FrontEndMasterID() const { return fFrontEndMasterID; }
    // The program of the description file has not failed to load.
    bool Valid() const { return !Failed(0); }
    const std::vector<unsigned>& GetAllTextureArgs() const { return fTextureArgs; }
    const std::vector<unsigned>& GetHiddenTextureArgs() const { return fHiddenTextureArgs; }
    unsigned GetNumSingleTextureArgs() const { return fNumSingleTextureArgs; }
    bool SimpleCopyShader() const { return fSimpleCopy; }
    bool HasTextureModifiers() const { return fTextureModifiers; }
    bool ColorBufferLookupLinear() const { return fLinear; }
    bool HasTimeBasedArg() const { return fTimeBased; }
    bool IsSubCategoryDefault() const { return fSubCategoryDefault; }
    bool AcceptsLightGels() const { return fLightGels; }
    bool HasCPUShaderComponent() const { return fCpuShader != 0; }
    int NumPasses() const { return fNumPasses; }
    long GetNumOfGroups() const { return long(fGroups.size()); }
    const char* GroupName(unsigned index) const { return index < fGroups.size() ? fGroups[index].c_str() : ""; }
    const std::vector<String>& GetShaderCategory() const { return fCategories; }
    bool HasSubCategory() const { return fCategories.size() > 1; }
    bool HasPointArguments() const { return !fPointArgs.empty(); }
    const std::vector<String>& GetPointArguments() const { return fPointArgs; }
    void FindPointArgIndexes(const char* name, std::vector<unsigned>& indexes) const;
    int NumArgs() const { return int(fArgs.size()); }
    const ShaderArg* GetShaderArg(int index) const;
    const ShaderArg* GetShaderArg(const char* name) const;
    bool HasArg(const char* name) const { return GetShaderArg(name) != nullptr; }
    unsigned GetArgIdx(unsigned argumentID) const { return (argumentID - fID) & 0x7FFu; }
    int GetArgIdx(const char* name) const;
    int ArgNames(std::vector<String>& names) const;
    // The texts, kind, range and typed value of a named argument; empty texts,
    // 0 and null for a name the shader does not hold.
    const char* ArgInfo(const char* name) const;
    const char* ArgStrVal(const char* name) const;
    efargTypes ArgType(const char* name) const;
    float GetMin(const char* name) const;
    float GetMax(const char* name) const;
    int GetInt(const char* name) const;
    float GetFloat(const char* name) const;
    const char* GetString(const char* name) const;
    const float* GetPoint(const char* name) const;
    const float* GetColor(const char* name) const { return GetPoint(name); }
    // The register bound to the variable in the program file of type t; -1
    // when it has none (or register 0).
    int GetArbID(const char* variable, eShaderProgamType t) const;
    // The texture-matrix override of a texture name; 0 when it has none.
    int GetAltTexMatrix(const char* name) const;
    eCPUBlurType IsBlurShader(int file) const { return file >= 0 && file < 5 ? fCpuBlur[file] : eCPUBlurNone; }
    int GetSubTypeIndex(eShaderProgamType t) const;
    eShaderProgamType GetIndexSubType(int file) const;
    // Deletes the shader's ARB programs (Unsupported without the entry
    // point) and clears its failure flags; on the GL worker thread.
    void ResetShaderBinding();

    int NumShaderFiles() const;
    eShaderProgamType FirstSubFile() const;
    eShaderProgamType LastSubFile() const;
    // The path of program file t: the description file's with its
    // extension replaced.
    String GpuFragmentShaderFile(eShaderProgamType t) const;
    const String& GpuVertexShaderFile() const { return fVertexFile; }

private:
    friend class ShaderManager;
    friend struct ShaderTestAccess;

    // Reads the description file (a path), or the stored one again (null).
    void LoadDefault(const char* path);
    void Reload() { LoadDefault(nullptr); }
    bool Parse(ParseFile& file, const char* fileName, eShaderType kind, bool allowDuplicateID, bool ignoreIdentity);
    void Clear();
    bool CopyNonIdentifiersFrom(const Shader* other);
    // Takes ownership; an argument of the same name is replaced in place.
    void AddArg(ShaderArg* argument);
    void Remove(const char* name);
    void SetArgStr(const char* name, const char* text);
    void ArgStrToVal();
    void ResolvePointArgs();
    void SetNumShaderFiles(int n);
    void SetBlurFilter(int file, eCPUBlurType value) {
        if (file >= 0 && file < 5) fCpuBlur[file] = value;
    }
    void SetBlurFilter(const char* code);
    int GroupID();
    bool Failed(int file) const { return file >= 0 && std::size_t(file) < fFailed.size() && fFailed[std::size_t(file)]; }
    ShaderArg* FindArg(const char* name) const;
    void DestroyArgs();
    // The binding lines of one file into register map i.
    void ScanBindings(ParseFile& file, const char* firstLine, int index, eShaderType kind);
    [[noreturn]] static void Fail(const char* fileName, const std::string& message);

    eRSShaderType fType;
    uint32_t fVersion = 0;
    uint32_t fID = 0;
    bool fTimeBased = false;
    bool fSimpleCopy = false;
    int32_t fNumPasses = 0;
    uint32_t fFrontEndMasterID = 0;
    String fPath;
    String fVertexFile;
    String fName;
    String fInfo;
    String fMainTexture;
    std::vector<String> fGroups;
    std::vector<String> fCategories;
    uint64_t fCpuShader = 0;
    uint32_t fVertexProgram = 0;
    std::vector<uint32_t> fFragmentPrograms;
    std::vector<char> fFailed;
    std::map<String, ShaderArg*> fArgsByName;
    std::vector<ShaderArg*> fArgs;
    std::vector<String> fPointArgs;
    std::vector<std::vector<unsigned>> fPointArgIndexes;
    std::vector<unsigned> fTextureArgs;
    std::vector<unsigned> fHiddenTextureArgs;
    uint32_t fNumSingleTextureArgs = 0;
    bool fTextureModifiers = false;
    std::map<String, int32_t> fAltTexMatrix;
    eCPUBlurType fCpuBlur[5] = {};
    std::vector<std::map<String, int32_t>> fRegisterMaps;
    bool fLightGels = false;
    bool fSubCategoryDefault = false;
    bool fLinear = false;
};

}  // namespace OGL_KIV7_AVX
