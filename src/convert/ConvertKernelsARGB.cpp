// Row kernels of the conversions whose first cell has a ARGB source.
#include "convert/ConvertArith.h"

namespace kivconvert::detail {

void FillARGBSourceKernels(KernelTable& table) {
    FillKernelsOfSource<kARGB8>(table);
    FillKernelsOfSource<kARGB16w4000>(table);
    FillKernelsOfSource<kARGB16wFFFF>(table);
    FillKernelsOfSource<kARGB16w8000>(table);
    FillKernelsOfSource<kARGBF>(table);
}

}  // namespace kivconvert::detail
