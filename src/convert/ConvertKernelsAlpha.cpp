// Row kernels of the conversions whose first cell has a Alpha source.
#include "convert/ConvertArith.h"

namespace kivconvert::detail {

void FillAlphaSourceKernels(KernelTable& table) {
    FillKernelsOfSource<kAlpha8>(table);
    FillKernelsOfSource<kAlpha16w4000>(table);
    FillKernelsOfSource<kAlpha16wFFFF>(table);
    FillKernelsOfSource<kAlpha16w8000>(table);
    FillKernelsOfSource<kAlphaF>(table);
}

}  // namespace kivconvert::detail
