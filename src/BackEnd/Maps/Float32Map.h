// Float maps: a single-channel plane of floats the size of a world.  Effects
// read one measure of a world into it (a colour channel, alpha, luma,
// saturation, hue, premultiplied variants, or a 0/1 threshold of one of
// these) or a process map's weights, blur it, copy regions of it with edge
// replication, smooth it with a 5x5 binomial kernel, multiply it by a process
// map and write it back to a world as grey.
//
// Two value ranges are in use, chosen by the reading: unit maps hold 0..1,
// byte maps 0..255.  The measures are taken on 8-bit pixels; at 16 bits each
// pixel is narrowed to 8 bits first, so both builds give the same ranges.
// ReadChannelBytes, ReadChannelThresholded and the blur run in bands on the
// shared pool; everything else runs on the calling thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class Host;
class ProcessMap;
class XGWorld;
template <class T>
class BlurPlane;
template <class T>
class ChannelTriangleBlur;

// Channel codes of the world readings.
enum : int32_t {
    kFloatMapRed = 0,
    kFloatMapGreen = 1,
    kFloatMapBlue = 2,
    kFloatMapAlpha = 3,
    kFloatMapLuma = 4,
    kFloatMapSaturation = 5,
    kFloatMapHue = 6,
    kFloatMapPremulRed = 7,
    kFloatMapPremulGreen = 8,
    kFloatMapPremulBlue = 9,
    kFloatMapPremulLuma = 10,
    kFloatMapPremulAverage = 11,
    kFloatMapPremulLightness = 12,
    kFloatMapPremulLuminance = 13,
};

// The reading code of an item of the usual channel popup
// ("Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation"): luminance and
// lightness taken premultiplied; any other item reads the luma.
int32_t Float32MapChannelOfItem(int32_t item);

class Float32Map {
public:
    // A plane of zeros.  A failed allocation frees what was made and throws
    // std::bad_alloc; the host form first tells the host it is out of memory.
    Float32Map(int32_t rows, int32_t columns);
    Float32Map(Host* host, int32_t rows, int32_t columns);
    // The same without clearing (cleared false): for a caller that writes
    // every value, in bands, before anything reads it.
    Float32Map(Host* host, int32_t rows, int32_t columns, bool cleared);
    // The process map's size, then ReadProcessMap.
    explicit Float32Map(const ProcessMap& map);
    // The world's size, then ReadChannelThresholded when thresholded, else
    // ReadChannelBytes (serial clear) or ReadChannelUnit (serial set).
    Float32Map(const XGWorld& world, int32_t channel, bool thresholded, uint8_t threshold, bool serial);
    // rows x columns holding the world's byte measure (as ReadChannelBytes;
    // unit: its unit reading, as ReadChannelUnit) where the world reaches and
    // zeros elsewhere, in bands on the host's pool: each band writes every
    // value of its rows, so the plane is not cleared first on the calling
    // thread.
    Float32Map(Host* host, const XGWorld& world, int32_t rows, int32_t columns, int32_t channel, bool unit = false);
    Float32Map(const Float32Map&) = delete;
    Float32Map& operator=(const Float32Map&) = delete;
    ~Float32Map();

    // Frees the plane and the row table.
    void FreePlane();

    int32_t GetRows() const { return fRows; }
    int32_t GetColumns() const { return fColumns; }
    bool IsAllocated() const { return fAllocated; }
    float* GetPlane() const { return fPlane.get(); }
    float* GetRow(int32_t r) const { return fRowTable[r]; }
    // Row 0 for a negative index, the last row for an index >= rows.
    float* GetRowClamped(int32_t r) const;
    Host* GetHost() const { return fHost; }

    // value = weight / 1024, or value x weight / 1024, over the common rows
    // and columns.
    void ReadProcessMap(const ProcessMap& map);
    void MultiplyByProcessMap(const ProcessMap& map);
    void Fill(float x);
    // Copies every row into a map of the same size (the common area otherwise).
    void CopyTo(Float32Map& other) const;

    // World readings over the rows and columns the map and the world share.
    // Unit: measure / 255 for codes 0..11 and code 13; code 12 leaves zeros.
    void ReadChannelUnit(const XGWorld& world, int32_t channel);
    // Bytes: measure 0..255 for codes 0..12, in bands; code 13 leaves zeros.
    void ReadChannelBytes(const XGWorld& world, int32_t channel);
    // The world's byte measure (unit: its unit reading) where the world
    // reaches and zeros elsewhere, in bands on the host's pool: every value
    // of the map is written, whatever it held before.
    void ReadChannelEveryValue(Host* host, const XGWorld& world, int32_t channel, bool unit);
    // 1 where measure >= threshold, else 0, codes 0..12, in bands.
    void ReadChannelThresholded(const XGWorld& world, int32_t channel, uint8_t threshold);
    // value = measure x scale / 255 inside the clip rectangle (all of the map
    // without one), limited to the world's size.
    void ReadLuma(const XGWorld& world, float scale, const Rect* clip = nullptr);
    void ReadSaturation(const XGWorld& world, float scale, const Rect* clip = nullptr);
    void ReadRed(const XGWorld& world, float scale, const Rect* clip = nullptr);
    void ReadGreen(const XGWorld& world, float scale, const Rect* clip = nullptr);
    void ReadBlue(const XGWorld& world, float scale, const Rect* clip = nullptr);

    // Each pixel of the common area becomes opaque grey g = trunc(value x
    // 255) limited to 0..255.
    void WriteGrey(XGWorld& world) const;
    // 5x5 binomial smoothing into a map of the same size (which may be this
    // one); taps outside the map are dropped without renormalising.
    void BlurBinomial(Float32Map& destination) const;
    // This map receives the rectangle (top, left, bottom, right) of the
    // source, with the source's edge rows and columns repeated where the
    // rectangle reaches past them; a rectangle wholly outside gives zeros.
    void CopyRegionClamped(const Float32Map& source, const Rect& rect);
    // Separable triangle (or box) blur into a map of the same size (which may
    // be this one): radii scaled by 1.54, the horizontal one divided by the
    // host's pixel aspect; a radius below 0.05 does not blur; both 0 copy.
    // maximum: 1 for unit maps, 255 for byte maps.  In bands when the host
    // offers a pool.
    void Blur(float radiusX, float radiusY, Host* host, Float32Map& destination, float maximum, bool box);
    // ReadChannelEveryValue(host, world, channel, unit), then Blur(radiusX,
    // radiusY, host, *this, maximum, false) in place, with the same values:
    // each band of rows is read by the thread whose row pass blurs it, just
    // before it does, instead of in a whole pass of its own.  alongside, when
    // given, is called (on whichever thread reads) before each group of rows
    // is read: a caller's own small pieces of work, taken by the reading
    // bands as they go rather than on the calling thread afterwards.
    void ReadChannelEveryValueBlurred(Host* host, const XGWorld& world, int32_t channel, bool unit, float radiusX,
                                      float radiusY, float maximum, const std::function<void()>* alongside = nullptr);
    // ReadChannelEveryValueBlurred(host, world, channel, unit, radiusX,
    // radiusY, maximum, alongside), then Blur(radiusX, radiusY, host, *this,
    // maximum, false) again, with the same values, in one pool cycle: each
    // band of rows read and taken through both blurs by one thread
    // (ChannelTriangleBlur::BlurTwiceInBands).  False where that form does
    // not apply or its sums would not be exact: the map's values are then
    // undefined, and the caller reads and blurs them the plain way.
    // finishRows (may be null) is called with first, end on each run of the
    // map's rows as soon as they hold their values, by the thread that made
    // them (on a false answer, for none or some of the rows).  withoutPool:
    // where the host offers no pool, the same in one sweep on the calling
    // thread (both blurs and finishRows on rows still in the cache).
    bool ReadChannelEveryValueBlurredTwice(Host* host, const XGWorld& world, int32_t channel, bool unit,
                                           float radiusX, float radiusY, float maximum,
                                           const std::function<void()>* alongside = nullptr,
                                           const std::function<void(int32_t, int32_t)>* finishRows = nullptr,
                                           bool withoutPool = false);
    // Blur(radiusX, radiusY, host, destination, maximum, false) twice (the
    // second blur taking the first one's result), into destination, another
    // map of this one's size, in one pool cycle
    // (ChannelTriangleBlur::BlurTwiceInBands): this map is only read.  False
    // where that form does not apply or its sums would not be exact: the
    // destination's values are then undefined and this map is as it was,
    // for the caller to blur the plain way.  finishRows and withoutPool as
    // in ReadChannelEveryValueBlurredTwice.
    bool BlurTwiceInto(float radiusX, float radiusY, Host* host, Float32Map& destination, float maximum,
                       const std::function<void(int32_t, int32_t)>* finishRows = nullptr,
                       bool withoutPool = false);
    // Rows of a result handed over: take(first, end, rows, stride) with row
    // y at rows + (y - first) * stride, valid during the call only (the
    // type of ChannelTriangleBlur<float>::TakeRows).
    using TakeRows = std::function<void(int32_t first, int32_t end, const float* rows, ptrdiff_t stride)>;
    // ReadChannelEveryValueBlurredTwice for a caller that reads each row of
    // the result once, right away: the map is not written (only its size
    // counts); each run of its rows is handed to take as soon as it holds
    // its values, from rows of the thread that made them
    // (ChannelTriangleBlur::BlurTwiceInBandsTaking).  The same answer and
    // conditions; on false the map is to be read and blurred the plain way.
    bool ReadChannelBlurredTwiceTaking(Host* host, const XGWorld& world, int32_t channel, bool unit, float radiusX,
                                       float radiusY, float maximum, const TakeRows& take,
                                       bool withoutPool = false);
    // ReadChannelThresholded(world, channel, threshold), then Blur(radiusX,
    // radiusY, host, *this, maximum, false) in place, with the same values:
    // where the threshold writes every value of the map, each band of rows
    // is thresholded by the thread whose row pass blurs it, just before it
    // does; otherwise the two one after the other.
    void ReadChannelThresholdedBlurred(Host* host, const XGWorld& world, int32_t channel, uint8_t threshold,
                                       float radiusX, float radiusY, float maximum);
    // Blur(radiusX, radiusY, host, *this, maximum, false) in place, of which
    // only the columns listed (ascending, each inside the map) are kept: the
    // map becomes columns.size() wide, its column k holding what Blur leaves
    // in column columns[k].  The sums of the row pass run along whole rows,
    // but only the kept columns' values are made and blurred down.
    void BlurKeepingColumns(float radiusX, float radiusY, Host* host, float maximum,
                            const std::vector<int32_t>& columns);
    // ReadChannelEveryValueBlurred(host, world, channel, false, radiusX,
    // radiusY, maximum), then BlurKeepingColumns(radiusX, radiusY, host,
    // maximum, columns), with the same values: on the pool, where the first
    // blur's sums are exact, its bands also take their rows through the
    // second blur's row pass at the kept columns (the first blur's rows are
    // never stored whole), and one more cycle blurs the kept columns down.
    void ReadBytesBlurredKeepingColumns(Host* host, const XGWorld& world, int32_t channel, float radiusX,
                                        float radiusY, float maximum, const std::vector<int32_t>& columns);

private:
    // cleared: the plane starts as zeros; otherwise its values are unset.
    void AllocatePlane(int32_t rows, int32_t columns, bool cleared = true);
    // Blur's passes; prepare (may be null) writes source rows before the row
    // pass takes them.
    void BlurWith(float radiusX, float radiusY, Host* host, Float32Map& destination, float maximum, bool box,
                  const std::function<void(int32_t, int32_t, float* const*)>* prepare);
    // Both forms of reading into two blurs in bands: rows written and
    // finished, or handed to take (when given) in place of written.
    bool ReadIntoBothBlursInBands(Host* host, const XGWorld& world, int32_t channel, bool unit, float radiusX,
                                  float radiusY, float maximum, const std::function<void()>* alongside,
                                  const std::function<void(int32_t, int32_t)>* finishRows,
                                  const TakeRows* take, bool withoutPool);
    // Columns columns[k] of every row moved to column k, the rows then
    // columns.size() wide.
    void KeepColumns(const std::vector<int32_t>& columns);
    // Whether columns are ascending and inside the map (kBadSizeErr thrown
    // otherwise).
    void CheckKeptColumns(const std::vector<int32_t>& columns) const;
    // The kept columns' lines (line k holding column columns[k] of every row,
    // already blurred along the rows) blurred down by v into the start of
    // the plane, which becomes columns.size() wide.
    void BlurKeptLines(ChannelTriangleBlur<float>& blur, BlurPlane<float>& lines, float v, Host* host,
                       float maximum, int32_t kept);
    template <class Measure>
    void ReadScaled(const XGWorld& world, float factor, const Rect* clip, Measure measure);

    // The plane starts on a whole cache line, so that the pool's bands,
    // which cut rows and columns on whole lines, never write one line
    // together.
    struct PlaneFree {
        void operator()(float* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    int32_t fRows = 0;
    int32_t fColumns = 0;
    std::unique_ptr<float[], PlaneFree> fPlane;
    bool fAllocated = false;
    std::unique_ptr<float*[]> fRowTable;
    Host* fHost = nullptr;
};

// The band renderer of Float32Map::ReadChannelBytes (on the shared pool
// without a host).  With writesEveryValue, each band also writes zeros
// wherever the world does not reach (every value for a channel code it does
// not read).
class Float32MapMPRenderer : public SimpleMPRenderer {
public:
    // unit: the unit reading (ReadChannelUnit's values) instead of the bytes.
    Float32MapMPRenderer(Float32Map& map, const XGWorld& world, int32_t channel, Host* host = nullptr,
                         bool writesEveryValue = false, bool unit = false);
    void RenderRect(const BandRect& rect, int32_t arg, SimpleRenderLineSequence* job) override;
    // Rows top..bottom-1 of the channel's byte measure (or unit reading)
    // into the map, or into rows[r - top] for row r when rows are given.
    void ReadChannelBand(int32_t top, int32_t bottom, float* const* rows = nullptr);

private:
    Float32Map& fMap;
    const XGWorld& fSource;
    int32_t fChannel;
    bool fWritesEveryValue;
    bool fUnit;
};

KIV_END_DEPTH
