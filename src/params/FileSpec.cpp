/*
 * Holds a file path as a counted string in a handle and answers questions about the file it names;
 * it also creates folders, finds the preset folder and searches folder trees. A spec owns its
 * handle: copies duplicate it and moves hand it over. Reading methods go through PathOf, which
 * turns a missing handle into an empty path, so an unset spec needs no special case there.
 * MakeFileSpec builds on EnsurePresetFolder, whose answer is kept in a global under a mutex, and
 * reports whether the finished path exists.
 */
#include "params/FileSpec.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "XPlatform/Toolbox/LException.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "params/RegistrySettings.h"
#include "platform/Folders.h"
#include "platform/UiServices.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int16_t kDialogTitleList = 424;
constexpr char kCreateFolderFailedCaption[] = "Failed to Create Directory";
// Seconds from 1601-01-01 (the stamp's epoch) to 1970-01-01.
constexpr int64_t kStampEpochOffsetSeconds = 11644473600LL;

// A new path handle holding the counted string (length byte and text) and a
// NUL after it when there is room.
Handle NewPathHandle(const unsigned char* counted) {
    // Callers get a usable handle or an exception, not null. The zero fill makes the bytes after
    // the text 0, which ends the text for C-style readers.
    Handle handle = NewHandle(kFileSpecHandleSize);
    if (!handle || !handle->data) {
        DisposeHandle(handle);
        ThrowLException(kMemFullErr);
    }
    std::memset(handle->data, 0, kFileSpecHandleSize);
    std::memcpy(handle->data, counted, size_t(counted[0]) + 1);
    return handle;
}

// The view points into the handle and is good only until the path changes. The length byte is read
// as unsigned, since a length such as 200 would come out negative from a signed char.
std::string_view PathOf(Handle handle) {
    if (!handle || !handle->data) return {};
    return {handle->data + 1, size_t(static_cast<unsigned char>(handle->data[0]))};
}

LStr255 Counted(std::string_view text) {
    LStr255 result;
    result.Assign(text.data(), int32_t(text.size()));
    return result;
}

bool PathExists(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The stamp of a stat record: the last-access time in 100 ns ticks since
// 1601, low 32 bits.
int32_t AccessStamp(const struct stat& info) {
    // The low 32 bits wrap about every 429 seconds (2^32 ticks of 100 ns), so stamps can be
    // compared for equality but not for age. The start of 1970 gives 0xD53E8000, a negative
    // number.
    const int64_t ticks = (int64_t(info.st_atim.tv_sec) + kStampEpochOffsetSeconds) * 10000000LL +
                          int64_t(info.st_atim.tv_nsec) / 100;
    return int32_t(uint32_t(uint64_t(ticks) & 0xFFFFFFFFu));
}

// "/a" and "/a/" both give "/a/b" for the name "b". An empty folder counts as the root and gives
// "/b".
std::string JoinPath(std::string folder, std::string_view name) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder.append(name);
    return folder;
}

// Guards gPresetFolder, which stays unset until a folder has been chosen.
std::mutex gPresetFolderMutex;
std::optional<std::string> gPresetFolder;  // filled on first use

}  // namespace

// ---------------------------------------------------------------- FileSpec

FileSpec::FileSpec() = default;

FileSpec::FileSpec(const char* path) { SetPath(path ? std::string(path) : std::string()); }

FileSpec::FileSpec(const std::string& path) { SetPath(path); }

FileSpec::FileSpec(const FileSpec& other) {
    if (other.fPath && other.fPath->data)
        fPath = NewPathHandle(reinterpret_cast<const unsigned char*>(other.fPath->data));
}

FileSpec::FileSpec(FileSpec&& other) noexcept : fPath(other.fPath) { other.fPath = nullptr; }

FileSpec& FileSpec::operator=(const FileSpec& other) {
    if (this == &other) return *this;
    // The copy is made before the old handle is released, so running out of memory throws with the
    // old path still in place.
    Handle copy = nullptr;
    if (other.fPath && other.fPath->data)
        copy = NewPathHandle(reinterpret_cast<const unsigned char*>(other.fPath->data));
    DisposeHandle(fPath);
    fPath = copy;
    return *this;
}

FileSpec& FileSpec::operator=(FileSpec&& other) noexcept {
    if (this != &other) {
        DisposeHandle(fPath);
        fPath = other.fPath;
        other.fPath = nullptr;
    }
    return *this;
}

FileSpec::~FileSpec() { DisposeHandle(fPath); }

bool FileSpec::operator==(const FileSpec& other) const {
    // The same handle, or two null ones, settles it at once; a null handle on one side only means
    // unequal.
    if (fPath == other.fPath) return true;
    if (!fPath || !other.fPath || !fPath->data || !other.fPath->data) return false;
    return EqualPStr(reinterpret_cast<ConstStringPtr>(fPath->data),
                     reinterpret_cast<ConstStringPtr>(other.fPath->data));
}

bool FileSpec::IsSet() const { return !PathOf(fPath).empty(); }

std::string FileSpec::GetPath() const { return std::string(PathOf(fPath)); }

void FileSpec::CopyPath(char* buffer, size_t capacity) const {
    if (!buffer || capacity == 0) return;
    const std::string_view path = PathOf(fPath);
    // One byte is kept for the NUL, so a longer path is cut: "/abc" in a buffer of 4 becomes
    // "/ab".
    const size_t count = std::min(path.size(), capacity - 1);
    if (count > 0) std::memcpy(buffer, path.data(), count);  // an empty path has no data pointer
    buffer[count] = 0;
}

// The buffer needs room for the length byte and up to 255 characters; no NUL is added.
void FileSpec::GetPathPStr(StringPtr buffer) const {
    const std::string_view path = PathOf(fPath);
    buffer[0] = uint8_t(path.size());
    if (!path.empty()) std::memcpy(buffer + 1, path.data(), path.size());
}

// Text that is too long or has a NUL inside clears the spec instead of being cut, as a shortened
// path could name another file. Empty text is accepted and leaves the spec unset.
bool FileSpec::SetPath(const std::string& text) {
    if (text.size() > kFileSpecMaxTextPath || text.find('\0') != std::string::npos) {
        Clear();
        return false;
    }
    Str255 counted;
    CopyCToPStr(counted, text.c_str());
    if (!fPath || !fPath->data) {
        DisposeHandle(fPath);
        // Reset before the allocation, which may throw: the destructor would otherwise release the
        // old handle a second time.
        fPath = nullptr;
        fPath = NewPathHandle(counted);
    } else {
        std::memset(fPath->data, 0, kFileSpecHandleSize);
        std::memcpy(fPath->data, counted, size_t(counted[0]) + 1);
    }
    return true;
}

bool FileSpec::SetPathPStr(ConstStringPtr path) {
    if (!path || path[0] == 0) {
        Clear();
        return true;
    }
    if (std::memchr(path + 1, 0, path[0])) {
        Clear();
        return false;
    }
    // The new handle is filled before the old one goes, so the path may even point into this
    // spec's own text.
    Handle handle = NewPathHandle(path);
    DisposeHandle(fPath);
    fPath = handle;
    return true;
}

void FileSpec::Clear() {
    DisposeHandle(fPath);
    fPath = nullptr;
}

LStr255 FileSpec::GetFileName() const {
    const std::string_view path = PathOf(fPath);
    const size_t slash = path.rfind('/');
    return Counted(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The dot is part of the result: "/a/b.tar.gz" gives ".gz". The dot is looked for only after the
// last slash, so "/a.d/b" has no extension.
LStr255 FileSpec::GetExtension() const {
    const std::string_view path = PathOf(fPath);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return Counted(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
}

// Keeps the closing slash: "/a/b.txt" gives "/a/", and a bare file name gives an empty string.
LStr255 FileSpec::GetFolderPath() const {
    const std::string_view path = PathOf(fPath);
    const size_t slash = path.rfind('/');
    return Counted(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

bool FileSpec::Exists() const { return IsSet() && PathExists(GetPath()); }

bool FileSpec::ExistsOnDrive() const {
    const std::string_view path = PathOf(fPath);
    return !path.empty() && path[0] == '/' && Exists();
}

// The working directory belongs to the whole process, so this changes how relative paths resolve
// in every thread.
bool FileSpec::MakeCurrentDirectory() const { return IsSet() && ::chdir(GetPath().c_str()) == 0; }

int32_t FileSpec::GetAccessStamp() const {
    if (!IsSet()) return -1;
    const std::string path = GetPath();
    const size_t slash = path.rfind('/');
    const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat info;
    // Only "*" or "?" in the last part starts a search; otherwise the path is looked up directly.
    // Wildcards in the folder part are not expanded.
    if (pattern.find_first_of("*?") == std::string::npos)
        return ::stat(path.c_str(), &info) == 0 ? AccessStamp(info) : -1;

    // A pattern in the last part: the first entry of the folder that matches.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return -1;
    int32_t stamp = -1;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // A leading dot has no special treatment in this match, so "*" would also pick up these
        // two entries.
        if (name == "." || name == "..") continue;
        if (::fnmatch(pattern.c_str(), entry->d_name, FNM_NOESCAPE) != 0) continue;
        // An entry that cannot be examined, such as a link to nothing, is passed over. The first
        // match comes in the order the folder lists its entries, which is not sorted.
        if (::stat(JoinPath(folder, name).c_str(), &info) == 0) {
            stamp = AccessStamp(info);
            break;
        }
    }
    ::closedir(dir);
    return stamp;
}

bool FileSpec::MakeFolder(const std::string& path) {
    if (!SetPath(path)) return false;
    // CreateFolderPath answers false for a path that is already there, so success is judged by
    // looking again afterwards. A file at that path also counts as existing.
    if (!Exists()) CreateFolderPath(fPath);
    return Exists();
}

// ---------------------------------------------------------------- folders

bool CreateFolderPath(Handle path) {
    if (!path || !path->data) return false;
    return CreateFolderPath(std::string(PathOf(path)));
}

// Creates the missing levels from the top down: "/a//b" is tried as "/a/" and then "/a/b/", the
// empty part between the slashes being skipped. The answer is false when the path existed
// beforehand.
bool CreateFolderPath(const std::string& path) {
    if (path.empty() || PathExists(path)) return false;
    std::string working = path[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            working.append(path, start, end - start);
            working += '/';
            // EEXIST is accepted because another process may create the folder between the check
            // and mkdir. After other errors a message is shown and the loop goes on to the next
            // level.
            if (!PathExists(working) && ::mkdir(working.c_str(), 0777) != 0 && errno != EEXIST) {
                kivplat::MessageBoxRequest request;
                request.title = kCreateFolderFailedCaption;
                request.text = working;
                request.icon = kivplat::MessageIcon::Warning;
                kivplat::GetUiServices().ShowMessageBox(request);
            }
        }
        start = end + 1;
    }
    return PathExists(path);
}

std::string AppDataPresetFolder() {
    const std::string appData = kivplat::LocalAppDataFolder();
    // The empty string is passed on, since adding the suffix to it would name "/Presets" at the
    // root.
    return appData.empty() ? std::string() : appData + "/Presets";
}

void EnsurePresetFolder(StringPtr out) {
    // The lock is held while the folder is looked up and created. std::mutex is not recursive, so
    // code reached from here must not ask for the preset folder again.
    std::lock_guard<std::mutex> lock(gPresetFolderMutex);
    if (!gPresetFolder) {
        std::string folder;
        // The product setting wins; the application-data folder is used only when the setting is
        // empty.
        ReadProductString(kPresetsValueName, folder);
        const bool fromSetting = !folder.empty();
        if (!fromSetting) folder = AppDataPresetFolder();
        // A folder too long for a counted string cannot be named by a spec.
        if (folder.empty() || folder.size() > kFileSpecMaxTextPath) {
            std::fprintf(stderr, "KIV: no preset folder: %s\n",
                         folder.empty() ? ("the application-data folder is not available (" + kivplat::FolderError() +
                                           "); set \"Presets\" in the KIV settings")
                                              .c_str()
                                        : ("the folder \"" + folder + "\" is too long").c_str());
            // A failure is reported as an empty string and not remembered, so the next call tries
            // again.
            out[0] = 0;
            return;
        }
        if (!PathExists(folder)) CreateFolderPath(folder);
        // From here on later calls reuse this folder, and a changed setting has no effect until
        // the stored value is reset.
        gPresetFolder = folder;
    }
    CopyCToPStr(out, gPresetFolder->c_str());
}

void ForgetPresetFolderForTesting() {
    std::lock_guard<std::mutex> lock(gPresetFolderMutex);
    gPresetFolder.reset();
}

// False can still leave the spec filled in: the path is set first and then tested, so a caller may
// use it to create the file. With a folder kind other than these two, the path starts empty and
// the first name lands directly under "/".
bool MakeFileSpec(FileSpec& spec, int folderKind, const char* firstName, const char* secondName) {
    std::string path;
    if (folderKind == kPresetFolderKind) {
        Str255 folder;
        EnsurePresetFolder(folder);
        PStrToString(folder, path);
        if (path.empty()) return false;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
    } else if (folderKind == kAppDataFolderKind) {
        path = kivplat::LocalAppDataFolder();
        // The second choice when there is no application-data folder.
        if (path.empty()) path = kivplat::WindowsFolder();
    }
    // Null and empty names are skipped, so a caller can ask for the folder itself or for just one
    // name below it.
    for (const char* name : {firstName, secondName})
        if (name && *name) path = JoinPath(std::move(path), name);
    if (!spec.SetPath(path)) return false;
    return spec.Exists();
}

// Looks in the folder itself before its subfolders and stops at the first hit. Starting at depth 0
// with maxDepth 2 covers three levels.
bool FindFileInTree(FileSpec& spec, const std::string& folder, ConstStringPtr name, int depth, int maxDepth) {
    if (!name || folder.empty()) return false;
    const std::string_view fileName(reinterpret_cast<const char*>(name + 1), name[0]);
    // The joined path can gain a slash, so 254 characters here make at most 255, the most a length
    // byte can count.
    if (folder.size() + fileName.size() < 255) {
        const std::string candidate = JoinPath(folder, fileName);
        if (PathExists(candidate) && spec.SetPath(candidate)) return true;
    }
    if (depth >= maxDepth) return false;

    // Names are gathered and the folder closed before going deeper, so the search holds one folder
    // open at a time whatever the depth.
    std::vector<std::string> subfolders;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view entryName = entry->d_name;
            if (entryName == "." || entryName == "..") continue;
            std::string sub = JoinPath(folder, entryName);
            // Some file systems do not report a type, and a link may lead to a folder; both need a
            // stat. Followed links can form a loop, which ends at maxDepth.
            if (entry->d_type == DT_DIR || ((entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) && IsFolder(sub)))
                subfolders.push_back(std::move(sub));
        }
        ::closedir(dir);
    }
    for (const std::string& sub : subfolders)
        if (FindFileInTree(spec, sub, name, depth + 1, maxDepth)) return true;
    return false;
}

bool BrowseForFolder(FileSpec& spec, void* ownerWindow, int16_t titleIndex) {
    (void)ownerWindow;  // the user-interface services own their windows
    Str255 title;
    GetIndString(kDialogTitleList, titleIndex, title, sizeof title);
    std::string titleText;
    PStrToString(title, titleText);
    kivplat::FileDialogRequest request;
    request.title = titleText;
    const std::string chosen = kivplat::GetUiServices().ChooseFolder(request);
    // An empty answer means no folder was chosen, and the spec keeps its earlier path.
    if (chosen.empty()) return false;
    return spec.SetPath(chosen);
}

// Replaces characters in place, so the length byte stays as it is: "a b:c" with '_' becomes
// "a_b_c". The name must be a bare file name, since slashes are replaced too.
bool CleanFileName(StringPtr name, char replacement) {
    static constexpr std::string_view kPasses[] = {
        ":",
        "*?<>/\\\"",
        "*?<>\\\" ",
    };
    bool replaced = false;
    for (const std::string_view set : kPasses) {
        // Text starts at index 1, after the length byte, and an empty name skips the loop.
        for (int i = 1; i <= name[0]; ++i) {
            if (set.find(char(name[i])) != std::string_view::npos) {
                name[i] = static_cast<unsigned char>(replacement);
                replaced = true;
            }
        }
    }
    return replaced;
}

KIV_END_DEPTH
