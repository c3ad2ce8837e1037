// Fuzz target: kiv's image-reading front (file checks, declared size and
// memory budget, the reader's error state, the conversion to RGBA).  The
// image library itself is not instrumented; what is fuzzed is how kiv
// handles what it answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "tools/kiv/ImageIO.h"
#include "tools/kiv/Session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = kivfuzz::FuzzFolder();
    if (folder.empty() || size < 4) return 0;
    static const bool budget = setenv("KIV_FRAME_MEMORY_MB", "64", 1) == 0;
    (void)budget;
    // The first byte chooses the extension, which chooses the reader.
    static const char* const kExtensions[] = {".tif", ".png", ".ppm", ".exr", ".dpx", ".jpg"};
    const std::string path = folder + "/input" + kExtensions[data[0] % 6];
    if (!kivfuzz::WriteBytes(path, data + 1, size - 1)) return 0;
    try {
        const kiv::RgbaImage image = kiv::ReadImageFile(path);
        if (image.pixels.size() != size_t(image.width) * size_t(image.height) * 4) __builtin_trap();
    } catch (const kiv::CommandError&) {
    }
    return 0;
}
