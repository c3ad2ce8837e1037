#include "XPlatform/Classes/XIImageNative.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

KIV_BEGIN_DEPTH

namespace {
size_t PageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : size_t(4096);
}
int32_t DefaultWhiteFor(int32_t depth) { return depth == 64 ? 0x8000 : 255; }

// Zeroed pages for a large image (size a whole number of pages).  From two
// megabytes on, the block starts on a large-page boundary and asks for large
// pages: a frame's first writes then fault a few times instead of thousands
// of times, which on some systems costs more than the effect's own work.
// Unmapped whole with munmap(block, size).  Null when the system refuses.
void* MapPixels(size_t size) {
    constexpr size_t kLargePage = size_t(2) << 20;
    if (size < kLargePage) {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    if (size > SIZE_MAX - kLargePage) return nullptr;
    void* whole = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (whole == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(whole);
    const uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    // The pages before and after the aligned block go back at once.
    if (aligned > start) munmap(whole, aligned - start);
    const size_t tail = (start + size + kLargePage) - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* block = reinterpret_cast<void*>(aligned);
    (void)madvise(block, size, MADV_HUGEPAGE);  // a hint: without large pages it works as before
    return block;
}
}  // namespace

XIImageNative::XIImageNative(int32_t depth, int32_t width, int32_t height) {
    Free();
    Allocate(depth, width, height);
    fColorSpace = kColorSpaceBGRA;
    SetWhiteLevel(DefaultWhiteFor(depth));
}

XIImageNative::~XIImageNative() { Free(); }

int32_t XIImageNative::Retain() { return ++fRefCount; }

int32_t XIImageNative::Release() {
    const int32_t count = --fRefCount;
    if (count == 0) delete this;
    return count;
}

int32_t XIImageNative::SetBottomUp(bool bottomUp) {
    if (bottomUp == fBottomUp) return 0;
    const int32_t height = GetHeight();
    fBottomUp = bottomUp;
    if (bottomUp) {
        fBounds.top = int16_t(-height);
        fBounds.bottom = 0;
    } else {
        fBounds.top = 0;
        fBounds.bottom = int16_t(height);
    }
    return 0;
}

int32_t XIImageNative::SetColorSpace(int32_t code) {
    fColorSpace = code;
    return 0;
}

int32_t XIImageNative::SetWhiteLevel(int32_t level) {
    fWhiteLevel = level;
    return 0;
}

int32_t XIImageNative::Resize(int32_t depth, int32_t width, int32_t height) {
    const int32_t clampedWidth = width > kMaxWidth ? kMaxWidth : width;
    if (fBase != nullptr && depth == GetBitDepth() && clampedWidth == GetWidth() && height == GetHeight())
        return 0;
    const int16_t err = Allocate(depth, width, height);
    if (err == 0) SetWhiteLevel(DefaultWhiteFor(depth));
    return err;
}

void XIImageNative::NormalizeBounds() {
    if (fBounds.bottom < fBounds.top) std::swap(fBounds.top, fBounds.bottom);
    if (fBounds.right < fBounds.left) std::swap(fBounds.left, fBounds.right);
}

void XIImageNative::SelectField(bool second) {
    if (fBase != nullptr && second != fBottomUp) fBase = static_cast<uint8_t*>(fBase) + fRowBytes;
    fRowBytes *= 2;
    // Integer division truncates toward zero, also for the negative tops of
    // bottom-up bounds.
    fBounds.bottom = int16_t((int32_t(fBounds.top) + fBounds.bottom) / 2);
}

void XIImageNative::AttachPixels(int32_t width, int32_t height, int32_t rowBytes, void* base) {
    fBottomUp = height < 0;
    const int32_t rows = height < 0 ? -height : height;
    fBounds = MakeRect(0, 0, int16_t(rows), int16_t(width));
    fReserved = 0;
    fRowBytes = rowBytes;
    fBase = base;
    fColorSpace = kColorSpaceBGRA;
    SetWhiteLevel(255);
}

int16_t XIImageNative::Allocate(int32_t depth, int32_t width, int32_t height) {
    Free();
    if (depth == 0 || width == 0 || height == 0) return kImageErrBadSize;
    // Sizes are computed without wrapping: a negative depth, or more rows than
    // the 16-bit bounds hold, is refused rather than turned into another size.
    const int64_t rows = height < 0 ? -int64_t(height) : int64_t(height);
    if (depth < 0 || rows > kMaxHeight) return kImageErrBadSize;
    errno = 0;
    int64_t columns = width < 0 ? -int64_t(width) : int64_t(width);
    if (columns > kMaxWidth) columns = kMaxWidth;
    const int64_t rowBytes = ((int64_t(depth) * columns + 31) & ~int64_t(31)) / 8;
    if (rowBytes > std::numeric_limits<int32_t>::max()) return kImageErrBadSize;
    size_t size = size_t(rowBytes) * size_t(rows);

    void* base = nullptr;
    if (size >= kLargeImageBytes) {
        const size_t page = PageSize();
        size = (size + page - 1) / page * page;
        void* block = MapPixels(size);
        if (block != nullptr) {
            fHandle = block;
            base = block;
            fMappedSize = size;
        } else {
            fMappedSize = 0;
        }
    }
    if (base == nullptr) {
        // Zeroed heap memory with room to round the base up to 4 bytes.
        void* block = std::calloc(size + 4, 1);
        if (block != nullptr) {
            fHandle = block;
            const uintptr_t address = (reinterpret_cast<uintptr_t>(block) + 3) & ~uintptr_t(3);
            base = reinterpret_cast<void*>(address);
        }
    }
    if (base == nullptr) return kImageErrNoMemory;

    fBase = base;
    fRowBytes = int32_t(rowBytes);
    const int32_t signedColumns = width < 0 ? -int32_t(columns) : int32_t(columns);
    fBounds = MakeRect(0, 0, int16_t(height), int16_t(signedColumns));
    NormalizeBounds();
    fDepth = depth;
    fBottomUp = height > 0;
    fOwnsMemory = true;
    return 0;
}

void XIImageNative::Free() {
    if (fOwnsMemory && fHandle != nullptr) {
        if (fMappedSize != 0) munmap(fHandle, fMappedSize);
        else std::free(fHandle);
    }
    fHandle = nullptr;
    fMappedSize = 0;
    fBottomUp = true;
    fBase = nullptr;
    fBounds = Rect{};
    fReserved = 0;
    fDepth = 0;
    fRowBytes = 0;
    fOwnsMemory = false;
}

KIV_END_DEPTH
