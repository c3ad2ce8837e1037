#include "tools/kiv/RenderCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "acf/ACF.h"
#include "hostemu/Clips.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/Images.h"
#include "hostemu/Parameters.h"
#include "hostemu/Plugin.h"
#include "hostemu/PluginLibrary.h"
#include "hostemu/QueryRegistry.h"
#include "hostemu/Render.h"
#include "tools/kiv/ImageIO.h"
#include "tools/kiv/TestCard.h"

namespace kiv {

namespace {

[[noreturn]] void Fail(const std::string& message) { throw CommandError(kExitFailure, message); }

// The host numbers times in hundredths of a frame in 32 bits, with room for
// the second field; frames past this one would overflow inside the plug-in.
constexpr int32_t kMaxFrame = 21474835;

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

const ruv2host::ParameterInfo& FindParameter(const std::vector<ruv2host::ParameterInfo>& params,
                                             const std::string& name, const std::string& effect) {
    for (const auto& p : params)
        if (p.hostName == name) return p;
    const ruv2host::ParameterInfo* found = nullptr;
    for (const auto& p : params) {
        if (p.hidden || Lower(p.displayName) != Lower(name)) continue;
        if (found) Fail("parameter \"" + name + "\" of " + effect + " is ambiguous; name it by its host name");
        found = &p;
    }
    if (!found) Fail("unknown parameter \"" + name + "\" for " + effect + " (kiv params lists them)");
    return *found;
}

// The value text as the parameter's type, checked against its range.
ruv2host::TypedValue ParseValue(const ruv2host::ParameterInfo& p, const std::string& text) {
    const std::string label = "parameter \"" + p.displayName + "\" (" + p.hostName + ")";
    auto number = [&](double& out) {
        char* end = nullptr;
        out = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') Fail("value \"" + text + "\" of " + label + " is not a number");
        if (!std::isfinite(out)) Fail("value \"" + text + "\" of " + label + " is not a finite number");
    };
    auto checkRange = [&](double v) {
        const double lo = p.minimum && p.minimum->Double() ? *p.minimum->Double()
                          : p.minimum && p.minimum->Int32() ? double(*p.minimum->Int32()) : -HUGE_VAL;
        const double hi = p.maximum && p.maximum->Double() ? *p.maximum->Double()
                          : p.maximum && p.maximum->Int32() ? double(*p.maximum->Int32()) : HUGE_VAL;
        if (v >= lo && v <= hi) return;
        const std::string range = p.minimum && p.maximum ? "out of range " + ruv2host::ValueText(*p.minimum) + " .. " +
                                                               ruv2host::ValueText(*p.maximum)
                                  : p.minimum ? "below the minimum " + ruv2host::ValueText(*p.minimum)
                                              : "above the maximum " + ruv2host::ValueText(*p.maximum);
        Fail("value " + text + " of " + label + " is " + range);
    };
    // Whole numbers only, checked against the 32-bit range before converting.
    auto isInt32 = [](double v) { return v >= double(INT32_MIN) && v <= double(INT32_MAX) && v == std::trunc(v); };
    if (p.valueType == acf::kType_Boolean) {
        const std::string t = Lower(text);
        if (t == "1" || t == "on" || t == "true" || t == "yes") return ruv2host::TypedValue::OfBool(true);
        if (t == "0" || t == "off" || t == "false" || t == "no") return ruv2host::TypedValue::OfBool(false);
        Fail("value \"" + text + "\" of " + label + " is not a checkbox value (on/off, 1/0)");
    }
    if (p.valueType == acf::kType_Double) {
        double v;
        number(v);
        if (p.minimum || p.maximum) checkRange(v);
        return ruv2host::TypedValue::OfDouble(v);
    }
    if (p.valueType == acf::kType_Integer || p.valueType == acf::kType_AnimatedInteger) {
        if (!p.popupItems.empty()) {
            // An item by its text ("Channel: YIQ" or "YIQ"), else by its index.
            if (const auto item = ruv2host::FindPopupItem(p, text))
                return ruv2host::TypedValue::OfInt32(p.valueType, *item);
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(v >= 0 && v < double(p.popupItems.size())) || !isInt32(v))
                Fail("value \"" + text + "\" of " + label + " is neither an item nor an index 0.." +
                     std::to_string(p.popupItems.size() - 1));
            return ruv2host::TypedValue::OfInt32(p.valueType, int32_t(v));
        }
        double v;
        number(v);
        if (!isInt32(v)) Fail("value \"" + text + "\" of " + label + " is not a 32-bit integer");
        if (p.minimum || p.maximum) checkRange(v);
        return ruv2host::TypedValue::OfInt32(p.valueType, int32_t(v));
    }
    Fail(label + " of type " + ruv2host::ValueTypeName(p.valueType) + " cannot be set from the command line");
}

std::pair<std::string, std::string> SplitAssignment(const std::string& text, const char* what) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) Fail(std::string(what) + " \"" + text + "\" is not NAME=VALUE");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// Rows of one parity of a frame (field 1 = the dominant field).
std::vector<uint8_t> FieldRows(const RgbaImage& frame, int32_t parity, int32_t rows) {
    std::vector<uint8_t> out(size_t(frame.width) * size_t(rows) * 4, 0);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = std::min(frame.height - 1, 2 * r + parity);
        std::memcpy(out.data() + size_t(r) * size_t(frame.width) * 4,
                    frame.pixels.data() + size_t(y) * size_t(frame.width) * 4, size_t(frame.width) * 4);
    }
    return out;
}

struct Source {
    std::string pattern;  // empty: the test card
    RgbaImage still;
    bool sequence = false;
    RgbaImage Frame(int32_t frame) const { return sequence ? ReadImageFile(FramePath(pattern, frame)) : still; }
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

// One input as a host clip: the frame being rendered as read, and, for an
// image sequence, any other frame the effect asks for read from its file when
// asked (the host has no frame where there is no file of the same size).
// Fields are served as the rows of their parity; a one-row frame serves its
// row for both fields.  The clip may be asked from several threads.
ruv2host::HostRef<ruv2host::InputClipObject> MakeInputClip(const std::shared_ptr<ruv2host::ObjectTracker>& tracker,
                                                           const ClipFormat& format, const Source& source,
                                                           int32_t currentFrame, const RgbaImage& current) {
    struct State {
        std::mutex lock;
        std::map<int32_t, std::shared_ptr<const RgbaImage>> frames;
    };
    auto state = std::make_shared<State>();
    state->frames[currentFrame] = std::make_shared<const RgbaImage>(current);
    const std::string pattern = source.sequence ? source.pattern : std::string();
    return ruv2host::MakeHostObject<ruv2host::InputClipObject>(
        tracker,
        [tracker, format, state, pattern, currentFrame](int32_t frame, int32_t field, int32_t) {
            std::shared_ptr<const RgbaImage> image;
            {
                std::lock_guard<std::mutex> hold(state->lock);
                const int32_t key = pattern.empty() ? currentFrame : frame;
                auto it = state->frames.find(key);
                if (it != state->frames.end()) image = it->second;
            }
            if (!image) {
                try {
                    auto read = std::make_shared<const RgbaImage>(ReadImageFile(FramePath(pattern, frame)));
                    const RgbaImage& first = *state->frames.at(currentFrame);
                    if (read->width != first.width || read->height != first.height) return ruv2host::HostRef<ruv2host::HostImage>();
                    std::lock_guard<std::mutex> hold(state->lock);
                    image = state->frames.emplace(frame, std::move(read)).first->second;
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
            host->FromRGBA8(format.fields && field != 0 ? FieldRows(*image, parity, rows) : image->pixels, image->width,
                            rows);
            return host;
        },
        0);
}

}  // namespace

CLI::App* AddRenderCommand(CLI::App& app, RenderOptions& o) {
    CLI::App* render = app.add_subcommand("render", "Render frames of one effect into image files");
    render->add_option("EFFECT", o.effect, "Component name, display name or effect id")->required();
    render->add_option("-i,--input", o.input, "Input image (%04d for a sequence); default: the test card");
    render->add_option("-a", o.inputA, "Transition input A");
    render->add_option("-b", o.inputB, "Transition input B");
    render->add_option("-o,--output", o.output, "Output image (%04d for a sequence)")->required();
    render->add_option("--set", o.sets, "NAME=VALUE: a parameter by display or host name");
    render->add_option("--key", o.keys, "NAME@FRAME=VALUE: a key frame");
    render->add_option("--frames", o.frames, "Frames A-B")->capture_default_str();
    render->add_option("--fps", o.fps, "Frame rate")->capture_default_str();
    render->add_option("--layout", o.layout, "Host layout: bgra|rgba|argb|uyvy|yuyv|uyvya|yuyva")->capture_default_str();
    render->add_option("--model", o.model, "YCbCr colour model: 601|709")->capture_default_str();
    render->add_option("--fields", o.fields, "none|upper|lower")->capture_default_str();
    render->add_option("--depth", o.depth, "8|16|float")->capture_default_str();
    render->add_option("--size", o.size, "Test card size WxH")->capture_default_str();
    return render;
}

int RunRender(const HostOptions& hostOptions, const RenderOptions& o) {
    // ---- options ----
    int32_t first = 0, last = 0;
    if (!ParsePair(o.frames, '-', kMaxFrame, first, last) || last < first)
        Fail("--frames \"" + o.frames + "\" is not A-B with 0 <= A <= B <= " + std::to_string(kMaxFrame));
    const int32_t layout = ruv2host::LayoutFromName(Lower(o.layout));
    if (!layout) Fail("unknown --layout \"" + o.layout + "\"");
    if (o.model != "601" && o.model != "709") Fail("--model must be 601 or 709");
    if (o.fields != "none" && o.fields != "upper" && o.fields != "lower") Fail("--fields must be none, upper or lower");
    int32_t component = ruv2host::kComponent8;
    if (o.depth == "16") component = ruv2host::kComponent16;
    else if (o.depth == "float") component = ruv2host::kComponentFloat;
    else if (o.depth != "8") Fail("--depth must be 8, 16 or float");
    if (!(o.fps > 0.0 && o.fps <= 1000.0)) Fail("--fps must be above 0 and at most 1000");
    // A bad pattern fails here, before anything is rendered.
    if (!IsSequencePattern(o.output) && last > first)
        Fail("several frames need an output pattern with %04d, not \"" + o.output + "\"");
    if (!o.input.empty() && (!o.inputA.empty() || !o.inputB.empty())) Fail("use either -i or -a/-b");

    // ---- inputs ----
    std::vector<Source> sources;
    auto addSource = [&](const std::string& path) {
        Source s;
        s.pattern = path;
        s.sequence = IsSequencePattern(path);
        if (!s.sequence) s.still = ReadImageFile(FramePath(path, first));
        sources.push_back(std::move(s));
    };
    if (!o.inputA.empty() || !o.inputB.empty()) {
        if (o.inputA.empty() || o.inputB.empty()) Fail("a transition needs both -a and -b");
        addSource(o.inputA);
        addSource(o.inputB);
    } else if (!o.input.empty()) {
        addSource(o.input);
    } else {
        int32_t w = 0, h = 0;
        if (!ParsePair(Lower(o.size), 'x', kMaxImageSide, w, h) || w <= 0 || h <= 0)
            Fail("--size \"" + o.size + "\" is not WxH with sides 1.." + std::to_string(kMaxImageSide));
        Source s;
        s.still = MakeTestCard(w, h);
        sources.push_back(std::move(s));
    }
    const RgbaImage firstFrame = sources.front().Frame(first);

    // ---- the plug-in ----
    std::string path = hostOptions.pluginPath;
    if (path.empty()) path = ruv2host::PluginLibrary::DefaultPath();
    ruv2host::AppInfoSettings app;
    app.name = hostOptions.hostName;
    ruv2host::Host host(app);
    std::unique_ptr<ruv2host::LoadedPlugin> plugin;
    try {
        plugin = std::make_unique<ruv2host::LoadedPlugin>(host, path);
        plugin->Register();
    } catch (const std::exception& e) {
        Fail("cannot load plug-in \"" + path + "\": " + e.what());
    }
    const std::vector<ruv2host::EffectEntry> entries = ruv2host::ListEffectEntries(host.Registry());
    const auto found = ruv2host::FindEffectEntries(entries, o.effect);
    if (found.empty()) Fail("unknown effect \"" + o.effect + "\" (kiv list shows them)");
    if (found.size() > 1) Fail("effect \"" + o.effect + "\" is ambiguous; name it by its component name");
    const ruv2host::EffectEntry& entry = *found.front();
    const std::string label = entry.ComponentNameText().empty() ? entry.displayName : entry.ComponentNameText();
    if (entry.components.empty() || !entry.component) Fail("effect \"" + o.effect + "\" has no effect component");

    const std::vector<ruv2host::ParameterInfo> params = ruv2host::ListParameters(entry);

    // A new instance: the effect's initial values, then the user's.
    ruv2host::EffectContextSettings settings;
    settings.frameWidth = firstFrame.width;
    settings.frameHeight = firstFrame.height;
    settings.pictureAspect = firstFrame.height > 0 ? double(firstFrame.width) / firstFrame.height : 1.0;
    settings.duration = last + 1;
    settings.frameRate = o.fps;
    std::unique_ptr<ruv2host::EffectInstance> effect;
    try {
        effect = std::make_unique<ruv2host::EffectInstance>(host, *plugin, entry, settings);
    } catch (const ruv2host::PluginError& e) {
        Fail("the plug-in refused to create " + label + ": " + ruv2host::ResultText(e.Result()));
    }
    ruv2host::ParameterStore* store = &effect->Parameters();
    for (const std::string& s : o.sets) {
        const auto [name, value] = SplitAssignment(s, "--set");
        const ruv2host::ParameterInfo& p = FindParameter(params, name, label);
        const ruv2host::TypedValue v = ParseValue(p, value);
        if (acf::Failed(store->Find(p.uid)->SetValue(v.type, v.bytes.data(), uint32_t(v.bytes.size()))))
            Fail("the host refused value \"" + value + "\" for \"" + name + "\"");
    }
    for (const std::string& k : o.keys) {
        const auto [target, value] = SplitAssignment(k, "--key");
        const size_t at = target.rfind('@');
        char* end = nullptr;
        const double time = at == std::string::npos ? -1.0 : std::strtod(target.c_str() + at + 1, &end);
        if (at == std::string::npos || at + 1 == target.size() || !end || *end != '\0' ||
            !(time >= 0 && time <= kMaxFrame))
            Fail("--key \"" + k + "\" is not NAME@FRAME=VALUE with 0 <= FRAME <= " + std::to_string(kMaxFrame));
        const ruv2host::ParameterInfo& p = FindParameter(params, target.substr(0, at), label);
        if (!p.animatable) Fail("parameter \"" + p.displayName + "\" cannot be animated");
        const ruv2host::TypedValue v = ParseValue(p, value);
        if (acf::Failed(store->Find(p.uid)->AddKey(time, v.type, v.bytes.data(), uint32_t(v.bytes.size()))))
            Fail("the host refused key \"" + k + "\"");
    }

    // ---- frames ----
    const bool fields = o.fields != "none";
    const int32_t dominant = o.fields == "lower" ? 2 : 1;
    ruv2host::ImageFormat format;
    format.layout = layout;
    format.component = component;
    format.model = ruv2host::IsYCbCrLayout(layout) ? (o.model == "709" ? ruv2host::kModel709 : ruv2host::kModel601)
                                                   : ruv2host::kModelRGB;
    format.fieldLayout = fields ? 2 : 0;
    format.dominantField = dominant;
    format.wholeFrames = fields ? 0 : 1;
    const int32_t total = last - first + 1;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t frame = first, done = 1; done <= total; ++frame, ++done) {
        std::vector<RgbaImage> inputs;
        for (const Source& s : sources) inputs.push_back(s.Frame(frame));
        for (const RgbaImage& in : inputs)
            if (in.width != firstFrame.width || in.height != firstFrame.height)
                Fail("input frame " + std::to_string(frame) + " is " + std::to_string(in.width) + "x" +
                     std::to_string(in.height) + ", not " + std::to_string(firstFrame.width) + "x" +
                     std::to_string(firstFrame.height));
        RgbaImage result;
        result.width = firstFrame.width;
        result.height = firstFrame.height;
        result.pixels.assign(size_t(result.width) * size_t(result.height) * 4, 0);
        const int32_t passes = fields ? 2 : 1;
        const ClipFormat clipFormat{format, fields, dominant};
        for (int32_t pass = 0; pass < passes; ++pass) {
            const int32_t fieldCode = fields ? pass + 1 : 0;
            const int32_t parity = clipFormat.Parity(fieldCode);
            const int32_t rows = clipFormat.Rows(result.height, fieldCode);
            if (rows <= 0) continue;
            std::vector<ruv2host::HostRef<ruv2host::InputClipObject>> clips;
            // The host numbers its inputs in reverse.
            for (size_t i = inputs.size(); i-- > 0;)
                clips.push_back(MakeInputClip(host.Tracker(), clipFormat, sources[i], frame, inputs[i]));
            auto output = ruv2host::MakeHostImage(host.Tracker(), result.width, rows, format);
            const acf::Result r = effect->Render(std::move(clips), output, frame, fieldCode);
            if (acf::Failed(r)) {
                std::string why = ruv2host::ResultText(r);
                if (component != ruv2host::kComponent8)
                    why += " (the " + o.depth + "-bit render library of the plug-in is not available)";
                Fail(label + " failed to render frame " + std::to_string(frame) + ": " + why);
            }
            std::vector<uint8_t> rgba;
            if (!output->ToRGBA8(rgba)) Fail("the output layout cannot be read back");
            for (int32_t row = 0; row < rows; ++row) {
                const int32_t y = fields ? 2 * row + parity : row;
                std::memcpy(result.pixels.data() + size_t(y) * size_t(result.width) * 4,
                            rgba.data() + size_t(row) * size_t(result.width) * 4, size_t(result.width) * 4);
            }
        }
        WriteImageFile(FramePath(o.output, frame), result);
        if (total > 1) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "kiv: frame %d of %d (%.2f frames per second)\n", int(done), int(total),
                         seconds > 0 ? done / seconds : 0.0);
        }
    }
    return 0;
}

}  // namespace kiv
