// Test support of the stylize effects: a renderer run over a world with
// values by id, on the pool or in one band, at either quality.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/distort/DistortTestSupport.h"
#include "params/HostFake.h"

KIV_BEGIN_DEPTH

struct StylizeTestHost : FakeHost {
    bool pool = true;
    bool IsMultiProcessingAllowed() override { return pool; }
};

struct StylizeRun {
    bool pool = true;
    bool highQuality = false;
    ChannelProcessMap* map = nullptr;
};

// A host as the run asks and a key frame of the values given (other ids
// read their described defaults: construct the effect class once before).
struct StylizeSetup {
    StylizeSetup(int32_t filterId, std::initializer_list<DistortValue> values, const StylizeRun& run)
        : keyFrame(filterId, &Configured(host, run)) {
        for (const DistortValue& v : values)
            keyFrame.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
    }
    static StylizeTestHost& Configured(StylizeTestHost& h, const StylizeRun& run) {
        h.pool = run.pool;
        h.quality = run.highQuality ? 2 : 1;
        return h;
    }
    StylizeTestHost host;
    KeyFrame keyFrame;
};

// The renderer over source with the values given.
template <class Renderer>
PixWorld RunStylize(int32_t filterId, std::initializer_list<DistortValue> values, PixWorld& source,
                    StylizeRun run = {}) {
    StylizeSetup setup(filterId, values, run);
    StylizeTestHost& host = setup.host;
    KeyFrame& keyFrame = setup.keyFrame;
    PixWorld out(source.GetWidth(), source.GetHeight());
    {
        Renderer renderer(&host, &keyFrame, &source, &out, run.map);
        renderer.Render();
    }
    PixWorld copy(source.GetWidth(), source.GetHeight());
    out.CopyTo(copy);
    return copy;
}

inline Pixel Opaque8(int r, int g, int b) {
    return Pixel{FromChannel8(uint8_t(b)), FromChannel8(uint8_t(g)), FromChannel8(uint8_t(r)), Channel(kWhite)};
}

inline PixWorld Uniform(int32_t width, int32_t height, const Pixel& p) {
    PixWorld w(width, height);
    FillWorld(w, p);
    return w;
}

KIV_END_DEPTH
