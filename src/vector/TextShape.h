// Text as vector shapes: a TextShape maps a run of text in one font and size
// to glyph records, lays them out along a pen line and fills its own picture
// with one shape per glyph and face layer; a TextFace lists the layers that
// turn each glyph into drawn shapes (fill rule, colour, offsets).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "vector/Font.h"
#include "vector/Mapping.h"
#include "vector/Texture.h"
#include "vector/VectorPicture.h"

KIV_BEGIN_DEPTH

struct GlyphRecord {
    uint16_t glyph = 0;
    FixedPoint advance;  // metric units
    Mapping mapping;     // the glyph's placement, written by Layout
};

class BaseFaceLayer {
public:
    BaseFaceLayer() = default;
    virtual ~BaseFaceLayer() = default;
    // Styles the glyph shape: mappings, pen, offset, transfer mode, dashes.
    virtual void Apply(VectorShape& shape, Fract opacity);
    virtual std::unique_ptr<BaseFaceLayer> Clone() const = 0;
    virtual void ShiftHue(Fixed amount) = 0;

    Mapping preMapping;
    Mapping postMapping;
    Fixed penWidth = 0;
    Fixed outlineOffset = 0;
    int32_t transferMode = 0;
    // The source of a bitmap record (kind 7) in the layer's gradient; each
    // styled shape gets a clone.
    std::unique_ptr<BaseBitmap> textureBitmap;
    std::unique_ptr<DashPattern> dashes;

protected:
    void CopyBase(BaseFaceLayer& to) const;
};

class FillFaceLayer : public BaseFaceLayer {
public:
    // fillKind 0 even-odd, 1 winding, other values keep the shape's rule;
    // colour 0xAARRGGBB.
    FillFaceLayer(int32_t fillKind, uint32_t colour) : fillKind(fillKind), colour(colour) {}
    void Apply(VectorShape& shape, Fract opacity) override;
    std::unique_ptr<BaseFaceLayer> Clone() const override;
    void ShiftHue(Fixed amount) override;
    void SetPostMapping(const Mapping& m) { postMapping = m; }

    int32_t fillKind;
    int32_t paintKind = 0;  // 0 the colour, 1 the gradient
    uint32_t colour;
    std::unique_ptr<GradientRecord> gradient;
};

class TextFace {
public:
    TextFace() { fLayers.reserve(5); }
    TextFace(const TextFace& other);
    TextFace& operator=(const TextFace&) = delete;
    // start < 0: the end; removeCount < 0 or beyond the end: all from start.
    void ReplaceLayers(int32_t start, int32_t removeCount, std::vector<std::unique_ptr<BaseFaceLayer>> layers);
    // Adds one styled copy of the shape per layer, in layer order.
    void ApplyLayers(VectorPicture& picture, const VectorShape& shape, Fract opacity) const;
    int32_t Count() const { return int32_t(fLayers.size()); }

private:
    std::vector<std::unique_ptr<BaseFaceLayer>> fLayers;
};

class TextShape {
public:
    TextShape() = default;
    TextShape(const TextShape&) = delete;
    TextShape& operator=(const TextShape&) = delete;

    void SetFont(LFont* font);
    void SetSize(Fixed size);
    void SetFace(const TextFace& face);
    void SetMapping(const Mapping& m) {
        fMapping = m;
        fValid = false;
    }
    // 0 opaque; at 1.0 (kFractOne) or more nothing is laid out.
    void SetTransparency(Fract t) {
        fTransparency = t;
        fValid = false;
    }
    // count bytes: one code per byte, or 16-bit code units in native order
    // when the font reads two bytes per character (and count > 1).
    void SetText(int32_t count, const void* bytes, const FixedPoint& origin);
    void SetTextUnicode(int32_t count, const uint16_t* units, const FixedPoint& origin);
    void ReserveGlyphs(int32_t n);
    void Layout();
    // Copies every laid-out shape with an outline into the destination.
    void AppendToPicture(VectorPicture& destination);

    int32_t GlyphCount() const { return fGlyphCount; }
    const GlyphRecord& Glyph(int32_t i) const { return fRecords[size_t(i)]; }
    Fixed Size() const { return fSize; }
    VectorPicture& Picture() { return fPicture; }

private:
    void AddGlyph(uint16_t glyph);
    LFont* fFont = nullptr;
    int32_t fGlyphCount = 0;
    int32_t fCapacity = 0;
    std::vector<GlyphRecord> fRecords;
    FixedPoint fOrigin;
    Fixed fSize = 0xC0000;
    Mapping fMapping;
    std::unique_ptr<TextFace> fFace;
    Fract fTransparency = 0;
    bool fValid = false;
    VectorPicture fPicture;
};

KIV_END_DEPTH
