#include "tools/kiv/ImageIO.h"

#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <unistd.h>

#include "tools/kiv/Session.h"

namespace kiv {

RgbaImage ReadImageFile(const std::string& path) {
    if (!std::filesystem::exists(path)) throw CommandError(kExitFailure, "input file \"" + path + "\" does not exist");
    auto in = OIIO::ImageInput::open(path);
    if (!in) throw CommandError(kExitFailure, "cannot read image \"" + path + "\": " + OIIO::geterror());
    const OIIO::ImageSpec imageSpec = in->spec_dimensions(0);
    if (imageSpec.width <= 0 || imageSpec.height <= 0 || imageSpec.nchannels <= 0)
        throw CommandError(kExitFailure, "image \"" + path + "\" has no pixels");
    const int channels = imageSpec.nchannels;
    std::vector<uint8_t> raw(size_t(imageSpec.width) * size_t(imageSpec.height) * size_t(channels));
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, raw.data()))
        throw CommandError(kExitFailure, "cannot read image \"" + path + "\": " + in->geterror());
    in->close();
    RgbaImage image;
    image.width = imageSpec.width;
    image.height = imageSpec.height;
    image.pixels.resize(size_t(imageSpec.width) * size_t(imageSpec.height) * 4);
    for (size_t i = 0, n = size_t(imageSpec.width) * size_t(imageSpec.height); i < n; ++i) {
        const uint8_t* s = raw.data() + i * size_t(channels);
        uint8_t* d = image.pixels.data() + i * 4;
        if (channels >= 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
        else d[0] = d[1] = d[2] = s[0];
        d[3] = channels == 4 ? s[3] : channels == 2 ? s[1] : 255;
    }
    return image;
}

void WriteImageFile(const std::string& path, const RgbaImage& image) {
    const std::filesystem::path target(path);
    const std::filesystem::path temp =
        target.parent_path() / ("." + target.stem().string() + ".kiv-" + std::to_string(getpid()) +
                                target.extension().string());
    auto out = OIIO::ImageOutput::create(path);
    if (!out) throw CommandError(kExitFailure, "cannot write \"" + path + "\": no image format for its extension");
    OIIO::ImageSpec imageSpec(image.width, image.height, 4, OIIO::TypeDesc::UINT8);
    if (!out->supports("alpha")) imageSpec = OIIO::ImageSpec(image.width, image.height, 3, OIIO::TypeDesc::UINT8);
    std::vector<uint8_t> data;
    const uint8_t* pixels = image.pixels.data();
    if (imageSpec.nchannels == 3) {
        data.resize(size_t(image.width) * size_t(image.height) * 3);
        for (size_t i = 0, n = size_t(image.width) * size_t(image.height); i < n; ++i)
            for (int c = 0; c < 3; ++c) data[i * 3 + size_t(c)] = image.pixels[i * 4 + size_t(c)];
        pixels = data.data();
    }
    bool ok = out->open(temp.string(), imageSpec) && out->write_image(OIIO::TypeDesc::UINT8, pixels) && out->close();
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        throw CommandError(kExitFailure, "cannot write \"" + path + "\": " + (ok ? ec.message() : out->geterror()));
    }
}

bool IsSequencePattern(const std::string& path) {
    static const std::regex pattern("%0?[0-9]*d");
    return std::regex_search(path, pattern);
}

std::string FramePath(const std::string& pattern, int32_t frame) {
    static const std::regex imageSpec("%0?[0-9]*d");
    std::smatch m;
    if (!std::regex_search(pattern, m, imageSpec)) return pattern;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, m.str().c_str(), int(frame));
    return m.prefix().str() + buffer + m.suffix().str();
}

}  // namespace kiv
