/*
 * Keeps a list of shapes with order keys and draws or measures them under a shared mapping. Draw
 * and GetBounds both go through WithPictureMapping, which lends each shape the combined mapping,
 * retries after freeing edges when memory runs out, and then restores the shape's own mapping.
 * Draw order and bounds are cached, and changes to the list mark both stale.
 */
#include "vector/VectorPicture.h"

#include <algorithm>
#include <new>

KIV_BEGIN_DEPTH

void VectorPicture::AddShape(std::unique_ptr<VectorShape> shape, int32_t orderKey) {
    if (fEntries.size() == fEntries.capacity()) fEntries.reserve(fEntries.size() + std::max<size_t>(32, fEntries.size() / 2));
    fEntries.push_back({std::move(shape), orderKey});
    fBoundsDirty = true;
    fHasOrder = false;
}

// The range is clamped first: with 5 entries, start 3 and deleteCount 9 remove two, and start 7
// appends. Erasing leaves s as the right place to insert. When given, keys needs one value for
// each new shape.
void VectorPicture::ReplaceShapes(int32_t start, int32_t deleteCount, std::vector<std::unique_ptr<VectorShape>> shapes,
                                  const int32_t* keys) {
    const int32_t count = int32_t(fEntries.size());
    const int32_t s = start < 0 || start > count ? count : start;
    const int32_t d = deleteCount < 0 || deleteCount > count - s ? count - s : deleteCount;
    fEntries.erase(fEntries.begin() + s, fEntries.begin() + s + d);
    std::vector<Entry> inserted;
    inserted.reserve(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) inserted.push_back({std::move(shapes[i]), keys ? keys[i] : 0});
    fEntries.insert(fEntries.begin() + s, std::make_move_iterator(inserted.begin()),
                    std::make_move_iterator(inserted.end()));
    fBoundsDirty = true;
    fHasOrder = false;
}

void VectorPicture::SetMapping(const Mapping& m) {
    // An equal mapping keeps the cached bounds. The draw order does not depend on the mapping, so
    // it stays valid.
    if (EqualMapping(m, fMapping)) return;
    fMapping = m;
    fMappingType = GetMappingType(m);
    fBoundsDirty = true;
}

// Sorts indices, not entries, so Shape(i) keeps its meaning. Only a strictly lower key moves
// ahead, which keeps equal keys in list order. Keys 2, 0, 1 give the order 1, 2, 0.
const std::vector<int32_t>& VectorPicture::GetDrawOrder() {
    if (fHasOrder) return fDrawOrder;
    const int32_t count = int32_t(fEntries.size());
    fDrawOrder.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) fDrawOrder[size_t(i)] = i;
    const bool keyed = std::any_of(fEntries.begin(), fEntries.end(), [](const Entry& e) { return e.orderKey != 0; });
    if (keyed && count >= 2) {
        auto key = [&](int32_t i) { return fEntries[size_t(fDrawOrder[size_t(i)])].orderKey; };
        for (int32_t i = 0; i < count; ++i) {
            bool swapped = false;
            for (int32_t j = count - 1; j > i; --j) {
                if (key(j) < key(j - 1)) {
                    std::swap(fDrawOrder[size_t(j)], fDrawOrder[size_t(j - 1)]);
                    swapped = true;
                }
            }
            if (!swapped) break;
        }
    }
    fHasOrder = true;
    return fDrawOrder;
}

// fn can run more than once, so it must bear being repeated after a failed try. When no shape has
// edges left to free, the shape gets its own mapping back and the failure goes to the caller.
template <typename Fn>
void VectorPicture::WithPictureMapping(VectorShape& shape, Fn&& fn) {
    const Mapping own = shape.GetMapping();
    if (fMappingType != 0) {
        Mapping combined = own;
        ConcatMapping(fMapping, combined);
        shape.SetMapping(combined);
    }
    for (;;) {
        try {
            fn();
            break;
        } catch (const std::bad_alloc&) {
            if (!PurgeEdges()) {
                shape.SetMapping(own);
                throw;
            }
        }
    }
    shape.SetMapping(own);
}

FixedRect VectorPicture::GetBounds() {
    if (fBoundsDirty) {
        FixedRect r;
        for (Entry& e : fEntries) {
            if (!e.shape->Block() || e.shape->Block()->ContourCount() < 1) continue;
            WithPictureMapping(*e.shape, [&] {
                const FixedRect b = e.shape->GetBounds();
                if (b.Empty()) return;
                r.left = std::min(r.left, b.left);
                r.top = std::min(r.top, b.top);
                r.right = std::max(r.right, b.right);
                r.bottom = std::max(r.bottom, b.bottom);
            });
        }
        // Stored only after the whole loop, so a failure on the way leaves the bounds dirty.
        fBounds = r;
        fBoundsDirty = false;
    }
    return fBounds;
}

void VectorPicture::Draw(const RasterTarget& target, int32_t scanMode) {
    const std::vector<int32_t> order = GetDrawOrder();
    for (const int32_t i : order) {
        VectorShape& s = *fEntries[size_t(i)].shape;
        WithPictureMapping(s, [&] { s.Draw(target, scanMode); });
    }
}

bool VectorPicture::PurgeEdges() {
    bool any = false;
    // The |= does not short-circuit, so every shape is purged even after the first one reports
    // edges.
    for (Entry& e : fEntries) any |= e.shape->PurgeEdges();
    return any;
}

KIV_END_DEPTH
