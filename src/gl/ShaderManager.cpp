// The shader library's catalogue: listing, loading, sub-groups, look-ups.
#include "gl/ShaderManager.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "gl/GlCard.h"
#include "gl/PixelFormats.h"
#include "gl/ShaderText.h"
#include "platform/Settings.h"

namespace OGL_KIV7_AVX {

// The six kinds other than utility are filled in the main pass of Init and utility shaders in its
// last loop. The maps hold plain pointers, and the same shader may also stand in fShaderIdMap, so
// a shader may be deleted only after both places are considered.
ShaderManager::Catalogue ShaderManager::fVolumeShaders, ShaderManager::fSurfShaders, ShaderManager::fDispShaders,
    ShaderManager::fLightShaders, ShaderManager::fImProcShaders, ShaderManager::fProceduralShaders,
    ShaderManager::fUtilityShaders;
// Surface shaders that are simple copies, and surface or displacement shaders from a Legacy
// folder, are held here alone.
std::map<uint32_t, Shader*> ShaderManager::fShaderIdMap;
std::map<String, std::vector<unsigned>> ShaderManager::fShaderSubGroups;
// The first member loaded becomes a group's default, until a member marked as default replaces it;
// among several marked ones the last loaded wins. With 5, 6, 7 loaded in turn and 6 marked, the
// value goes from 5 to 6 and stays there.
std::map<String, unsigned> ShaderManager::fShaderSubGroupDefaultShaderID;
String ShaderManager::fShaderPath;
// Stays true after Clear, so only ResetForTests lets Init load again.
bool ShaderManager::fInitialized = false;

namespace {

// The shader root, with '/' separators and a trailing '/'; empty when none
// is set.
std::string ResolveRoot() {
    std::string root;
    // An environment variable that is set but empty counts as not set, and the settings value is
    // read instead.
    if (const char* env = std::getenv("KIV_SHADER_PATH"); env && *env) root = env;
    else kivplat::ReadSettingString("Software\\Qorvane, Inc.\\", "ShaderPath", root);
    if (root.empty()) return root;
    std::replace(root.begin(), root.end(), '\\', '/');
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(root, error);
    // An unusable root becomes an empty one, for which ListFiles answers no files, so the library
    // ends up empty instead of Init throwing.
    if (error) return std::string();
    root = absolute.lexically_normal().string();
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

// Every regular file below the root, sorted by path.
std::vector<std::string> ListFiles(const std::string& root) {
    std::vector<std::string> files;
    if (root.empty()) return files;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    // An error while stepping ends the walk but keeps the files found so far.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Has its own error code, so a file whose kind cannot be read is passed over without
        // ending the walk.
        std::error_code kind;
        if (it->is_regular_file(kind)) files.push_back(it->path().string());
    }
    // Directory order is unspecified. Sorting makes the load order repeatable, and with it the
    // sub-group positions and the winner among shaders of equal name or ID.
    std::sort(files.begin(), files.end());
    return files;
}

// Keeps the order of the input. The comparison is case-sensitive: "arb" finds "glow.arb" but not
// "glow.ARB".
std::vector<std::string> WithExtension(const std::vector<std::string>& files, const char* extension) {
    std::vector<std::string> out;
    const std::string suffix = std::string(".") + extension;
    for (const std::string& f : files)
        if (f.size() > suffix.size() && f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(f);
    return out;
}

// Whether the part of the path below the root names the folder.
bool HasFolder(const std::string& path, std::size_t rootLength, const char* folder) {
    // Starts one character before the end of the root, so that its trailing separator is kept and
    // a folder directly below it matches. With the root "/fx/" (length 4), "/fx/Legacy/a.arb"
    // gives "/Legacy/a.arb". The min keeps substr from throwing on a path shorter than that.
    const std::string below = path.substr(std::min(rootLength > 0 ? rootLength - 1 : 0, path.size()));
    return below.find(std::string("/") + folder + "/") != std::string::npos ||
           below.find(std::string("\\") + folder + "\\") != std::string::npos;
}

// The catalogue comes in by reference, so Init can still fill it before the loop reads it. Names
// are appended; what the caller's vector already holds stays.
void Names(const std::map<String, Shader*>& catalogue, std::vector<String>& names) {
    ShaderManager::Init();
    for (const auto& entry : catalogue) names.push_back(entry.first);
}

// Searches by pointer, not by name, because another shader of the same name may have taken the
// entry.
bool Holds(const std::map<String, Shader*>& catalogue, const Shader* shader) {
    for (const auto& entry : catalogue)
        if (entry.second == shader) return true;
    return false;
}

const Shader* Find(const std::map<String, Shader*>& catalogue, const char* name) {
    if (!name) return nullptr;
    auto it = catalogue.find(Text(name));
    return it == catalogue.end() ? nullptr : it->second;
}

}  // namespace

bool ShaderManager::CheckArbExtensions() {
    // Worked out on the first call and kept for the life of the process.
    static const bool sSupported = [] {
        for (const char* name : {"GL_ARB_multitexture", "GL_ARB_vertex_program", "GL_ARB_fragment_program",
                                 "GL_ARB_texture_rectangle", "GL_ARB_texture_cube_map"})
            if (!IsExtensionSupported(name)) return false;
        return true;
    }();
    return sSupported;
}

void ShaderManager::Init() {
    if (fInitialized) return;
    // Raised before the work, so a call that arrives during loading returns at once instead of
    // starting a second load.
    fInitialized = true;
    CheckArbExtensions();
    fShaderPath = String(ResolveRoot());
    const std::size_t rootLength = std::size_t(fShaderPath.GetLength());
    const std::vector<std::string> all = ListFiles(fShaderPath.str());

    std::vector<std::string> candidates;
    // All files of one extension load before those of the next, and a later shader replaces an
    // earlier one of the same name and kind: a "drb" file wins over an "arb" file. ATI cards read
    // "atb" files in place of "arb" files.
    for (const char* extension : {"cvs", IsATI() ? "atb" : "arb", "arp", "ipl", "drb"}) {
        const std::vector<std::string> found = WithExtension(all, extension);
        candidates.insert(candidates.end(), found.begin(), found.end());
    }
    for (const std::string& candidate : candidates) {
        if (HasFolder(candidate, rootLength, "Source")) continue;
        const bool legacy = HasFolder(candidate, rootLength, "Legacy");
        String path(candidate);
        path.FixPath();
        Shader* shader = new Shader("unknown", eRSSurface);
        try {
            shader->LoadDefault(path);
            if (shader->HasSubCategory()) {
                // The second category entry names the sub-group. The ID is noted here whatever the
                // shader's kind, before the switch below decides whether the shader is kept.
                const String& group = shader->GetShaderCategory()[1];
                std::vector<unsigned>& ids = fShaderSubGroups[group];
                if (!fShaderSubGroupDefaultShaderID.count(group)) fShaderSubGroupDefaultShaderID[group] = shader->ID();
                ids.push_back(shader->ID());
                if (shader->IsSubCategoryDefault()) fShaderSubGroupDefaultShaderID[group] = shader->ID();
            }
        } catch (...) {
            // A file that fails to load costs only its own shader; the loop goes on with the next.
            delete shader;
            continue;
        }
        // Left null for a shader that is kept but not listed by name; it can then be reached
        // through its ID.
        Catalogue* catalogue = nullptr;
        switch (shader->Type()) {
        case eRSVolume: catalogue = &fVolumeShaders; break;
        case eRSSurface: catalogue = shader->SimpleCopyShader() || legacy ? nullptr : &fSurfShaders; break;
        case eRSDisplacement: catalogue = legacy ? nullptr : &fDispShaders; break;
        case eRSLight: catalogue = &fLightShaders; break;
        case eRSImageProcess: catalogue = &fImProcShaders; break;
        case eRSProcedural: catalogue = &fProceduralShaders; break;
        // A shader of another kind is dropped. Its ID may remain in a sub-group list, and
        // SetCategoryDefaults passes over IDs it cannot find.
        default: delete shader; continue;
        }
        // The catalogue must be updated before EnterID. When a shader of the same name and ID is
        // replaced, EnterID then finds the old one in no catalogue and deletes it; in the reverse
        // order it would still seem held and would leak.
        if (catalogue) (*catalogue)[shader->fName] = shader;
        EnterID(shader);
    }
    // Has to wait until the loop above is done, because copies look up their masters by ID.
    SetCategoryDefaults();

    const std::vector<std::string> utilities = WithExtension(all, "utl");
    // Runs backwards so that the first path wins when names are equal: of "a/blur.utl" and
    // "b/blur.utl" holding the same name, b is entered first and a then replaces it.
    for (auto it = utilities.rbegin(); it != utilities.rend(); ++it) {
        Shader* shader = new Shader("unknown", eRSSurface);
        try {
            shader->LoadDefault(it->c_str());
        } catch (...) {
            delete shader;
            continue;
        }
        fUtilityShaders[shader->fName] = shader;
        EnterID(shader);
    }
}

void ShaderManager::EnterID(Shader* shader) {
    // A shader that only the ID map held (shaders without an ID share 0)
    // would be lost when another takes its place.
    Shader*& slot = fShaderIdMap[shader->ID()];
    // If A holds ID 0 in this map alone and B arrives with ID 0, A is deleted. If A is also
    // catalogued, it lives on and merely loses its ID entry.
    if (slot && slot != shader) {
        bool held = false;
        for (const Catalogue* catalogue : {&fVolumeShaders, &fSurfShaders, &fDispShaders, &fLightShaders,
                                           &fImProcShaders, &fProceduralShaders, &fUtilityShaders})
            held = held || Holds(*catalogue, slot);
        if (!held) delete slot;
    }
    slot = shader;
}

void ShaderManager::SetCategoryDefaults() {
    for (auto& [group, ids] : fShaderSubGroups) {
        // Adds 0 only for a group without a default; emplace leaves an existing entry alone.
        fShaderSubGroupDefaultShaderID.emplace(group, 0u);
        std::vector<std::pair<std::size_t, Shader*>> copies;
        // Goes from back to front so that erasing a copy does not shift the entries still to be
        // visited. Each i is thus a position in the full list: for A, copy, C the values are 0 for
        // A and 2 for C, although the list ends as A, C.
        for (std::size_t i = ids.size(); i-- > 0;) {
            auto found = fShaderIdMap.find(ids[i]);
            if (found == fShaderIdMap.end() || !found->second) continue;
            Shader* shader = found->second;
            if (shader->SimpleCopyShader()) {
                ids.erase(ids.begin() + std::ptrdiff_t(i));
                copies.emplace_back(i, shader);
                continue;
            }
            // Builds the argument's ID from the shader's. Front-end ID 1 gives the shader ID
            // 0x10010000; with three arguments the new one is 0x10010803.
            const unsigned id = unsigned(shader->NumArgs()) + shader->ID() + 2048u;
            shader->AddArg(new ShaderArg(0xFFFFFFFFu, id, "Type: ", "submenu", std::to_string(i).c_str(), "0 256", "",
                                         "", 1));
        }
        // The copies were gathered back to front. In list order, a copy whose master is an earlier
        // copy finds that master's "Type: " already added.
        std::sort(copies.begin(), copies.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, copy] : copies) {
            const Shader* master = GetShaderFromUIID(uint16_t(copy->FrontEndMasterID()));
            if (!master || !master->HasArg("Type: ")) continue;
            const unsigned id = unsigned(copy->NumArgs()) + copy->ID() + 2048u;
            // The copy takes over its master's value, so both stand for the same entry of the
            // selector.
            const std::string value = std::to_string(master->GetInt("Type: "));
            copy->AddArg(new ShaderArg(0xFFFFFFFFu, id, "Type: ", "submenu", value.c_str(), "0 256", "", "", 1));
        }
    }
}

void ShaderManager::GetVolumeShaderNames(std::vector<String>& names) { Names(fVolumeShaders, names); }
void ShaderManager::GetSurfaceShaderNames(std::vector<String>& names) { Names(fSurfShaders, names); }
void ShaderManager::GetDisplacementShaderNames(std::vector<String>& names) { Names(fDispShaders, names); }
void ShaderManager::GetLightShaderNames(std::vector<String>& names) { Names(fLightShaders, names); }
void ShaderManager::GetProceduralShaderNames(std::vector<String>& names) { Names(fProceduralShaders, names); }
void ShaderManager::GetImageProcessShaderNames(std::vector<String>& names) { Names(fImProcShaders, names); }

// Unlike the name listings, these look-ups do not start the loading: until Init has run they
// answer null. A pointer obtained here must not be used after Clear, unless it is a procedural
// shader.
const Shader* ShaderManager::GetVolumeShader(const char* name) { return Find(fVolumeShaders, name); }
const Shader* ShaderManager::GetSurfaceShader(const char* name) { return Find(fSurfShaders, name); }
const Shader* ShaderManager::GetDisplacementShader(const char* name) { return Find(fDispShaders, name); }
const Shader* ShaderManager::GetLightShader(const char* name) { return Find(fLightShaders, name); }
const Shader* ShaderManager::GetProceduralShader(const char* name) { return Find(fProceduralShaders, name); }
const Shader* ShaderManager::GetImageProcessShader(const char* name) { return Find(fImProcShaders, name); }
const Shader* ShaderManager::GetUtilityShader(const char* name) { return Find(fUtilityShaders, name); }

// When several shaders share an ID, the one entered last is answered.
const Shader* ShaderManager::GetShaderFromID(unsigned id) {
    auto it = fShaderIdMap.find(id);
    return it == fShaderIdMap.end() ? nullptr : it->second;
}

// The pointer leads into the map itself and is valid until Clear; an unknown group gives null.
const std::vector<unsigned>* ShaderManager::GetShaderIDsInSubGroup(const String& group) {
    Init();
    auto it = fShaderSubGroups.find(group);
    return it == fShaderSubGroups.end() ? nullptr : &it->second;
}

// Does not call Init, so 0 means an unknown group or a library not loaded yet.
unsigned ShaderManager::GetSubGroupDefaultID(const String& group) {
    auto it = fShaderSubGroupDefaultShaderID.find(group);
    return it == fShaderSubGroupDefaultShaderID.end() ? 0u : it->second;
}

void ShaderManager::ReloadShader(const char* name) {
    Shader* shader = nullptr;
    // A surface shader wins over a displacement shader of the same name. The object is reloaded in
    // place, so pointers to it stay valid; an unknown name does nothing.
    if (auto it = fSurfShaders.find(Text(name)); name && it != fSurfShaders.end()) shader = it->second;
    else if (auto d = fDispShaders.find(Text(name)); name && d != fDispShaders.end()) shader = d->second;
    if (shader) shader->Reload();
}

void ShaderManager::ResetShaderBinding() {
    for (Catalogue* catalogue :
         {&fVolumeShaders, &fSurfShaders, &fDispShaders, &fLightShaders, &fImProcShaders, &fUtilityShaders})
        for (auto& entry : *catalogue) entry.second->ResetShaderBinding();
}

void ShaderManager::Clear() {
    // Every shader the library holds, once, except the procedural ones,
    // which stay catalogued.
    std::set<Shader*> doomed;
    for (Catalogue* catalogue :
         {&fVolumeShaders, &fSurfShaders, &fDispShaders, &fLightShaders, &fImProcShaders, &fUtilityShaders})
        for (auto& entry : *catalogue) doomed.insert(entry.second);
    // Adds the shaders held by ID alone. The set keeps one that is also catalogued from being
    // deleted twice.
    for (auto& entry : fShaderIdMap) doomed.insert(entry.second);
    for (auto& entry : fProceduralShaders) doomed.erase(entry.second);
    doomed.erase(nullptr);
    // The maps are emptied before the first delete, so no look-up can find a shader that is being
    // destroyed.
    fShaderIdMap.clear();
    for (Catalogue* catalogue :
         {&fVolumeShaders, &fSurfShaders, &fDispShaders, &fLightShaders, &fImProcShaders, &fUtilityShaders})
        catalogue->clear();
    fShaderSubGroups.clear();
    for (Shader* shader : doomed) {
        // The bound state is reset while the shader still exists, so no bound pointer is left
        // leading to freed memory.
        if (shader == fBoundFragmentShader || shader == fBoundVertexShader || shader == fBoundCpuShader)
            ResetBoundState();
        delete shader;
    }
}

void ShaderManager::ResetForTests() {
    // Must come before the procedural shaders are deleted: Clear reads their catalogue to spare
    // them, and without those entries it would delete them a second time through the ID map.
    Clear();
    for (auto& entry : fProceduralShaders) delete entry.second;
    fProceduralShaders.clear();
    fShaderSubGroupDefaultShaderID.clear();
    fShaderPath.Empty();
    fInitialized = false;
    ResetBoundState();
}

void ShaderManager::ShaderAlert(const String& message) { throw OwnedError(message.str()); }

}  // namespace OGL_KIV7_AVX
