/*
 * Turns a shader's description into arguments, groups, register maps and file paths, and answers
 * lookups on them. LoadDefault clears the object and runs Parse over the text of a CPU module or
 * over the description file, then over the vertex program's file if one was found. Parse reads the
 * "# !" header and passes the lines after it to ScanBindings, which fills the register maps that
 * GetArbID reads. The shader owns its arguments: fArgs keeps their order and fArgsByName points to
 * the same objects, so both must change together. Programs, failure flags and register maps share
 * one index, the sub-file.
 */
#include "gl/ShaderFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gl/GlCard.h"
#include "gl/GlContext.h"
#include "gl/PixelFormats.h"
#include "gl/ShaderManager.h"
#include "gl/ShaderText.h"
#include "platform/FileEncryptor.h"

namespace OGL_KIV7_AVX {

namespace {

constexpr int kLineCapacity = 1024;

// Compares n characters, and n need not be the keyword's length. A smaller n accepts a prefix:
// "categoryDe" passes for "categoryDefault" with 10. A larger one takes in the terminator and
// demands the exact word, as for "altmatrix" with 15.
bool Matches(const char* key, const char* keyword, std::size_t n) { return std::strncmp(key, keyword, n) == 0; }

// Null or text without a number gives 0, the same as a written "0"; "12abc" gives 12.
int ScanDecimal(const char* text) {
    int v = 0;
    return text && std::sscanf(text, "%d", &v) == 1 ? v : 0;
}

String TrimTrailingSpaces(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return String(s);
}

// The text after the first word (the key) of a header line.
const char* AfterFirstWord(const char* text) {
    while (*text && std::strchr(kWordDelimiters, *text)) ++text;
    while (*text && !std::strchr(kWordDelimiters, *text)) ++text;
    // The result points into the caller's line, at the delimiter after the key or at the end. The
    // tests for the terminator above are needed because strchr also finds the terminating zero.
    return text;
}

bool CanOpen(const String& path) {
    std::FILE* file = kivplat::OpenRegularForReading(path.c_str());
    if (!file) return false;
    std::fclose(file);
    return true;
}

// A name that passes is a single path step, so joining it to a folder stays in that folder.
bool IsBareName(const char* name) {
    return *name && !std::strchr(name, '/') && !std::strchr(name, '\\') && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

bool IsHidden(const String& text) { return text == String("hide") || text == String("hidden") || text == String("Hide"); }

}  // namespace

// Does not return, and callers rely on that: Parse uses a looked-up shader directly after the test
// that calls this.
void Shader::Fail(const char* fileName, const std::string& message) {
    throw OwnedError(std::string("Error in '") + (fileName ? fileName : "") + "':\n  " + message);
}

// The three per-file arrays get their entries here, so index 0 exists before any description is
// read. Image process shaders start with one file and grow in SetNumShaderFiles.
Shader::Shader(const char* name, eRSShaderType kind) : fType(kind), fName(TrimTrailingSpaces(name)) {
    const std::size_t files = kind == eRSSurface ? 5 : 1;
    fFragmentPrograms.assign(files, 0);
    fFailed.assign(files, 0);
    fRegisterMaps.assign(files, {});
}

// Starts from a default object because the assignment clears the target first and needs its
// members valid.
Shader::Shader(const Shader& other) : Shader() { *this = other; }

// Copies the arguments deeply, so each shader deletes its own. Program names and failure flags are
// not taken over: SetNumShaderFiles leaves them 0, and the copy loads its programs when it is
// bound.
Shader& Shader::operator=(const Shader& other) {
    // Without this test, assigning a shader to itself would delete the arguments it is about to
    // copy.
    if (this == &other) return *this;
    Clear();
    fName = other.fName;
    fInfo = other.fInfo;
    fType = other.fType;
    fID = other.fID;
    fTimeBased = other.fTimeBased;
    fTextureModifiers = other.fTextureModifiers;
    fSimpleCopy = other.fSimpleCopy;
    fSubCategoryDefault = other.fSubCategoryDefault;
    fFrontEndMasterID = other.fFrontEndMasterID;
    fNumPasses = other.fNumPasses;
    fMainTexture = other.fMainTexture;
    fLinear = other.fLinear;
    fAltTexMatrix = other.fAltTexMatrix;
    std::memcpy(fCpuBlur, other.fCpuBlur, sizeof fCpuBlur);
    SetNumShaderFiles(other.fType == eRSSurface ? 5 : other.fType == eRSImageProcess ? other.fNumPasses : 1);
    for (const ShaderArg* a : other.fArgs) AddArg(new ShaderArg(*a));
    for (std::size_t i = 0; i < fRegisterMaps.size() && i < other.fRegisterMaps.size(); ++i)
        fRegisterMaps[i] = other.fRegisterMaps[i];
    return *this;
}

// Frees the arguments but deletes no GL programs, whose names a copy made by
// CopyNonIdentifiersFrom may share. ResetShaderBinding is the method that deletes them.
Shader::~Shader() { Clear(); }

// Each argument is deleted once, through fArgs; the map holds the same pointers and is simply
// emptied.
void Shader::DestroyArgs() {
    for (ShaderArg* a : fArgs) delete a;
    fArgs.clear();
    fArgsByName.clear();
}

void Shader::Clear() {
    fID = 0;
    fNumSingleTextureArgs = 0;
    // The name is dropped, not deleted in GL.
    fVertexProgram = 0;
    fCpuShader = 0;
    fFrontEndMasterID = 0;
    fNumPasses = 0;
    fTextureModifiers = fSimpleCopy = fSubCategoryDefault = fLinear = false;
    fAltTexMatrix.clear();
    for (eCPUBlurType& b : fCpuBlur) b = eCPUBlurNone;
    DestroyArgs();
    for (std::size_t i = 0; i < std::size_t(NumShaderFiles()) && i < fRegisterMaps.size(); ++i) {
        fRegisterMaps[i].clear();
        fFragmentPrograms[i] = 0;
        fFailed[i] = 0;
    }
    fTextureArgs.clear();
    fHiddenTextureArgs.clear();
    fPointArgs.clear();
    fPointArgIndexes.clear();
    fGroups.clear();
}

unsigned Shader::FrontEndID() const { return ShaderManager::MakeShaderFrontEndID(fID); }

// For an image process shader this is the pass count, which is 0 until SetNumShaderFiles has run.
int Shader::NumShaderFiles() const {
    if (fType == eRSSurface) return 5;
    if (fType == eRSImageProcess) return fNumPasses;
    return 1;
}

// Discards the old entries, so it has to run before register maps are filled. It reads fType,
// which must therefore be set first.
void Shader::SetNumShaderFiles(int n) {
    if (fType == eRSImageProcess) fNumPasses = n ? n : 1;
    // Never fewer entries than files: a pass count of 1 for n = 0.
    const std::size_t files = std::size_t(n > 0 ? n : 1);
    fFragmentPrograms.assign(files, 0);
    fFailed.assign(files, 0);
    fRegisterMaps.assign(files, {});
}

eShaderProgamType Shader::FirstSubFile() const {
    return fType == eRSImageProcess && fNumPasses >= 1 ? eProgramPass1 : eProgramMain;
}

eShaderProgamType Shader::LastSubFile() const {
    if (fType == eRSSurface) return eProgramTss;
    if (fType == eRSImageProcess && fNumPasses >= 1) return eShaderProgamType(fNumPasses + 5);
    return eProgramMain;
}

// Maps a type to its place in the per-file arrays. For an image process shader, type 7 gives 2 and
// types 1 to 4 give a negative number, which GetArbID refuses.
int Shader::GetSubTypeIndex(eShaderProgamType t) const {
    if (fType == eRSSurface) return int(t);
    if (fType == eRSImageProcess) return t != eProgramMain ? int(t) - 5 : 0;
    return 0;
}

// The way back from GetSubTypeIndex: with passes declared, file 2 becomes type 7.
eShaderProgamType Shader::GetIndexSubType(int file) const {
    return eShaderProgamType(fType == eRSImageProcess && fNumPasses >= 1 ? file + 5 : file);
}

String Shader::GpuFragmentShaderFile(eShaderProgamType t) const {
    // A null entry means the description file itself holds the program, as for the main type and
    // the first pass.
    static constexpr const char* kExtensions[] = {nullptr, "tsl", "ssh", "tss", "alq", nullptr,
                                                  "ip2",   "ip3", "ip4", "ip5"};
    static constexpr const char* kAtiExtensions[] = {nullptr, "ati.tsl", "ati.ssh", "ati.tss"};
    // The range test comes first, because the type is used as an index into the table.
    if (t < eProgramMain || t > eProgramPass5 || !kExtensions[t]) return fPath;
    const char* extension = t <= eProgramTss && IsATI() ? kAtiExtensions[t] : kExtensions[t];
    std::string path = fPath.str();
    const std::size_t separator = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot counts as an extension only after the last separator: "/a.b/wood" keeps its folder
    // name, while "/s/wood.x" with type 6 becomes "/s/wood.ip2".
    if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) path.erase(dot);
    return String(path + "." + extension);
}

// The shader keeps ownership of the result, which is no longer valid once AddArg replaces that
// name or Remove or Clear deletes it.
ShaderArg* Shader::FindArg(const char* name) const {
    if (!name) return nullptr;
    auto it = fArgsByName.find(Text(name));
    return it == fArgsByName.end() ? nullptr : it->second;
}

// Takes ownership. An argument of the same name is replaced at its old position, so the positions
// kept in fTextureArgs and the point lists still fit. Pass a new object: adding one the shader
// already holds would delete it.
void Shader::AddArg(ShaderArg* argument) {
    if (!argument) return;
    auto it = fArgsByName.find(argument->Name());
    if (it != fArgsByName.end()) {
        ShaderArg* old = it->second;
        for (ShaderArg*& slot : fArgs)
            if (slot == old) slot = argument;
        it->second = argument;
        delete old;
        return;
    }
    fArgsByName[argument->Name()] = argument;
    fArgs.push_back(argument);
}

void Shader::Remove(const char* name) {
    ShaderArg* a = FindArg(name);
    if (!a) return;
    // Erased from the map before the delete, because the key is read from the argument itself.
    // Later arguments move down one position.
    fArgsByName.erase(a->Name());
    for (auto it = fArgs.begin(); it != fArgs.end(); ++it)
        if (*it == a) {
            fArgs.erase(it);
            break;
        }
    delete a;
}

// Changes the text alone; the value follows when ArgStrToVal converts the texts of all arguments.
// An unknown name is ignored.
void Shader::SetArgStr(const char* name, const char* text) {
    if (ShaderArg* a = FindArg(name)) a->fValueText = Text(text);
}

void Shader::ArgStrToVal() {
    for (ShaderArg* a : fArgs) a->fValue.Set(a->fValueText.c_str());
}

// Gives the index of the newest group, so an argument belongs to the last "group" line before it.
// Without such a line a group "Attributes" is made and the result is 0.
int Shader::GroupID() {
    if (fGroups.empty()) fGroups.emplace_back(std::string("Attributes"));
    return int(fGroups.size()) - 1;
}

// Reads five characters, one per entry: "01200" gives none, on, other, none, none. Null or a
// shorter code switches on entry 0 and leaves the rest as they are.
void Shader::SetBlurFilter(const char* code) {
    if (!code || std::strlen(code) < 5) {
        fCpuBlur[0] = eCPUBlurOn;
        return;
    }
    for (int i = 0; i < 5; ++i) fCpuBlur[i] = code[i] == '0' ? eCPUBlurNone : code[i] == '1' ? eCPUBlurOn : eCPUBlurOther;
}

const ShaderArg* Shader::GetShaderArg(int index) const {
    return index >= 0 && index < NumArgs() ? fArgs[std::size_t(index)] : nullptr;
}

const ShaderArg* Shader::GetShaderArg(const char* name) const { return FindArg(name); }

// The position is worked out from the argument's ID, so it is checked against the count before it
// is returned.
int Shader::GetArgIdx(const char* name) const {
    const ShaderArg* a = FindArg(name);
    if (!a) return -1;
    const int index = int(GetArgIdx(a->ID()));
    return index < NumArgs() ? index : -1;
}

int Shader::ArgNames(std::vector<String>& names) const {
    names.clear();
    for (const ShaderArg* a : fArgs) names.push_back(a->Name());
    return int(names.size());
}

// Like the getters after it, this answers for an unknown name with a neutral value, so a result of
// "" or 0 does not prove that the argument exists.
const char* Shader::ArgInfo(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->Info().c_str() : "";
}
const char* Shader::ArgStrVal(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->Value().c_str() : "";
}
efargTypes Shader::ArgType(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->GetValue().GetType() : eArgNone;
}
float Shader::GetMin(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->GetMin() : 0.0f;
}
float Shader::GetMax(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->GetMax() : 0.0f;
}
int Shader::GetInt(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->GetValue().GetInt() : 0;
}
float Shader::GetFloat(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->GetValue().GetFloat() : 0.0f;
}
const char* Shader::GetString(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->GetValue().GetString() : "";
}
// Unlike the text and number getters, this gives null for an unknown name, so callers must test
// it.
const float* Shader::GetPoint(const char* name) const {
    const ShaderArg* a = FindArg(name);
    return a ? a->GetValue().GetFloatPtr() : nullptr;
}

// Returns -1 for an unknown variable, a type without a file, and also for register 0, so a found
// register is above 0.
int Shader::GetArbID(const char* variable, eShaderProgamType t) const {
    const int file = GetSubTypeIndex(t);
    if (!variable || file < 0 || std::size_t(file) >= fRegisterMaps.size()) return -1;
    const auto& map = fRegisterMaps[std::size_t(file)];
    auto it = map.find(Text(variable));
    return it == map.end() || it->second == 0 ? -1 : it->second;
}

// 0 means no override. Parse stores 2 to 4 from "altmatrix" lines and 1 for a texture named
// "mask".
int Shader::GetAltTexMatrix(const char* name) const {
    auto it = fAltTexMatrix.find(Text(name));
    return it == fAltTexMatrix.end() ? 0 : it->second;
}

// The name is that of the first component, such as "pos_x". The list is left empty if no point
// starts with it.
void Shader::FindPointArgIndexes(const char* name, std::vector<unsigned>& indexes) const {
    indexes.clear();
    for (std::size_t i = 0; i < fPointArgs.size(); ++i)
        if (name && fPointArgs[i] == Text(name)) {
            indexes = fPointArgIndexes[i];
            return;
        }
}

// Groups neighbouring arguments that end in _x, _y, _z and _w. For size, pos_x, pos_y, pos_z the
// result is the point "pos_x" with positions 1, 2 and 3. Just the endings and the order are
// compared, not the part before them.
void Shader::ResolvePointArgs() {
    static constexpr const char* kSuffixes[] = {"_x", "_y", "_z", "_w"};
    // Built afresh: the vertex program's parse runs this again.
    fPointArgs.clear();
    fPointArgIndexes.clear();
    std::size_t i = 0;
    while (i < fArgs.size()) {
        if (!fArgs[i]->Name().EndsWith("_x")) {
            ++i;
            continue;
        }
        std::vector<unsigned> indexes{unsigned(i)};
        std::size_t next = i + 1;
        // The number of components found so far selects the next ending. The limit of four is
        // tested before the table is read, as it has four entries.
        while (next < fArgs.size() && indexes.size() < 4 && fArgs[next]->Name().EndsWith(kSuffixes[indexes.size()])) {
            indexes.push_back(unsigned(next));
            ++next;
        }
        // A lone "_x" argument is no point.
        if (indexes.size() >= 2) {
            fPointArgIndexes.push_back(indexes);
            fPointArgs.push_back(fArgs[i]->Name());
        }
        i = next;
    }
}

// Deletes the programs and zeroes their names, so the next bind loads them afresh. Clearing the
// failure flags gives files that failed before another try. GL calls are made, so the context must
// be current.
void Shader::ResetShaderBinding() {
    if (fVertexProgram) {
        GLuint name = fVertexProgram;
        Need(_glDeleteProgramsARB)(1, &name);
        fVertexProgram = 0;
    }
    for (std::size_t i = 0; i < std::size_t(NumShaderFiles()) && i < fFragmentPrograms.size(); ++i) {
        if (fFragmentPrograms[i]) {
            GLuint name = fFragmentPrograms[i];
            Need(_glDeleteProgramsARB)(1, &name);
            fFragmentPrograms[i] = 0;
        }
        fFailed[i] = 0;
    }
}

// Serves the "copyshader" tag: takes over everything but the ID, and the name as well if this
// shader has none.
bool Shader::CopyNonIdentifiersFrom(const Shader* other) {
    if (!other) return true;
    if (fName.GetLength() == 0 || fName == String(std::string("unknown"))) {
        fSimpleCopy = true;
        fName = other->fName;
    }
    fType = other->fType;
    // The ID must be known by now, since the copied arguments' IDs are rebased on it below. In a
    // description the "ID" line therefore stands before "copyshader".
    if (fID == 0) throw Error("can't have a copyshader without it's own ID");
    fFrontEndMasterID = other->FrontEndID();
    fTimeBased = other->fTimeBased;
    fPath = other->fPath;
    fVertexFile = other->fVertexFile;
    fInfo = other->fInfo;
    fGroups = other->fGroups;
    fCategories = other->fCategories;
    fCpuShader = other->fCpuShader;
    fVertexProgram = other->fVertexProgram;
    fMainTexture = other->fMainTexture;
    fAltTexMatrix = other->fAltTexMatrix;
    fLinear = other->fLinear;
    std::memcpy(fCpuBlur, other->fCpuBlur, sizeof fCpuBlur);
    if (other->fType == eRSImageProcess) fNumPasses = other->fNumPasses;
    // Works from the type set above and resets the per-file arrays, so the copying of maps and
    // programs has to follow it.
    SetNumShaderFiles(other->fType == eRSSurface ? 5 : other->fType == eRSImageProcess ? other->fNumPasses : 1);
    // The copy's arguments take the place of any declared before.
    DestroyArgs();
    for (const ShaderArg* a : other->fArgs) {
        ShaderArg* copy = new ShaderArg(*a);
        // Keeps each argument's distance from its shader's ID: with IDs 1000 and 2000, argument
        // 1003 becomes 2003.
        copy->SetParameterID(a->ID() - other->fID + fID);
        AddArg(copy);
    }
    for (std::size_t i = 0; i < fRegisterMaps.size() && i < other->fRegisterMaps.size(); ++i) {
        fRegisterMaps[i] = other->fRegisterMaps[i];
        // The names are shared: programs already loaded serve both shaders. A name still 0 means
        // each shader loads its own later.
        fFragmentPrograms[i] = other->fFragmentPrograms[i];
        fFailed[i] = other->fFailed[i];
    }
    // These are positions in fArgs, valid here because the arguments were copied in the same
    // order.
    fTextureArgs = other->fTextureArgs;
    fHiddenTextureArgs = other->fHiddenTextureArgs;
    fNumSingleTextureArgs = other->fNumSingleTextureArgs;
    fTextureModifiers = other->fTextureModifiers;
    fLightGels = other->fLightGels;
    return true;
}

void Shader::LoadDefault(const char* path) {
    Clear();
    // No path means a reload from the stored one. The shader's own ID may already be registered
    // then, and the duplicate test would refuse it.
    const bool allowDuplicateID = path == nullptr;
    if (path) fPath = Text(path);
    // A reload finds its vertex program again (or none).
    fVertexFile.Empty();
    // Doubles as the test for a CPU module: it returns 0 for other files. On success the module is
    // current, as CpuShaderData on the next lines requires.
    fCpuShader = ShaderManager::InitCpuShaderProgram(fPath);
    if (fCpuShader) {
        const String text = ShaderManager::CpuShaderData();
        ParseFile file(text.c_str(), text.GetLength());
        Parse(file, fPath, eShaderCpu, allowDuplicateID, false);
    } else {
        {
            ParseFile file(fPath);
            Parse(file, fPath, eShaderFragment, allowDuplicateID, false);
        }
        // The first pass has set this path. The second one adds the vertex program's arguments and
        // registers and ignores its type, name, version and ID, so that they do not replace the
        // shader's own.
        if (fVertexFile.GetLength()) {
            const String vertex = fVertexFile;
            ParseFile file(vertex);
            Parse(file, vertex, eShaderVertex, allowDuplicateID, true);
        }
        // The folders from the root down to the file's, for a file below the
        // root.
        fCategories.clear();
        const String& root = ShaderManager::ShaderPath();
        String folder = fPath.Path();
        if (root.GetLength() && folder.str().compare(0, std::size_t(root.GetLength()), root.str()) == 0) {
            String rest(folder.str().substr(std::size_t(root.GetLength())));
            // For the root "/s/" and the folder "/s/Surface/Wood/", the steps for Surface and Wood
            // are taken off one at a time. A single leftover character ends the loop.
            while (rest.GetLength() > 1) {
                if (rest.FindFirst('/') < 0 && rest.FindFirst('\\') < 0) break;
                fCategories.push_back(rest.RemoveFirstSubDir());
            }
        }
    }
    fLightGels = false;
    // Read after parsing, as the register maps are filled there. A "gelUsage" variable in the
    // first file with a register other than 0 turns light gels on.
    if (!fRegisterMaps.empty()) {
        auto it = fRegisterMaps[0].find(String(std::string("gelUsage")));
        fLightGels = it != fRegisterMaps[0].end() && it->second != 0;
    }
}

// Reads "#var" lines and records which register each variable got. In a fragment file, a line with
// type float4, variable tint and "c[3]" in its rest stores 3 for tint in the map of this sub-file.
void Shader::ScanBindings(ParseFile& file, const char* firstLine, int index, eShaderType kind) {
    char line[kLineCapacity];
    // Parse has already read the line that ended the header and passes it in; for a separate
    // sub-file it passes null, and the first line is read here.
    const char* text = firstLine;
    if (!text) {
        if (file.GetNextLine(line, kLineCapacity) == 0) return;
        text = line;
    }
    const std::size_t i = std::size_t(index);
    if (i >= fRegisterMaps.size()) return;
    do {
        // In a do-while loop, continue jumps to the condition, which reads the next line. So each
        // continue below skips one variable, not the rest of the file.
        if (std::strncmp(text, "#var", 4) != 0) continue;
        ParseString tokens(text + 4);
        const char* typeWord = tokens.Word();
        const char* variable = tokens.Word();
        const char* rest = tokens.GetNext(kRestDelimiters);
        if (!typeWord || !variable) continue;
        const std::string type = typeWord;
        eHwRegisterType registerKind = eRegisterConstant;
        const char* marker;
        if (type.find("sampler") != std::string::npos) {
            marker = "texunit";
            if (type.find("Rect") != std::string::npos || type.find("RECT") != std::string::npos)
                registerKind = eRegisterTextureRect;
            else if (type.find("2D") != std::string::npos) registerKind = eRegisterTexture2D;
            else if (type.find("CUBE") != std::string::npos) registerKind = eRegisterTextureCube;
            else if (type.find("3D") != std::string::npos) registerKind = eRegisterTexture3D;
            else continue;  // a one-dimensional sampler: no texture unit of ours takes it
        } else if (kind == eShaderFragment) {
            marker = "c[";
        } else if (kind == eShaderVertex) {
            marker = "ATTR";
        } else {
            // Fail throws, so the marker is set whenever the search below is reached.
            Fail(fPath, "unimplemented shader register type");
        }
        const char* found = rest ? std::strstr(rest, marker) : nullptr;
        // A variable without a register in this program is left out, and GetArbID later reports -1
        // for it.
        if (!found) continue;
        int r = -1;
        if (std::sscanf(found + std::strlen(marker), "%d", &r) != 1 || r < 0) continue;
        if (ShaderArg* a = FindArg(variable)) {
            if (a->fHwRegisters.size() <= i) {
                // The lists are grown to reach this sub-file. The filler 0xFFFFFFFF marks files in
                // which the argument has no register.
                a->fHwRegisters.resize(i + 1, 0xFFFFFFFFu);
                a->fHwRegisterTypes.resize(i + 1, eRegisterTextureRect);
            }
            a->fHwRegisters[i] = uint32_t(r);
            a->fHwRegisterTypes[i] = registerKind;
        } else if (!std::strncmp(variable, "time", 4)) {
            // A program that reads a time variable without declaring it as an argument still has
            // to be treated as changing with time.
            fTimeBased = true;
        }
        // Variables that are not arguments are stored too; "tangent" and "factor" are looked up
        // this way by the binding code.
        fRegisterMaps[i][Text(variable)] = r;
    } while (file.GetNextLine(line, kLineCapacity) > 0 && (text = line));
}

// Runs in three stages: the header tags, the search for the vertex program, and the binding lines.
// Errors leave through Fail, so a shader whose parse threw may be partly filled.
bool Shader::Parse(ParseFile& file, const char* fileName, eShaderType kind, bool allowDuplicateID,
                   bool ignoreIdentity) {
    char line[kLineCapacity] = {};
    // The first line is read but not looked at; the loop starts with the second. An empty file
    // skips both the header and the bindings.
    bool hasLine = file.GetNextLine(line, kLineCapacity) > 0;
    int lineNumber = 1;
    ShaderArg* current = nullptr;
    int parameterCounter = 0;
    std::string vertexName = "default_vert";
    // Argument IDs are built from the shader's ID, so the "ID" line must come before the first
    // declaration other than a string.
    const auto noID = [&] {
        if (fID == 0) Fail(fileName, "duplicate or no shader ID\nShader ID's must be unique");
    };

    while (hasLine) {
        if (file.GetNextLine(line, kLineCapacity) == 0) break;
        // The first line without "# !" ends the header and stays in the buffer, where the binding
        // stage picks it up.
        if (std::strncmp(line, "# !", 3) != 0) break;
        ++lineNumber;
        ParseString tokens(line + 3);
        const char* key = tokens.Word();
        if (!key) continue;
        const std::string keyText = key;
        const char* name = tokens.Word();
        // Names and groups may contain spaces, so they are taken from the rest of the line instead
        // of a single word.
        const char* afterKey = AfterFirstWord(line + 3);
        const bool identity = !ignoreIdentity;

        if (identity && Matches(key, "type", 4)) {
            struct KindWord {
                const char* word;
                std::size_t n;
                eRSShaderType kind;
            };
            static constexpr KindWord kKinds[] = {{"volume", 6, eRSVolume},         {"surface", 7, eRSSurface},
                          {"displacement", 12, eRSDisplacement}, {"light", 5, eRSLight},
                          {"imageProcess", 10, eRSImageProcess}, {"procedural", 13, eRSProcedural},
                          {"utilsurf", 8, eRSUtilSurf}};
            const KindWord* match = nullptr;
            for (const KindWord& k : kKinds)
                if (name && Matches(name, k.word, k.n)) {
                    match = &k;
                    break;
                }
            if (!match) break;  // an unknown category ends the header
            fType = match->kind;
            fInfo = Text(tokens.Line());
            // This resets the file count, so a "multipasses" line has to come after "type".
            SetNumShaderFiles(fType == eRSSurface ? NumShaderFiles() : 1);
        } else if (identity && Matches(key, "name", 4)) {
            ParseString rest(afterKey);
            fName = TrimTrailingSpaces(rest.Rest());
        } else if (identity && Matches(key, "version", 7)) {
            float v = 0;
            if (name) std::sscanf(name, "%f", &v);
            // The range is tested before the conversion because converting a float that does not
            // fit is undefined. A NaN fails both comparisons and gives 0; 1.9 gives 1.
            fVersion = v > -2147483648.0f && v < 4294967296.0f ? uint32_t(int64_t(v)) : 0u;
        } else if (identity && Matches(key, "ID", 2)) {
            const int n = ScanDecimal(name);
            // Just the low 16 bits count: 65537 becomes 1.
            fID = ShaderManager::MakeShaderID(uint16_t(n & 0xFFFF));
            if (!allowDuplicateID) {
                auto it = ShaderManager::fShaderIdMap.find(fID);
                if (it != ShaderManager::fShaderIdMap.end()) {
                    const std::string holder = it->second ? it->second->fName.str() : std::string();
                    Fail(fileName, "duplicate shader ID \"" + std::to_string(n) + "\"\nShader ID's must be unique\n" +
                                       holder + " " + fName.str());
                }
            }
        } else if (Matches(key, "copyshader", 10)) {
            const int n = ScanDecimal(name);
            // The source must already be in the ID map, so the shader it copies has to be loaded
            // earlier.
            auto it = ShaderManager::fShaderIdMap.find(ShaderManager::MakeShaderID(uint16_t(n & 0xFFFF)));
            if (it == ShaderManager::fShaderIdMap.end() || !it->second)
                Fail(fileName, "Reference to a shader to copy that does not exist [ID=" + std::to_string(n) + ", " +
                                   fName.str() + "]");
            CopyNonIdentifiersFrom(it->second);
        } else if (Matches(key, "categoryDefault", 10)) {
            fSubCategoryDefault = true;
        } else if (Matches(key, "vertexshader", 10)) {
            // "none" turns the search for a vertex program off, while a tag without a name ends in
            // the error below.
            vertexName = name ? name : "";
        } else if (Matches(key, "group", 5)) {
            ParseString rest(afterKey);
            fGroups.push_back(Text(rest.Rest()));
        } else if (Matches(key, "colorBufferLookupLinear", 20)) {
            fLinear = ScanDecimal(name) != 0;
        } else if (Matches(key, "angle", 5) || Matches(key, "string", 6) || Matches(key, "point", 5) ||
                   Matches(key, "color", 5) || Matches(key, "bool", 4) || Matches(key, "float", 5) ||
                   Matches(key, "time", 4) || Matches(key, "VSfloat", 7) || Matches(key, "int", 3) ||
                   Matches(key, "texture", 7) || Matches(key, "cubemap", 7) || Matches(key, "3dtexture", 9) ||
                   Matches(key, "shadertexture", 12)) {
            // The form of the declaration, by the first keyword that matches
            // (in the order of the key table).
            enum Form { kAngle, kString, kPoint, kBool, kFloat, kVSfloat, kInt, kTexture, kShaderTexture } form;
            if (Matches(key, "angle", 5)) form = kAngle;
            else if (Matches(key, "string", 6)) form = kString;
            else if (Matches(key, "point", 5) || Matches(key, "color", 5)) form = kPoint;
            else if (Matches(key, "bool", 4)) form = kBool;
            else if (Matches(key, "float", 5) || Matches(key, "time", 4)) form = kFloat;
            else if (Matches(key, "VSfloat", 7)) form = kVSfloat;
            else if (Matches(key, "int", 3)) form = kInt;
            else if (Matches(key, "shadertexture", 12)) form = kShaderTexture;
            else form = kTexture;
            // String arguments get the ID 0 and so need no shader ID.
            if (form != kString) noID();
            const char* value = nullptr;
            const char* range = nullptr;
            const char* procedure = nullptr;
            std::string typeText = keyText;
            switch (form) {
            case kAngle:
                value = tokens.Word();
                // The first bracket of an angle is read and dropped, so that the second one is
                // taken as its procedure.
                tokens.OptionalBracketed();
                procedure = tokens.OptionalBracketed();
                range = "";
                typeText = "angle";
                break;
            case kString:
                value = tokens.Quoted();
                typeText = "string";
                break;
            case kBool:
                value = tokens.Word();
                range = procedure = "";
                typeText = "bool";
                break;
            case kPoint:
                value = tokens.Bracketed();
                range = tokens.OptionalBracketed();
                procedure = tokens.OptionalBracketed();
                break;
            case kFloat:
            case kVSfloat:
            case kInt:
                value = tokens.Word();
                // A missing bracket stays null and is passed on as null, distinct from the empty
                // text that bool and texture arguments get.
                range = tokens.OptionalBracketed();
                procedure = tokens.OptionalBracketed();
                if (form == kVSfloat) typeText = "float";
                break;
            case kTexture:
            case kShaderTexture:
                // Textures have the bracket before the value, the reverse of the other forms, so
                // the order of these two reads matters.
                procedure = tokens.OptionalBracketed();
                value = tokens.Word();
                if (!value) value = "x";
                range = "";
                if (form == kShaderTexture) typeText = "texture";
                break;
            }
            // Tokens point into the tokenizer's text: copy them before the next
            // read.
            const std::string valueText = value ? value : "";
            const std::string rangeText = range ? range : "";
            const std::string procedureText = procedure ? procedure : "";
            const char* infoToken = tokens.Rest();
            const std::string info = infoToken ? infoToken : "";
            ShaderArg* argument = FindArg(name);
            const bool textureForm = form == kTexture || form == kShaderTexture;
            if (argument) {
                // Declaring an existing name again, for instance after "copyshader", replaces its
                // value and keeps its ID, group and range.
                argument->fValue.Set(value);
            } else {
                const unsigned index = unsigned(NumArgs());
                // The ID is the shader's ID plus the position, with 2048 added for a bool: with
                // shader ID 1000, position 2 gives 1002, or 3050 for a bool.
                const unsigned id = form == kString ? 0u : form == kBool ? fID + index + 2048u : fID + index;
                argument = new ShaderArg(unsigned(GroupID()), id, name, typeText.c_str(), value,
                                         range ? rangeText.c_str() : nullptr,
                                         procedure ? procedureText.c_str() : nullptr, info.c_str(), NumShaderFiles());
                AddArg(argument);
                if (form != kString) {
                    // Numbers the parameters of a CPU module in order and passes over textures:
                    // float, texture, float get 0, -1 and 1.
                    argument->fParamIndex = textureForm ? -1 : kind == eShaderCpu ? parameterCounter++ : -1;
                    // VSfloat values go to the vertex program even though the fragment file
                    // declares them.
                    argument->fArgDest = form == kVSfloat ? eShaderVertex : kind;
                    if ((form == kFloat || form == kVSfloat || form == kInt) &&
                        argument->fValue.GetType() == eArgTime)
                        fTimeBased = true;
                    if (textureForm && argument->IsTextureArg()) {
                        const efargTypes t = argument->fValue.GetType();
                        // The first plain texture becomes the main one; cube maps and 3D textures
                        // are passed over.
                        if (t == eArgTexture && fMainTexture.GetLength() == 0) fMainTexture = argument->Name();
                        if (t == eArgTexture || t == eArg3dTexture) ++fNumSingleTextureArgs;
                        fTextureArgs.push_back(index);
                        if (IsHidden(argument->Value()) || IsHidden(argument->Info())) fHiddenTextureArgs.push_back(index);
                        if (argument->Name() == String(std::string("mask"))) fAltTexMatrix[Text("mask")] = 1;
                    }
                }
            }
            if (textureForm) argument->fUseAsTextureInput = form == kShaderTexture;
            // Later "exectexturefunc" lines attach to this argument. Its lists are emptied so that
            // a redeclared texture does not also keep the functions it was copied with.
            current = argument;
            current->fExecuteFunctions.clear();
            current->fExecuteArguments.clear();
        } else if (Matches(key, "altmatrix", 15)) {
            noID();
            const int v = ScanDecimal(tokens.Word());
            if (v < 2 || v > 4)
                Fail(fileName, "Illegal texture matrix override index, " + std::string(name ? name : "") + " set to " +
                                   std::to_string(v) + " but must be in range 2 to 4");
            fAltTexMatrix[Text(name)] = v;
        } else if (Matches(key, "cpuBlurHalfRes", 14) || Matches(key, "cpuBlur", 7)) {
            SetBlurFilter(name);
        } else if (Matches(key, "multipasses", 8)) {
            // The type must be known here, so "type" has to stand above this tag.
            if (fType != eRSImageProcess) Fail(fileName, "Multiple passes only valid for Image Process shaders");
            const int n = ScanDecimal(name);
            // A missing or unreadable number scans as 0 and is refused here as well.
            if (n < 1 || n > 5) Fail(fileName, "Illegal number of passes: " + std::to_string(n));
            SetNumShaderFiles(n);
        } else if (Matches(key, "exectexturefunc", 10)) {
            if (!current || !current->IsTextureArg()) Fail(fileName, "can't use exectexturefunc without preceding texture arg");
            const eShaderFunc f = ShaderManager::GetShaderFunctionID(name);
            if (f == eFuncNone)
                Fail(fileName, "Unknown function name " + std::string(name ? name : "") + " after exectexturefunc");
            std::string arguments = [&] {
                const char* r = tokens.Rest();
                return std::string(r ? r : "");
            }();
            // The functions read their arguments with sscanf, which separates fields at white
            // space, so commas are turned into spaces.
            for (char& c : arguments)
                if (c == ',') c = ' ';
            // Function and text are added as a pair; ExecuteShaderFunctions matches the two lists
            // by position.
            current->fExecuteFunctions.push_back(f);
            current->fExecuteArguments.push_back(String(arguments));
        } else if (Matches(key, "pack4", 5) || Matches(key, "pack3+1", 7)) {
            const bool four = Matches(key, "pack4", 5);
            const std::string pack = name ? name : "";
            std::vector<String> members;
            for (int k = 0; k < (four ? 4 : 2); ++k) {
                const char* member = tokens.Word();
                // Members must be declared above the pack line. This also makes the lookups below
                // certain to find them.
                if (!member || !FindArg(member))
                    Fail(fileName, "Can't find individual arg descriptors for\nPack4 argument " + pack);
                members.push_back(Text(member));
            }
            // The first member stands for the pack: it carries the name, the kind and the full
            // member list, itself included. The others are just flagged as slaves.
            ShaderArg* master = FindArg(members[0]);
            master->fMasterName = String(pack);
            master->fPackType = four ? ePack4 : ePack3Plus1;
            master->fPackSlaves = members;
            for (std::size_t k = 1; k < members.size(); ++k) FindArg(members[k])->fPackSlave = true;
        } else if (Matches(key, "cgcversion", 12) || ignoreIdentity) {
            // ignored
        } else {
            // The search for '!' succeeds because each line that gets this far starts with "# !".
            Fail(fileName, "unknown tag \"" + std::string(std::strchr(line, '!')) + "\"\nline " +
                               std::to_string(lineNumber) + ", target \"" + std::string(fileName ? fileName : "") +
                               "\"");
        }
    }

    // The vertex program: a bare name, looked for beside the description
    // file, one folder up, then in "Surface" below the shader root.
    if (fType != eRSDisplacement && kind != eShaderVertex && vertexName != "none") {
        const String& root = ShaderManager::ShaderPath();
        const String folder = fPath.Path();
        const std::string file = vertexName + ".vrb";
        std::vector<String> candidates;
        // A name with a path in it yields no candidates and skips the fallback, so it ends in the
        // error below.
        if (IsBareName(vertexName.c_str())) {
            candidates.push_back(String(folder.str() + file));
            String parent = folder;
            parent.RemoveLastSubDir();
            // The folder above is searched only while it is still below the shader root, or if no
            // root is set.
            const bool parentInRoot = root.GetLength() == 0 || (parent.GetLength() >= root.GetLength() &&
                                                                parent.str().compare(0, std::size_t(root.GetLength()), root.str()) == 0);
            if (parent.GetLength() && !(parent == folder) && parentInRoot) candidates.push_back(String(parent.str() + file));
        }
        const String last(root.str() + "Surface/" + file);
        bool found = false;
        // The first file that opens wins, so a vertex program beside the description hides one of
        // the same name further up.
        for (const String& c : candidates)
            if (CanOpen(c)) {
                fVertexFile = c;
                found = true;
                break;
            }
        if (!found && root.GetLength() && IsBareName(vertexName.c_str()) && CanOpen(last)) {
            fVertexFile = last;
            found = true;
        }
        if (!found) {
            fVertexFile = last;
            Fail(fileName, "dependent shader " + last.str() + " not found for \"" + fName.str() + "\"");
        }
    }

    // The binding lines, from the line that ended the header on, then in
    // each sub-file.
    if (kind != eShaderCpu && hasLine && line[0] == '#') {
        const std::string first = line;
        for (int i = 0; i < NumShaderFiles(); ++i) {
            if (i == 0) {
                // The first file's bindings follow its header, so reading goes on in the file
                // already open.
                ScanBindings(file, first.c_str(), 0, kind);
                continue;
            }
            const String path = GpuFragmentShaderFile(GetIndexSubType(i));
            // A sub-file that does not exist is no error; its register map stays empty.
            if (!CanOpen(path)) continue;
            ParseFile sub(path);
            ScanBindings(sub, nullptr, i, kind);
        }
    }
    // Called for its side effect: a shader without any group gets the default one.
    GroupID();
    // True when all five arguments for shifting, scaling and rotating a texture are declared.
    fTextureModifiers = HasArg("s_xshift") && HasArg("s_yshift") && HasArg("s_xscale") && HasArg("s_yscale") &&
                        HasArg("s_rotate");
    // Comes last because it needs the finished argument list.
    ResolvePointArgs();
    return true;
}

}  // namespace OGL_KIV7_AVX
