// Image files for the kiv end-to-end tests, made and inspected through the
// image library: samples exactly as the file stores them (straight alpha
// where the format stores it straight), with the file's own description.
#pragma once
#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kivtest {

struct FileImage {
    OIIO::ImageSpec header;        // as the file describes itself
    OIIO::TypeDesc type;         // of `bytes`: the file's, float for half and float files
    std::vector<uint8_t> bytes;

    int Channels() const { return header.nchannels; }
    // Sample c of pixel (x, y) as a number: integers as they are, floats as floats.
    double At(int x, int y, int c) const {
        const size_t i = (size_t(y) * size_t(header.width) + size_t(x)) * size_t(header.nchannels) + size_t(c);
        switch (type.basetype) {
        case OIIO::TypeDesc::UINT8: return bytes[i];
        case OIIO::TypeDesc::UINT16: {
            uint16_t v;
            std::memcpy(&v, bytes.data() + i * 2, 2);
            return v;
        }
        case OIIO::TypeDesc::FLOAT: {
            float v;
            std::memcpy(&v, bytes.data() + i * 4, 4);
            return v;
        }
        default: return -1;
        }
    }
};

// Writes samples of `type` (width x height x channels, straight alpha unless
// the format is EXR) with extra attributes.
inline void WriteFileImage(const std::filesystem::path& path, int width, int height, int channels, OIIO::TypeDesc type,
                           const void* samples,
                           const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out) << OIIO::geterror();
    OIIO::ImageSpec header(width, height, channels, type);
    if (channels == 4) header.alpha_channel = 3;
    header.attribute("oiio:UnassociatedAlpha", 1);
    for (const auto& [name, value] : attributes) header.attribute(name, value);
    ASSERT_TRUE(out->open(path.string(), header)) << out->geterror();
    ASSERT_TRUE(out->write_image(type, samples)) << out->geterror();
    ASSERT_TRUE(out->close());
}

// Writes samples given on the 8-bit scale (0..255) as an 8-bit file, or as a
// 16-bit one with each value times 257.
inline void WriteFileImageAtDepth(const std::filesystem::path& path, int width, int height, int channels,
                                  const std::vector<int>& samples, int bits) {
    if (bits == 16) {
        std::vector<uint16_t> wide(samples.begin(), samples.end());
        for (uint16_t& v : wide) v = uint16_t(v * 257);
        WriteFileImage(path, width, height, channels, OIIO::TypeDesc::UINT16, wide.data());
    } else {
        const std::vector<uint8_t> narrow(samples.begin(), samples.end());
        WriteFileImage(path, width, height, channels, OIIO::TypeDesc::UINT8, narrow.data());
    }
}

inline FileImage ReadFileImage(const std::filesystem::path& path) {
    FileImage image;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path.string(), &config);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
        return image;
    }
    // The first picture's header: size, channels, sample type and attributes.
    if (!in->seek_subimage(0, 0, image.header)) {
        ADD_FAILURE() << "cannot read the header of " << path << ": " << in->geterror();
        return image;
    }
    image.type = image.header.format.is_floating_point() ? OIIO::TypeDesc::FLOAT : image.header.format;
    image.bytes.resize(image.header.image_pixels() * size_t(image.header.nchannels) * image.type.size());
    if (!in->read_image(0, 0, 0, image.header.nchannels, image.type, image.bytes.data()))
        ADD_FAILURE() << in->geterror();
    return image;
}

}  // namespace kivtest
