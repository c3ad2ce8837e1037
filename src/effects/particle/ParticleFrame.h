// What the particle effects share above the engines: the rows of the light
// block with an effect's defaults, the block's values read from a frame, the
// logical pixel scales, the traits of the family and the mix step.
//
// Logical pixels: sizes, spacings and speeds are given in full-resolution
// square pixels; a logical (x, y) lies at pixel (x sx, y sy), with sx = the
// horizontal downsample / pixel aspect and sy = field scale x the vertical
// downsample.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/framework/StylizeFrame.h"
#include "helpers/LightShading.h"
#include "shell/ParamValues.h"

KIV_BEGIN_DEPTH
class ProcessMap;
namespace kivparticle {

// Defaults of the block an effect changes.
struct LightRowDefaults {
    float elevation = 70, ambient = 100, diffuse = 0, specular = 100, spread = 0.02f, metallic = 50;
    bool onRow = false;  // the block starts with its "Light/Shadow On" checkbox
};

// The block's rows 0x840002 .. 0x840012 (geometry group, type, elevation,
// direction, position, group end, properties group, intensity, colour,
// ambient, diffuse, specular, spread, metallic, noise, group end).
std::vector<kivparams::ParamDecl> LightRows(const LightRowDefaults& d);
// The block's values of this frame (the on switch, which has no row, from
// its description: on).
LightBlockValues ReadLightBlock(const EffectFrame& frame);

struct LogicalScales {
    float sx = 1, sy = 1, invSx = 1, invSy = 1;
};
LogicalScales ScalesOf(FilterShell& shell);

// Traits of the particle effects: chooser layer, no compare group, the
// host's drop shadow, no Geometrics stage.
kivstylize::StylizeTraits ParticleTraits(uint32_t outFlags, uint32_t outFlags2, const char* trackerItems);

// The light block's controls by the effect's lighting: editable (Direction
// only for a distant light, Position only for a point light) or all
// disabled; the "Light/Shadow On" row, where there is one, stays editable.
void UpdateLightRows(FilterShell& shell, bool editable);
// Rows enabled under their names, or disabled.
void EnableRows(FilterShell& shell, const int32_t* ids, const char* const* names, int32_t count, bool enabled);

// The mix step of the family: with a chooser map and "Mask Result" the map's
// mix at m x 256 (the map restricts the result even at m = 0); otherwise, for
// m not 0, the premultiplied blend of the source into the output.
void MixParticleResult(const XGWorld& source, XGWorld& output, ChannelProcessMap* map, bool maskResult, float m);

// The picture a particle renderer reads: the frame's source through the
// chooser's map (when `map` is given), or a plain copy of the source.  The
// plain copy writes every pixel, so it goes into a kept world (a fresh
// frame-size world is pages to fault in while the copy runs and to unmap
// afterwards, every render); the map's copy writes only the rows and
// columns the map covers, so it gets a fresh, clear world.
class SourceCopy {
public:
    SourceCopy(Host* host, const XGWorld& source, const ProcessMap* map);
    SourceCopy(const SourceCopy&) = delete;
    SourceCopy& operator=(const SourceCopy&) = delete;
    PixWorld& World() { return fMapped ? *fMapped : **fKept; }

private:
    std::optional<KeptWorld> fKept;
    std::unique_ptr<PixWorld> fMapped;
};

// v >= 0 ? fmod(v, p) : p - fmod(-v, p), for p > 0, the same doubles.  The
// remainder is exact: below one period it is the value itself, below two the
// value less one period (a difference of values within a factor of two of
// each other is exact), so only values further out take fmod's loop.
inline double Wrap(double v, double p) {
    if (v >= 0) {
        if (v < p) return v;
        if (v < 2 * p) return v - p;
        return std::fmod(v, p);
    }
    const double m = -v;
    if (m < p) return p - m;
    if (m < 2 * p) return p - (m - p);
    return p - std::fmod(m, p);
}

// The generator of the particle effects: state x 1103515245 + 12345, values
// (state >> 16) & 0x7fff.
struct ParticleRandom {
    uint32_t state = 0;
    int32_t Next() {
        state = state * 1103515245u + 12345u;
        return int32_t((state >> 16) & 0x7fff);
    }
    // The state n values later, as n calls of Next leave it (in log n
    // steps), so a band can start where the generator reaches its work.
    void Skip(uint64_t n) {
        uint32_t mult = 1, plus = 0, stepMult = 1103515245u, stepPlus = 12345u;
        for (; n != 0; n >>= 1) {
            if (n & 1) mult *= stepMult, plus = plus * stepMult + stepPlus;
            stepPlus = (stepMult + 1) * stepPlus;
            stepMult *= stepMult;
        }
        state = state * mult + plus;
    }
};

// A parameter's values at other times, as the emitters read their cohorts:
// sliders as their 16.16 value, popups from 0, angles in 1/512 turn, checkboxes, colours
// opaque, points as fractions of the frame (a tracked point at the track's
// position of each time).  A parameter the host reports without keys, and
// that no track drives, is read once, at the current time, and served for
// every time.
class ValuesAtTime {
public:
    ValuesAtTime(FilterShell& shell, int32_t now, int32_t step);
    double Fixed(int32_t id, int32_t t);
    int32_t Popup(int32_t id, int32_t t);
    double Angle(int32_t id, int32_t t);
    Pixel Colour(int32_t id, int32_t t);
    bool Checkbox(int32_t id, int32_t t);
    void Point(int32_t id, int32_t t, double& x, double& y);

private:
    struct Entry {
        int32_t id = 0;
        bool still = false, read = false;
        double value = 0, value2 = 0;
        uint8_t bytes[4] = {};
    };
    template <class Reader>
    double Read(int32_t id, int32_t t, Reader&& read);
    Entry& Find(int32_t id);

    FilterShell& fShell;
    KIVFilterShell fReader;
    int32_t fNow, fStep;
    std::vector<Entry> fEntries;
};

}  // namespace kivparticle
KIV_END_DEPTH
