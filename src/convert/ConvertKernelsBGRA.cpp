// Row kernels of the conversions whose first cell has a BGRA source.
#include "convert/ConvertArith.h"

namespace kivconvert::detail {

void FillBGRASourceKernels(KernelTable& table) {
    FillKernelsOfSource<kBGRA8>(table);
    FillKernelsOfSource<kBGRA16w4000>(table);
    FillKernelsOfSource<kBGRA16wFFFF>(table);
    FillKernelsOfSource<kBGRA16w8000>(table);
    FillKernelsOfSource<kBGRAF>(table);
}

}  // namespace kivconvert::detail
