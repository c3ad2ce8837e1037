// Animated grain that crawls slowly: every pixel gets a random offset whose
// strength follows its alpha, drawn from four random streams that
// cross-fade as time advances, so the grain drifts instead of flickering;
// the result is then softened by two triangle blurs.  The callers (Super
// Shadow, Power Ramp) own the four parameters and hand in a key frame that
// holds them.
//
//     SlowNoiseParams params(host);
//     params.time = frameNumber * 100.0f;
//     SlowNoiseRenderer(host, keyFrame, &world, &world, &params).Render();
//
// Streams: s = s x 1103515245 + 12345 (mod 2^32), value
// ((s >> 16) & 0x7FFF) x 0.00778222 - 127.5.  The streams are seeded per
// block of rows (block index x 100 + time x frequency x 4), blocks of
// max(4, ceil(height / 64)) rows, so the grain is the same whatever the
// number of processors.
#pragma once
#include <cstdint>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;
class KeyFrame;
class XGWorld;

inline constexpr uint32_t kNoiseAmountId = 0x920013;
inline constexpr uint32_t kNoiseBlurId = 0x920014;
inline constexpr uint32_t kNoiseFrequencyId = 0x920015;
inline constexpr uint32_t kNoiseChannelId = 0x920016;
inline constexpr const char* kNoiseChannelItems = "None|RGBA|RGB|RGBA mono|RGB mono|Alpha|Red|Green|Blue";
enum SlowNoiseChannel : int32_t {
    kNoiseNone = 0,
    kNoiseRGBA = 1,
    kNoiseRGB = 2,
    kNoiseRGBAMono = 3,
    kNoiseRGBMono = 4,
    kNoiseAlpha = 5,
    kNoiseRed = 6,
    kNoiseGreen = 7,
    kNoiseBlue = 8,
};

struct SlowNoiseParams : BaseGenericXYParams {
    SlowNoiseParams() = default;
    explicit SlowNoiseParams(Host& host) : BaseGenericXYParams(host) {}
    float amount = 0;     // "Noise Amount" x 0.02 x downsample x
    float frequency = 0;  // "Noise Frequency" / 15000
    int32_t channel = 0;  // "Noise Channel" item
    float time = 0;       // the caller's: frame number x 100
    float blur = 0;       // "Noise Blur"
};

// The four cross-fade weights of a time fraction f (streams 0..3).
struct SlowNoiseWeights {
    float w0, w1, w2, w3;
};
SlowNoiseWeights SlowNoiseWeightsAt(float f);

class SlowNoiseRenderer : public BaseRenderer {
public:
    // Reads the noise parameters from keyFrame into params (not owned; the
    // caller sets params->time).
    SlowNoiseRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                      SlowNoiseParams* params);
    ~SlowNoiseRenderer() override;

    // The grain pass, then the blur; source and destination may be one
    // world.  Answers false when the host asked to stop.
    bool Render();
    // Rows per seed block of a world of that height.
    static int32_t BlockRows(int32_t height);

private:
    XGWorld* fSource;
    XGWorld* fDestination;
    SlowNoiseParams* fParams;
};

KIV_END_DEPTH
