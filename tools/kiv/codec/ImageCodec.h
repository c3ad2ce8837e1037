// The image-file modules of kiv: small shared modules that kiv loads only
// when a command reads or writes images, so that `kiv list` and `kiv params`
// start without loading image libraries: kiv_png.so (PNG through libpng) and
// kiv_image.so (every format of the general image library, which links a few
// hundred libraries).  The module only moves samples between files and memory; every pixel
// rule (channels, depth, alpha association, clipping) is kiv's own, in
// ImageIO.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace kiv::codec {

// Samples in memory.
enum class Sample : int32_t { kU8 = 1, kU16 = 2, kF32 = 3 };

// What a file says about its first image, before any pixel is read.
struct FileHeader {
    std::string format;        // the library's format name: "png", "tiff", "openexr", "dpx", "FFmpeg", ...
    int32_t width = 0, height = 0, depth = 1;
    int32_t channels = 0;      // as stored
    int32_t alphaChannel = -1; // index of the alpha channel; -1 none
    int32_t bitsPerSample = 8; // as stored: 8, 10, 12, 16, 32
    bool floatSamples = false; // half or float samples
    bool associatedAlpha = false;  // colour stored multiplied by alpha
    int32_t subimages = 1;     // more than one: an animation or a movie
    int32_t bytesPerSample = 1;  // of the stored sample type
    std::string compression;     // "none" for uncompressed pixel data
};

// Attributes the library carries beside the pixels (colour space, format
// attributes), kept by the module between a read and a write.
struct Metadata {
    virtual ~Metadata() = default;
    std::string codec;  // the module that made it; only that one reads it
};

class Reader {
public:
    virtual ~Reader() = default;
    virtual const FileHeader& Header() const = 0;
    // The first `channels` channels of every pixel, interleaved, top row
    // first, as the file stores them (no association or de-association),
    // converted to `type` (integers scaled to the type's full range).
    virtual bool Read(Sample type, int32_t channels, void* out, std::string& error) = 0;
    virtual std::shared_ptr<const Metadata> TakeMetadata() = 0;
    // After a successful Read: an error the library recorded while reading
    // (pixel data missing or damaged, filled in), or "".
    virtual std::string PendingError() { return {}; }
};

struct WriteRequest {
    std::string path;            // the file to create (the caller renames it)
    std::string formatOf;        // the name whose extension chooses the format
    int32_t width = 0, height = 0;
    int32_t channels = 4;        // 1..4: grey, grey + alpha, RGB, RGBA
    Sample type = Sample::kU8;   // of `pixels`
    const void* pixels = nullptr;
    bool associatedAlpha = false;  // the samples are multiplied by alpha
    // The file's samples: 8 or 16 bits, or half floats (16 with floatFile).
    int32_t fileBits = 8;
    bool floatFile = false;
    std::shared_ptr<const Metadata> metadata;  // from the input; may be null
    std::string metadataFormat;                // the input's format name
};

// What a format can store, asked before the pixels are prepared.
struct FormatAbilities {
    bool known = false;
    std::string format;  // the library's name for it
    bool alpha = false;
    bool sixteenBit = false;
    bool floatSamples = false;
    bool associatedAlpha = false;  // the format stores colour multiplied by alpha (EXR)
};

class Codec {
public:
    virtual ~Codec() = default;
    // Null with `error` set when the file cannot be opened.
    virtual std::unique_ptr<Reader> Open(const std::string& path, std::string& error) = 0;
    virtual FormatAbilities Abilities(const std::string& formatOf) = 0;
    virtual bool Write(const WriteRequest& request, std::string& error) = 0;
};

}  // namespace kiv::codec

// Each module's one entry point: its codec, alive as long as the module.
extern "C" __attribute__((visibility("default"))) kiv::codec::Codec* KivImageCodec();
inline constexpr const char* kKivImageCodecSymbol = "KivImageCodec";
