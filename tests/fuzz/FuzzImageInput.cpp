// Fuzz target: kiv's image-reading front (file checks, declared size and
// memory budget, the reader's error state, the conversion to RGBA at 8 or 16
// bits, straight or associated alpha) over its two image modules (PNG through
// libpng, every other format through the general image library).  The
// libraries themselves are not instrumented; what is fuzzed is how kiv
// handles what they answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "tools/kiv/ImageIO.h"
#include "tools/kiv/InputChecks.h"
#include "tools/kiv/Session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = kivfuzz::FuzzFolder();
    if (folder.empty() || size < 4) return 0;
    // A small frame budget (512 x 512 pixels) keeps each run short: a header
    // declaring a large picture is refused before its pixels are zeroed.
    static const bool budget = setenv("KIV_FRAME_MEMORY_MB", "4", 1) == 0 &&
                               setenv("KIV_PNG_MODULE", KIV_FUZZ_PNG_MODULE, 1) == 0 &&
                               setenv("KIV_IMAGE_MODULE", KIV_FUZZ_IMAGE_MODULE, 1) == 0 &&
                               // A file its extension's reader refuses is not offered to every
                               // other reader of the image library: that search takes about 60 ms
                               // an input and kept the target near 20 runs a second.
                               setenv("OPENIMAGEIO_OPTIONS", "try_all_readers=0", 1) == 0;
    (void)budget;
    // The end of the first PNG image of a piped stream.
    if (const size_t end = kiv::PngStreamEnd(data, size); end > size) std::abort();
    // The first byte chooses the extension (the general library's reader;
    // a PNG signature chooses the PNG module) and the depth.
    static const char* const kExtensions[] = {".tif", ".png", ".ppm", ".exr", ".dpx", ".jpg"};
    const std::string path = folder + "/input" + kExtensions[data[0] % 6];
    const int32_t bits = (data[0] & 0x40) ? 16 : 8;
    if (!kivfuzz::WriteBytes(path, data + 1, size - 1)) return 0;
    try {
        const kiv::Image image = kiv::ReadImageFile(path, bits);
        if (image.bits != bits || image.pixels.size() != image.RowBytes() * size_t(image.height)) __builtin_trap();
    } catch (const kiv::CommandError&) {
    }
    return 0;
}
