/*
 * Supplies the shared plumbing of particle effects: the light controls, scale factors, a copy of
 * the source, the final mix and parameter reads at arbitrary times. The light rows are declared by
 * one function, switched by another and read into plain values by a third, so the three must agree
 * on ids and order. ValuesAtTime keeps one entry per parameter id, and its typed getters go
 * through that cache, so a parameter that does not move is fetched once however many times it is
 * asked for.
 */
#include "effects/particle/ParticleFrame.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "effects/framework/RowRunner.h"

KIV_BEGIN_DEPTH
namespace kivparticle {

using namespace kivparams;

// Fills exactly one of two holders: fMapped when a process map is given, fKept otherwise. The
// other stays empty, so code using the copy has to check which one is set.
SourceCopy::SourceCopy(Host* host, const XGWorld& source, const ProcessMap* map) {
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    if (map) {
        fMapped = std::make_unique<PixWorld>(width, height);
        CopyThroughProcessMap(map, source, *fMapped);
    } else {
        fKept.emplace(width, height);
        CopyRowsInBands(host, source, **fKept);
    }
}

// The returned order is the order of the rows. The switch row comes first and only when d.onRow is
// set. Direction, position, intensity, colour and noise start from fixed values here, while the
// other sliders take theirs from d.
std::vector<ParamDecl> LightRows(const LightRowDefaults& d) {
    std::vector<ParamDecl> rows;
    if (d.onRow) rows.push_back(Checkbox(lightids::kOn, "Light/Shadow On", "", true));
    const std::vector<ParamDecl> block = {
        GroupStart(0x840002, "Light Geometry"),
        Popup(lightids::kType, "Light Type", "Distant|Point", 0),
        Slider(lightids::kElevation, "Elevation", {0, 500}, {0, 250}, d.elevation, 2),
        Angle(lightids::kDirection, "Direction", -45.0f),
        Point(lightids::kPosition, "Position", 0.25f, 0.25f),
        GroupEnd(0x840008),
        GroupStart(0x840009, "Light Properties"),
        Slider(lightids::kIntensity, "Light Intensity", {0, 1000}, {0, 500}, 100, 2),
        Colour(lightids::kColor, "Light Color", 0xFFFFFFFFu),
        Slider(lightids::kAmbient, "Ambient", {0, 100}, {0, 100}, d.ambient, 2),
        Slider(lightids::kDiffuse, "Diffuse", {0, 100}, {0, 100}, d.diffuse, 2),
        Slider(lightids::kSpecular, "Specular", {0, 100}, {0, 100}, d.specular, 2),
        Slider(lightids::kSpread, "Specular Spread", {0.001f, 0.5f}, {0.001f, 0.5f}, d.spread, 2),
        Slider(lightids::kMetallic, "Metallic", {0, 100}, {0, 100}, d.metallic, 2),
        Slider(lightids::kNoise, "Noise", {0, 1000}, {0, 500}, 5, 1),
        GroupEnd(0x840012),
    };
    rows.insert(rows.end(), block.begin(), block.end());
    return rows;
}

LightBlockValues ReadLightBlock(const EffectFrame& f) {
    LightBlockValues v;
    v.enabled = f.Int(lightids::kOn) != 0;
    v.lightType = f.Int(lightids::kType);
    v.elevation = f.Float(lightids::kElevation);
    v.direction = f.Float(lightids::kDirection);
    v.positionX = f.Float(lightids::kPosition);
    // A point takes two consecutive slots, x at its id and y at the next.
    v.positionY = f.Float(lightids::kPosition + 1);
    v.intensity = f.Float(lightids::kIntensity);
    const uint32_t argb = uint32_t(f.Int(lightids::kColor));
    // Unpacks from the lowest byte up, so color holds blue, green, red, alpha. For example
    // 0xFF102030 gives 0x30, 0x20, 0x10, 0xFF.
    v.color[0] = uint8_t(argb), v.color[1] = uint8_t(argb >> 8), v.color[2] = uint8_t(argb >> 16);
    v.color[3] = uint8_t(argb >> 24);
    v.ambient = f.Float(lightids::kAmbient);
    v.diffuse = f.Float(lightids::kDiffuse);
    v.specular = f.Float(lightids::kSpecular);
    v.specularSpread = f.Float(lightids::kSpread);
    if (!(v.specularSpread > 0)) v.specularSpread = 0.001f;  // the curve's power is 1 / spread
    v.metallic = f.Float(lightids::kMetallic);
    v.noise = f.Float(lightids::kNoise);
    return v;
}

// Horizontal scale is divided by the pixel aspect: a downsample of 0.5 with an aspect of 2 gives
// sx 0.25 and invSx 4.
LogicalScales ScalesOf(FilterShell& shell) {
    LogicalScales s;
    const float aspect = shell.GetPixelAspectRatio();
    s.sx = shell.GetDownsampleX() / (aspect > 0 ? aspect : 1.0f);
    s.sy = shell.GetFieldScale() * shell.GetDownsampleY();
    // Written as a negated test so that NaN is replaced along with zero and negatives, which keeps
    // both reciprocals below from dividing by zero.
    if (!(s.sx > 0)) s.sx = 1;
    if (!(s.sy > 0)) s.sy = 1;
    s.invSx = 1 / s.sx;
    s.invSy = 1 / s.sy;
    return s;
}

kivstylize::StylizeTraits ParticleTraits(uint32_t outFlags, uint32_t outFlags2, const char* trackerItems) {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kChooserLayer;
    t.outFlags = outFlags;
    t.outFlags2 = outFlags2;
    t.trackerItems = trackerItems;
    t.compare = false;
    t.geometrics = false;
    t.hostDropShadow = true;
    return t;
}

// ids and names are parallel arrays and must each hold count entries. A name is used only when its
// row is being enabled.
void EnableRows(FilterShell& shell, const int32_t* ids, const char* const* names, int32_t count, bool enabled) {
    for (int32_t i = 0; i < count; ++i) {
        if (enabled) shell.SetParamEnabled(ids[i], names[i], true, false);
        else shell.DisableParam(ids[i], false);
    }
}

// The light switch row is not in the list, so its state is left alone here.
void UpdateLightRows(FilterShell& shell, bool editable) {
    static const int32_t kIds[] = {0x840002, lightids::kType, lightids::kElevation, lightids::kDirection,
                                   lightids::kPosition, 0x840008, 0x840009, lightids::kIntensity, lightids::kColor,
                                   lightids::kAmbient, lightids::kDiffuse, lightids::kSpecular, lightids::kSpread,
                                   lightids::kMetallic, lightids::kNoise, 0x840012};
    static const char* const kNames[] = {"Light Geometry", "Light Type", "Elevation", "Direction", "Position", "",
                                         "Light Properties", "Light Intensity", "Light Color", "Ambient", "Diffuse",
                                         "Specular", "Specular Spread", "Metallic", "Noise", ""};
    // The count must match both tables. All rows are enabled first because the lines below then
    // turn off the one that the light type does not use; the reverse order would undo that.
    EnableRows(shell, kIds, kNames, 16, editable);
    if (!editable) return;
    // Popup index 0 is Distant, which uses Direction; index 1 is Point, which uses Position.
    // Elevation stays enabled for both.
    const bool point = shell.GetPopup(lightids::kType) != 0;
    if (point) shell.DisableParam(lightids::kDirection, false);
    else shell.DisableParam(lightids::kPosition, false);
}

void MixParticleResult(const XGWorld& source, XGWorld& output, ChannelProcessMap* map, bool maskResult, float m) {
    // NaN compares unequal to 0 and would otherwise reach the blend, and converting it to an
    // integer is undefined.
    if (std::isnan(m)) return;
    if (map && maskResult) {
        // The mix is passed in 256ths with the fraction cut off, so 0.5 becomes 128. This branch
        // runs even at a mix of 0, while the plain blend below is skipped then.
        map->ApplyMixMP(source, output, int32_t(m * 256.0f));
    } else if (m != 0) {
        BlendIntoPremultiplied(source, output, m * 256.0f);
    }
}

ValuesAtTime::ValuesAtTime(FilterShell& shell, int32_t now, int32_t step)
    : fShell(shell), fReader(&shell), fNow(now), fStep(step) {}

// A still parameter is read at fNow whatever t is, then served from the entry: with fNow 100,
// requests for 40 and 60 both return the value at 100. A moving one is read afresh at t on each
// call.
template <class Reader>
double ValuesAtTime::Read(int32_t id, int32_t t, Reader&& read) {
    Entry& e = Find(id);
    if (!e.still) return read(id, t);
    if (!e.read) e.value = read(id, fNow), e.read = true;
    return e.value;
}

// Returns a reference into fEntries, which adding another id may invalidate, so finish with it
// before the next lookup. Whether the parameter is still is decided on first lookup and kept for
// the life of this object.
ValuesAtTime::Entry& ValuesAtTime::Find(int32_t id) {
    for (Entry& e : fEntries)
        if (e.id == id) return e;
    Entry e;
    e.id = id;
    // A point a track drives moves without keys.
    e.still = !fShell.IsParamAnimated(id) && !fShell.IsTrackedParam(id);
    fEntries.push_back(e);
    return fEntries.back();
}

double ValuesAtTime::Fixed(int32_t id, int32_t t) {
    return Read(id, t, [this](int32_t i, int32_t u) { return fReader.GetParamFixedAtTime(nullptr, i, u, fStep); });
}

int32_t ValuesAtTime::Popup(int32_t id, int32_t t) {
    return int32_t(Read(id, t, [this](int32_t i, int32_t u) {
        // Turns the reader's 1-based choice into a 0-based index. Going through double loses
        // nothing, since it holds any int32_t exactly.
        return double(fReader.GetParamPopupAtTime(nullptr, i, u, fStep) - 1);
    }));
}

double ValuesAtTime::Angle(int32_t id, int32_t t) {
    return Read(id, t, [this](int32_t i, int32_t u) { return fReader.GetParamAngleAtTime(nullptr, i, u, fStep); });
}

bool ValuesAtTime::Checkbox(int32_t id, int32_t t) {
    return Read(id, t, [this](int32_t i, int32_t u) {
               return fReader.GetParamCheckboxAtTime(nullptr, i, u, fStep) ? 1.0 : 0.0;
           }) != 0;
}

// Does its own caching because a colour needs four bytes instead of one number. The read flag is
// shared with the other getters, so an id must always be asked for through the same getter, or the
// cached field may never have been filled.
Pixel ValuesAtTime::Colour(int32_t id, int32_t t) {
    Entry& e = Find(id);
    uint8_t b[4] = {0, 0, 0, 255};
    if (e.still) {
        if (!e.read) {
            fReader.GetParamColorAtTime(nullptr, id, fNow, fStep, e.bytes);
            e.read = true;
        }
        std::copy(e.bytes, e.bytes + 4, b);
    } else {
        fReader.GetParamColorAtTime(nullptr, id, t, fStep, b);
    }
    // Bytes alpha, red, green, blue; the colour opaque.
    return Pixel{FromChannel8(b[3]), FromChannel8(b[2]), FromChannel8(b[1]), Channel(kWhite)};
}

// Caches both coordinates under one flag, so x and y come from the same read.
void ValuesAtTime::Point(int32_t id, int32_t t, double& x, double& y) {
    Entry& e = Find(id);
    float fx = 0, fy = 0;
    if (e.still) {
        if (!e.read) {
            fShell.GetPointParamAtTime(id, fNow, fx, fy);
            e.value = fx, e.value2 = fy, e.read = true;
        }
        x = e.value, y = e.value2;
        return;
    }
    fShell.GetPointParamAtTime(id, t, fx, fy);
    x = fx, y = fy;
}

}  // namespace kivparticle
KIV_END_DEPTH
