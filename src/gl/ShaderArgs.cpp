/*
 * Turns the text of shader parameter declarations into typed values, ranges, popup items and value
 * arithmetic, and holds the current values for one shader. A ShaderArg parses its default value
 * first, because the value's kind decides how the range is read and which lighting role the name
 * can take. ShaderValues copies those defaults by position, so value i belongs to the shader's
 * argument i, and copies them afresh when the shader, its version or its argument count differs.
 * Text without a readable number gives default values, while an unknown procedure word throws.
 */
#include "gl/ShaderArgs.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gl/PixelFormats.h"
#include "gl/ShaderFile.h"
#include "gl/ShaderText.h"

namespace OGL_KIV7_AVX {

namespace {

// Indexed by efargTypes, so the order must follow the enum. A new kind needs its word here, a
// place in one of the groups below and, if it comes last, a new upper bound in IsKnown and
// ArgTypeOfWord.
constexpr const char* kTypeWords[] = {"",      "string", "bool",  "int",       "float",   "angle", "color",
                                      "point", "texture", "3dtexture", "cubemap", "time",  "submenu"};

// These four groups split the twelve kinds by where Arg stores them: fInt, fFloats[0], all of
// fFloats, or fText. Both Set overloads handle the last group in a plain else, so a kind left out
// of the groups would be read as that one.
bool IsIntKind(efargTypes t) { return t == eArgBool || t == eArgInt || t == eArgSubMenu; }
bool IsFloatKind(efargTypes t) { return t == eArgFloat || t == eArgAngle || t == eArgTime; }
bool IsFourKind(efargTypes t) { return t == eArgColor || t == eArgPoint; }
bool IsTextKind(efargTypes t) { return t == eArgString || t == eArgTexture || t == eArg3dTexture || t == eArgCubeMap; }
bool IsKnown(efargTypes t) { return t >= eArgString && t <= eArgSubMenu; }

// Reads the leading integer and ignores what follows: "3.7" gives 3, "abc" and null give 0.
int ScanInt(const char* text) {
    int v = 0;
    return text && std::sscanf(text, "%d", &v) == 1 ? v : 0;
}

float ScanFloat(const char* text) {
    float v = 0;
    return text && std::sscanf(text, "%f", &v) == 1 ? v : 0.0f;
}

}  // namespace

efargTypes ArgTypeOfWord(const char* word) {
    if (!word) return eArgNone;
    // The comparison is exact and case-sensitive.
    for (int t = eArgString; t <= eArgSubMenu; ++t)
        if (std::strcmp(word, kTypeWords[t]) == 0) return efargTypes(t);
    return eArgNone;
}

// ---------------------------------------------------------------- Arg
Arg::Arg(const char* text) {
    // Null or empty text becomes an int of value 0.
    efargTypes type = eArgInt;
    if (text && *text) {
        bool dot = false;
        type = eArgNone;
        // The first letter, quote or '[' settles the kind; a dot is only remembered, since a
        // letter may still follow. So "1.5" is a float, but "1.5f" and "1e3" are strings.
        // Characters past the first 128 have no say.
        for (int i = 0; i < 128 && text[i] && type == eArgNone; ++i) {
            // isalpha is undefined for negative values, which a plain char can hold.
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (std::isalpha(c) || c == '"') type = eArgString;
            else if (c == '[') type = eArgPoint;
            else if (c == '.') dot = true;
        }
        if (type == eArgNone) type = dot ? eArgFloat : eArgInt;
    }
    Set(type, text);
}

Arg::Arg(const char* typeWord, const char* text) { Set(ArgTypeOfWord(typeWord), text); }

Arg::Arg(const char* typeWord, const void* raw) { Set(ArgTypeOfWord(typeWord), raw); }

void Arg::Set(efargTypes type, const char* text) {
    // Clear empties fText before text is read, so text must not point into this Arg's own string.
    Clear();
    fType = type;
    fInt = 0;
    fFloats[0] = fFloats[1] = fFloats[2] = 0, fFloats[3] = 1;
    if (!IsKnown(type)) return;
    // A known kind has a value even when text is null: zero, an empty string, or 0 0 0 1 for
    // colours and points. An unknown kind has none.
    fHasValue = true;
    if (!text) return;
    if (IsTextKind(type)) {
        // One leading quote is dropped; the rest is kept as it stands.
        fText = text[0] == '"' ? text + 1 : text;
    } else if (type == eArgBool) {
        // Only the first letter counts for true and false; other text is true when its leading
        // integer is not zero. "2" is stored as 1, while "yes" gives 0. This branch must come
        // before the IsIntKind one, which also accepts bools and would store the 2.
        const char c = text[0];
        if (c == 'F' || c == 'f') fInt = 0;
        else if (c == 'T' || c == 't') fInt = 1;
        else fInt = ScanInt(text) != 0;
    } else if (IsIntKind(type)) {
        fInt = ScanInt(text);
    } else if (IsFloatKind(type)) {
        fFloats[0] = ScanFloat(text);
    } else {
        while (std::isspace(static_cast<unsigned char>(*text))) ++text;
        if (*text == '[') ++text;
        float v[4] = {0, 0, 0, 1};
        // Missing components are filled from those read, and the fourth defaults to 1: "0.5" gives
        // 0.5 0.5 0.5 1, "1 2" gives 1 2 2 1, and "[1 2 3]" gives 1 2 3 1. Empty text makes sscanf
        // return EOF, which counts as no numbers.
        int n = std::sscanf(text, "%f%f%f%f", &v[0], &v[1], &v[2], &v[3]);
        if (n < 0) n = 0;
        switch (n) {
        case 0: fFloats[0] = fFloats[1] = fFloats[2] = 0, fFloats[3] = 1; break;
        case 1: fFloats[0] = fFloats[1] = fFloats[2] = v[0], fFloats[3] = 1; break;
        case 2: fFloats[0] = v[0], fFloats[1] = fFloats[2] = v[1], fFloats[3] = 1; break;
        case 3: fFloats[0] = v[0], fFloats[1] = v[1], fFloats[2] = v[2], fFloats[3] = 1; break;
        default: std::memcpy(fFloats, v, sizeof v);
        }
    }
}

void Arg::Set(efargTypes type, const void* raw) {
    if (!raw) {
        // The cast selects the text overload; passing raw itself would call this function again
        // without end.
        Set(type, static_cast<const char*>(nullptr));
        return;
    }
    Clear();
    fType = type;
    if (!IsKnown(type)) return;
    fHasValue = true;
    // Only the field that belongs to the kind is written. The other numeric fields keep earlier
    // contents, which equals never looks at for this kind.
    if (IsTextKind(type)) fText = static_cast<const char*>(raw);
    else if (IsFourKind(type)) std::memcpy(fFloats, raw, 16);
    else if (IsIntKind(type)) std::memcpy(&fInt, raw, 4);
    else std::memcpy(&fFloats[0], raw, 4);
}

// Compares the kind and the field that kind uses, not whether a value is set. Floats must match
// exactly, so a NaN makes two values unequal. Two Args of kind eArgNone are equal.
bool Arg::equals(const Arg& other) const {
    if (fType != other.fType) return false;
    if (IsIntKind(fType)) return fInt == other.fInt;
    if (IsFloatKind(fType)) return fFloats[0] == other.fFloats[0];
    if (IsFourKind(fType))
        return fFloats[0] == other.fFloats[0] && fFloats[1] == other.fFloats[1] && fFloats[2] == other.fFloats[2] &&
               fFloats[3] == other.fFloats[3];
    if (IsTextKind(fType)) return fText == other.fText;
    return true;
}

// ---------------------------------------------------------------- ShaderArg
ShaderArg::ShaderArg(unsigned group, unsigned id, const char* name, const char* typeWord, const char* value,
                     const char* range, const char* procedure, const char* info, int files)
    : fValue(typeWord, value), fGroup(group), fID(id), fName(Text(name)), fValueText(Text(value)), fInfo(Text(info)) {
    // SetRange and SetArgType look at the kind of fValue, and SetArgType also at fName, so both
    // must be initialised before this point.
    InitFiles(files);
    SetRange(range);
    SetProc(procedure);
    SetArgType();
}

ShaderArg::ShaderArg(unsigned group, const char* name, const char* typeWord, const char* value, const char* range,
                     const char* info, int files)
    : ShaderArg(group, 0, name, typeWord, value, range, nullptr, info, files) {}

// No range is parsed here: the limits stay 0 and the group stays 0xFFFFFFFF.
ShaderArg::ShaderArg(const char* name, const char* typeWord, const char* value, int files)
    : fValue(typeWord, value), fName(Text(name)), fValueText(Text(value)) {
    InitFiles(files);
    SetArgType();
}

ShaderArg::ShaderArg(const char* name, const char* typeWord, const void* raw, int files)
    : fValue(typeWord, raw), fName(Text(name)) {
    InitFiles(files);
    SetArgType();
}

// Assignment copies the value as it is; copy construction then replaces it with what the value
// text gives.
ShaderArg::ShaderArg(const ShaderArg& other) {
    *this = other;
    fValue.Set(other.fValue.GetType(), other.fValueText.c_str());
}

void ShaderArg::InitFiles(int files) {
    const std::size_t n = files > 0 ? std::size_t(files) : 0;
    // One entry for each program file, with 0xFFFFFFFF for no register. A negative count gives no
    // entries.
    fHwRegisters.assign(n, 0xFFFFFFFFu);
    fHwRegisterTypes.assign(n, eRegisterTextureRect);
}

// A role needs both the name and the kind to match: a float called "s_ambient" gets none. The
// roles are reset first, so a repeated call leaves nothing stale.
void ShaderArg::SetArgType() {
    fColorArg = eColorArgNone;
    fSubShaderArg = eSubShaderNone;
    fOpacityArg = false;
    const char* name = fName.c_str();
    switch (fValue.GetType()) {
    case eArgBool:
        if (!std::strcmp(name, "s_castsShadows")) fSubShaderArg = eSubShaderCastsShadows;
        else if (!std::strcmp(name, "s_receivesShadows")) fSubShaderArg = eSubShaderReceivesShadows;
        else if (!std::strcmp(name, "s_twoSidedLighting")) fSubShaderArg = eSubShaderTwoSided;
        break;
    case eArgFloat: fOpacityArg = !std::strcmp(name, "s_opacity"); break;
    case eArgColor:
        if (!std::strcmp(name, "s_ambient")) fColorArg = eColorArgAmbient;
        else if (!std::strcmp(name, "s_diffuse")) fColorArg = eColorArgDiffuse;
        else if (!std::strcmp(name, "s_specular")) fColorArg = eColorArgSpecular;
        break;
    default: break;
    }
}

void ShaderArg::SetProc(const char* procedure) {
    fModifierFunctions.clear();
    fModifiers.clear();
    fModifierStrings.clear();
    if (!procedure || !*procedure) return;
    struct SizeWord {
        const char* word;
        std::size_t n;
        eImageModifier modifier;
    };
    // Words match as prefixes from the start of the token, so "divtexwidth" is not taken for
    // "texwidth". One image modifier is kept, and the last size word wins.
    static constexpr SizeWord kSizes[] = {
        {"texwidth", 8, eModifierTexWidth},         {"texheight", 9, eModifierTexHeight},
        {"divtexwidth", 10, eModifierDivTexWidth},  {"divtexheight", 11, eModifierDivTexHeight},
        {"destwidth", 9, eModifierDestWidth},       {"destheight", 9, eModifierDestHeight},
        {"divdestwidth", 11, eModifierDivDestWidth}, {"divdestheight", 11, eModifierDivDestHeight},
    };
    ParseString tokens(procedure);
    while (const char* token = tokens.GetNext(" ,\t\n")) {
        const char first = token[0];
        if (first == '*' || first == '/' || first == '+' || first == '-') {
            // A sign without a number keeps the neutral operand, 1 for '*' and '/' or 0 for '+'
            // and '-', and leaves the value unchanged.
            float operand = first == '*' || first == '/' ? 1.0f : 0.0f;
            std::sscanf(token + 1, "%f", &operand);
            fModifierFunctions.push_back(first == '*'   ? eModMultiply
                                         : first == '/' ? eModDivide
                                         : first == '+' ? eModAdd
                                                        : eModSubtract);
            // Only arithmetic codes add an operand. ApplyArgModifiers relies on this to pair the
            // two lists.
            fModifiers.push_back(operand);
            continue;
        }
        bool size = false;
        for (const SizeWord& s : kSizes)
            if (!std::strncmp(token, s.word, s.n)) {
                fImageModifier = s.modifier;
                size = true;
                break;
            }
        if (size) continue;
        if (!std::strncmp(token, "hide", 4)) fModifierFunctions.push_back(eModHide);
        else if (!std::strcmp(token, "findChannelInParent")) fModifierFunctions.push_back(eModFindChannelInParent);
        else if (std::strlen(token) > 1) throw OwnedError(std::string("Unknown procedure argument ") + procedure);
    }
}

void ShaderArg::SetRange(const char* range) {
    // For an int the range text lists popup items, as in "low|medium|high", and the numeric limits
    // are all 0.
    if (fValue.GetType() == eArgInt) {
        fPopupItems.clear();
        if (range) {
            ParseString items(range);
            while (const char* item = items.GetNext("|,\t\n")) fPopupItems.push_back(Text(item));
        }
        SetRange(0, 0, 0, 0);
        return;
    }
    float v[4] = {0, 1, 0, 0};
    int n = range ? std::sscanf(range, "%f%f%f%f", &v[0], &v[1], &v[2], &v[3]) : 0;
    // The first scan stops at a comma, so "0,10" yields one number there and two here. A lone
    // number yields one both times.
    if (n == 1) n = std::sscanf(range, "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]);
    switch (n) {
    case 4: break;
    // Slider limits that are not given follow the main ones: "0 10 2" has a slider from 2 to 10,
    // and "2 5" one from 2 to 5. A single number is the minimum with a maximum of 1.
    case 3: v[3] = v[1]; break;
    case 2: v[2] = v[0], v[3] = v[1]; break;
    case 1: v[1] = 1, v[2] = v[0], v[3] = 1; break;
    default: v[0] = 0, v[1] = 1, v[2] = 0, v[3] = 1;
    }
    SetRange(v[0], v[1], v[2], v[3]);
}

void ShaderArg::SetRange(float min, float max, float sliderMin, float sliderMax) {
    // Reversed limits are swapped, not rejected. The text "3" arrives as 3, 1, 3, 1 and ends as 1
    // to 3 for both the limits and the slider.
    if (min > max) std::swap(min, max);
    // Written as a negation so that a NaN slider minimum is also replaced by min.
    if (!(sliderMin >= min)) sliderMin = min;
    if (sliderMax > max) sliderMax = max;
    if (sliderMin > sliderMax) std::swap(sliderMin, sliderMax);
    fMin = min, fMax = max, fSliderMin = sliderMin, fSliderMax = sliderMax;
}

float ShaderArg::ApplyArgModifiers(float x) const {
    std::size_t k = 0;
    for (uint32_t code : fModifierFunctions) {
        // Codes such as eModHide have no operand and must not advance k. With "*2 hide +1" the
        // codes are 1, 6, 3 and the operands 2, 1, so 5 becomes 10 and then 11.
        if (code < eModMultiply || code > eModSubtract) continue;
        const float operand = k < fModifiers.size() ? fModifiers[k] : 0.0f;
        ++k;
        switch (code) {
        case eModMultiply: x = x * operand; break;
        case eModDivide: x = x / operand; break;
        case eModAdd: x = x + operand; break;
        default: x = x - operand; break;
        }
    }
    return x;
}

unsigned ShaderArg::HwRegsiterID(int file) const {
    // The vertex side ignores file and uses entry 0.
    if (fArgDest == eShaderVertex) return fHwRegisters.empty() ? 0xFFFFFFFFu : fHwRegisters[0];
    if (fArgDest >= eShaderFragment)
        return file >= 0 && std::size_t(file) < fHwRegisters.size() ? fHwRegisters[std::size_t(file)] : 0xFFFFFFFFu;
    // The default index of -1 converts to 0xFFFFFFFF, the same value that marks a missing
    // register.
    return unsigned(fParamIndex);
}

eHwRegisterType ShaderArg::HwRegsiterType(int file) const {
    return file >= 0 && std::size_t(file) < fHwRegisterTypes.size() ? fHwRegisterTypes[std::size_t(file)]
                                                                     : eRegisterTextureRect;
}

bool ShaderArg::IsPackMaster() const {
    // A pack type alone is not enough: the parameter is a master only when its slave list has
    // exactly the length the type calls for.
    const std::size_t n = fPackSlaves.size();
    switch (fPackType) {
    case ePack4: return n == 4;
    case ePack3: return n == 3;
    case ePack2:
    case ePack3Plus1: return n == 2;
    default: return false;
    }
}

// ---------------------------------------------------------------- ShaderValues
ShaderValues::~ShaderValues() = default;

ShaderValues& ShaderValues::operator=(const ShaderValues& other) {
    fShader = other.fShader;
    // The version goes along with the values, so a later SetShader with the same shader can keep
    // them.
    fVersion = other.fVersion;
    fValues = other.fValues;
    return *this;
}

void ShaderValues::SetShader(const Shader* shader) {
    // An edited value survives only through this early return. Null never takes it and always
    // empties the list.
    if (shader && shader == fShader && fVersion == int32_t(shader->Version()) &&
        fValues.size() == std::size_t(shader->NumArgs()))
        return;
    fShader = shader;
    fVersion = 0;
    fValues.clear();
    if (!shader) return;
    fVersion = int32_t(shader->Version());
    for (int i = 0; i < shader->NumArgs(); ++i) fValues.push_back(shader->GetShaderArg(i)->GetValue());
}

// The pointer refers into fValues, so it is valid only until SetShader rebuilds the list, or Clear
// or an assignment replaces it.
Arg* ShaderValues::GetShaderArg(const char* name) {
    if (!fShader || !name) return nullptr;
    const int index = fShader->GetArgIdx(name);
    return index >= 0 && std::size_t(index) < fValues.size() ? &fValues[std::size_t(index)] : nullptr;
}

const XIImage* ShaderValues::GetMainTexture() const {
    if (!fShader || !fTextures) return nullptr;
    // Going through std::string takes the name as it stands, since String's own text constructor
    // would format it.
    auto it = fTextures->find(String(std::string(fShader->GetMainTextureName())));
    return it == fTextures->end() ? nullptr : it->second;
}

}  // namespace OGL_KIV7_AVX
