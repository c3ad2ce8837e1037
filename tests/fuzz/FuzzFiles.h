// Fuzz targets that read files: the input goes into a file in a private
// temporary folder made once per process, and the environment points there.
// The folder is removed when the process exits.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kivfuzz {

// The folder's path for the removal at exit, which runs after the
// process's static strings are gone.
inline char gFuzzFolderAtExit[4096] = {};

inline void RemoveFuzzFolder() {
    std::error_code ec;
    if (gFuzzFolderAtExit[0]) std::filesystem::remove_all(gFuzzFolderAtExit, ec);
}

// The process's temporary folder ("" when none can be made).
inline const std::string& FuzzFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivfuzz-XXXXXX";
        if (pattern.size() >= sizeof gFuzzFolderAtExit || !mkdtemp(pattern.data())) return std::string();
        std::snprintf(gFuzzFolderAtExit, sizeof gFuzzFolderAtExit, "%s", pattern.c_str());
        std::atexit(RemoveFuzzFolder);
        return pattern;
    }();
    return folder;
}

// Replaces the file at path with the bytes; false when it cannot be written.
inline bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

}  // namespace kivfuzz
