#include "tools/kiv/ImageIO.h"

#include <OpenImageIO/imageio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/kiv/InputChecks.h"
#include "tools/kiv/Session.h"

namespace kiv {

RgbaImage ReadImageFile(const std::string& path) {
    if (!std::filesystem::exists(path)) throw CommandError(kExitFailure, "input file \"" + path + "\" does not exist");
    CheckInputFile(path);
    auto in = OIIO::ImageInput::open(path);
    if (!in) throw CommandError(kExitFailure, "cannot read image \"" + path + "\": " + OIIO::geterror());
    const OIIO::ImageSpec imageSpec = in->spec_dimensions(0);
    if (imageSpec.width <= 0 || imageSpec.height <= 0 || imageSpec.nchannels <= 0)
        throw CommandError(kExitFailure, "image \"" + path + "\" has no pixels");
    if (imageSpec.width > kMaxImageSide || imageSpec.height > kMaxImageSide)
        throw CommandError(kExitFailure, "image \"" + path + "\" is " + std::to_string(imageSpec.width) + "x" +
                                             std::to_string(imageSpec.height) + ", larger than " +
                                             std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide));
    if (imageSpec.depth > 1)
        throw CommandError(kExitFailure, "image \"" + path + "\" is a volume image; only flat images can be read");
    CheckDeclaredImage(path, in->spec());
    // Only the first four channels (grey, grey+alpha, RGB or RGBA) are used.
    const int channels = std::min(imageSpec.nchannels, 4);
    std::vector<uint8_t> raw(size_t(imageSpec.width) * size_t(imageSpec.height) * size_t(channels));
    if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, raw.data()))
        throw CommandError(kExitFailure, "cannot read image \"" + path + "\": " + in->geterror());
    CheckImageRead(path, *in);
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

namespace {

// Permissions a newly created file gets under the process's umask.
mode_t NewFileMode() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mode_t(0666) & ~mask;
}

}  // namespace

void WriteImageFile(const std::string& path, const RgbaImage& image) {
    const std::filesystem::path target(path);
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
    // The temporary is created exclusively under an unpredictable name beside
    // the target (so the rename stays on one file system), keeping the
    // extension that tells the writer its format.
    const std::string extension = target.extension().string();
    std::string temp =
        (target.parent_path() / ("." + target.stem().string() + ".kiv-XXXXXX" + extension)).string();
    const int fd = mkstemps(temp.data(), int(extension.size()));
    if (fd < 0)
        throw CommandError(kExitFailure,
                           "cannot create a temporary file beside \"" + path + "\": " + std::strerror(errno));
    const int modeError = fchmod(fd, ModeForReplacing(path, NewFileMode())) == 0 ? 0 : errno;
    close(fd);
    bool ok = !modeError && out->open(temp, imageSpec) && out->write_image(OIIO::TypeDesc::UINT8, pixels) && out->close();
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
        std::string why = modeError ? std::string(std::strerror(modeError)) : ok ? ec.message() : out->geterror();
        unlink(temp.c_str());
        throw CommandError(kExitFailure, "cannot write \"" + path + "\": " + why);
    }
}

namespace {

// The parts of a path around its frame directive: "%d", "%Nd" or "%0Nd"
// with a width of at most 9; "%%" stands for a literal percent sign.  Any
// other "%", or a second directive, is refused with the path named.
struct PatternParts {
    std::string prefix, suffix;  // with "%%" already turned into "%"
    std::string directive;       // empty: the path names one file
};

PatternParts SplitPattern(const std::string& path) {
    PatternParts parts;
    std::string* text = &parts.prefix;
    auto refuse = [&](const std::string& why) {
        throw CommandError(kExitFailure, "path \"" + path + "\" " + why +
                                             " (a frame number is %d or %0Nd with N up to 9; %% is a percent sign)");
    };
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            *text += path[i];
            continue;
        }
        if (i + 1 < path.size() && path[i + 1] == '%') {
            *text += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        if (j < path.size() && path[j] == '0') ++j;
        const size_t digits = j;
        while (j < path.size() && path[j] >= '0' && path[j] <= '9') ++j;
        if (j >= path.size() || path[j] != 'd') refuse("has a '%' that is not a frame number");
        if (j - digits > 1) refuse("asks for a frame number wider than 9 digits");
        if (!parts.directive.empty()) refuse("has more than one frame number");
        parts.directive = path.substr(i, j + 1 - i);
        text = &parts.suffix;
        i = j;
    }
    return parts;
}

}  // namespace

bool IsSequencePattern(const std::string& path) { return !SplitPattern(path).directive.empty(); }

std::string FramePath(const std::string& pattern, int32_t frame) {
    const PatternParts parts = SplitPattern(pattern);
    if (parts.directive.empty()) return parts.prefix;
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, parts.directive.c_str(), int(frame));
    if (n < 0 || size_t(n) >= sizeof buffer)
        throw CommandError(kExitFailure, "frame " + std::to_string(frame) + " does not fit the pattern \"" +
                                             pattern + "\"");
    return parts.prefix + buffer + parts.suffix;
}

}  // namespace kiv
