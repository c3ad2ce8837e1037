#include "tools/kiv/RenderCommand.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "acf/ACF.h"
#include "hostemu/AudioTrack.h"
#include "hostemu/Clips.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/Images.h"
#include "hostemu/Parameters.h"
#include "hostemu/Plugin.h"
#include "hostemu/QueryRegistry.h"
#include "hostemu/Render.h"
#include "tools/kiv/InputChecks.h"
#include "tools/kiv/ImageIO.h"
#include "tools/kiv/Names.h"
#include "tools/kiv/PresetOption.h"
#include "tools/kiv/TestCard.h"

namespace kiv {

namespace {

[[noreturn]] void Usage(const std::string& message) { throw CommandError(kExitUsage, message); }
[[noreturn]] void Failed(const std::string& message) { throw CommandError(kExitFailure, message); }

// A whole decimal number 0..max with nothing else around it.
bool ParseCount(const std::string& text, int32_t max, int32_t& out) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), digit)) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || v < 0 || v > max) return false;
    out = int32_t(v);
    return true;
}

// "A-B" or "WxH": two whole numbers 0..max around the separator.
bool ParsePair(const std::string& text, char separator, int32_t max, int32_t& a, int32_t& b) {
    const size_t at = text.find(separator);
    return at != std::string::npos && ParseCount(text.substr(0, at), max, a) &&
           ParseCount(text.substr(at + 1), max, b);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// A line on standard error; on a terminal it replaces the progress line,
// which the next frame writes again below it.
void StderrLine(const std::string& text) {
    static const bool terminal = isatty(2);
    if (terminal) std::fprintf(stderr, "\r%s\033[K\n", text.c_str());
    else std::fprintf(stderr, "%s\n", text.c_str());
}

// An option value that must be one of `valid`; a wrong one names the nearest.
void CheckChoice(const char* option, const std::string& value, const std::vector<std::string>& valid) {
    if (std::find(valid.begin(), valid.end(), Lower(value)) != valid.end()) return;
    std::string list;
    for (const auto& v : valid) list += (list.empty() ? "" : ", ") + v;
    Usage(std::string("unknown ") + option + " \"" + value + "\"" + DidYouMean(value, valid) + " (valid: " + list + ")");
}

using ImagePtr = std::shared_ptr<const Image>;

struct Source {
    std::string pattern;  // empty: the test card
    bool sequence = false;
    ImagePtr still;       // a single file or the test card
};

// How the frames of one render reach the host: the layout of its images and
// how a frame splits into fields.
struct ClipFormat {
    ruv2host::ImageFormat image;
    bool fields = false;
    int32_t dominant = 1;
    // The dominant field holds the upper rows of the frame (parity 0).
    int32_t Parity(int32_t field) const { return fields && field != 0 && (field == 1) != (dominant == 1) ? 1 : 0; }
    int32_t Rows(int32_t height, int32_t field) const {
        return fields && field != 0 ? (height - Parity(field) + 1) / 2 : height;
    }
};

// The rows of one field of an image (or all of them) as RGBA rows in place.
ruv2host::RgbaRows FieldRowsOf(const Image& image, bool fields, int32_t parity, int32_t rows) {
    ruv2host::RgbaRows r;
    const ptrdiff_t pitch = ptrdiff_t(image.RowBytes());
    r.base = const_cast<uint8_t*>(image.pixels.data()) + (fields ? parity * pitch : 0);
    r.rowBytes = fields ? 2 * pitch : pitch;
    r.width = image.width;
    r.height = rows;
    r.bits = image.bits;
    return r;
}

// One input as a host clip: the frame being rendered from memory, and, for
// an image sequence, any other frame the effect asks for read from its file
// when asked (the host has no frame where there is no file of the same
// size).  Host images are made once per frame and field and kept for the
// render call.  Fields are served as the rows of their parity; a one-row
// frame serves its row for both fields.  The clip may be asked from several
// threads.
ruv2host::HostRef<ruv2host::InputClipObject> MakeInputClip(const std::shared_ptr<ruv2host::ObjectTracker>& tracker,
                                                           const ClipFormat& format, const Source& source,
                                                           int32_t currentFrame, const ImagePtr& current) {
    struct State {
        std::mutex lock;
        std::map<int32_t, ImagePtr> frames;
        std::map<std::pair<int32_t, int32_t>, ruv2host::HostRef<ruv2host::HostImage>> images;
    };
    auto state = std::make_shared<State>();
    state->frames[currentFrame] = current;
    const std::string pattern = source.sequence ? source.pattern : std::string();
    return ruv2host::MakeHostObject<ruv2host::InputClipObject>(
        tracker,
        [tracker, format, state, pattern, currentFrame, current](int32_t frame, int32_t field, int32_t) {
            const int32_t key = pattern.empty() ? currentFrame : frame;
            std::lock_guard<std::mutex> hold(state->lock);
            if (auto it = state->images.find({key, field}); it != state->images.end()) return it->second;
            ImagePtr image;
            if (auto it = state->frames.find(key); it != state->frames.end()) image = it->second;
            if (!image) {
                try {
                    auto read = std::make_shared<const Image>(ReadImageFile(FramePath(pattern, frame), current->bits));
                    if (read->width != current->width || read->height != current->height)
                        return ruv2host::HostRef<ruv2host::HostImage>();
                    image = state->frames.emplace(key, std::move(read)).first->second;
                } catch (...) {
                    return ruv2host::HostRef<ruv2host::HostImage>();
                }
            }
            int32_t rows = format.Rows(image->height, field);
            int32_t parity = format.Parity(field);
            if (rows <= 0) {
                rows = format.Rows(image->height, 1);
                parity = format.Parity(1);
            }
            auto host = ruv2host::MakeHostImage(tracker, image->width, rows, format.image);
            host->FromRGBA(FieldRowsOf(*image, format.fields && field != 0, parity, rows));
            state->images.emplace(std::make_pair(key, field), host);
            return host;
        },
        0);
}

// ---------------------------------------------------------------- the pipeline

// Decodes the frames first..last of every input ahead of the render, on a
// few threads, keeping at most `ahead` frames waiting.
class FrameReader {
public:
    FrameReader(std::vector<Source> sources, int32_t first, int32_t last, int32_t bits, int32_t threads, size_t ahead)
        : fSources(std::move(sources)), fNext(first), fLast(last), fBits(bits), fAhead(ahead) {
        for (int32_t i = 0; i < threads; ++i) fThreads.emplace_back([this] { Run(); });
    }
    ~FrameReader() {
        {
            std::lock_guard<std::mutex> hold(fLock);
            fStop = true;
        }
        fChanged.notify_all();
        for (auto& t : fThreads) t.join();
    }

    // The inputs of `frame`, in source order; rethrows a reading failure.
    std::vector<ImagePtr> Take(int32_t frame) {
        std::unique_lock<std::mutex> hold(fLock);
        fChanged.wait(hold, [&] { return fReady.count(frame) || fError; });
        if (auto it = fReady.find(frame); it != fReady.end()) {
            std::vector<ImagePtr> images = std::move(it->second);
            fReady.erase(it);
            fChanged.notify_all();
            return images;
        }
        std::rethrow_exception(fError);
    }

private:
    void Run() {
        for (;;) {
            int32_t frame;
            {
                std::unique_lock<std::mutex> hold(fLock);
                fChanged.wait(hold, [&] { return fStop || fError || fNext > fLast || fReady.size() + fBusy < fAhead; });
                if (fStop || fError || fNext > fLast) return;
                frame = fNext++;
                ++fBusy;
            }
            std::vector<ImagePtr> images;
            std::exception_ptr error;
            try {
                for (const Source& s : fSources)
                    images.push_back(s.sequence ? std::make_shared<const Image>(ReadImageFile(FramePath(s.pattern, frame), fBits))
                                                : s.still);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> hold(fLock);
                --fBusy;
                if (error && !fError) fError = error;
                if (!error) fReady.emplace(frame, std::move(images));
            }
            fChanged.notify_all();
        }
    }

    std::vector<Source> fSources;
    int32_t fNext, fLast, fBits;
    size_t fAhead;
    size_t fBusy = 0;
    bool fStop = false;
    std::exception_ptr fError;
    std::map<int32_t, std::vector<ImagePtr>> fReady;
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<std::thread> fThreads;
};

// Encodes rendered frames on a few threads while the next ones render.
class FrameWriter {
public:
    FrameWriter(int32_t threads, size_t queued) : fQueued(queued) {
        for (int32_t i = 0; i < threads; ++i) fThreads.emplace_back([this] { Run(); });
    }
    ~FrameWriter() { Stop(); }

    // Queues a frame; waits while the queue is full; rethrows a failure of
    // an earlier frame.
    void Put(std::string path, ImagePtr image) {
        std::unique_lock<std::mutex> hold(fLock);
        fChanged.wait(hold, [&] { return fJobs.size() < fQueued || fError; });
        if (fError) std::rethrow_exception(fError);
        fJobs.emplace_back(std::move(path), std::move(image));
        fChanged.notify_all();
    }
    // Writes what is queued and rethrows the first failure.
    void Finish() {
        {
            std::unique_lock<std::mutex> hold(fLock);
            fChanged.wait(hold, [&] { return (fJobs.empty() && fBusy == 0) || fError; });
        }
        Stop();
        if (fError) std::rethrow_exception(fError);
    }
    const std::vector<std::string>& Warnings() const { return fWarnings; }
    std::mutex& WarningLock() { return fLock; }

private:
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(fLock);
            fStop = true;
        }
        fChanged.notify_all();
        for (auto& t : fThreads)
            if (t.joinable()) t.join();
    }
    void Run() {
        for (;;) {
            std::pair<std::string, ImagePtr> job;
            {
                std::unique_lock<std::mutex> hold(fLock);
                fChanged.wait(hold, [&] { return fStop || !fJobs.empty(); });
                if (fJobs.empty() || fError) return;
                job = std::move(fJobs.front());
                fJobs.pop_front();
                ++fBusy;
            }
            std::vector<std::string> warnings;
            std::exception_ptr error;
            try {
                WriteOptions options;
                options.warnings = &warnings;
                WriteImageFile(job.first, *job.second, options);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> hold(fLock);
                --fBusy;
                if (error && !fError) fError = error;
                for (const std::string& w : warnings) {
                    if (std::find(fWarnings.begin(), fWarnings.end(), w) != fWarnings.end()) continue;
                    fWarnings.push_back(w);
                    StderrLine("kiv: warning: " + w);
                }
            }
            fChanged.notify_all();
        }
    }

    size_t fQueued;
    size_t fBusy = 0;
    bool fStop = false;
    std::exception_ptr fError;
    std::deque<std::pair<std::string, ImagePtr>> fJobs;
    std::vector<std::string> fWarnings;
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<std::thread> fThreads;
};

// One line on a terminal, rewritten for every frame: frame, rate, time left.
class Progress {
public:
    Progress(int32_t total, bool show) : fTotal(total), fShow(show), fStart(std::chrono::steady_clock::now()) {}
    void Frame(int32_t done) {
        if (!fShow) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fStart).count();
        const double rate = seconds > 0 ? done / seconds : 0.0;
        const int left = rate > 0 ? int(std::lround((fTotal - done) / rate)) : 0;
        std::fprintf(stderr, "\rkiv: frame %d of %d, %.1f fps, %d:%02d left\033[K", int(done), int(fTotal), rate,
                     left / 60, left % 60);
        std::fflush(stderr);
        fShown = true;
    }
    void Finish() {
        if (fShown) std::fputc('\n', stderr);
        fShown = false;
    }
    ~Progress() { Finish(); }

private:
    int32_t fTotal;
    bool fShow;
    bool fShown = false;
    std::chrono::steady_clock::time_point fStart;
};

// ---------------------------------------------------------------- alpha

// The largest sample of an image of its depth.
uint32_t Opaque(const Image& image) { return image.bits == 8 ? 255u : 65535u; }
uint32_t AlphaAt(const Image& image, int32_t x, int32_t y) {
    const size_t i = (size_t(y) * size_t(image.width) + size_t(x)) * 4 + 3;
    return image.bits == 8 ? image.pixels[i] : reinterpret_cast<const uint16_t*>(image.pixels.data())[i];
}
bool SameAlpha(const Image& a, const Image& b) {
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x)
            if (AlphaAt(a, x, y) != AlphaAt(b, x, y)) return false;
    return true;
}
bool AllOpaque(const Image& image) {
    const uint32_t opaque = Opaque(image);
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            if (AlphaAt(image, x, y) != opaque) return false;
    return true;
}

// The value of the effect's parameter `id` at a frame, as an integer (a
// popup's item index, a checkbox's 0 or 1); nullopt when the effect has no
// such parameter.
std::optional<int32_t> IntAt(const ruv2host::EffectInstance& effect,
                             const std::vector<ruv2host::ParameterInfo>& params, int32_t id, int32_t frame) {
    for (const ruv2host::ParameterInfo& p : params) {
        if (!p.parameterId || *p.parameterId != id) continue;
        const std::shared_ptr<ruv2host::ParameterSlot> slot = effect.Parameters().Find(p.uid);
        if (!slot) return std::nullopt;
        const ruv2host::TypedValue v = slot->ValueAt(double(frame));
        if (const auto b = v.Bool()) return *b ? 1 : 0;
        return v.Int32();
    }
    return std::nullopt;
}

// Whether the plug-in left the frame's colour multiplied by its alpha: a
// DS host's output is always premultiplied; elsewhere the "Background" pass
// with "Background: None" flattens the result onto black and keeps its
// alpha, unless the effect is bypassed, shows one channel ("View" 941) or
// a multi-filter chain skips the pass.
bool HoldsMattedColour(const ruv2host::EffectInstance& effect, const std::vector<ruv2host::ParameterInfo>& params,
                       bool transition, bool dsHost, int32_t frame) {
    if (dsHost) return true;
    if (transition || IntAt(effect, params, 901, frame).value_or(0) != 0) return false;
    if (IntAt(effect, params, 941, frame).value_or(0) >= 1) return false;
    if (IntAt(effect, params, 908, frame).value_or(0) != 0 || IntAt(effect, params, 909, frame).value_or(0) != 0)
        return false;
    const std::optional<int32_t> background = IntAt(effect, params, 900, frame);
    return background && *background == 0;
}

// Colour multiplied by alpha (as the host frame held it) back to straight
// colour, rounded to the nearest level; pixels without alpha keep theirs.
void Unpremultiply(Image& image) {
    const size_t count = size_t(image.width) * size_t(image.height);
    const auto run = [count](auto* p, uint32_t white) {
        for (size_t i = 0; i < count; ++i, p += 4) {
            const uint32_t a = p[3];
            if (a == 0 || a == white) continue;
            for (int c = 0; c < 3; ++c) p[c] = decltype(+p[c])(std::min<uint32_t>(white, (p[c] * white + a / 2) / a));
        }
    };
    if (image.bits == 8) run(image.pixels.data(), 255u);
    else run(reinterpret_cast<uint16_t*>(image.pixels.data()), 65535u);
}

std::string Canonical(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : p.string();
}

// Gives the clip the audio track of an AIFF file (the reactor checks the
// file's content when it renders and draws what is wrong into the frame).
void GiveAudio(ruv2host::EffectInstance& effect, const std::vector<ruv2host::ParameterInfo>& params,
               const std::string& file, const std::string& label) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(file, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) Usage("--audio \"" + file + "\" is not a readable file");
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".aif" && ext != ".aiff") Usage("--audio \"" + file + "\" is not an AIFF file (.aif or .aiff)");
    CheckAudioFile(path.string(), "--audio");
    const std::string text = path.lexically_normal().string();
    if (text.size() > 254) Usage("--audio: the path of \"" + file + "\" is longer than 254 characters");
    if (!ruv2host::GiveAudioTrack(effect.Parameters(), params, text))
        Usage(label + " keeps no sequence data, so it cannot take an audio track");
}

}  // namespace

int RunRender(const HostOptions& hostOptions, const RenderOptions& o) {
    // Frames come and go at the same sizes: their memory is kept for reuse
    // rather than mapped, faulted in and unmapped again for every frame.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // ---- options ----
    CheckChoice("--layout", o.layout, {"bgra", "rgba", "argb", "uyvy", "yuyv", "uyvya", "yuyva"});
    const int32_t layout = ruv2host::LayoutFromName(Lower(o.layout));
    CheckChoice("--model", o.model, {"601", "709"});
    CheckChoice("--fields", o.fields, {"none", "upper", "lower"});
    if (Lower(o.depth) == "float")
        Usage("--depth float: the float render library is not part of this package; float files render at 16 bits");
    CheckChoice("--depth", o.depth, {"auto", "8", "16"});
    if (!(o.fps > 0.0 && o.fps <= 1000.0)) Usage("--fps must be above 0 and at most 1000");
    if (o.proxy != 1 && o.proxy != 2 && o.proxy != 4) Usage("--proxy must be 1, 2 or 4");
    if (!o.input.empty() && (!o.inputA.empty() || !o.inputB.empty())) Usage("use either -i or -a/-b");
    if ((!o.inputA.empty() || !o.inputB.empty()) && (o.inputA.empty() || o.inputB.empty()))
        Usage("a transition needs both -a and -b");
    int32_t first = 0, last = 0;
    if (!o.frames.empty() && (!ParsePair(o.frames, '-', kMaxFrame, first, last) || last < first))
        Usage("--frames \"" + o.frames + "\" is not a range A-B of frame numbers (whole numbers from 0, A <= B)");
    if (o.output == "-")
        Usage("-o -: kiv writes image files, not to standard output; name a file (e.g. -o out.png, or out%04d.png "
              "for frames)");
    if (o.sizeGiven && (!o.input.empty() || !o.inputA.empty()))
        StderrLine("kiv: warning: --size is ignored: it sizes the test card, and frames read with -i, -a or -b have "
                   "the size of their files");
    if (IsVideoContainerName(o.output))
        Usage("cannot write \"" + o.output + "\": kiv writes image files, not video containers (e.g. -o out%04d.png)");
    const bool outputSequence = IsSequencePattern(o.output);

    // ---- inputs ----
    std::vector<std::string> inputs;
    if (!o.inputA.empty()) inputs = {o.inputA, o.inputB};
    else if (!o.input.empty()) inputs = {o.input};
    // "-": the image piped into kiv, kept in a private file while it is read.
    std::optional<SpooledInput> piped;
    for (std::string& in : inputs) {
        if (in != "-") continue;
        if (piped) Usage("only one input can be the standard input (-)");
        piped.emplace();
        in = piped->Path();
    }
    for (const std::string& in : inputs) {
        std::error_code exists;
        if (in.find('#') != std::string::npos && !std::filesystem::exists(in, exists))
            Usage("\"" + in + "\" does not exist; kiv numbers the frames of a sequence with %04d (e.g. "
                  "frame%04d.png), not with #");
        if (IsVideoContainerName(in))
            Usage("\"" + in + "\" is a video container; kiv reads image files and image sequences: give its frames "
                  "as an image sequence instead (e.g. -i frame%04d.png)");
        (void)IsSequencePattern(in);  // a bad pattern fails here
    }
    // Without --frames, every frame of the first input sequence.
    if (o.frames.empty()) {
        for (const std::string& in : inputs) {
            if (!IsSequencePattern(in)) continue;
            const std::vector<int32_t> found = ExistingFrames(in);
            if (found.empty()) Usage("no files match the input sequence \"" + in + "\"");
            first = found.front();
            last = found.back();
            break;
        }
    }
    const bool writes = !(o.outputOptional && o.output.empty());
    if (last > first && !outputSequence && writes)
        Usage("several frames need an output pattern with %04d, not \"" + o.output + "\"" +
              (o.output.find('#') != std::string::npos ? " (kiv numbers frames with %04d, not #)" : ""));
    // Every frame of every sequence must be there before anything is written.
    for (const std::string& in : inputs) {
        if (!IsSequencePattern(in)) continue;
        const std::vector<int32_t> found = ExistingFrames(in);
        std::vector<int32_t> missing;
        size_t at = 0;
        for (int32_t f = first; f <= last; ++f) {
            while (at < found.size() && found[at] < f) ++at;
            if (at >= found.size() || found[at] != f) missing.push_back(f);
            if (missing.size() > 5) break;
        }
        if (!missing.empty()) {
            std::string list;
            for (size_t i = 0; i < missing.size() && i < 5; ++i) list += (i ? ", " : "") + FramePath(in, missing[i]);
            if (missing.size() > 5) list += ", ...";
            Usage("the input sequence \"" + in + "\" lacks frame" + (missing.size() > 1 ? "s " : " ") + list +
                  " of frames " + std::to_string(first) + "-" + std::to_string(last));
        }
    }
    // The clip runs to the last file of the sequence, so an effect that reads
    // other frames (Wide Time) sees frames past the rendered range; asked
    // past the clip's end, the host holds its last frame.
    int32_t clipLast = last;
    for (const std::string& in : inputs) {
        if (!IsSequencePattern(in)) continue;
        const std::vector<int32_t> found = ExistingFrames(in);
        if (!found.empty()) clipLast = std::max(clipLast, found.back());
        break;
    }
    // Outputs: none may be an input, none may exist unless -y.
    if (writes) {
        std::vector<std::string> inputFiles;
        for (const std::string& in : inputs) {
            if (!IsSequencePattern(in)) {
                inputFiles.push_back(Canonical(in));
                continue;
            }
            for (int32_t f = first; f <= last; ++f) inputFiles.push_back(Canonical(FramePath(in, f)));
        }
        std::sort(inputFiles.begin(), inputFiles.end());
        std::vector<std::string> existing;
        for (int32_t f = first; f <= last; ++f) {
            const std::string out = FramePath(o.output, f);
            if (std::binary_search(inputFiles.begin(), inputFiles.end(), Canonical(out)))
                Usage("output \"" + out + "\" is also an input; choose another output name");
            std::error_code ec;
            if (!o.overwrite && std::filesystem::exists(out, ec) && existing.size() < 4) existing.push_back(out);
        }
        if (!existing.empty()) {
            std::string list;
            for (size_t i = 0; i < existing.size() && i < 3; ++i) list += (i ? ", " : "") + ("\"" + existing[i] + "\"");
            if (existing.size() > 3) list += ", ...";
            Usage("output " + list + (existing.size() > 1 ? " exist" : " exists") + "; -y overwrites");
        }
    }

    // ---- first frames and the host depth ----
    std::vector<Source> sources;
    int32_t naturalBits = 8;
    bool anyAlpha = false;
    for (const std::string& in : inputs) {
        Source s;
        s.pattern = in;
        s.sequence = IsSequencePattern(in);
        const ImageInfo info = ProbeImageFile(FramePath(in, first));
        naturalBits = std::max(naturalBits, info.NaturalBits());
        anyAlpha = anyAlpha || info.alpha;
        sources.push_back(std::move(s));
    }
    const int32_t bits = Lower(o.depth) == "auto" ? naturalBits : std::atoi(o.depth.c_str());
    int32_t width = 0, height = 0;
    if (inputs.empty()) {
        if (!ParsePair(Lower(o.size), 'x', kMaxImageSide, width, height) || width <= 0 || height <= 0)
            Usage("--size \"" + o.size + "\" is not WxH with sides 1.." + std::to_string(kMaxImageSide));
        Source s;
        Image card = MakeTestCard(width, height);
        if (bits == 16) {
            Image deep;
            deep.Allocate(width, height, 16);
            auto* d = reinterpret_cast<uint16_t*>(deep.pixels.data());
            for (size_t i = 0; i < card.pixels.size(); ++i) d[i] = uint16_t(card.pixels[i] * 257u);
            card = std::move(deep);
        }
        s.still = std::make_shared<const Image>(std::move(card));
        sources.push_back(std::move(s));
    }
    for (Source& s : sources) {
        if (!s.sequence && !s.pattern.empty()) s.still = std::make_shared<const Image>(ReadImageFile(s.pattern, bits));
        if (s.still && width == 0) width = s.still->width, height = s.still->height;
    }
    if (width == 0) {
        const ImageInfo info = ProbeImageFile(FramePath(sources.front().pattern, first));
        width = info.width, height = info.height;
    }

    // ---- the plug-in ----
    std::optional<RenderPreset> preset;
    if (!o.preset.empty()) preset.emplace(o.preset);  // before the plug-in reads its settings
    // The host knows its footage: the alpha of a file that has one is the
    // picture's own, and the plug-in is told so.
    HostOptions sessionOptions = hostOptions;
    sessionOptions.framesCarryAlpha = anyAlpha;
    PluginSession session(sessionOptions);
    ruv2host::Host& host = session.Host();
    const std::vector<ruv2host::EffectEntry> entries = ruv2host::ListEffectEntries(host.Registry());
    const ruv2host::EffectEntry& entry = ResolveEffect(entries, o.effect);
    // Messages name the effect as the user did: by its display name, or by
    // its component when that (or a bare id) named it.
    const bool byName = Lower(o.effect) == Lower(entry.displayName);
    const std::string label = byName || entry.ComponentNameText().empty()
                                  ? "\"" + entry.displayName + "\""
                                  : entry.ComponentNameText() + " (\"" + entry.displayName + "\")";
    // A bare id can mean several entries (plain and real-time): say which.
    if (!byName && Lower(o.effect) != Lower(entry.ComponentNameText())) {
        size_t sharing = 0;
        for (const ruv2host::EffectEntry& e : entries) sharing += e.effectId == entry.effectId ? 1 : 0;
        if (sharing > 1)
            StderrLine("kiv: note: effect " + o.effect + " has " + std::to_string(sharing) + " entries; rendering " +
                       label + " (the others are named by their component names, as kiv list shows)");
    }
    if (o.tracks && entry.realTime) {
        std::string tracker;
        for (const ruv2host::EffectEntry& e : entries)
            if (e.effectId == entry.effectId && !e.realTime && e.transition == entry.transition)
                tracker = "\"" + e.displayName + "\" (" + e.ComponentNameText() + ")";
        Usage(label + " is the real-time entry, which does not track" +
              (tracker.empty() ? std::string() : "; its entry " + tracker + " tracks"));
    }
    if (entry.components.empty() || !entry.component) Failed("effect \"" + o.effect + "\" has no effect component");
    const std::vector<ruv2host::ParameterInfo> params = ruv2host::ListParameters(entry);

    ruv2host::EffectContextSettings settings;
    settings.frameWidth = width * o.proxy;
    settings.frameHeight = height * o.proxy;
    settings.pictureAspect = double(width) / height;
    settings.duration = clipLast + 1;
    settings.frameRate = o.fps;
    std::unique_ptr<ruv2host::EffectInstance> effect;
    try {
        effect = std::make_unique<ruv2host::EffectInstance>(host, session.Plugin(), entry, settings);
    } catch (const ruv2host::PluginError& e) {
        Failed("the plug-in refused to create " + label + ": " + ruv2host::ResultText(e.Result()));
    }
    if (preset) preset->Apply(host, *effect, entry, params, label);
    ApplySettings(*effect, params, InstanceSettings{o.safeLevels, o.sets, o.keys}, label);
    if (!o.audio.empty()) GiveAudio(*effect, params, o.audio, label);
    if (o.beforeFrames) o.beforeFrames(host, *effect, params, first);
    const bool hasBackground = std::any_of(params.begin(), params.end(), [](const ruv2host::ParameterInfo& p) {
        return p.parameterId && *p.parameterId == 900;
    });

    // ---- frames ----
    const bool fields = o.fields != "none";
    const int32_t dominant = o.fields == "lower" ? 2 : 1;
    ruv2host::ImageFormat format;
    format.layout = layout;
    format.component = bits == 16 ? ruv2host::kComponent16 : ruv2host::kComponent8;
    format.model = ruv2host::IsYCbCrLayout(layout) ? (o.model == "709" ? ruv2host::kModel709 : ruv2host::kModel601)
                                                   : ruv2host::kModelRGB;
    format.fieldLayout = fields ? 2 : 0;
    format.dominantField = dominant;
    format.wholeFrames = fields ? 0 : 1;
    const bool layoutHasAlpha = !ruv2host::IsYCbCrLayout(layout) || ruv2host::LayoutHasAlphaPlane(layout);
    const ClipFormat clipFormat{format, fields, dominant};

    const int32_t total = last - first + 1;
    const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t workers = total > 1 ? std::clamp(cores / 2, 1, 4) : 1;
    FrameReader reader(sources, first, last, bits, workers, size_t(workers) + 1);
    FrameWriter writer(workers, size_t(workers) + 1);
    Progress progress(total, total > 1 && !o.quiet && isatty(2));
    bool clipWarned = false, alphaNoted = false, uncoveredNoted = false;
    const bool dsHost = ruv2host::IsDSHostName(sessionOptions.hostName);
    for (int32_t frame = first, done = 1; frame <= last; ++frame, ++done) {
        const std::vector<ImagePtr> in = reader.Take(frame);
        for (const ImagePtr& image : in) {
            if (image->width != width || image->height != height)
                Usage("input frame " + std::to_string(frame) + " (\"" + image->source.path + "\") is " +
                      std::to_string(image->width) + "x" + std::to_string(image->height) + ", not " +
                      std::to_string(width) + "x" + std::to_string(height));
            if (image->clipped && !clipWarned) {
                StderrLine("kiv: warning: \"" + image->source.path +
                           "\" has values outside 0..1; host frames hold 0..1, so they are clipped");
                clipWarned = true;
            }
        }
        auto result = std::make_shared<Image>();
        result->Allocate(width, height, bits);
        result->alpha = in.front()->alpha;
        result->source = in.front()->source;
        result->metadata = in.front()->metadata;
        const int32_t passes = fields ? 2 : 1;
        for (int32_t pass = 0; pass < passes; ++pass) {
            const int32_t fieldCode = fields ? pass + 1 : 0;
            const int32_t parity = clipFormat.Parity(fieldCode);
            const int32_t rows = clipFormat.Rows(height, fieldCode);
            if (rows <= 0) continue;
            std::vector<ruv2host::HostRef<ruv2host::InputClipObject>> clips;
            // The host numbers its inputs in reverse.
            for (size_t i = in.size(); i-- > 0;)
                clips.push_back(MakeInputClip(host.Tracker(), clipFormat, sources[i], frame, in[i]));
            auto output = ruv2host::MakeHostImage(host.Tracker(), width, rows, format);
            const acf::Result r = effect->Render(std::move(clips), output, frame, fieldCode);
            if (acf::Failed(r)) {
                std::string why = ruv2host::ResultText(r);
                if (bits != 8) why += " (the 16-bit render library of the plug-in is not available)";
                Failed(label + " failed to render frame " + std::to_string(frame) + ": " + why);
            }
            if (!output->ToRGBA(FieldRowsOf(*result, fields, parity, rows)))
                Failed("the output layout cannot be read back");
        }
        // Files store straight colour (EXR's writer multiplies it again).
        if (result->alpha && layoutHasAlpha &&
            HoldsMattedColour(*effect, params, entry.transition, dsHost, frame))
            Unpremultiply(*result);
        // The plug-in's own rules may replace the input's alpha, as in a
        // host; the user is told once which rule did.
        const Image& source = *in.front();
        if (source.alpha && !alphaNoted && !SameAlpha(source, *result)) {
            std::string why;
            if (!layoutHasAlpha)
                why = "the " + Lower(o.layout) + " host layout carries no alpha, so the output is opaque";
            else if (entry.transition && AllOpaque(*result))
                why = "a transition's \"Background\" pass matted the result over its background (as in a host), so "
                      "the output is opaque";
            else if (hasBackground && AllOpaque(*result))
                why = "the effect's \"Background\" pass matted the result over its background (as in a host), so "
                      "the output is opaque; --set \"Background=Background: None\" keeps the alpha";
            if (!why.empty()) {
                StderrLine("kiv: note: the output's alpha differs from the input's: " + why);
                alphaNoted = true;
            }
        }
        // An input without alpha gives an output without it: areas the
        // effect left transparent show black there.
        if (!source.alpha && !uncoveredNoted && layoutHasAlpha && !AllOpaque(*result)) {
            const std::string what =
                source.source.path.empty() ? std::string("the test card") : "\"" + source.source.path + "\"";
            StderrLine("kiv: note: the effect left parts of frame " + std::to_string(frame) + " transparent; " + what +
                       " has no alpha channel, so neither has the output and those parts are black");
            uncoveredNoted = true;
        }
        if (writes) writer.Put(FramePath(o.output, frame), std::move(result));
        progress.Frame(done);
    }
    writer.Finish();
    progress.Finish();
    if (o.afterFrames) o.afterFrames(host, *effect, params, last);
    return 0;
}

}  // namespace kiv
