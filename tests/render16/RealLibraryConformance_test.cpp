// The conformance checks that concern frames, for every registered effect,
// at 16 bits through the real plug-in and BitDepthSupport/KIV7_16bit.so (the
// in-process suite runs the 16-bit effect code without the library's entry
// points, its driver or its host bridge):
//  - frames of one row or one column render and write every pixel;
//  - the 16-bit render of a picture agrees with the 8-bit render of the
//    same picture;
//  - fine 16-bit levels survive: an effect that passes its input on does not
//    cut a smooth 16-bit ramp to 8-bit steps.
// One plug-in is loaded for the whole file; every effect gets its own
// instance per frame size, with its default parameters, as a host makes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostemu/Clips.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/LoadedPluginSuite.h"
#include "hostemu/Host.h"
#include "hostemu/Images.h"
#include "hostemu/Plugin.h"
#include "hostemu/PluginLibrary.h"
#include "hostemu/QueryRegistry.h"

namespace RealLibraryConformanceTests {
namespace {

using namespace ruv2host;

class RealLibraryConformance : public LoadedPluginSuite {
protected:

    // One entry per effect: the plain or transition entry, not the real-time
    // one (they share their renderers).
    static std::vector<const EffectEntry*> Effects() {
        std::vector<const EffectEntry*> out;
        std::set<int32_t> seen;
        for (const EffectEntry& e : sEntries) {
            if (e.realTime || !e.effectId || !e.component || e.components.empty()) continue;
            if (seen.insert(*e.effectId).second) out.push_back(&e);
        }
        return out;
    }

    struct Frames {
        std::unique_ptr<EffectInstance> effect;
        std::vector<HostRef<HostImage>> inputs;  // the host's input order is the reverse
        HostRef<HostImage> output;
    };
    // An instance of the entry for frames of that size and component type,
    // with one input image (two for a transition), as kiv gives it.
    static Frames Make(const EffectEntry& entry, int32_t width, int32_t height, int32_t component) {
        EffectContextSettings settings;
        settings.frameWidth = width;
        settings.frameHeight = height;
        settings.pictureAspect = double(width) / height;
        settings.duration = 30;
        settings.frameRate = 29.97;
        Frames f;
        f.effect = std::make_unique<EffectInstance>(*sHost, *sPlugin, entry, settings);
        ImageFormat format;
        format.component = component;
        for (int32_t i = 0; i < (entry.transition ? 2 : 1); ++i)
            f.inputs.push_back(MakeHostImage(sHost->Tracker(), width, height, format));
        f.output = MakeHostImage(sHost->Tracker(), width, height, format);
        return f;
    }
    // Frame 10 of 30 (transitions halfway in and past it).
    static acf::Result Render(Frames& f) {
        std::vector<HostRef<InputClipObject>> clips;
        for (size_t i = f.inputs.size(); i-- > 0;) clips.push_back(MakeStillClip(sHost->Tracker(), f.inputs[i]));
        return f.effect->Render(std::move(clips), f.output, 10, 0);
    }

};


// 16-bit host words of a BGRA host image.
int16_t* Words(HostImage& image, int32_t x, int32_t y) {
    return reinterpret_cast<int16_t*>(image.Data() + size_t(y) * size_t(image.GetRowBytes(0)) + size_t(x) * 8);
}

// An opaque picture of 8-bit levels: ramps in three directions, a second
// input a turned copy.
std::vector<uint8_t> Picture(int32_t width, int32_t height, int32_t input) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const int32_t u = input == 0 ? x : width - 1 - x;
            p[0] = uint8_t(255 * u / std::max(width - 1, 1));
            p[1] = uint8_t(255 * y / std::max(height - 1, 1));
            p[2] = uint8_t((37 * u + 91 * y + 40 * input) % 256);
            p[3] = 255;
        }
    return rgba;
}

TEST_F(RealLibraryConformance, OneRowAndOneColumnFramesWriteEveryPixel) {
    const std::vector<const EffectEntry*> effects = Effects();
    ASSERT_GT(effects.size(), 30u);
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {130, 1}, {1, 130}};
    constexpr int16_t kSentinel[4] = {12345, 7, 9999, 5};
    for (const EffectEntry* entry : effects) {
        for (const auto& s : sizes) {
            SCOPED_TRACE(entry->displayName + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
            Frames f = Make(*entry, s.width, s.height, kComponent16);
            for (size_t i = 0; i < f.inputs.size(); ++i)
                ASSERT_TRUE(f.inputs[i]->FromRGBA8(Picture(s.width, s.height, int32_t(i)), s.width, s.height));
            for (int32_t y = 0; y < s.height; ++y)
                for (int32_t x = 0; x < s.width; ++x) std::memcpy(Words(*f.output, x, y), kSentinel, 8);
            ASSERT_EQ(Render(f), acf::kOk);
            int32_t unwritten = 0;
            for (int32_t y = 0; y < s.height; ++y)
                for (int32_t x = 0; x < s.width; ++x) unwritten += std::memcmp(Words(*f.output, x, y), kSentinel, 8) == 0;
            EXPECT_EQ(unwritten, 0);
        }
    }
    // The frames went through the plug-in's 16-bit library.
    std::ifstream maps("/proc/self/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_NE(mapped.find("BitDepthSupport/KIV7_16bit.so"), std::string::npos);
}

// The effect's name without the " MT" of its multi-threaded entry.
std::string BaseName(const EffectEntry& entry) {
    const std::string& n = entry.displayName;
    return n.size() > 3 && n.compare(n.size() - 3, 3, " MT") == 0 ? n.substr(0, n.size() - 3) : n;
}

// Effects whose default settings are so steep that the level or two by
// which a picture's 8-bit levels and their 16-bit host form differ after
// the round trip moves their output by more than a few levels.
const std::map<std::string, std::string>& Steep() {
    static const std::map<std::string, std::string> m = {
        {"KIV Threshold", "a soft threshold that multiplies a level's difference by about ten"},
        {"KIV Hair", "strands take their direction from the slope of the picture and are lit at four times the "
                     "light's weights, so a level's difference under a root turns a strand's highlight"},
        {"KIV Threshold Dissolve OBS", "its default threshold ramp (Softness 20) multiplies a level's difference by five"},
        {"KIV Rain", "1500 faint drops over a 48 x 32 frame lay a dozen streaks on a pixel, and each 8-bit over "
                     "rounds down by up to a level (at most 6 apart here)"},
    };
    return m;
}

// The same picture at 8 and at 16 bits: the 16-bit render read back as 8-bit
// samples lies within a few levels of the 8-bit render at nearly every
// pixel.  A wrong white level, a missing shift or an overflow of a 16-bit
// form moves whole areas far off.
TEST_F(RealLibraryConformance, SixteenBitRendersAgreeWithEightBitRenders) {
    constexpr int32_t kWidth = 48, kHeight = 32;
    for (const EffectEntry* entry : Effects()) {
        SCOPED_TRACE(entry->displayName);
        if (Steep().count(BaseName(*entry))) continue;
        std::vector<uint8_t> out[2];
        for (int depth = 0; depth < 2; ++depth) {
            Frames f = Make(*entry, kWidth, kHeight, depth == 0 ? kComponent8 : kComponent16);
            for (size_t i = 0; i < f.inputs.size(); ++i)
                ASSERT_TRUE(f.inputs[i]->FromRGBA8(Picture(kWidth, kHeight, int32_t(i)), kWidth, kHeight));
            ASSERT_EQ(Render(f), acf::kOk);
            ASSERT_TRUE(f.output->ToRGBA8(out[depth]));
        }
        int32_t far = 0, worst = 0;
        for (size_t i = 0; i < out[0].size(); i += 4) {
            int32_t d = 0;
            for (size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(int32_t(out[0][i + c]) - int32_t(out[1][i + c])));
            far += d > 4;
            worst = std::max(worst, d);
        }
        EXPECT_LE(far, kWidth * kHeight / 50) << "pixels more than 4 levels apart; largest difference " << worst;
    }
}

// Effects whose output does not follow fine input levels.
const std::map<std::string, std::string>& Quantising() {
    static const std::map<std::string, std::string> m = {
        {"KIV Slant Matte", "a flat matte of one colour"},
        {"KIV Fractal", "a picture of its own, coloured from palettes of 8-bit colours"},
        {"KIV Vo. Vizazuzu", "a gradient of 257 entries picked by a flow the float map measures on 8-bit levels"},
        {"KIV Power Ramp", "the layer is replaced by a ramp of its own 8-bit stop colours"},
        {"KIV Emboss", "the difference of two samples a pixel apart: a smooth ramp gives an even relief"},
    };
    return m;
}

// Effects whose default frame blurs the small ramp so far that few levels
// remain whatever the depth: for them the levels must be finer than 8-bit
// steps (several 16-bit levels within one 8-bit step).
const std::map<std::string, std::string>& Flattening() {
    static const std::map<std::string, std::string> m = {
        {"KIV Blur Dissolve OBS", "both layers blurred by 33 and 67 pixels (its default strength 50 at amounts 2/3 "
                              "and 4/3) across a 64 x 16 frame"},
    };
    return m;
}

// A smooth ramp of host colour levels one apart (about 14 8-bit steps over
// the frame): a 16-bit path gives hundreds of different output levels in a
// channel that follows the input, a path cut to 8 bits at most a few dozen.
TEST_F(RealLibraryConformance, FineSixteenBitLevelsAreNotCutToEightBits) {
    constexpr int32_t kWidth = 64, kHeight = 16;
    for (const EffectEntry* entry : Effects()) {
        SCOPED_TRACE(entry->displayName);
        Frames f = Make(*entry, kWidth, kHeight, kComponent16);
        for (size_t i = 0; i < f.inputs.size(); ++i)
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    const int16_t level = int16_t(6000 + (y * kWidth + x) + 300 * int32_t(i));
                    const int16_t words[4] = {level, int16_t(level + 2000), int16_t(level + 4000), 16384};
                    std::memcpy(Words(*f.inputs[i], x, y), words, 8);
                }
        ASSERT_EQ(Render(f), acf::kOk);
        size_t most = 0, mostSteps = 0;
        for (int c = 0; c < 3; ++c) {
            std::set<int16_t> levels, steps;
            for (int32_t y = 0; y < kHeight; ++y)
                for (int32_t x = 0; x < kWidth; ++x) {
                    levels.insert(Words(*f.output, x, y)[c]);
                    steps.insert(int16_t(Words(*f.output, x, y)[c] >> 6));  // 8-bit steps of white 0x4000
                }
            if (levels.size() > most) {
                most = levels.size();
                mostSteps = steps.size();
            }
        }
        if (const auto flat = Flattening().find(BaseName(*entry)); flat != Flattening().end()) {
            EXPECT_GT(most, mostSteps + mostSteps / 2) << "(" << flat->second << ") " << most << " levels in "
                                                       << mostSteps << " 8-bit steps";
            continue;
        }
        const auto known = Quantising().find(BaseName(*entry));
        if (known != Quantising().end()) {
            EXPECT_LE(most, 64u) << "listed as quantising (" << known->second << ") but keeps fine levels";
            continue;
        }
        EXPECT_GT(most, 64u) << "at most " << most << " levels in any colour channel";
    }
}

}  // namespace
}  // namespace RealLibraryConformanceTests
