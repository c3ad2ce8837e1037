// Fuzz targets that read files: the input goes into a file in a private
// temporary folder made once per process, and the environment points there.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kivfuzz {

// The process's temporary folder ("" when none can be made).
inline const std::string& FuzzFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivfuzz-XXXXXX";
        return mkdtemp(pattern.data()) ? pattern : std::string();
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
