// "Safe Levels" on rows of 8-bit BGRA pixels: colour bytes limited to the
// video range 16..235, alpha bytes kept.
//
// ScanLegalRow reads a row once and tells whether every alpha is 255 and
// whether any colour byte lies outside 16..235, so that a caller can limit
// only the rows that need it.  Each has a portable and an AVX2 form, chosen
// by the active kernel path; both give the same answers and bytes.
#pragma once
#include <cstdint>

#include "platform/KernelPath.h"

namespace kivconvert {

struct LegalRowScan {
    bool opaque = true;    // every alpha byte is 255
    bool outside = false;  // some colour byte is below 16 or above 235
};

using LegalRowScanFunction = LegalRowScan (*)(const uint8_t* row, int32_t pixels);
using LegalRowLimitFunction = void (*)(uint8_t* row, int32_t pixels);

LegalRowScanFunction FindLegalRowScan(kivsimd::KernelPath path);
LegalRowLimitFunction FindLegalRowLimit(kivsimd::KernelPath path);

// The active path's forms.
LegalRowScan ScanLegalRow(const uint8_t* row, int32_t pixels);
void LimitRowToLegal(uint8_t* row, int32_t pixels);

}  // namespace kivconvert
