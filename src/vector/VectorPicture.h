// An ordered collection of shapes drawn together under one mapping (a text
// line, a face's layers, the spline editor's overlay).  Shapes draw in the
// order of their keys (lower first, equal keys in list order); when building
// edges runs out of memory the picture frees the edge caches of all its
// shapes and tries again.  Used by one thread at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "vector/Mapping.h"
#include "vector/VectorShape.h"

KIV_BEGIN_DEPTH

class VectorPicture {
public:
    VectorPicture() = default;
    VectorPicture(const VectorPicture&) = delete;
    VectorPicture& operator=(const VectorPicture&) = delete;

    void AddShape(std::unique_ptr<VectorShape> shape, int32_t orderKey);
    // start < 0: the end; deleteCount < 0 or beyond the end: all from start.
    // keys may be null (every key 0).
    void ReplaceShapes(int32_t start, int32_t deleteCount, std::vector<std::unique_ptr<VectorShape>> shapes,
                       const int32_t* keys);
    void SetMapping(const Mapping& m);
    const Mapping& GetMapping() const { return fMapping; }
    const std::vector<int32_t>& GetDrawOrder();
    FixedRect GetBounds();
    void Draw(const RasterTarget& target, int32_t scanMode);
    // Frees every cached edge list; true when there was one.
    bool PurgeEdges();
    int32_t Count() const { return int32_t(fEntries.size()); }
    VectorShape& Shape(int32_t i) { return *fEntries[size_t(i)].shape; }
    int32_t OrderKey(int32_t i) const { return fEntries[size_t(i)].orderKey; }
    bool BoundsDirty() const { return fBoundsDirty; }

private:
    struct Entry {
        std::unique_ptr<VectorShape> shape;
        int32_t orderKey = 0;
    };
    template <typename Fn>
    void WithPictureMapping(VectorShape& shape, Fn&& fn);
    std::vector<Entry> fEntries;
    Mapping fMapping;
    MappingType fMappingType = 0;
    FixedRect fBounds;
    bool fBoundsDirty = false;
    std::vector<int32_t> fDrawOrder;
    bool fHasOrder = false;
};

KIV_END_DEPTH
