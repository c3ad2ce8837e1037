// File specifications and folder services.
//
// A FileSpec keeps a full path as a counted string (one length byte, at most
// 255 characters) in a 256-byte toolbox handle; a null handle is an unset
// spec.  Paths are '/'-separated; an absolute path begins with '/'.  Paths
// given as text keep at most 254 characters (the counted-string converters
// leave room for a NUL); a longer path is refused rather than cut, because a
// shortened path would name another file: the spec is left unset and
// SetPath answers false.
//
// Folder services: the preset folder (the product key's "Presets" value,
// created when missing), the per-user application-data folder, creating
// every missing folder along a path, searching a folder tree, choosing a
// folder through the user-interface services, and cleaning file names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LString.h"

KIV_BEGIN_DEPTH

// Size of a spec's path handle: a length byte and up to 255 characters.
inline constexpr int32_t kFileSpecHandleSize = 256;
// Longest path a spec takes from text.
inline constexpr size_t kFileSpecMaxTextPath = 254;

class FileSpec {
public:
    FileSpec();  // unset
    explicit FileSpec(const char* path);
    explicit FileSpec(const std::string& path);
    FileSpec(const FileSpec& other);
    FileSpec(FileSpec&& other) noexcept;
    FileSpec& operator=(const FileSpec& other);
    FileSpec& operator=(FileSpec&& other) noexcept;
    ~FileSpec();

    // The same handle, or both set and their paths equal byte for byte.
    bool operator==(const FileSpec& other) const;

    // The handle exists and the path is not empty.
    bool IsSet() const;
    // The path; "" when unset.
    std::string GetPath() const;
    // The path as NUL-terminated text, cut to fit capacity bytes.
    void CopyPath(char* buffer, size_t capacity = kFileSpecHandleSize) const;
    // The path as a counted string (a 256-byte buffer); empty when unset.
    void GetPathPStr(StringPtr buffer) const;
    // Replaces the path.  A path longer than 254 characters (or containing a
    // NUL) leaves the spec unset and answers false.
    bool SetPath(const std::string& text);
    // Replaces the path with a counted string of up to 255 characters (the
    // stored form).  An empty string leaves the spec unset; so does a path
    // with a NUL in it, which answers false.
    bool SetPathPStr(ConstStringPtr path);
    // Disposes of the path: the spec becomes unset.
    void Clear();

    // The file name with its extension (the part after the last '/').
    LStr255 GetFileName() const;
    // The extension with its dot (from the last '.' of the file name); empty
    // when there is none.
    LStr255 GetExtension() const;
    // The folder part with a trailing '/' ("" when the path names no folder).
    LStr255 GetFolderPath() const;

    // The path names an existing file or folder.
    bool Exists() const;
    // The path is absolute and exists.
    bool ExistsOnDrive() const;
    // Makes the path the process's current folder; true on success.
    bool MakeCurrentDirectory() const;
    // The low 32 bits of the last-access time (100 ns ticks since 1601) of
    // the first file that matches the path ('*' and '?' may stand in its
    // last part); -1 when none matches.
    int32_t GetAccessStamp() const;
    // Sets the spec to the folder path and creates the folder when missing;
    // true when it exists afterwards.
    bool MakeFolder(const std::string& path);

    // The path handle (null when unset); the spec keeps ownership.
    Handle GetHandle() const { return fPath; }

private:
    Handle fPath = nullptr;
};

// Creates every missing folder along a counted path held in a handle.
// False at once for a null handle or a path that exists; otherwise whether
// the path exists afterwards.  Each folder that cannot be created is shown in
// a warning message box ("Failed to Create Directory") and skipped.
bool CreateFolderPath(Handle path);
bool CreateFolderPath(const std::string& path);

// The "Presets" folder of the application-data folder, without a trailing
// '/' (not created); "" when there is no application-data folder.
std::string AppDataPresetFolder();

// The preset folder as a counted string (a 256-byte buffer): the "Presets"
// value of the product key when it is set and not empty, else the
// application-data "Presets" folder; created when it does not exist.  Read
// once and kept for the life of the process.  When neither can be named (no
// application-data folder, or a path too long for a counted string) the
// string is empty, an error names the cause on standard error, and nothing
// is kept.
void EnsurePresetFolder(StringPtr out);
// Forgets the kept preset folder, so that the next use reads it again.  For
// tests that change the settings.
void ForgetPresetFolderForTesting();

// Folder kinds of MakeFileSpec.
inline constexpr int kPresetFolderKind = 1;
inline constexpr int kAppDataFolderKind = 5;

// Builds a path from a folder kind (1: the preset folder without a trailing
// '/'; 5: the per-user application-data folder; others: empty) and up to two
// names (null for none), each appended after a '/'.  Sets the spec and
// answers whether the path exists.
bool MakeFileSpec(FileSpec& spec, int folderKind, const char* firstName, const char* secondName);

// Looks for a file of the given counted name in folder and, depth first, in
// its subfolders while depth is below maxDepth.  The first folder + '/' +
// name that exists becomes the spec (true).  A folder and name that together
// reach 255 characters are not tried.
bool FindFileInTree(FileSpec& spec, const std::string& folder, ConstStringPtr name, int depth, int maxDepth);

// Asks the user for a folder; the dialog title is entry titleIndex of string
// list 424.  When a folder is chosen the spec is set to it (true).
bool BrowseForFolder(FileSpec& spec, void* ownerWindow, int16_t titleIndex);

// Replaces the characters a file name must not hold (':', '*', '?', '<', '>',
// '/', '\', '"' and the space) with the replacement; true when any was
// replaced.
bool CleanFileName(StringPtr name, char replacement);

KIV_END_DEPTH
