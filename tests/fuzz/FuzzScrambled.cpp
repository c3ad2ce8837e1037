// Fuzz target: a settings text file, plain or scrambled, read from memory and
// from a file, and walked line by line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "params/ScrambledTextBuffer.h"
#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFileEncryptor reader;
    std::vector<unsigned char> plain(size + 1);
    (void)reader.DecryptBuffer(data, unsigned(size), plain.data(), unsigned(plain.size()));

    const std::string& folder = kivfuzz::FuzzFolder();
    if (folder.empty()) return 0;
    const std::string path = folder + "/settings.txt";
    if (!kivfuzz::WriteBytes(path, data, size)) return 0;
    TextLineFile file(path.c_str());
    char line[64];
    while (file.ReadLine(line, sizeof line) > 0) {
    }
    return 0;
}
