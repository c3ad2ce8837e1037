#include "params/ScrambledTextBuffer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

KIV_BEGIN_DEPTH

namespace {

// A settings file is small; a larger one is not loaded.
constexpr unsigned kMaxTextBytes = 16u * 1024 * 1024;

// Reads the regular file at path whole; null when it cannot.
std::unique_ptr<unsigned char[]> ReadPlain(const char* path, int32_t& length) {
    length = 0;
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    std::unique_ptr<unsigned char[]> text;
    if (::fstat(fileno(file), &st) == 0 && st.st_size > 0 && uint64_t(st.st_size) <= kMaxTextBytes) {
        const size_t size = size_t(st.st_size);
        text.reset(new (std::nothrow) unsigned char[size]);
        // A file that shrank meanwhile keeps what was read.
        const size_t got = text ? std::fread(text.get(), 1, size, file) : 0;
        if (got == 0 || std::ferror(file)) text.reset();
        else length = int32_t(got);
    }
    std::fclose(file);
    return text;
}

}  // namespace

ScrambledTextBuffer::ScrambledTextBuffer(const char* path) {
    fReader.Reset();
    if (!fReader.SetFileName(path)) return;
    const unsigned size = CFileEncryptor::GetFileSize(fReader.FileName());
    if (size == 0 || size > kMaxTextBytes) return;
    fText.reset(new (std::nothrow) unsigned char[size]());
    if (!fText) return;
    if (fReader.DecryptFileToBuffer(fText.get(), size, nullptr)) {
        fLength = int32_t(size);
    } else {
        fText = ReadPlain(fReader.FileName(), fLength);
    }
    for (int32_t i = 0; i < fLength; ++i)
        if (fText[i] == '\r' || fText[i] == '\n') fText[i] = 0;
}

int ScrambledTextBuffer::ReadNextLine(char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    out[0] = 0;
    while (fPosition < fLength && fText[fPosition] == 0) ++fPosition;
    if (fPosition >= fLength) return 0;
    int count = 0;
    while (count < capacity - 1 && fPosition < fLength && fText[fPosition] != 0) out[count++] = char(fText[fPosition++]);
    out[count] = 0;
    return count;
}

KIV_END_DEPTH
