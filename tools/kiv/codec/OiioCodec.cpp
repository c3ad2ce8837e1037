// The image-file module over OpenImageIO.  Files whose format stores straight
// (unassociated) alpha are read and written as they store it: the library is
// told not to multiply colour by alpha on reading and not to divide it on
// writing.
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <set>

#include "tools/kiv/codec/ImageCodec.h"
#include "tools/kiv/codec/TiffStrips.h"

namespace kiv::codec {

namespace {

OIIO::TypeDesc TypeOf(Sample s) {
    switch (s) {
    case Sample::kU8: return OIIO::TypeDesc::UINT8;
    case Sample::kU16: return OIIO::TypeDesc::UINT16;
    case Sample::kF32: return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::UINT8;
}

struct OiioMetadata final : Metadata {
    OIIO::ParamValueList attributes;
};

class OiioReader final : public Reader {
public:
    // file: the header of the first picture (size, channels, sample type and
    // attributes).
    OiioReader(std::unique_ptr<OIIO::ImageInput> in, const OIIO::ImageSpec& file, std::string path)
        : fIn(std::move(in)), fPath(std::move(path)) {
        fHeader.format = fIn->format_name();
        fHeader.width = file.width;
        fHeader.height = file.height;
        fHeader.depth = file.depth;
        fHeader.channels = file.nchannels;
        fHeader.alphaChannel = file.alpha_channel;
        const int bits = file.get_int_attribute("oiio:BitsPerSample", int(file.format.size()) * 8);
        fHeader.bitsPerSample = bits;
        fHeader.floatSamples = file.format.basetype == OIIO::TypeDesc::HALF ||
                               file.format.basetype == OIIO::TypeDesc::FLOAT ||
                               file.format.basetype == OIIO::TypeDesc::DOUBLE;
        // Read with the straight-alpha hint, the library reports a file whose
        // alpha is stored straight; any other file with alpha is associated.
        fHeader.associatedAlpha =
            file.alpha_channel >= 0 && file.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
        fHeader.bytesPerSample = int32_t(file.format.size());
        fHeader.compression = file.get_string_attribute("compression");
        fHeader.subimages = 1;
        if (file.get_int_attribute("oiio:Movie", 0) != 0 || fIn->seek_subimage(1, 0)) fHeader.subimages = 2;
        fIn->seek_subimage(0, 0);
        // A file without a second picture records the failed look as an error.
        (void)fIn->geterror();
        auto metadata = std::make_shared<OiioMetadata>();
        metadata->codec = "oiio";
        metadata->attributes = file.extra_attribs;
        fMetadata = std::move(metadata);
    }
    const FileHeader& Header() const override { return fHeader; }
    bool Read(Sample type, int32_t channels, void* out, std::string& error) override {
        // The library fills what a short or damaged compressed TIFF strip
        // lacks with zeros and reports success.
        if (fHeader.format == "tiff" && fHeader.compression != "none") {
            error = CheckTiffStrips(fPath);
            if (!error.empty()) return false;
        }
        if (!fIn->read_image(0, 0, 0, channels, TypeOf(type), out)) {
            error = fIn->geterror();
            if (error.empty()) error = "the image library could not read its pixels";
            return false;
        }
        return true;
    }
    std::shared_ptr<const Metadata> TakeMetadata() override { return std::move(fMetadata); }
    std::string PendingError() override { return fIn->geterror(); }

private:
    std::unique_ptr<OIIO::ImageInput> fIn;
    std::string fPath;
    FileHeader fHeader;
    std::shared_ptr<const Metadata> fMetadata;
};

// Attributes that describe the stored samples rather than the picture; kiv
// sets them itself for the file it writes.
bool IsSampleAttribute(const std::string& name) {
    static const std::set<std::string> names = {"oiio:UnassociatedAlpha", "oiio:BitsPerSample", "oiio:Movie",
                                                "oiio:subimages", "oiio:ColorSpace:gamma", "oiio:Gamma"};
    return names.count(name) != 0;
}

// Attributes worth keeping when the format changes: they describe the
// picture in terms every format understands.
bool IsPortableAttribute(const std::string& name) {
    static const std::set<std::string> names = {"oiio:ColorSpace", "ICCProfile", "ImageDescription", "Artist",
                                                "Copyright", "DateTime", "DocumentName", "PixelAspectRatio",
                                                "XResolution", "YResolution", "ResolutionUnit"};
    return names.count(name) != 0;
}

class OiioCodec final : public Codec {
public:
    std::unique_ptr<Reader> Open(const std::string& path, std::string& error) override {
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto in = OIIO::ImageInput::open(path, &config);
        if (!in) {
            error = OIIO::geterror();
            if (error.empty()) error = "not an image file the image library can read";
            return nullptr;
        }
        // The first picture's header, as the library reads it at the file's
        // start.
        OIIO::ImageSpec header;
        if (!in->seek_subimage(0, 0, header)) {
            error = in->geterror();
            if (error.empty()) error = "the first picture's header cannot be read";
            return nullptr;
        }
        return std::make_unique<OiioReader>(std::move(in), header, path);
    }

    FormatAbilities Abilities(const std::string& formatOf) override {
        FormatAbilities a;
        auto out = OIIO::ImageOutput::create(formatOf);
        if (!out) {
            (void)OIIO::geterror();
            return a;
        }
        a.known = true;
        a.format = out->format_name();
        a.alpha = out->supports("alpha") != 0;
        static const std::set<std::string> sixteen = {"png", "tiff", "dpx", "pnm", "sgi", "openexr", "fits", "psd"};
        a.sixteenBit = sixteen.count(a.format) != 0;
        a.floatSamples = a.format == "openexr" || a.format == "tiff" || a.format == "fits" || a.format == "hdr";
        a.associatedAlpha = a.format == "openexr";
        return a;
    }

    bool Write(const WriteRequest& r, std::string& error) override {
        auto out = OIIO::ImageOutput::create(r.formatOf);
        if (!out) {
            error = "no image format for its extension";
            (void)OIIO::geterror();
            return false;
        }
        OIIO::TypeDesc fileType = r.floatFile ? OIIO::TypeDesc::HALF
                                  : r.fileBits > 8 ? OIIO::TypeDesc::UINT16
                                                   : OIIO::TypeDesc::UINT8;
        OIIO::ImageSpec header(r.width, r.height, r.channels, fileType);
        if (r.channels == 2 || r.channels == 4) {
            header.alpha_channel = r.channels - 1;
            if (r.channels == 2) header.channelnames = {"Y", "A"};
        } else if (r.channels == 1) {
            header.channelnames = {"Y"};
        }
        if (r.metadata && r.metadata->codec == "oiio") {
            const std::string format = out->format_name();
            const bool sameFormat = format == r.metadataFormat;
            for (const OIIO::ParamValue& p : static_cast<const OiioMetadata&>(*r.metadata).attributes) {
                const std::string name = p.name().string();
                if (IsSampleAttribute(name)) continue;
                if (sameFormat || IsPortableAttribute(name)) header.extra_attribs.push_back(p);
            }
        }
        if (!r.associatedAlpha) header.attribute("oiio:UnassociatedAlpha", 1);
        if (!r.floatFile && r.fileBits != 8 && r.fileBits != 16) header.attribute("oiio:BitsPerSample", r.fileBits);
        const bool ok = out->open(r.path, header) && out->write_image(TypeOf(r.type), r.pixels) && out->close();
        if (!ok) {
            error = out->geterror();
            if (error.empty()) error = OIIO::geterror();
            if (error.empty()) error = "the image library could not write it";
        }
        return ok;
    }
};

}  // namespace

}  // namespace kiv::codec

extern "C" __attribute__((visibility("default"))) kiv::codec::Codec* KivImageCodec() {
    static kiv::codec::OiioCodec codec;
    return &codec;
}
