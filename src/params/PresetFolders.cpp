// Preset folders, their files and stepping through them.
#include "params/PresetFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "params/FileSpec.h"
#include "params/RegistrySettings.h"

// Finds, names and lists preset files on disk. GetPresetRoot supplies the base path on which
// EffectPresetFolder builds. CDirectoryIterator does the walking: it lists its folder on the first
// call of Next and hands subfolders to a child iterator. ListPresetFiles sorts its results into
// static and animated names, and StepPresetFile moves through the static ones. The functions that
// propose or number a file name only compute strings and leave creating the file to the caller.
KIV_BEGIN_DEPTH

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWithNoCase(const std::string& name, const char* ext) {
    const size_t n = std::char_traits<char>::length(ext);
    // Only the name is lowered, so ext must be given in lower case. The name has to be longer than
    // the extension, so a bare ".qcp" does not match.
    return name.size() > n && Lower(name.substr(name.size() - n)) == ext;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // Any failure of stat counts as absent, and so does a symbolic link whose target is gone.
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string GetPresetRoot(const std::string& subfolder) {
    std::string root;
    if (!ReadProductString("Presets", root) || root.empty()) root = AppDataPresetFolder();
    if (!root.empty() && root.back() != '/') root += '/';
    return root + subfolder;
}

std::string EffectPresetFolder(const std::string& folderName) {
    return GetPresetRoot("KIV Presets 7/") + folderName + "/";
}

bool MakePresetFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The result of create_directories is not used, because it is false for a folder that already
    // exists. This test settles it, and also gives false when a plain file has that path.
    return std::filesystem::is_directory(folder, ec);
}

bool IsPlainPresetFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The bytes are compared as unsigned, so those of UTF-8 characters above 0x7F pass; as
    // negative chars they would fall below 0x20 and be refused.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    return true;
}

bool IsStaticPresetFile(const std::string& name) { return EndsWithNoCase(name, ".qcp") || EndsWithNoCase(name, ".qsp"); }
bool IsAnimatedPresetFile(const std::string& name) { return EndsWithNoCase(name, ".qap"); }

// ---------------------------------------------------------------- iterator

CDirectoryIterator::CDirectoryIterator(const std::string& folder, int32_t mode, const std::string& extension,
                                       uint32_t fileType, int32_t depth, char skip)
    : fFolder(folder), fMode(mode), fSkip(skip), fDepth(depth) {
    while (fFolder.size() > 1 && fFolder.back() == '/') fFolder.pop_back();
    if (!extension.empty()) AddExtension(extension);
    if (fileType) AddFileType(fileType);
}

CDirectoryIterator::~CDirectoryIterator() = default;

// Stored in lower case because Matches lowers the extension of the file name before comparing.
void CDirectoryIterator::AddExtension(const std::string& extension) { fExtensions.push_back(Lower(extension)); }

void CDirectoryIterator::AddFileType(uint32_t type) {
    if (fFileTypes.size() < 10) fFileTypes.push_back(type);
}

bool CDirectoryIterator::Matches(const std::string& name) const {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string ext = Lower(name.substr(dot));
    return std::find(fExtensions.begin(), fExtensions.end(), ext) != fExtensions.end();
}

bool CDirectoryIterator::Next(std::string& out) {
    if (!fListed) {
        // The folder is listed once, so entries added later are not seen. If it cannot be opened,
        // the list stays empty and Next returns false.
        fListed = true;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(fFolder, ec), end; !ec && it != end; it.increment(ec))
            fEntries.push_back(it->path().filename().string());
        std::sort(fEntries.begin(), fEntries.end());
    }
    for (;;) {
        // A subfolder is walked to its end before the next entry of this folder is looked at.
        if (fChild) {
            if (fChild->Next(out)) return true;
            fChild.reset();
        }
        if (fNext >= fEntries.size()) {
            out.clear();
            return false;
        }
        const std::string name = fEntries[fNext++];
        if (name[0] == '.' || (fSkip && name[0] == fSkip)) continue;
        const std::string path = fFolder + "/" + name;
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(path, ec);
        const bool file = !folder && std::filesystem::is_regular_file(path, ec);
        bool take = false;
        switch (fMode) {
        case 0: take = file && Matches(name); break;
        case 1: take = folder; break;
        case 2: take = folder || (file && Matches(name)); break;
        case 3: take = file; break;
        default: break;
        }
        // In modes 1 and 2 the folder itself is returned now and its contents follow on later
        // calls. In mode 0 it is not returned, and the loop goes straight into the child. Mode 3
        // does not descend, whatever the depth. With depth 1 the child gets 0 and goes no deeper.
        if (folder && fDepth > 0 && (take ? (fMode == 1 || fMode == 2) : fMode == 0)) {
            fChild = std::make_unique<CDirectoryIterator>(path, fMode, std::string(), 0, fDepth - 1, fSkip);
            fChild->fExtensions = fExtensions;
            fChild->fFileTypes = fFileTypes;
        }
        if (take) {
            out = path;
            return true;
        }
    }
}

// ---------------------------------------------------------------- files

void ListPresetFiles(const std::string& folder, std::vector<std::string>& statics, std::vector<std::string>& animated) {
    CDirectoryIterator it(folder, 0, ".qcp", 0, 0, 0);
    it.AddExtension(".qsp");
    it.AddExtension(".qap");
    std::string path;
    while (it.Next(path)) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        (IsAnimatedPresetFile(name) ? animated : statics).push_back(name);
    }
}

bool StepPresetFile(const std::string& folder, const std::string& current, int32_t direction, std::string& out) {
    std::vector<std::string> statics, animated;
    ListPresetFiles(folder, statics, animated);
    if (statics.empty()) return false;
    size_t index = 0;
    // current is compared as a bare file name, with case. With A.qcp, B.qcp and C.qsp, direction 1
    // from A.qcp gives C.qsp, and any other direction from C.qsp gives A.qcp.
    const auto found = current.size() > 4 ? std::find(statics.begin(), statics.end(), current) : statics.end();
    if (found != statics.end()) {
        const size_t at = size_t(found - statics.begin());
        if (direction == 1)
            index = at == 0 ? statics.size() - 1 : at - 1;
        else
            index = at + 1 == statics.size() ? 0 : at + 1;
    }
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    out = base + statics[index];
    return true;
}

std::string ProposePresetFileName(const std::string& shownName, bool combined, bool animated) {
    std::string name = shownName;
    if (name.rfind("NUX ", 0) == 0) name.erase(0, 4);
    for (const char* ext : {".qcp", ".qap", ".qsp"})
        if (EndsWithNoCase(name, ext)) {
            name.erase(name.size() - 4);
            break;
        }
    name += combined ? ".qcp" : animated ? ".qap" : ".qsp";
    // The front is cut rather than the end, so that the extension survives: of 304 characters the
    // first 49 go. The limit of 255 comes from the length byte in text[0].
    if (name.size() > 255) name = name.substr(name.size() - 255);
    unsigned char text[256];
    text[0] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), text + 1);
    CleanFileName(text, '_');
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

bool MakeUniqueNumberedName(const std::string& name, const std::string& folder, std::string& out) {
    if (name.size() < 9) return false;
    for (size_t i = 6; i < 9; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    std::string candidate = name;
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    // Counting comes before the test, so "Image 009.qcp" first tries "Image 010.qcp". After 999
    // comes 000, so the 1,000 tries cover every number and end with the one in name itself. The
    // carry relies on the digit check above.
    for (int tries = 0; tries < 1000; ++tries) {
        // Count up with carry over the three digits.
        for (size_t i = 9; i-- > 6;) {
            if (candidate[i] == '9') {
                candidate[i] = '0';
                continue;
            }
            ++candidate[i];
            break;
        }
        if (!Exists(base + candidate)) {
            out = candidate;
            return true;
        }
    }
    return false;
}

KIV_END_DEPTH
