/*
 * Reads image files into 8- or 16-bit RGBA, writes such images back, and turns numbered file
 * patterns into paths and frame lists. Pixel formats are handled by codec modules loaded on first
 * use. Probing and reading share OpenChecked, which refuses unsuitable files from their header
 * before pixel memory is allocated. Writing first settles channels, depth and sample type by what
 * the target format can hold, then fills a temporary file and renames it over the target. Problems
 * leave as CommandError, with one exit code for unusable input and another for failures of the
 * program's surroundings.
 */
#include "tools/kiv/ImageIO.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "tools/kiv/Cleanup.h"
#include "tools/kiv/InputChecks.h"
#include "tools/kiv/Session.h"
#include "tools/kiv/codec/ImageCodec.h"

namespace kiv {

namespace {

// Both helpers throw and never return, so code after a call such as "if (!reader) Usage(...)" may
// rely on the condition being settled.
[[noreturn]] void Usage(const std::string& message) { throw CommandError(kExitUsage, message); }
[[noreturn]] void Failed(const std::string& message) { throw CommandError(kExitFailure, message); }

// ---------------------------------------------------------------- the module

// A module beside kiv, or where the environment variable names it.
std::string ModulePath(const char* variable, const char* name) {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv(variable); env && *env) return env;
    std::error_code ec;
    // The link names the running program itself, so the module is found whatever the working
    // directory is. If the link can't be read, the current directory is used.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ((ec ? std::filesystem::path(".") : exe.parent_path()) / name).string();
}

// Loads one shared module at the first Get and hands out its codec from then on. The module is not
// unloaded, so the returned reference stays usable. The two names are kept as bare pointers and
// must outlive the object; the callers pass literals.
class CodecModule {
public:
    CodecModule(const char* variable, const char* name) : fVariable(variable), fName(name) {}
    codec::Codec& Get() {
        std::call_once(fOnce, [this] {
            const std::string path = ModulePath(fVariable, fName);
            // RTLD_LOCAL keeps the module's symbols from being used to resolve those of libraries
            // loaded later.
            void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
            if (!module) {
                const char* why = dlerror();
                fFailure = "cannot load the image module \"" + path + "\": " + (why ? why : "unknown error");
                return;
            }
            auto entry = reinterpret_cast<codec::Codec* (*)()>(dlsym(module, kKivImageCodecSymbol));
            if (!entry) {
                fFailure = "the image module \"" + path + "\" has no entry point " + kKivImageCodecSymbol;
                return;
            }
            fCodec = entry();
        });
        // The failure is thrown here and not inside call_once, because an exception there would
        // leave the flag unset and repeat the load at each call. As it is, every later Get reports
        // the first failure again.
        if (!fCodec) Failed(fFailure);
        return *fCodec;
    }

private:
    const char* fVariable;
    const char* fName;
    std::once_flag fOnce;
    codec::Codec* fCodec = nullptr;
    std::string fFailure;
};

// PNG files go through libpng alone; every other format through the general
// image library.
codec::Codec& PngCodec() {
    static CodecModule module("KIV_PNG_MODULE", "kiv_png.so");
    return module.Get();
}
codec::Codec& GeneralCodec() {
    static CodecModule module("KIV_IMAGE_MODULE", "kiv_image.so");
    return module.Get();
}

// Judges by content, so a PNG file under another extension still goes to the PNG codec. A file
// that can't be opened or is shorter than 8 bytes counts as not PNG.
bool HasPngSignature(const std::string& path) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char head[8] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const size_t n = std::fread(head, 1, 8, f);
    std::fclose(f);
    return n == 8 && std::memcmp(head, signature, 8) == 0;
}

std::string Lower(std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // above 127 would be with a signed char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

const char* kSequenceHint = "give its frames as an image sequence instead (e.g. -i frame%04d.png)";

// Runs the checks that need no decoding and fills info from the header. The cheap tests on name
// and existence come first, so they give their own message instead of the codec's. The open reader
// is returned so that ReadImageFile need not open the file again.
std::unique_ptr<codec::Reader> OpenChecked(const std::string& path, ImageInfo& info) {
    if (IsVideoContainerName(path))
        Usage("\"" + path + "\" is a video container; kiv reads image files and image sequences: " + kSequenceHint);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) Usage("input file \"" + path + "\" does not exist");
    CheckInputFile(path);
    std::string error;
    codec::Codec& codec = HasPngSignature(path) ? PngCodec() : GeneralCodec();
    std::unique_ptr<codec::Reader> reader = codec.Open(path, error);
    if (!reader) Usage("cannot read image \"" + path + "\": " + error);
    const codec::FileHeader& h = reader->Header();
    if (h.format == "FFmpeg" || h.subimages > 1)
        Usage("\"" + path + "\" holds several pictures (" + h.format + "); kiv reads one picture per file: " +
              kSequenceHint);
    if (h.width <= 0 || h.height <= 0 || h.channels <= 0) Usage("image \"" + path + "\" has no pixels");
    // Bounding both sides here comes before any caller multiplies them into a buffer size.
    if (h.width > kMaxImageSide || h.height > kMaxImageSide)
        Usage("image \"" + path + "\" is " + std::to_string(h.width) + "x" + std::to_string(h.height) +
              ", larger than " + std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide));
    if (h.depth > 1) Usage("image \"" + path + "\" is a volume image; only flat images can be read");
    CheckDeclaredImage(path, DeclaredImage{h.width, h.height, h.channels, h.bytesPerSample, h.bitsPerSample,
                                           h.compression});
    info.path = path;
    info.format = h.format;
    info.width = h.width;
    info.height = h.height;
    info.channels = h.channels;
    // Grey + alpha and RGBA carry alpha; so does a file that names its alpha
    // channel among the first four.
    info.alpha = (h.alphaChannel >= 0 && h.alphaChannel < 4) || h.channels == 2 || h.channels >= 4;
    info.bitsPerSample = h.bitsPerSample;
    info.floatSamples = h.floatSamples;
    return reader;
}

// Channels used: grey, grey + alpha, RGB or RGBA.
int32_t UsedChannels(const ImageInfo& info) { return std::min(info.channels, 4); }

// Where R, G, B, A of a pixel come from among `channels` read ones (-1 for
// an opaque alpha).
void Sources(int32_t channels, bool alpha, int32_t at[4]) {
    // Grey is repeated into all three colours. One channel gives {0, 0, 0, -1}, grey with alpha
    // {0, 0, 0, 1}, and RGBA {0, 1, 2, 3}.
    if (channels >= 3) at[0] = 0, at[1] = 1, at[2] = 2;
    else at[0] = at[1] = at[2] = 0;
    at[3] = !alpha ? -1 : channels == 2 ? 1 : channels >= 4 ? 3 : -1;
}

// Spreads pixels of 1 to 4 interleaved channels into RGBA. The caller provides room for pixels * 4
// values in out, and passes as opaque the full level of T: 255, 65535 or 1.0.
template <class T>
void Expand(const T* raw, int32_t channels, bool alpha, T opaque, T* out, size_t pixels) {
    int32_t at[4];
    Sources(channels, alpha, at);
    for (size_t i = 0; i < pixels; ++i) {
        const T* s = raw + i * size_t(channels);
        T* d = out + i * 4;
        d[0] = s[at[0]], d[1] = s[at[1]], d[2] = s[at[2]];
        d[3] = at[3] < 0 ? opaque : s[at[3]];
    }
}

}  // namespace

// Looks only at the last extension, ignoring case, so "clip.MOV" matches and the file need not
// exist. That lets reading and writing share the test.
bool IsVideoContainerName(const std::string& path) {
    static const std::set<std::string> containers = {".mp4", ".mov", ".mxf", ".avi", ".mkv", ".webm", ".m4v",
                                                     ".mpg", ".mpeg", ".ts",  ".m2ts", ".mts", ".wmv", ".flv",
                                                     ".3gp", ".ogv", ".vob", ".mj2", ".r3d", ".braw"};
    return containers.count(Lower(std::filesystem::path(path).extension().string())) != 0;
}

// Goes through the same checks as a full read, then drops the reader without asking for pixels.
ImageInfo ProbeImageFile(const std::string& path) {
    ImageInfo info;
    OpenChecked(path, info);
    return info;
}

// Integer samples without associated alpha are copied unchanged at the asked depth; all others
// take the float path below. A bits value of 8 selects bytes, and any other is handled as 16-bit
// samples.
Image ReadImageFile(const std::string& path, int32_t bits) {
    Image image;
    std::unique_ptr<codec::Reader> reader = OpenChecked(path, image.source);
    const ImageInfo& info = image.source;
    const int32_t channels = UsedChannels(info);
    // Both sides are widened before multiplying, so the product isn't formed in 32 bits.
    const size_t pixels = size_t(info.width) * size_t(info.height);
    image.alpha = info.alpha;
    image.Allocate(info.width, info.height, bits);
    std::string error;
    const codec::FileHeader& h = reader->Header();
    if (!info.floatSamples && !h.associatedAlpha) {
        // Integer samples as stored, at the asked depth.
        if (bits == 8) {
            PixelBuffer raw(pixels * size_t(channels));
            if (!reader->Read(codec::Sample::kU8, channels, raw.data(), error))
                Usage("cannot read image \"" + path + "\": " + error);
            Expand(raw.data(), channels, image.alpha, uint8_t(255), image.pixels.data(), pixels);
        } else {
            std::vector<uint16_t, UninitializedAllocator<uint16_t>> raw(pixels * size_t(channels));
            if (!reader->Read(codec::Sample::kU16, channels, raw.data(), error))
                Usage("cannot read image \"" + path + "\": " + error);
            // The pixel buffer is made of bytes; 16-bit samples are stored in it in the machine's
            // own byte order.
            Expand(raw.data(), channels, image.alpha, uint16_t(65535), reinterpret_cast<uint16_t*>(image.pixels.data()),
                   pixels);
        }
    } else {
        // Float samples, or colour multiplied by alpha: read as floats, made
        // straight, clipped to 0..1 (counted) and rounded to the depth.
        std::vector<float, UninitializedAllocator<float>> raw(pixels * size_t(channels));
        if (!reader->Read(codec::Sample::kF32, channels, raw.data(), error))
            Usage("cannot read image \"" + path + "\": " + error);
        std::vector<float, UninitializedAllocator<float>> rgba(pixels * 4);
        Expand(raw.data(), channels, image.alpha, 1.0f, rgba.data(), pixels);
        const double scale = bits == 8 ? 255.0 : 65535.0;
        uint64_t clipped = 0;
        for (size_t i = 0; i < pixels; ++i) {
            float* p = rgba.data() + i * 4;
            // Undoes the multiplication: colour 0.25 at alpha 0.5 becomes 0.5. Alpha 0 is skipped
            // to avoid dividing by zero, and alpha 1 because it would change nothing.
            if (h.associatedAlpha && image.alpha && p[3] > 0.0f && p[3] != 1.0f)
                for (int c = 0; c < 3; ++c) p[c] = float(double(p[c]) / double(p[3]));
            for (int c = 0; c < 4; ++c) {
                double v = p[c];
                // Written as a negation because every comparison with NaN is false, so NaN becomes
                // 0 here. The count is per sample: one pixel can add up to four.
                if (!(v >= 0.0)) v = 0.0, ++clipped;  // also NaN
                else if (v > 1.0) v = 1.0, ++clipped;
                // Rounds to nearest with halves going up, so 0.5 at 8 bits is 127.5 and becomes
                // 128.
                const auto q = uint32_t(std::lround(v * scale));
                if (bits == 8) image.pixels[i * 4 + size_t(c)] = uint8_t(q);
                else reinterpret_cast<uint16_t*>(image.pixels.data())[i * 4 + size_t(c)] = uint16_t(q);
            }
        }
        image.clipped = clipped;
    }
    CheckImageRead(path, reader->PendingError());
    image.metadata = reader->TakeMetadata();
    return image;
}

namespace {

// Permissions a newly created file gets under the process's umask.
mode_t NewFileMode() {
    // The mask can only be read by setting it, so it is cleared and put straight back. The static
    // makes this swap happen once per process; a umask changed later isn't noticed. A mask of 022
    // gives mode 0644.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mode_t(0666) & ~mask;
}

void Warn(const WriteOptions& options, const std::string& text) {
    if (options.warnings) {
        // A collected warning is kept once however many frames raise it. Without a list, each call
        // prints to stderr.
        if (std::find(options.warnings->begin(), options.warnings->end(), text) == options.warnings->end())
            options.warnings->push_back(text);
        return;
    }
    std::fprintf(stderr, "kiv: warning: %s\n", text.c_str());
}

}  // namespace

void WriteImageFile(const std::string& path, const Image& image, const WriteOptions& options) {
    const std::filesystem::path target(path);
    if (IsVideoContainerName(path))
        Usage("cannot write \"" + path + "\": kiv writes image files, not video containers (e.g. -o out%04d.png)");
    std::string extension = target.extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The codec follows the target's extension here, as there is no content yet to judge by.
    codec::Codec& codec = extension == ".png" ? PngCodec() : GeneralCodec();
    const codec::FormatAbilities can = codec.Abilities(path);
    if (!can.known) Usage("cannot write \"" + path + "\": no image format for its extension");

    codec::WriteRequest request;
    request.formatOf = path;
    request.width = image.width;
    request.height = image.height;
    const bool alpha = options.alpha && image.alpha;
    if (alpha && !can.alpha) Warn(options, can.format + " files have no alpha channel; the output's alpha is dropped");
    // Four channels need all three to agree: the options, the image and the format. Otherwise the
    // file gets plain RGB.
    request.channels = alpha && can.alpha ? 4 : 3;
    request.floatFile = can.format == "openexr";
    // Host frames hold 16-bit levels at most, which half floats keep.
    if (request.floatFile && image.source.floatSamples && image.source.bitsPerSample > 16)
        Warn(options, "\"" + image.source.path + "\" holds 32-bit floats; the host frames hold 16-bit levels, so " +
                          can.format + " files are written with half floats");
    // The file's depth follows the input file (8 bits for 8-bit files, 16 for
    // deeper and float ones), whatever depth the host frames had.
    request.fileBits = image.source.path.empty() ? image.bits : image.source.NaturalBits();
    // Must come before the 10- and 12-bit test below, which applies only while fileBits is still
    // 16. Float files are exempt, since their samples aren't cut to 8 bits.
    if (request.fileBits == 16 && !can.sixteenBit && !request.floatFile) {
        Warn(options, can.format + " files hold 8 bits per sample; the 16-bit result is rounded to 8 bits");
        request.fileBits = 8;
    }
    // A 10- or 12-bit source keeps its depth in a file of its own format.
    if (request.fileBits == 16 && image.source.format == can.format && image.source.bitsPerSample > 8 &&
        image.source.bitsPerSample < 16 && !image.source.floatSamples)
        request.fileBits = image.source.bitsPerSample;
    request.metadata = image.metadata;
    request.metadataFormat = image.source.format;

    // The samples the file gets: RGB(A) at the image's depth, or for a
    // format that stores associated alpha, floats multiplied by alpha.
    const size_t pixels = size_t(image.width) * size_t(image.height);
    // Both buffers live at function level because request.pixels may point into one of them until
    // the codec has written the file.
    PixelBuffer packed;
    std::vector<float> floats;
    request.type = image.bits == 8 ? codec::Sample::kU8 : codec::Sample::kU16;
    // RGBA output can use the image's own memory as it is; the branches below replace this pointer
    // when samples must be converted or repacked.
    request.pixels = image.pixels.data();
    if (can.associatedAlpha) {
        floats.resize(pixels * size_t(request.channels));
        const double scale = image.bits == 8 ? 1.0 / 255.0 : 1.0 / 65535.0;
        for (size_t i = 0; i < pixels; ++i) {
            float v[4];
            for (int c = 0; c < 4; ++c)
                v[c] = float(double(image.bits == 8 ? image.pixels[i * 4 + size_t(c)]
                                                    : reinterpret_cast<const uint16_t*>(image.pixels.data())[i * 4 + size_t(c)]) *
                             scale);
            // Without an alpha channel in the file the colours are multiplied by 1, so dropping
            // alpha doesn't darken them. With one, level 128 at alpha 128 of 255 becomes 0.502 *
            // 0.502 = 0.252.
            const float a = request.channels == 4 ? v[3] : 1.0f;
            for (int c = 0; c < request.channels; ++c) floats[i * size_t(request.channels) + size_t(c)] = c < 3 ? v[c] * a : v[c];
        }
        request.type = codec::Sample::kF32;
        request.pixels = floats.data();
        request.associatedAlpha = true;
    } else if (request.channels == 3) {
        // One or two bytes per sample. At 16 bits, 6 of each 8 bytes are copied and the alpha pair
        // is left out.
        const size_t sample = size_t(image.bits / 8);
        packed.resize(pixels * 3 * sample);
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(packed.data() + i * 3 * sample, image.pixels.data() + i * 4 * sample, 3 * sample);
        request.pixels = packed.data();
    }

    // The temporary is created exclusively under an unpredictable name beside
    // the target (so the rename stays on one file system), keeping the
    // extension that tells the writer its format.
    extension = target.extension().string();
    // Declared before the RemovedOnSignal below and so destroyed after it: the temporary is
    // unlisted before a waiting signal thread can go on.
    const OutputWrite writing;
    std::string temp =
        (target.parent_path() / ("." + target.stem().string() + ".kiv-XXXXXX" + extension)).string();
    // Replaces the six X's inside temp itself, so temp holds the real name only from here on. The
    // length tells it how much of the end to leave untouched: "out/a.png" gives "out/.a.kiv-", six
    // characters and ".png".
    const int fd = mkstemps(temp.data(), int(extension.size()));
    if (fd < 0) Failed("cannot create a temporary file beside \"" + path + "\": " + std::strerror(errno));
    const RemovedOnSignal partial(temp);
    // mkstemps creates the file readable and writable by its owner alone, so the mode has to be
    // set. errno is saved at once, before close can overwrite it.
    const int modeError = fchmod(fd, ModeForReplacing(path, NewFileMode())) == 0 ? 0 : errno;
    close(fd);
    // The codec opens the temporary by name, while formatOf still holds the path the caller asked
    // for.
    request.path = temp;
    std::string why;
    bool ok = !modeError && codec.Write(request, why);
    if (modeError) why = std::strerror(modeError);
    std::error_code ec;
    // The target is replaced only after a complete write, so a failed one leaves an existing file
    // as it was.
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
        if (ok) why = ec.message();
        // The guard only unlists the path when it goes, so the partial file is deleted here before
        // Failed throws.
        unlink(temp.c_str());
        Failed("cannot write \"" + path + "\": " + why);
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

// Collects text into prefix until the directive is found, then into suffix. "a%%b%04d.png" gives
// prefix "a%b", directive "%04d" and suffix ".png".
PatternParts SplitPattern(const std::string& path) {
    PatternParts parts;
    std::string* text = &parts.prefix;
    auto refuse = [&](const std::string& why) {
        Usage("path \"" + path + "\" " + why + " (a frame number is %d or %0Nd with N up to 9; %% is a percent sign)");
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
        // Skips an optional zero, then marks where the width begins. For "%04d" the width is the
        // single digit 4; "%12d" has two digits and is refused.
        size_t j = i + 1;
        if (j < path.size() && path[j] == '0') ++j;
        const size_t digits = j;
        while (j < path.size() && path[j] >= '0' && path[j] <= '9') ++j;
        if (j >= path.size() || path[j] != 'd') refuse("has a '%' that is not a frame number");
        if (j - digits > 1) refuse("asks for a frame number wider than 9 digits");
        if (!parts.directive.empty()) refuse("has more than one frame number");
        parts.directive = path.substr(i, j + 1 - i);
        text = &parts.suffix;
        // Stops on the 'd'; the loop's own increment then moves past it.
        i = j;
    }
    return parts;
}

// The directive serves as a format string, which works because SplitPattern lets through only
// forms that take one int. With a width of at most 9 and at most 11 characters for an int, the
// result fits the buffer.
std::string Format(const PatternParts& parts, const std::string& pattern, int32_t frame) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, parts.directive.c_str(), int(frame));
    if (n < 0 || size_t(n) >= sizeof buffer)
        Usage("frame " + std::to_string(frame) + " does not fit the pattern \"" + pattern + "\"");
    return parts.prefix + buffer + parts.suffix;
}

}  // namespace

// A malformed pattern such as "50%.png" throws from SplitPattern instead of giving false.
bool IsSequencePattern(const std::string& path) { return !SplitPattern(path).directive.empty(); }

std::string FramePath(const std::string& pattern, int32_t frame) {
    const PatternParts parts = SplitPattern(pattern);
    // Without a directive every frame gets the same path, with "%%" already reduced to "%".
    if (parts.directive.empty()) return parts.prefix;
    return Format(parts, pattern, frame);
}

// Lists the folder and keeps the numbers of file names that match the pattern, in rising order. A
// missing or unreadable folder gives an empty list, not an error.
std::vector<int32_t> ExistingFrames(const std::string& pattern) {
    const PatternParts parts = SplitPattern(pattern);
    std::vector<int32_t> frames;
    if (parts.directive.empty()) return frames;
    // The frame number stands in the file name; the folder is the prefix's.
    const std::filesystem::path prefixPath(parts.prefix);
    // "shots/%04d.png" searches "shots" with an empty name prefix; "shots/a%04d.png" searches the
    // same folder for names starting with "a".
    const bool prefixEndsFolder = !parts.prefix.empty() && parts.prefix.back() == '/';
    const std::filesystem::path folder = prefixEndsFolder ? prefixPath : prefixPath.parent_path();
    // A slash after the number would make it part of a folder name, which this search doesn't
    // cover.
    if (parts.suffix.find('/') != std::string::npos) return frames;
    const std::string namePrefix = prefixEndsFolder ? std::string() : prefixPath.filename().string();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than prefix and suffix together. This leaves at least one
        // character for the number and keeps the two from overlapping in a short name.
        if (name.size() <= namePrefix.size() + parts.suffix.size() || name.compare(0, namePrefix.size(), namePrefix) ||
            name.compare(name.size() - parts.suffix.size(), parts.suffix.size(), parts.suffix))
            continue;
        const std::string digits = name.substr(namePrefix.size(), name.size() - namePrefix.size() - parts.suffix.size());
        // Nine digits reach at most 999999999, which fits int32_t, so the conversion below can't
        // overflow.
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const int32_t frame = int32_t(std::stol(digits));
        // Only names the pattern itself makes ("0007" for %04d, not "007").
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, parts.directive.c_str(), int(frame));
        if (digits == buffer) frames.push_back(frame);
    }
    // Directory entries come in no particular order.
    std::sort(frames.begin(), frames.end());
    return frames;
}

}  // namespace kiv
