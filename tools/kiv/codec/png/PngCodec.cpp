// The PNG module of kiv: PNG files through libpng alone, so that the most
// common image sequences are read and written without loading the general
// image library and everything it links.  PNG stores straight alpha; samples
// are moved as stored.  The ancillary chunks that describe the picture
// (colour space, gamma, chromaticities, ICC profile, texts, pixel size) are
// kept from an input PNG for an output PNG.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/kiv/codec/ImageCodec.h"

namespace kiv::codec {

namespace {

// Each optional chunk has a flag beside its value, so the writer can tell an absent chunk from one
// holding zeros. The codec tag "png" is what lets Write cast a Metadata back to this type, so no
// other type may carry it.
struct PngMetadata final : Metadata {
    bool hasSrgb = false;
    int srgbIntent = 0;
    bool hasGamma = false;
    double gamma = 0.0;
    bool hasChrm = false;
    double chrm[8] = {};
    bool hasIcc = false;
    std::string iccName;
    std::vector<png_byte> icc;
    // Owned copies: libpng's own text pointers die with the reader's info struct, while the
    // metadata may outlive the reader.
    struct Text {
        int compression;
        std::string key, text, language, translated;
    };
    std::vector<Text> texts;
    bool hasPhys = false;
    png_uint_32 physX = 0, physY = 0;
    int physUnit = 0;
};

// libpng requires that its error handler does not return, so this jumps to the setjmp armed last
// on this png struct. The first message is stored in the string whose address was given when the
// struct was created.
void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error && error->empty()) *error = message;
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// png_read_image with libpng's errors caught; nothing of the caller's is
// live across the jump.
bool ReadRows(png_structp png, png_bytepp rows) {
    // The jump target set in Open is dead once Open has returned, so it is armed again here. The
    // row and buffer vectors live in Read, whose frame the jump does not cross, and are destroyed
    // normally.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// f is null when the open failed; users test it and take the reason from errno straight away.
struct File {
    std::FILE* f = nullptr;
    explicit File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {}
    ~File() {
        if (f) std::fclose(f);
    }
};

// Open has to succeed before the other methods are used. The rows come off the file in sequence,
// so one open serves one Read. libpng holds the address of fError, so the object must stay where
// it was created.
class PngReader final : public Reader {
public:
    ~PngReader() override {
        // Also frees fInfo, which may still be null after a half-finished Open. It runs before the
        // fFile member closes the file that libpng reads from.
        if (fPng) png_destroy_read_struct(&fPng, &fInfo, nullptr);
    }
    bool Open(const std::string& path, std::string& error) {
        fFile = std::make_unique<File>(path, "rb");
        if (!fFile->f) {
            error = std::strerror(errno);
            return false;
        }
        fPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, &fError, OnError, OnWarning);
        if (!fPng) return error = "out of memory", false;
        fInfo = png_create_info_struct(fPng);
        if (!fInfo) return error = "out of memory", false;
        // Errors of the libpng calls below land here, for example when png_read_info finds that
        // the file is not a PNG. The structs are left for the destructor to free.
        if (setjmp(png_jmpbuf(fPng))) return error = fError, false;
        png_init_io(fPng, fFile->f);
        png_read_info(fPng, fInfo);
        png_set_expand(fPng);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
        if (png_get_bit_depth(fPng, fInfo) == 16) png_set_swap(fPng);  // native 16-bit order
        // Has to be switched on before png_read_update_info; png_read_image then makes the passes
        // of an interlaced file itself.
        png_set_interlace_handling(fPng);
        // Applies the transformations to the info struct, so the header below describes the rows
        // as they will be delivered. An 8-bit palette file with a tRNS chunk reports 4 channels of
        // 8 bits here, not one channel of indices.
        png_read_update_info(fPng, fInfo);
        fHeader.format = "png";
        fHeader.width = int32_t(png_get_image_width(fPng, fInfo));
        fHeader.height = int32_t(png_get_image_height(fPng, fInfo));
        fHeader.channels = png_get_channels(fPng, fInfo);
        const int colour = png_get_color_type(fPng, fInfo);
        // Alpha is the last channel: index 3 of 4 for RGBA, 1 of 2 for grey with alpha, and -1
        // without alpha.
        fHeader.alphaChannel = (colour & PNG_COLOR_MASK_ALPHA) ? fHeader.channels - 1 : -1;
        fHeader.bitsPerSample = png_get_bit_depth(fPng, fInfo);
        fHeader.bytesPerSample = fHeader.bitsPerSample / 8;
        fHeader.compression = "deflate";
        ReadMetadata();
        return true;
    }
    const FileHeader& Header() const override { return fHeader; }
    // Decodes straight into `out` when the file's depth matches the requested type, otherwise into
    // a buffer that is converted afterwards. `out` must have room for width x height x channels
    // samples of `type`, packed without row padding.
    bool Read(Sample type, int32_t channels, void* out, std::string& error) override {
        if (channels != fHeader.channels) return error = "channel count differs from the file's", false;
        const size_t rowSamples = size_t(fHeader.width) * size_t(channels);
        const bool deep = fHeader.bitsPerSample == 16;
        const bool direct = (type == Sample::kU8 && !deep) || (type == Sample::kU16 && deep);
        const size_t sampleBytes = deep ? 2 : 1;
        std::vector<png_byte> buffer;
        // The buffer covers the whole picture, not one row, because png_read_image takes pointers
        // to every row at once and fills them over several passes when the file is interlaced.
        if (!direct) buffer.resize(rowSamples * sampleBytes * size_t(fHeader.height));
        std::vector<png_bytep> rows(size_t(fHeader.height));
        for (int32_t y = 0; y < fHeader.height; ++y)
            rows[size_t(y)] = direct ? static_cast<png_bytep>(out) + size_t(y) * rowSamples * sampleBytes
                                     : buffer.data() + size_t(y) * rowSamples * sampleBytes;
        if (!ReadRows(fPng, rows.data())) return error = fError, false;
        if (direct) return true;
        const size_t n = rowSamples * size_t(fHeader.height);
        // Direct cases have returned, so kU8 is reached with 16-bit files and kU16 with 8-bit
        // ones; kF32 serves both depths.
        for (size_t i = 0; i < n; ++i) {
            const uint32_t v = deep ? reinterpret_cast<const uint16_t*>(buffer.data())[i] : buffer[i];
            switch (type) {
            // Rounds to nearest: 32768 gives 8388607 / 65535 = 128. The largest sum, 16744192,
            // fits 32 bits.
            case Sample::kU8: static_cast<uint8_t*>(out)[i] = uint8_t((v * 255u + 32767u) / 65535u); break;
            // 257 maps the full range exactly: 255 becomes 65535 and 128 becomes 32896.
            case Sample::kU16: static_cast<uint16_t*>(out)[i] = uint16_t(v * 257u); break;
            case Sample::kF32: static_cast<float*>(out)[i] = float(double(v) / (deep ? 65535.0 : 255.0)); break;
            }
        }
        return true;
    }
    // Hands the metadata over, leaving the member null, so a second call returns null.
    std::shared_ptr<const Metadata> TakeMetadata() override { return std::move(fMetadata); }

private:
    // Runs inside Open, under its setjmp. It sees the chunks that stand before the image data,
    // since png_read_info stops there, and copies what it needs out of libpng's memory.
    void ReadMetadata() {
        auto m = std::make_shared<PngMetadata>();
        m->codec = "png";
        int intent;
        if (png_get_sRGB(fPng, fInfo, &intent)) m->hasSrgb = true, m->srgbIntent = intent;
        if (png_get_gAMA(fPng, fInfo, &m->gamma)) m->hasGamma = true;
        double* c = m->chrm;
        if (png_get_cHRM(fPng, fInfo, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) m->hasChrm = true;
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(fPng, fInfo, &name, &compression, &profile, &length) && profile) {
            m->hasIcc = true;
            m->iccName = name ? name : "ICC profile";
            m->icc.assign(profile, profile + length);
        }
        png_textp texts = nullptr;
        int count = 0;
        // For iTXt entries libpng leaves text_length at 0 and puts the length in itxt_length,
        // hence the fallback.
        if (png_get_text(fPng, fInfo, &texts, &count))
            for (int i = 0; i < count; ++i)
                m->texts.push_back({texts[i].compression, texts[i].key ? texts[i].key : "",
                                    texts[i].text ? std::string(texts[i].text, texts[i].text_length ? texts[i].text_length : texts[i].itxt_length) : "",
                                    texts[i].lang ? texts[i].lang : "", texts[i].lang_key ? texts[i].lang_key : ""});
        int unit = 0;
        if (png_get_pHYs(fPng, fInfo, &m->physX, &m->physY, &unit)) m->hasPhys = true, m->physUnit = unit;
        fMetadata = std::move(m);
    }

    std::unique_ptr<File> fFile;
    png_structp fPng = nullptr;
    png_infop fInfo = nullptr;
    std::string fError;
    FileHeader fHeader;
    std::shared_ptr<const Metadata> fMetadata;
};

// Called between png_set_IHDR and png_write_info, which is what writes these chunks out. Only
// chunks flagged as present in the source are set.
void WriteMetadata(png_structp png, png_infop info, const PngMetadata& m) {
    if (m.hasSrgb) png_set_sRGB(png, info, m.srgbIntent);
    if (m.hasGamma) png_set_gAMA(png, info, m.gamma);
    const double* c = m.chrm;
    if (m.hasChrm) png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    if (m.hasIcc) png_set_iCCP(png, info, m.iccName.c_str(), 0, m.icc.data(), png_uint_32(m.icc.size()));
    // The entries point into m's strings without owning them. png_set_text makes its own copies,
    // so the vector may go when this function returns.
    std::vector<png_text> texts;
    for (const auto& t : m.texts) {
        png_text text{};
        text.compression = t.compression;
        text.key = const_cast<png_charp>(t.key.c_str());
        text.text = const_cast<png_charp>(t.text.c_str());
        // A positive compression value marks an iTXt entry, the kind with language fields and its
        // own length member; tEXt and zTXt use zero or below.
        if (t.compression > 0) {
            text.itxt_length = t.text.size();
            text.lang = const_cast<png_charp>(t.language.c_str());
            text.lang_key = const_cast<png_charp>(t.translated.c_str());
        } else {
            text.text_length = t.text.size();
        }
        texts.push_back(text);
    }
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    if (m.hasPhys) png_set_pHYs(png, info, m.physX, m.physY, m.physUnit);
}

class PngCodec final : public Codec {
public:
    std::unique_ptr<Reader> Open(const std::string& path, std::string& error) override {
        auto reader = std::make_unique<PngReader>();
        // On failure the reader's destructor releases whatever Open had already created.
        if (!reader->Open(path, error)) return nullptr;
        return reader;
    }
    FormatAbilities Abilities(const std::string&) override {
        FormatAbilities a;
        a.known = true;
        a.format = "png";
        a.alpha = true;
        a.sixteenBit = true;
        return a;
    }
    bool Write(const WriteRequest& r, std::string& error) override {
        // Refused before the file is opened, because "wb" would already have emptied an existing
        // output.
        if (r.floatFile || r.associatedAlpha || r.type == Sample::kF32)
            return error = "PNG stores integer samples with straight alpha", false;
        File file(r.path, "wb");
        if (!file.f) return error = std::strerror(errno), false;
        std::string pngError;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnError, OnWarning);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!png || !info) {
            // Accepts null for either struct, so it serves both failures.
            png_destroy_write_struct(&png, &info);
            return error = "out of memory", false;
        }
        // PNG takes 8 or 16 bits here, so a request for 10 bits is written as 16.
        const int bits = r.fileBits > 8 ? 16 : 8;
        std::vector<png_byte> converted;
        // One row at the file's depth, needed for 8-bit samples into a 16-bit file or the reverse:
        // 100 RGB pixels at 16 bits take 600 bytes. It is allocated here because an error jump out
        // of Encode would skip a destructor there.
        if ((bits == 16) != (r.type == Sample::kU16)) converted.resize(size_t(r.width) * size_t(r.channels) * size_t(bits / 8));
        const bool ok = Encode(png, info, file.f, r, bits, converted.empty() ? nullptr : converted.data());
        png_destroy_write_struct(&png, &info);
        if (!ok) return error = pngError.empty() ? "libpng failed" : pngError, false;
        // Buffered data can still fail to reach the disk, for instance when it is full. This
        // catches that while it can be reported; the File destructor ignores the result of fclose.
        if (std::fflush(file.f) != 0) return error = std::strerror(errno), false;
        return true;
    }

private:
    // The whole file with libpng's errors caught; `converted` is a row of the
    // file's depth when the samples' depth differs, else null.
    static bool Encode(png_structp png, png_infop info, std::FILE* f, const WriteRequest& r, int bits,
                       png_bytep converted) {
        // libpng errors in the calls below return here, with the message in Write's pngError.
        // Write frees the structs on both outcomes.
        if (setjmp(png_jmpbuf(png))) return false;
        png_init_io(png, f);
        const int colour = r.channels == 1   ? PNG_COLOR_TYPE_GRAY
                           : r.channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                           : r.channels == 3 ? PNG_COLOR_TYPE_RGB
                                             : PNG_COLOR_TYPE_RGB_ALPHA;
        png_set_IHDR(png, info, png_uint_32(r.width), png_uint_32(r.height), bits, colour, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Rows unfiltered, deflated at zlib's default level: a fast encode.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        if (r.metadata && r.metadata->codec == "png")
            WriteMetadata(png, info, static_cast<const PngMetadata&>(*r.metadata));
        png_write_info(png, info);
        // Set after png_write_info, as libpng expects of write transformations. PNG stores 16-bit
        // samples high byte first, while the rows in memory are little-endian.
        if (bits == 16) png_set_swap(png);
        const size_t rowSamples = size_t(r.width) * size_t(r.channels);
        const size_t inBytes = r.type == Sample::kU16 ? 2 : 1;
        for (int32_t y = 0; y < r.height; ++y) {
            // The source rows are packed, so the step is the row's samples times the size of the
            // request's type, not of the file's.
            const auto* row = static_cast<const png_byte*>(r.pixels) + size_t(y) * rowSamples * inBytes;
            if (!converted) {
                png_write_row(png, row);
                continue;
            }
            // Mirrors the conversions in Read: 200 widens to 200 x 257 = 51400, and 51400 narrows
            // to 13139767 / 65535 = 200 again, so the trip loses nothing for 8-bit values.
            for (size_t i = 0; i < rowSamples; ++i) {
                if (bits == 16) reinterpret_cast<uint16_t*>(converted)[i] = uint16_t(row[i] * 257u);
                else converted[i] = uint8_t((reinterpret_cast<const uint16_t*>(row)[i] * 255u + 32767u) / 65535u);
            }
            png_write_row(png, converted);
        }
        png_write_end(png, info);
        return true;
    }
};

}  // namespace

}  // namespace kiv::codec

// The C linkage and default visibility keep the name plain and exported, so it can be found by
// symbol lookup. The codec is built on the first call and later calls return the same object; the
// caller must not delete it.
extern "C" __attribute__((visibility("default"))) kiv::codec::Codec* KivImageCodec() {
    static kiv::codec::PngCodec codec;
    return &codec;
}
