/*
 * Cuts a loaded text into zero-separated pieces in the constructor; ReadNextLine then walks
 * through them once, front to back.
 */
#include "params/ScrambledTextBuffer.h"

KIV_BEGIN_DEPTH

namespace {

// A settings file is small; a larger one is not loaded.
constexpr unsigned kMaxTextBytes = 16u * 1024 * 1024;

}  // namespace

ScrambledTextBuffer::ScrambledTextBuffer(const char* path) {
    fText = kivplat::ReadTextFile(path, kMaxTextBytes, fLength);
    for (int32_t i = 0; i < fLength; ++i)
        if (fText[i] == '\r' || fText[i] == '\n') fText[i] = 0;
}

int ScrambledTextBuffer::ReadNextLine(char* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    out[0] = 0;
    while (fPosition < fLength && fText[fPosition] == 0) ++fPosition;
    if (fPosition >= fLength) return 0;
    // A line longer than capacity - 1 comes out in pieces: with capacity 4, "abcdef" gives "abc"
    // and then "def".
    int count = 0;
    while (count < capacity - 1 && fPosition < fLength && fText[fPosition] != 0) out[count++] = char(fText[fPosition++]);
    out[count] = 0;
    return count;
}

KIV_END_DEPTH
