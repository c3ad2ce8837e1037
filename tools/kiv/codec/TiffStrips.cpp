/*
 * Decodes the strips or tiles of a compressed TIFF one by one through libtiff and stops at the
 * first that fails or comes out short, returning a sentence about it. CheckTiffStrips opens the
 * file with handlers set for that open alone, so libtiff's error text lands in a string local to
 * the call. Files that do not open and uncompressed ones return an empty string before anything is
 * decoded.
 */
#include "tools/kiv/codec/TiffStrips.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace kiv::codec {

namespace {

// libtiff's messages for this one file, kept instead of printed.
int KeepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* kept = static_cast<std::string*>(user);
    // Later messages are dropped, so the text reported is the first complaint. The non-zero return
    // tells libtiff that its global handler need not run.
    if (!kept->empty()) return 1;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *kept = (module && *module ? std::string(module) + ": " : std::string()) + text;
    return 1;
}
int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

}  // namespace

std::string CheckTiffStrips(const std::string& path) {
    std::string libraryError;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return {};
    TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &libraryError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
    // The handler keeps a pointer to libraryError, so that string is declared before tif and
    // outlives it. The "m" turns off memory mapping.
    std::unique_ptr<TIFF, Closer> tif(TIFFOpenExt(path.c_str(), "rm", options));
    TIFFOpenOptionsFree(options);
    if (!tif) return {};  // the image library has read it; not ours to judge
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_NONE) return {};  // sizes are checked from the header

    const bool tiled = TIFFIsTiled(tif.get()) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
    const tmsize_t largest = tiled ? TIFFTileSize(tif.get()) : TIFFStripSize(tif.get());
    if (largest <= 0) return "its " + std::string(tiled ? "tiles" : "strips") + " have no size";
    uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // An absent tag defaults to a huge value meaning one strip, hence the clamp. With height 100
    // and 32 rows per strip there are 131 / 32 = 4 strips per plane.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    const uint32_t stripsPerPlane = rowsPerStrip ? (height + rowsPerStrip - 1) / rowsPerStrip : 1;
    std::vector<unsigned char> scratch(static_cast<size_t>(largest));
    for (uint32_t i = 0; i < count; ++i) {
        tmsize_t expected = largest;
        if (!tiled) {
            // The last strip of a plane may hold fewer rows.
            const uint32_t first = (i % std::max(stripsPerPlane, 1u)) * rowsPerStrip;
            // In that example strip index 3 starts at row 96 and holds 4 rows. Tiles are stored
            // padded to full size, so they keep `largest`.
            expected = first >= height ? 0 : TIFFVStripSize(tif.get(), std::min(rowsPerStrip, height - first));
        }
        const tmsize_t got = tiled ? TIFFReadEncodedTile(tif.get(), i, scratch.data(), largest)
                                   : TIFFReadEncodedStrip(tif.get(), i, scratch.data(), largest);
        if (got < 0 || got < expected) {
            std::string what = std::string(tiled ? "tile " : "strip ") + std::to_string(i + 1) + " of " +
                               std::to_string(count);
            if (got < 0) return what + " cannot be decoded" + (libraryError.empty() ? "" : " (" + libraryError + ")");
            return what + " holds " + std::to_string(got) + " of its " + std::to_string(expected) + " bytes";
        }
    }
    return {};
}

}  // namespace kiv::codec
