/*
 * Turns a run of text into placed vector shapes and copies them into a picture. Characters become
 * glyph records through the font; the layout then walks the records along a pen line and passes
 * each glyph through the face, which adds one styled copy per layer. Changing an input only marks
 * the layout stale, and the next append rebuilds it. The font has to be set before the text,
 * because the records hold that font's glyph numbers and advances.
 */
#include "vector/TextShape.h"

#include <algorithm>
#include <cstring>

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- face layers

void BaseFaceLayer::Apply(VectorShape& shape, Fract) {
    // The pre mapping goes in first, then the glyph's own placement, then the post mapping, so a
    // post offset is measured after the glyph has been sized and placed.
    Mapping m = preMapping;
    ConcatMapping(shape.GetMapping(), m);
    ConcatMapping(postMapping, m);
    shape.SetMapping(m);
    shape.SetPenWidth(penWidth);
    shape.SetOutlineOffset(outlineOffset);
    shape.transferMode = transferMode;
    shape.SetTexture(textureBitmap.get());
    if (dashes) {
        // Works on a copy, so the layer keeps its fractions and the next glyph is measured on its
        // own outline. With an outline 200 long, a length of -0.25 becomes 50; positive lengths
        // stay as they are.
        auto copy = std::make_unique<DashPattern>(*dashes);
        bool negative = copy->phase < 0;
        for (const double l : copy->lengths) negative |= l < 0;
        if (negative) {
            // Negative values are fractions of the outline's length,
            // measured without the shape's mapping.
            VectorShape measured(shape);
            measured.SetMapping(Mapping{});
            const double L = measured.GetLength(0);
            if (copy->phase < 0) copy->phase = -copy->phase * L;
            for (double& l : copy->lengths)
                if (l < 0) l = -l * L;
        }
        shape.SetDashes(std::move(copy));
    }
}

void BaseFaceLayer::CopyBase(BaseFaceLayer& to) const {
    to.preMapping = preMapping;
    to.postMapping = postMapping;
    to.penWidth = penWidth;
    to.outlineOffset = outlineOffset;
    to.transferMode = transferMode;
    if (textureBitmap) to.textureBitmap = textureBitmap->Clone();
    if (dashes) to.dashes = std::make_unique<DashPattern>(*dashes);
}

void FillFaceLayer::Apply(VectorShape& shape, Fract opacity) {
    // The two numberings are opposite: layer kind 0 is fill type 1 of the shape, and kind 1 is
    // fill type 0.
    if (fillKind == 0) shape.SetFillType(1);
    else if (fillKind == 1) shape.SetFillType(0);
    BaseFaceLayer::Apply(shape, opacity);
    if (paintKind == 1 && gradient) {
        std::unique_ptr<GradientRecord> copy = CopyGradientRecord(gradient.get());
        ScaleGradientOpacity(copy.get(), opacity);
        shape.SetGradient(std::move(copy));
        return;
    }
    // Also reached for paint kind 1 without a gradient. Only the alpha byte is scaled: at half
    // opacity 0x80 becomes 0x40.
    uint32_t c = colour;
    if (opacity != kFractOne) c = (c & 0x00FFFFFFu) | uint32_t(FractMultiply(opacity, int32_t(c >> 24))) << 24;
    shape.SetColor(c);
}

std::unique_ptr<BaseFaceLayer> FillFaceLayer::Clone() const {
    auto layer = std::make_unique<FillFaceLayer>(fillKind, colour);
    CopyBase(*layer);
    layer->paintKind = paintKind;
    if (gradient) layer->gradient = CopyGradientRecord(gradient.get());
    return layer;
}

void FillFaceLayer::ShiftHue(Fixed amount) {
    if (paintKind == 0) colour = RotateHue(colour, amount);
    else if (gradient) RotateGradientHue(gradient.get(), amount);
}

TextFace::TextFace(const TextFace& other) {
    fLayers.reserve(std::max<size_t>(5, other.fLayers.size()));
    for (const auto& layer : other.fLayers) fLayers.push_back(layer->Clone());
}

void TextFace::ReplaceLayers(int32_t start, int32_t removeCount, std::vector<std::unique_ptr<BaseFaceLayer>> layers) {
    const int32_t n = int32_t(fLayers.size());
    // Start is settled first, because it limits the count. With three layers, start -1 becomes 3
    // and the count 0, so the new layers are appended; start 0 with count -1 replaces the whole
    // list.
    if (start < 0 || start > n) start = n;
    if (removeCount < 0 || removeCount > n - start) removeCount = n - start;
    fLayers.erase(fLayers.begin() + start, fLayers.begin() + start + removeCount);
    fLayers.insert(fLayers.begin() + start, std::make_move_iterator(layers.begin()),
                   std::make_move_iterator(layers.end()));
}

void TextFace::ApplyLayers(VectorPicture& picture, const VectorShape& shape, Fract opacity) const {
    for (const auto& layer : fLayers) {
        // Each layer starts from the glyph as passed in, so one layer's mapping or pen does not
        // carry over into the next.
        auto copy = std::make_unique<VectorShape>(shape);
        layer->Apply(*copy, opacity);
        picture.AddShape(std::move(copy), 0);
    }
}

// ---------------------------------------------------------------- text shape

void TextShape::SetFont(LFont* font) {
    if (font == fFont) return;
    fFont = font;
    fValid = false;
}

void TextShape::SetSize(Fixed size) {
    if (size == fSize) return;
    fSize = size;
    fValid = false;
}

void TextShape::SetFace(const TextFace& face) {
    fFace = std::make_unique<TextFace>(face);
    fValid = false;
}

void TextShape::ReserveGlyphs(int32_t n) {
    if (n <= 0) {
        fRecords.clear();
        fRecords.shrink_to_fit();
        fCapacity = 0;
        fGlyphCount = 0;
        return;
    }
    // Storage of the right size is reused uncleared: the count restarts at zero, and AddGlyph
    // rewrites the glyph and advance of each record it takes.
    if (n != fCapacity || fRecords.empty()) {
        fRecords.assign(size_t(n), GlyphRecord{});
        fCapacity = n;
    }
    fGlyphCount = 0;
}

void TextShape::AddGlyph(uint16_t glyph) {
    // Glyph 1 is a lead byte waiting for its trail byte: no record.
    if (glyph == 1 || fGlyphCount >= fCapacity) return;
    GlyphRecord& r = fRecords[size_t(fGlyphCount++)];
    r.glyph = glyph;
    r.advance = fFont->GetGlyphAdvance(glyph);
}

void TextShape::SetText(int32_t count, const void* bytes, const FixedPoint& origin) {
    fOrigin = origin;
    fValid = false;
    if (!fFont || count <= 0 || !bytes) {
        ReserveGlyphs(0);
        return;
    }
    const int32_t per = fFont->bytesPerChar > 0 ? fFont->bytesPerChar : 1;
    // A single byte is one character code even when the font takes two bytes per character.
    // Otherwise a leftover byte is dropped: 5 bytes at two per character give 2 units.
    const int32_t n = count == 1 ? 1 : count / per;
    ReserveGlyphs(n);
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (per == 1 || count == 1) {
        for (int32_t i = 0; i < n; ++i) AddGlyph(fFont->CharToGlyph(b[i]));
    } else {
        std::vector<uint16_t> units(static_cast<size_t>(n));
        std::memcpy(units.data(), b, size_t(n) * 2);
        for (int32_t j = 0; j < n; ++j) {
            const uint16_t prev = j > 0 ? units[size_t(j - 1)] : 1;
            const uint16_t next = j + 1 < n ? units[size_t(j + 1)] : 1;
            AddGlyph(fFont->UnicodeToGlyph(units[size_t(j)], prev, next));
        }
    }
    // The font can serve other runs, so a lead byte left unfinished here must not carry into the
    // next one.
    fFont->ResetEncoder();
}

void TextShape::SetTextUnicode(int32_t count, const uint16_t* units, const FixedPoint& origin) {
    fOrigin = origin;
    fValid = false;
    if (!fFont || count <= 0 || !units) {
        ReserveGlyphs(0);
        return;
    }
    ReserveGlyphs(count);
    for (int32_t j = 0; j < count; ++j) {
        const uint16_t prev = j > 0 ? units[j - 1] : 1;
        const uint16_t next = j + 1 < count ? units[j + 1] : 1;
        AddGlyph(fFont->UnicodeToGlyph(units[j], prev, next));
    }
}

void TextShape::Layout() {
    fPicture.ReplaceShapes(0, -1, {}, nullptr);
    if (fTransparency < kFractOne && fFont) {
        Mapping base = fMapping;
        // The scale is the size over 128: 12.0 gives 0x1800, or 0.09375, so an outline 128 units
        // high comes out 12 high before fMapping.
        ScaleMapping(base, fSize >> 7, fSize >> 7, 0, 0);
        FixedPoint pen = fOrigin;
        for (int32_t i = 0; i < fGlyphCount; ++i) {
            GlyphRecord& r = fRecords[size_t(i)];
            Mapping m = base;
            MoveMapping(m, pen.x, pen.y);
            r.mapping = m;
            // Advances are fractions of an em, so 0.5 at size 12 moves the pen by 6. fMapping does
            // not affect the step.
            pen.x += FixedMultiply(fSize, r.advance.x);
            pen.y += FixedMultiply(fSize, r.advance.y);
            std::unique_ptr<VectorShape> shape = fFont->NewGlyphShape(r.glyph);
            shape->SetMapping(m);
            if (fFace) fFace->ApplyLayers(fPicture, *shape, kFractOne - fTransparency);
            else fPicture.AddShape(std::move(shape), 0);
        }
    }
    fValid = true;
}

void TextShape::AppendToPicture(VectorPicture& destination) {
    if (!fValid) Layout();
    for (int32_t i = 0; i < fPicture.Count(); ++i) {
        VectorShape& s = fPicture.Shape(i);
        // Glyphs without an outline, such as a space, have already moved the pen in Layout and
        // need no shape here.
        if (!s.Block() || s.Block()->ContourCount() < 1) continue;
        // The laid-out shape stays untouched, so the text can be appended again without the
        // picture's mapping being applied twice.
        auto copy = std::make_unique<VectorShape>(s);
        Mapping m = copy->GetMapping();
        ConcatMapping(fPicture.GetMapping(), m);
        copy->SetMapping(m);
        copy->AnchorTexture();
        destination.AddShape(std::move(copy), fPicture.OrderKey(i));
    }
}

KIV_END_DEPTH
