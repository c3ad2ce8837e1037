// Row kernels of the conversions whose first cell has a RGBA source.
#include "convert/ConvertArith.h"

namespace kivconvert::detail {

void FillRGBASourceKernels(KernelTable& table) {
    FillKernelsOfSource<kRGBA8>(table);
    FillKernelsOfSource<kRGBA16w4000>(table);
    FillKernelsOfSource<kRGBA16wFFFF>(table);
    FillKernelsOfSource<kRGBA16w8000>(table);
    FillKernelsOfSource<kRGBAF>(table);
}

}  // namespace kivconvert::detail
