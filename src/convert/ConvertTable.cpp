// The dispatch table of the conversions: every (mode, source, destination)
// cell to the conversion that serves it, built once from the kernels of the
// four source layouts and the sharing rules.
#include <cstring>

#include "convert/ConvertArith.h"
#include "convert/ConvertKernels.h"

namespace kivconvert {

// The cursor holds no row count, so the caller must take the height from the plane and stop by
// itself.
ImageRowCursor* InitImageRowCursor(ImageRowCursor* cursor, const ConvPlane& image) {
    cursor->width = image.width;
    if (image.bottomUp) {
        // With height 0 the cursor stays at base instead of one row before it. Three bottom-up
        // rows of 100 bytes start at base + 200 and step by -100.
        const ptrdiff_t last = image.height > 0 ? ptrdiff_t(image.height - 1) : 0;
        cursor->row = image.base + last * ptrdiff_t(image.rowBytes);
        cursor->stride = -image.rowBytes;
    } else {
        cursor->row = image.base;
        cursor->stride = image.rowBytes;
    }
    return cursor;
}

namespace {

// Tests run from special to general: a one-channel destination drops the mode first, so Legal into
// Alpha never gets a legal-range letter. Premul goes through the same depth tests as Straight.
char FamilyOf(ConversionMode mode, PixelFormat source, PixelFormat destination) {
    const Depth sd = DepthOf(source);
    const Depth dd = DepthOf(destination);
    if (IsOneChannel(destination)) mode = ConversionMode::Straight;
    // The string is indexed by the value of Depth, so reordering that enum would hand out wrong
    // letters.
    if (mode == ConversionMode::Legal) return "6879T"[int(sd)];  // by source depth: 8, 16w4000, 16wFFFF, 16w8000, F
    const bool into8or8000 = dd == Depth::D8 || dd == Depth::D16w8000;
    if (sd == Depth::D16w4000 && into8or8000) return '3';
    if (sd == Depth::D16w8000 && into8or8000) return '4';
    if (sd == Depth::F && (into8or8000 || dd == Depth::D16wFFFF)) return '5';
    return 's';
}

struct Table {
    ConversionInfo cells[kConversionModeCount][kPixelFormatCount][kPixelFormatCount];

    Table() {
        detail::KernelTable kernels;
        std::memset(&kernels, 0, sizeof kernels);
        // The four fills must all finish before the loop below, which copies the pointers out of
        // this temporary table.
        detail::FillAlphaSourceKernels(kernels);
        detail::FillARGBSourceKernels(kernels);
        detail::FillBGRASourceKernels(kernels);
        detail::FillRGBASourceKernels(kernels);
        for (int m = 0; m < kConversionModeCount; ++m)
            for (int s = 0; s < kPixelFormatCount; ++s)
                for (int d = 0; d < kPixelFormatCount; ++d) {
                    const auto mode = ConversionMode(m);
                    // For example, Legal RGBA8 into Alpha8 becomes Straight BGRA8 into Alpha8, and
                    // the kernel is fetched from that slot.
                    const ConversionCell first = CanonicalCell(mode, PixelFormat(s), PixelFormat(d));
                    ConversionInfo& info = cells[m][s][d];
                    info.cell = first;
                    info.kernel = kernels[int(first.mode)][int(first.source)][int(first.destination)];
                    info.family = FamilyOf(mode, PixelFormat(s), PixelFormat(d));
                    info.oneChannelDestination = IsOneChannel(PixelFormat(d));
                }
    }
};

// Built on the first call and constant afterwards. C++ runs the initialisation once even when
// threads race, and pointers into the table stay valid until static destruction.
const Table& TheTable() {
    static const Table table;
    return table;
}

bool IsFormat(PixelFormat f) { return int(f) >= 0 && int(f) < kPixelFormatCount; }

}  // namespace

const ConversionInfo* FindConversion(ConversionMode mode, PixelFormat source, PixelFormat destination) {
    if (!IsFormat(source) || !IsFormat(destination) || int(mode) >= kConversionModeCount) return nullptr;
    return &TheTable().cells[int(mode)][int(source)][int(destination)];
}

// Uses the first cell served, not the cell asked for, so cells that share a conversion give the
// same name.
std::string ConversionName(const ConversionInfo& info) {
    std::string name = "Convert";
    name += PixelFormatName(info.cell.source);
    name += "To";
    name += PixelFormatName(info.cell.destination);
    name += ConversionModeSuffix(info.cell.mode);
    return name;
}

// Gives an empty string when the lookup finds no conversion.
std::string ConversionName(ConversionMode mode, PixelFormat source, PixelFormat destination) {
    const ConversionInfo* info = FindConversion(mode, source, destination);
    return info ? ConversionName(*info) : std::string();
}

// The result reports only the lookup: planes without a common area still give true.
bool ConvertPlanes(ConversionMode mode, PixelFormat source, PixelFormat destination, const ConvPlane& src,
                   const ConvPlane& dst) {
    const ConversionInfo* info = FindConversion(mode, source, destination);
    if (!info) return false;
    info->kernel(src, dst);
    return true;
}

}  // namespace kivconvert
