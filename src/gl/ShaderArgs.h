// The parameters of a file-based shader.  Arg is a typed value of one of
// twelve kinds, read from text with the C library's number scanning;
// ShaderArg is one declared parameter (default value, range or popup items,
// texts, the registers it is bound to in each program file, the arithmetic
// applied to its value, its part in packs and the fixed lighting roles);
// ShaderValues holds one set of current values for the parameters of one
// shader, with the images supplied for its texture parameters.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/KIV7_AVX.h"
#include "gl/GlImage.h"
#include "gl/OglString.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

enum efargTypes : int32_t {
    eArgNone = 0,
    eArgString = 1,
    eArgBool = 2,
    eArgInt = 3,
    eArgFloat = 4,
    eArgAngle = 5,
    eArgColor = 6,
    eArgPoint = 7,
    eArgTexture = 8,
    eArg3dTexture = 9,
    eArgCubeMap = 10,
    eArgTime = 11,
    eArgSubMenu = 12,
};

// Which program receives a parameter.
enum eShaderType : int32_t { eShaderNotSet = 0, eShaderCpu = 1, eShaderVertex = 2, eShaderFragment = 3 };
enum eHwRegisterType : int32_t {
    eRegisterConstant = 0,
    eRegisterTexture2D = 1,
    eRegisterTexture3D = 2,
    eRegisterTextureRect = 3,
    eRegisterTextureCube = 4,
};
enum eImageModifier : int32_t {
    eModifierNone = 0,
    eModifierDestWidth = 1,
    eModifierDestHeight = 2,
    eModifierTexWidth = 3,
    eModifierTexHeight = 4,
    eModifierDivDestWidth = 5,
    eModifierDivDestHeight = 6,
    eModifierDivTexWidth = 7,
    eModifierDivTexHeight = 8,
};
enum ePackType : int32_t { ePackNone = 0, ePack4 = 1, ePack3 = 2, ePack2 = 3, ePack3Plus1 = 4 };
enum eShaderColorArg : int32_t { eColorArgNone = 0, eColorArgAmbient = 1, eColorArgDiffuse = 2, eColorArgSpecular = 3 };
enum eSubShaderArg : int32_t {
    eSubShaderNone = 0,
    eSubShaderCastsShadows = 1,
    eSubShaderReceivesShadows = 2,
    eSubShaderTwoSided = 3,
};
// Codes of a parameter's procedure.
enum eArgModifier : uint32_t {
    eModMultiply = 1,
    eModDivide = 2,
    eModAdd = 3,
    eModSubtract = 4,
    eModFindChannelInParent = 5,
    eModHide = 6,
};

// A String holding the text as it stands (String's own text constructor
// formats); an empty one for null.
inline String Text(const char* text) { return String(std::string(text ? text : "")); }

// The kind named by a type word ("float", "color", ...); 0 for any other.
KIV7_AVX_API efargTypes ArgTypeOfWord(const char* word);

class KIV7_AVX_API Arg {
public:
    Arg() = default;
    // Guesses the kind from the text: empty an int; a letter or '"' first
    // (before any '[') a string; '[' first a point; else a float when a '.'
    // occurs, an int otherwise.
    explicit Arg(const char* text);
    Arg(const char* typeWord, const char* text);
    Arg(const char* typeWord, const void* raw);
    Arg(efargTypes type, const char* text) { Set(type, text); }
    Arg(const Arg& other) = default;
    Arg& operator=(const Arg& other) = default;

    void Set(const char* text) { Set(fType, text); }
    void Set(efargTypes type, const char* text);
    // Texts up to their terminator, 16 bytes for colours and points, 4 for
    // the other kinds.
    void Set(efargTypes type, const void* raw);
    bool equals(const Arg& other) const;
    // Drops the value; the kind stays.
    void Clear() { fHasValue = false, fText.clear(); }
    efargTypes GetType() const { return fType; }
    bool HasValue() const { return fHasValue; }

    int GetInt() const { return fInt; }
    bool GetBool() const { return fInt != 0; }
    float GetFloat() const { return fFloats[0]; }
    const char* GetString() const { return fText.c_str(); }
    const float* GetFloatPtr() const { return fFloats; }
    void SetInt(int v) { fInt = v; }
    void SetBool(bool v) { fInt = v ? 1 : 0; }
    void SetFloat(float v) { fFloats[0] = v; }
    void SetString(const char* text) {
        fText = text ? text : "";
        fHasValue = true;
    }
    void SetFloatPtr(const float* v) {
        for (int i = 0; i < 4; ++i) fFloats[i] = v[i];
    }

private:
    efargTypes fType = eArgNone;
    bool fHasValue = false;
    int32_t fInt = 0;
    float fFloats[4] = {0, 0, 0, 1};
    std::string fText;
};

class KIV7_AVX_API ShaderArg {
public:
    ShaderArg(unsigned group, unsigned id, const char* name, const char* typeWord, const char* value,
              const char* range, const char* procedure, const char* info, int files);
    ShaderArg(unsigned group, const char* name, const char* typeWord, const char* value, const char* range,
              const char* info, int files);
    ShaderArg(const char* name, const char* typeWord, const char* value, int files);
    ShaderArg(const char* name, const char* typeWord, const void* raw, int files);
    // The value is read again from the other's value text.
    ShaderArg(const ShaderArg& other);
    ShaderArg& operator=(ShaderArg&& other) = default;
    ShaderArg& operator=(const ShaderArg& other) = default;

    void SetParameterID(unsigned id) { fID = id; }
    const String& Name() const { return fName; }
    const String& Value() const { return fValueText; }
    const String& Info() const { return fInfo; }
    const String& MasterName() const { return fMasterName; }
    long Group() const { return long(fGroup); }
    unsigned ID() const { return fID; }
    float GetMin() const { return fMin; }
    float GetMax() const { return fMax; }
    float GetSliderMin() const { return fSliderMin; }
    float GetSliderMax() const { return fSliderMax; }
    eShaderType ArgDest() const { return fArgDest; }
    eImageModifier ImageModifiers() const { return fImageModifier; }
    ePackType PackType() const { return fPackType; }
    eShaderColorArg ColorArg() const { return fColorArg; }
    eSubShaderArg SubShaderArg() const { return fSubShaderArg; }
    bool IsPackSlave() const { return fPackSlave; }
    bool OpacityArg() const { return fOpacityArg; }
    const std::vector<unsigned>& ExecuteFunctions() const { return fExecuteFunctions; }
    const std::vector<unsigned>& GetArgModifierFunction() const { return fModifierFunctions; }
    const std::vector<String>& ExecuteArguments() const { return fExecuteArguments; }
    const std::vector<String>& GetArgModifierString() const { return fModifierStrings; }
    const std::vector<String>& PackSlaves() const { return fPackSlaves; }
    const std::vector<String>& PopupArgs() const { return fPopupItems; }
    const std::vector<float>& GetArgModifier() const { return fModifiers; }
    const Arg& GetValue() const { return fValue; }
    int ParamIndex() const { return fParamIndex; }

    // The procedure's arithmetic, in its order, in single precision.
    float ApplyArgModifiers(float value) const;
    // The register bound in a program file: entry 0 for the vertex side, the
    // file's entry for fragment programs, the parameter index for CPU
    // modules and unset destinations.
    unsigned HwRegsiterID(int file) const;
    eHwRegisterType HwRegsiterType(int file) const;
    bool UseAsTextureInput() const { return fValue.GetType() == eArgTexture && fUseAsTextureInput; }
    bool IsTextureArg() const {
        const efargTypes t = fValue.GetType();
        return t == eArgTexture || t == eArg3dTexture || t == eArgCubeMap;
    }
    bool IsPackMaster() const;

protected:
    void SetArgType();
    // Error "Unknown procedure argument " and the text for a token no rule
    // takes.
    void SetProc(const char* procedure);
    void SetRange(const char* range);
    void SetRange(float min, float max, float sliderMin, float sliderMax);

private:
    friend class Shader;
    ShaderArg() = default;
    void InitFiles(int files);

    Arg fValue;
    uint32_t fGroup = 0xFFFFFFFFu;
    uint32_t fID = 0;
    int32_t fParamIndex = -1;
    std::vector<uint32_t> fHwRegisters;
    std::vector<eHwRegisterType> fHwRegisterTypes;
    String fName;
    String fValueText;
    String fInfo;
    float fMin = 0, fMax = 0, fSliderMin = 0, fSliderMax = 0;
    eShaderType fArgDest = eShaderNotSet;
    eImageModifier fImageModifier = eModifierNone;
    bool fUseAsTextureInput = false;
    std::vector<uint32_t> fExecuteFunctions;
    std::vector<String> fExecuteArguments;
    std::vector<uint32_t> fModifierFunctions;
    std::vector<float> fModifiers;
    std::vector<String> fModifierStrings;
    ePackType fPackType = ePackNone;
    bool fPackSlave = false;
    String fMasterName;
    std::vector<String> fPackSlaves;
    std::vector<String> fPopupItems;
    eShaderColorArg fColorArg = eColorArgNone;
    eSubShaderArg fSubShaderArg = eSubShaderNone;
    bool fOpacityArg = false;
};

class Shader;
using TextureMap = std::map<String, const XIImage*>;

class KIV7_AVX_API ShaderValues {
public:
    explicit ShaderValues(const TextureMap* textures = nullptr) : fTextures(textures) {}
    ShaderValues(const Shader* shader, const TextureMap* textures) : fTextures(textures) { SetShader(shader); }
    ShaderValues(const ShaderValues& other)
        : fValues(other.fValues), fShader(other.fShader), fTextures(other.fTextures), fVersion(other.fVersion) {}
    virtual ~ShaderValues();
    // The shader, version and values; the texture map and aspect stay.
    ShaderValues& operator=(const ShaderValues& other);
    ShaderValues& operator=(const Shader* shader) {
        SetShader(shader);
        return *this;
    }

    // Keeps the current values when the shader, its version and its number
    // of arguments are the current ones; otherwise takes a copy of every
    // argument's default value.
    void SetShader(const Shader* shader);
    const Shader* GetShader() const { return fShader; }
    const TextureMap* GetTextures() const { return fTextures; }
    void Clear() {
        fShader = nullptr;
        fValues.clear();
    }
    // The current value of the named argument; null when there is none.
    Arg* GetShaderArg(const char* name);
    const Arg* GetShaderArg(const char* name) const { return const_cast<ShaderValues*>(this)->GetShaderArg(name); }
    // The image supplied under the shader's main texture name.
    const XIImage* GetMainTexture() const;
    p2f TextureAspectAdjust() const { return fAspect; }
    void SetTextureAspectAdjust(const p2f& aspect) { fAspect = aspect; }
    int32_t Version() const { return fVersion; }
    const std::vector<Arg>& Values() const { return fValues; }

private:
    std::vector<Arg> fValues;
    const Shader* fShader = nullptr;
    const TextureMap* fTextures = nullptr;
    int32_t fVersion = 0;
    p2f fAspect{1, 1};
};

}  // namespace OGL_KIV7_AVX
