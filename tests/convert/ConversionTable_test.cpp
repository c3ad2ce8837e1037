// Every (mode, source, destination) cell of the conversion tables reaches the
// conversion the tables name, with that conversion's own kernel, and cells
// share a conversion exactly when the tables say so.  The expected names come
// from the published job lists of the first converter family and from the
// naming rule of the second, written out here independently of the code.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "convert/ConvertKernels.h"
#include "convert/PixelFormat.h"

namespace ConversionTableTests {
using namespace kivconvert;

namespace {

// One conversion together with the cells it serves, for conversions whose name spells only one of
// those cells. ExpectedNames splits the pairs at white space and at '>', and each format must be
// spelled exactly as PixelFormatName gives it.
struct SharedJob {
    const char* name;
    const char* pairs;  // "Src>Dst Src>Dst ..."
};

// Straight-mode jobs of the first family (each serves the cell its name
// spells, plus the shared pairs listed further down).
const char* const kStraightJobs[] = {
    "ConvertAlpha8ToAlpha8", "ConvertAlpha8ToAlpha16w4000", "ConvertAlpha8ToAlpha16wFFFF",
    "ConvertAlpha8ToAlpha16w8000", "ConvertAlpha8ToAlphaF", "ConvertAlpha8ToARGB8",
    "ConvertAlpha8ToARGB16w4000", "ConvertAlpha8ToARGB16wFFFF", "ConvertAlpha8ToARGB16w8000",
    "ConvertAlpha8ToARGBF", "ConvertAlpha8ToBGRA8", "ConvertAlpha8ToBGRA16w4000",
    "ConvertAlpha8ToBGRA16wFFFF", "ConvertAlpha8ToBGRA16w8000", "ConvertAlpha8ToBGRAF",
    "ConvertAlpha8ToRGBA8", "ConvertAlpha8ToRGBA16w4000", "ConvertAlpha8ToRGBA16wFFFF",
    "ConvertAlpha8ToRGBA16w8000", "ConvertAlpha8ToRGBAF", "ConvertAlpha16w4000ToAlpha16w4000",
    "ConvertAlpha16w4000ToAlpha16wFFFF", "ConvertAlpha16w4000ToAlphaF", "ConvertAlpha16w4000ToARGB16w4000",
    "ConvertAlpha16w4000ToARGB16wFFFF", "ConvertAlpha16w4000ToARGBF", "ConvertAlpha16w4000ToBGRA16w4000",
    "ConvertAlpha16w4000ToBGRA16wFFFF", "ConvertAlpha16w4000ToBGRAF", "ConvertAlpha16w4000ToRGBA16w4000",
    "ConvertAlpha16w4000ToRGBA16wFFFF", "ConvertAlpha16w4000ToRGBAF", "ConvertAlpha16wFFFFToAlpha8",
    "ConvertAlpha16wFFFFToAlpha16w4000", "ConvertAlpha16wFFFFToAlpha16w8000", "ConvertAlpha16wFFFFToAlphaF",
    "ConvertAlpha16wFFFFToARGB8", "ConvertAlpha16wFFFFToARGB16w4000", "ConvertAlpha16wFFFFToARGB16wFFFF",
    "ConvertAlpha16wFFFFToARGB16w8000", "ConvertAlpha16wFFFFToARGBF", "ConvertAlpha16wFFFFToBGRA8",
    "ConvertAlpha16wFFFFToBGRA16w4000", "ConvertAlpha16wFFFFToBGRA16wFFFF",
    "ConvertAlpha16wFFFFToBGRA16w8000", "ConvertAlpha16wFFFFToBGRAF", "ConvertAlpha16wFFFFToRGBA8",
    "ConvertAlpha16wFFFFToRGBA16w4000", "ConvertAlpha16wFFFFToRGBA16wFFFF",
    "ConvertAlpha16wFFFFToRGBA16w8000", "ConvertAlpha16wFFFFToRGBAF", "ConvertAlpha16w8000ToAlphaF",
    "ConvertAlpha16w8000ToARGB16w4000", "ConvertAlpha16w8000ToARGB16wFFFF", "ConvertAlpha16w8000ToARGBF",
    "ConvertAlpha16w8000ToBGRA16w4000", "ConvertAlpha16w8000ToBGRA16wFFFF", "ConvertAlpha16w8000ToBGRAF",
    "ConvertAlpha16w8000ToRGBA16w4000", "ConvertAlpha16w8000ToRGBA16wFFFF", "ConvertAlpha16w8000ToRGBAF",
    "ConvertAlphaFToAlpha16w4000", "ConvertAlphaFToAlphaF", "ConvertAlphaFToARGB16w4000",
    "ConvertAlphaFToARGBF", "ConvertAlphaFToBGRA16w4000", "ConvertAlphaFToBGRAF",
    "ConvertAlphaFToRGBA16w4000", "ConvertAlphaFToRGBAF", "ConvertARGB8ToAlpha8",
    "ConvertARGB8ToAlpha16w4000", "ConvertARGB8ToAlpha16w8000", "ConvertARGB8ToAlphaF", "ConvertARGB8ToARGB8",
    "ConvertARGB8ToARGB16w4000", "ConvertARGB8ToARGB16wFFFF", "ConvertARGB8ToARGB16w8000",
    "ConvertARGB8ToARGBF", "ConvertARGB8ToBGRA8", "ConvertARGB8ToBGRA16w4000", "ConvertARGB8ToBGRA16wFFFF",
    "ConvertARGB8ToBGRA16w8000", "ConvertARGB8ToBGRAF", "ConvertARGB8ToRGBA8", "ConvertARGB8ToRGBA16w4000",
    "ConvertARGB8ToRGBA16wFFFF", "ConvertARGB8ToRGBA16w8000", "ConvertARGB8ToRGBAF",
    "ConvertARGB16w4000ToAlphaF", "ConvertARGB16w4000ToARGB16w4000", "ConvertARGB16w4000ToARGB16wFFFF",
    "ConvertARGB16w4000ToARGBF", "ConvertARGB16w4000ToBGRA16w4000", "ConvertARGB16w4000ToBGRA16wFFFF",
    "ConvertARGB16w4000ToBGRAF", "ConvertARGB16w4000ToRGBA16w4000", "ConvertARGB16w4000ToRGBA16wFFFF",
    "ConvertARGB16w4000ToRGBAF", "ConvertARGB16wFFFFToAlphaF", "ConvertARGB16wFFFFToARGB8",
    "ConvertARGB16wFFFFToARGB16w4000", "ConvertARGB16wFFFFToARGB16w8000", "ConvertARGB16wFFFFToARGBF",
    "ConvertARGB16wFFFFToBGRA8", "ConvertARGB16wFFFFToBGRA16w4000", "ConvertARGB16wFFFFToBGRA16w8000",
    "ConvertARGB16wFFFFToBGRAF", "ConvertARGB16wFFFFToRGBA8", "ConvertARGB16wFFFFToRGBA16w4000",
    "ConvertARGB16wFFFFToRGBA16w8000", "ConvertARGB16wFFFFToRGBAF", "ConvertARGB16w8000ToAlphaF",
    "ConvertARGB16w8000ToARGB16w4000", "ConvertARGB16w8000ToARGB16wFFFF", "ConvertARGB16w8000ToARGBF",
    "ConvertARGB16w8000ToBGRA16w4000", "ConvertARGB16w8000ToBGRA16wFFFF", "ConvertARGB16w8000ToBGRAF",
    "ConvertARGB16w8000ToRGBA16w4000", "ConvertARGB16w8000ToRGBA16wFFFF", "ConvertARGB16w8000ToRGBAF",
    "ConvertARGBFToAlpha16w4000", "ConvertARGBFToAlphaF", "ConvertARGBFToARGB16w4000", "ConvertARGBFToARGBF",
    "ConvertARGBFToBGRA16w4000", "ConvertARGBFToBGRAF", "ConvertARGBFToRGBA16w4000", "ConvertARGBFToRGBAF",
    "ConvertBGRA8ToAlpha8", "ConvertBGRA8ToAlpha16wFFFF", "ConvertBGRA8ToAlpha16w8000", "ConvertBGRA8ToARGB8",
    "ConvertBGRA8ToARGB16w4000", "ConvertBGRA8ToARGB16wFFFF", "ConvertBGRA8ToARGB16w8000",
    "ConvertBGRA8ToARGBF", "ConvertBGRA8ToBGRA8", "ConvertBGRA8ToBGRA16w4000", "ConvertBGRA8ToBGRA16wFFFF",
    "ConvertBGRA8ToBGRA16w8000", "ConvertBGRA8ToBGRAF", "ConvertBGRA8ToRGBA8", "ConvertBGRA8ToRGBA16w4000",
    "ConvertBGRA8ToRGBA16wFFFF", "ConvertBGRA8ToRGBA16w8000", "ConvertBGRA8ToRGBAF",
    "ConvertBGRA16w4000ToAlpha16w4000", "ConvertBGRA16w4000ToAlpha16wFFFF", "ConvertBGRA16w4000ToARGB16w4000",
    "ConvertBGRA16w4000ToARGB16wFFFF", "ConvertBGRA16w4000ToARGBF", "ConvertBGRA16w4000ToBGRA16w4000",
    "ConvertBGRA16w4000ToBGRA16wFFFF", "ConvertBGRA16w4000ToBGRAF", "ConvertBGRA16w4000ToRGBA16w4000",
    "ConvertBGRA16w4000ToRGBA16wFFFF", "ConvertBGRA16w4000ToRGBAF", "ConvertBGRA16wFFFFToAlpha8",
    "ConvertBGRA16wFFFFToAlpha16w4000", "ConvertBGRA16wFFFFToAlpha16w8000", "ConvertBGRA16wFFFFToAlphaF",
    "ConvertBGRA16wFFFFToARGB8", "ConvertBGRA16wFFFFToARGB16w4000", "ConvertBGRA16wFFFFToARGB16w8000",
    "ConvertBGRA16wFFFFToARGBF", "ConvertBGRA16wFFFFToBGRA8", "ConvertBGRA16wFFFFToBGRA16w4000",
    "ConvertBGRA16wFFFFToBGRA16w8000", "ConvertBGRA16wFFFFToBGRAF", "ConvertBGRA16wFFFFToRGBA8",
    "ConvertBGRA16wFFFFToRGBA16w4000", "ConvertBGRA16wFFFFToRGBA16w8000", "ConvertBGRA16wFFFFToRGBAF",
    "ConvertBGRA16w8000ToAlpha16w4000", "ConvertBGRA16w8000ToAlpha16wFFFF", "ConvertBGRA16w8000ToAlphaF",
    "ConvertBGRA16w8000ToARGB16w4000", "ConvertBGRA16w8000ToARGB16wFFFF", "ConvertBGRA16w8000ToARGBF",
    "ConvertBGRA16w8000ToBGRA16w4000", "ConvertBGRA16w8000ToBGRA16wFFFF", "ConvertBGRA16w8000ToBGRAF",
    "ConvertBGRA16w8000ToRGBA16w4000", "ConvertBGRA16w8000ToRGBA16wFFFF", "ConvertBGRA16w8000ToRGBAF",
    "ConvertBGRAFToAlphaF", "ConvertBGRAFToARGB16w4000", "ConvertBGRAFToARGBF", "ConvertBGRAFToBGRA16w4000",
    "ConvertBGRAFToBGRAF", "ConvertBGRAFToRGBA16w4000", "ConvertBGRAFToRGBAF", "ConvertRGBA8ToARGB8",
    "ConvertRGBA8ToARGB16w4000", "ConvertRGBA8ToARGB16wFFFF", "ConvertRGBA8ToARGB16w8000",
    "ConvertRGBA8ToARGBF", "ConvertRGBA8ToBGRA8", "ConvertRGBA8ToBGRA16w4000", "ConvertRGBA8ToBGRA16wFFFF",
    "ConvertRGBA8ToBGRA16w8000", "ConvertRGBA8ToBGRAF", "ConvertRGBA8ToRGBA8", "ConvertRGBA8ToRGBA16w4000",
    "ConvertRGBA8ToRGBA16wFFFF", "ConvertRGBA8ToRGBA16w8000", "ConvertRGBA8ToRGBAF",
    "ConvertRGBA16w4000ToARGB16w4000", "ConvertRGBA16w4000ToARGB16wFFFF", "ConvertRGBA16w4000ToARGBF",
    "ConvertRGBA16w4000ToBGRA16w4000", "ConvertRGBA16w4000ToBGRA16wFFFF", "ConvertRGBA16w4000ToBGRAF",
    "ConvertRGBA16w4000ToRGBA16w4000", "ConvertRGBA16w4000ToRGBA16wFFFF", "ConvertRGBA16w4000ToRGBAF",
    "ConvertRGBA16wFFFFToARGB8", "ConvertRGBA16wFFFFToARGB16w4000", "ConvertRGBA16wFFFFToARGB16w8000",
    "ConvertRGBA16wFFFFToARGBF", "ConvertRGBA16wFFFFToBGRA8", "ConvertRGBA16wFFFFToBGRA16w4000",
    "ConvertRGBA16wFFFFToBGRA16w8000", "ConvertRGBA16wFFFFToBGRAF", "ConvertRGBA16wFFFFToRGBA8",
    "ConvertRGBA16wFFFFToRGBA16w4000", "ConvertRGBA16wFFFFToRGBA16w8000", "ConvertRGBA16wFFFFToRGBAF",
    "ConvertRGBA16w8000ToARGB16w4000", "ConvertRGBA16w8000ToARGB16wFFFF", "ConvertRGBA16w8000ToARGBF",
    "ConvertRGBA16w8000ToBGRA16w4000", "ConvertRGBA16w8000ToBGRA16wFFFF", "ConvertRGBA16w8000ToBGRAF",
    "ConvertRGBA16w8000ToRGBA16w4000", "ConvertRGBA16w8000ToRGBA16wFFFF", "ConvertRGBA16w8000ToRGBAF",
    "ConvertRGBAFToARGB16w4000", "ConvertRGBAFToARGBF", "ConvertRGBAFToBGRA16w4000", "ConvertRGBAFToBGRAF",
    "ConvertRGBAFToRGBA16w4000", "ConvertRGBAFToRGBAF",
};
// Premultiplied jobs of the first family, one cell per name and with four-channel destinations
// only. Nothing is shared here: ConvertARGB16wFFFFToARGB16wFFFFPremul has its own entry, while the
// straight list leaves that cell to the 16w4000 job. Conversions into one channel are missing on
// purpose, as kAllModeJobs gives those for all three modes.
const char* const kPremulJobs[] = {
    "ConvertAlpha8ToARGB8Premul", "ConvertAlpha8ToARGB16w4000Premul", "ConvertAlpha8ToARGB16wFFFFPremul",
    "ConvertAlpha8ToARGB16w8000Premul", "ConvertAlpha8ToARGBFPremul", "ConvertAlpha8ToBGRA8Premul",
    "ConvertAlpha8ToBGRA16w4000Premul", "ConvertAlpha8ToBGRA16wFFFFPremul",
    "ConvertAlpha8ToBGRA16w8000Premul", "ConvertAlpha8ToBGRAFPremul", "ConvertAlpha8ToRGBA8Premul",
    "ConvertAlpha8ToRGBA16w4000Premul", "ConvertAlpha8ToRGBA16wFFFFPremul",
    "ConvertAlpha8ToRGBA16w8000Premul", "ConvertAlpha8ToRGBAFPremul",
    "ConvertAlpha16w4000ToARGB16w4000Premul", "ConvertAlpha16w4000ToARGB16wFFFFPremul",
    "ConvertAlpha16w4000ToARGBFPremul", "ConvertAlpha16w4000ToBGRA16w4000Premul",
    "ConvertAlpha16w4000ToBGRA16wFFFFPremul", "ConvertAlpha16w4000ToBGRAFPremul",
    "ConvertAlpha16w4000ToRGBA16w4000Premul", "ConvertAlpha16w4000ToRGBA16wFFFFPremul",
    "ConvertAlpha16w4000ToRGBAFPremul", "ConvertAlpha16wFFFFToARGB8Premul",
    "ConvertAlpha16wFFFFToARGB16w4000Premul", "ConvertAlpha16wFFFFToARGB16wFFFFPremul",
    "ConvertAlpha16wFFFFToARGB16w8000Premul", "ConvertAlpha16wFFFFToARGBFPremul",
    "ConvertAlpha16wFFFFToBGRA8Premul", "ConvertAlpha16wFFFFToBGRA16w4000Premul",
    "ConvertAlpha16wFFFFToBGRA16wFFFFPremul", "ConvertAlpha16wFFFFToBGRA16w8000Premul",
    "ConvertAlpha16wFFFFToBGRAFPremul", "ConvertAlpha16wFFFFToRGBA8Premul",
    "ConvertAlpha16wFFFFToRGBA16w4000Premul", "ConvertAlpha16wFFFFToRGBA16wFFFFPremul",
    "ConvertAlpha16wFFFFToRGBA16w8000Premul", "ConvertAlpha16wFFFFToRGBAFPremul",
    "ConvertAlpha16w8000ToARGB16w4000Premul", "ConvertAlpha16w8000ToARGB16wFFFFPremul",
    "ConvertAlpha16w8000ToARGBFPremul", "ConvertAlpha16w8000ToBGRA16w4000Premul",
    "ConvertAlpha16w8000ToBGRA16wFFFFPremul", "ConvertAlpha16w8000ToBGRAFPremul",
    "ConvertAlpha16w8000ToRGBA16w4000Premul", "ConvertAlpha16w8000ToRGBA16wFFFFPremul",
    "ConvertAlpha16w8000ToRGBAFPremul", "ConvertAlphaFToARGB16w4000Premul", "ConvertAlphaFToARGBFPremul",
    "ConvertAlphaFToBGRA16w4000Premul", "ConvertAlphaFToBGRAFPremul", "ConvertAlphaFToRGBA16w4000Premul",
    "ConvertAlphaFToRGBAFPremul", "ConvertARGB8ToARGB8Premul", "ConvertARGB8ToARGB16w4000Premul",
    "ConvertARGB8ToARGB16wFFFFPremul", "ConvertARGB8ToARGB16w8000Premul", "ConvertARGB8ToARGBFPremul",
    "ConvertARGB8ToBGRA8Premul", "ConvertARGB8ToBGRA16w4000Premul", "ConvertARGB8ToBGRA16wFFFFPremul",
    "ConvertARGB8ToBGRA16w8000Premul", "ConvertARGB8ToBGRAFPremul", "ConvertARGB8ToRGBA8Premul",
    "ConvertARGB8ToRGBA16w4000Premul", "ConvertARGB8ToRGBA16wFFFFPremul", "ConvertARGB8ToRGBA16w8000Premul",
    "ConvertARGB8ToRGBAFPremul", "ConvertARGB16w4000ToARGB16w4000Premul",
    "ConvertARGB16w4000ToARGB16wFFFFPremul", "ConvertARGB16w4000ToARGBFPremul",
    "ConvertARGB16w4000ToBGRA16w4000Premul", "ConvertARGB16w4000ToBGRA16wFFFFPremul",
    "ConvertARGB16w4000ToBGRAFPremul", "ConvertARGB16w4000ToRGBA16w4000Premul",
    "ConvertARGB16w4000ToRGBA16wFFFFPremul", "ConvertARGB16w4000ToRGBAFPremul",
    "ConvertARGB16wFFFFToARGB8Premul", "ConvertARGB16wFFFFToARGB16w4000Premul",
    "ConvertARGB16wFFFFToARGB16wFFFFPremul", "ConvertARGB16wFFFFToARGB16w8000Premul",
    "ConvertARGB16wFFFFToARGBFPremul", "ConvertARGB16wFFFFToBGRA8Premul",
    "ConvertARGB16wFFFFToBGRA16w4000Premul", "ConvertARGB16wFFFFToBGRA16wFFFFPremul",
    "ConvertARGB16wFFFFToBGRA16w8000Premul", "ConvertARGB16wFFFFToBGRAFPremul",
    "ConvertARGB16wFFFFToRGBA8Premul", "ConvertARGB16wFFFFToRGBA16w4000Premul",
    "ConvertARGB16wFFFFToRGBA16wFFFFPremul", "ConvertARGB16wFFFFToRGBA16w8000Premul",
    "ConvertARGB16wFFFFToRGBAFPremul", "ConvertARGB16w8000ToARGB16w4000Premul",
    "ConvertARGB16w8000ToARGB16wFFFFPremul", "ConvertARGB16w8000ToARGBFPremul",
    "ConvertARGB16w8000ToBGRA16w4000Premul", "ConvertARGB16w8000ToBGRA16wFFFFPremul",
    "ConvertARGB16w8000ToBGRAFPremul", "ConvertARGB16w8000ToRGBA16w4000Premul",
    "ConvertARGB16w8000ToRGBA16wFFFFPremul", "ConvertARGB16w8000ToRGBAFPremul",
    "ConvertARGBFToARGB16w4000Premul", "ConvertARGBFToARGBFPremul", "ConvertARGBFToBGRA16w4000Premul",
    "ConvertARGBFToBGRAFPremul", "ConvertARGBFToRGBA16w4000Premul", "ConvertARGBFToRGBAFPremul",
    "ConvertBGRA8ToARGB8Premul", "ConvertBGRA8ToARGB16w4000Premul", "ConvertBGRA8ToARGB16wFFFFPremul",
    "ConvertBGRA8ToARGB16w8000Premul", "ConvertBGRA8ToARGBFPremul", "ConvertBGRA8ToBGRA8Premul",
    "ConvertBGRA8ToBGRA16w4000Premul", "ConvertBGRA8ToBGRA16wFFFFPremul", "ConvertBGRA8ToBGRA16w8000Premul",
    "ConvertBGRA8ToBGRAFPremul", "ConvertBGRA8ToRGBA8Premul", "ConvertBGRA8ToRGBA16w4000Premul",
    "ConvertBGRA8ToRGBA16wFFFFPremul", "ConvertBGRA8ToRGBA16w8000Premul", "ConvertBGRA8ToRGBAFPremul",
    "ConvertBGRA16w4000ToARGB16w4000Premul", "ConvertBGRA16w4000ToARGB16wFFFFPremul",
    "ConvertBGRA16w4000ToARGBFPremul", "ConvertBGRA16w4000ToBGRA16w4000Premul",
    "ConvertBGRA16w4000ToBGRA16wFFFFPremul", "ConvertBGRA16w4000ToBGRAFPremul",
    "ConvertBGRA16w4000ToRGBA16w4000Premul", "ConvertBGRA16w4000ToRGBA16wFFFFPremul",
    "ConvertBGRA16w4000ToRGBAFPremul", "ConvertBGRA16wFFFFToARGB8Premul",
    "ConvertBGRA16wFFFFToARGB16w4000Premul", "ConvertBGRA16wFFFFToARGB16wFFFFPremul",
    "ConvertBGRA16wFFFFToARGB16w8000Premul", "ConvertBGRA16wFFFFToARGBFPremul",
    "ConvertBGRA16wFFFFToBGRA8Premul", "ConvertBGRA16wFFFFToBGRA16w4000Premul",
    "ConvertBGRA16wFFFFToBGRA16wFFFFPremul", "ConvertBGRA16wFFFFToBGRA16w8000Premul",
    "ConvertBGRA16wFFFFToBGRAFPremul", "ConvertBGRA16wFFFFToRGBA8Premul",
    "ConvertBGRA16wFFFFToRGBA16w4000Premul", "ConvertBGRA16wFFFFToRGBA16wFFFFPremul",
    "ConvertBGRA16wFFFFToRGBA16w8000Premul", "ConvertBGRA16wFFFFToRGBAFPremul",
    "ConvertBGRA16w8000ToARGB16w4000Premul", "ConvertBGRA16w8000ToARGB16wFFFFPremul",
    "ConvertBGRA16w8000ToARGBFPremul", "ConvertBGRA16w8000ToBGRA16w4000Premul",
    "ConvertBGRA16w8000ToBGRA16wFFFFPremul", "ConvertBGRA16w8000ToBGRAFPremul",
    "ConvertBGRA16w8000ToRGBA16w4000Premul", "ConvertBGRA16w8000ToRGBA16wFFFFPremul",
    "ConvertBGRA16w8000ToRGBAFPremul", "ConvertBGRAFToARGB16w4000Premul", "ConvertBGRAFToARGBFPremul",
    "ConvertBGRAFToBGRA16w4000Premul", "ConvertBGRAFToBGRAFPremul", "ConvertBGRAFToRGBA16w4000Premul",
    "ConvertBGRAFToRGBAFPremul", "ConvertRGBA8ToARGB8Premul", "ConvertRGBA8ToARGB16w4000Premul",
    "ConvertRGBA8ToARGB16wFFFFPremul", "ConvertRGBA8ToARGB16w8000Premul", "ConvertRGBA8ToARGBFPremul",
    "ConvertRGBA8ToBGRA8Premul", "ConvertRGBA8ToBGRA16w4000Premul", "ConvertRGBA8ToBGRA16wFFFFPremul",
    "ConvertRGBA8ToBGRA16w8000Premul", "ConvertRGBA8ToBGRAFPremul", "ConvertRGBA8ToRGBA8Premul",
    "ConvertRGBA8ToRGBA16w4000Premul", "ConvertRGBA8ToRGBA16wFFFFPremul", "ConvertRGBA8ToRGBA16w8000Premul",
    "ConvertRGBA8ToRGBAFPremul", "ConvertRGBA16w4000ToARGB16w4000Premul",
    "ConvertRGBA16w4000ToARGB16wFFFFPremul", "ConvertRGBA16w4000ToARGBFPremul",
    "ConvertRGBA16w4000ToBGRA16w4000Premul", "ConvertRGBA16w4000ToBGRA16wFFFFPremul",
    "ConvertRGBA16w4000ToBGRAFPremul", "ConvertRGBA16w4000ToRGBA16w4000Premul",
    "ConvertRGBA16w4000ToRGBA16wFFFFPremul", "ConvertRGBA16w4000ToRGBAFPremul",
    "ConvertRGBA16wFFFFToARGB8Premul", "ConvertRGBA16wFFFFToARGB16w4000Premul",
    "ConvertRGBA16wFFFFToARGB16wFFFFPremul", "ConvertRGBA16wFFFFToARGB16w8000Premul",
    "ConvertRGBA16wFFFFToARGBFPremul", "ConvertRGBA16wFFFFToBGRA8Premul",
    "ConvertRGBA16wFFFFToBGRA16w4000Premul", "ConvertRGBA16wFFFFToBGRA16wFFFFPremul",
    "ConvertRGBA16wFFFFToBGRA16w8000Premul", "ConvertRGBA16wFFFFToBGRAFPremul",
    "ConvertRGBA16wFFFFToRGBA8Premul", "ConvertRGBA16wFFFFToRGBA16w4000Premul",
    "ConvertRGBA16wFFFFToRGBA16wFFFFPremul", "ConvertRGBA16wFFFFToRGBA16w8000Premul",
    "ConvertRGBA16wFFFFToRGBAFPremul", "ConvertRGBA16w8000ToARGB16w4000Premul",
    "ConvertRGBA16w8000ToARGB16wFFFFPremul", "ConvertRGBA16w8000ToARGBFPremul",
    "ConvertRGBA16w8000ToBGRA16w4000Premul", "ConvertRGBA16w8000ToBGRA16wFFFFPremul",
    "ConvertRGBA16w8000ToBGRAFPremul", "ConvertRGBA16w8000ToRGBA16w4000Premul",
    "ConvertRGBA16w8000ToRGBA16wFFFFPremul", "ConvertRGBA16w8000ToRGBAFPremul",
    "ConvertRGBAFToARGB16w4000Premul", "ConvertRGBAFToARGBFPremul", "ConvertRGBAFToBGRA16w4000Premul",
    "ConvertRGBAFToBGRAFPremul", "ConvertRGBAFToRGBA16w4000Premul", "ConvertRGBAFToRGBAFPremul",
};
// First-family jobs into one channel, which serve the same cells in every mode. There are two
// kinds of sharing. RGBA sources use the BGRA job, because alpha sits last in both layouts. A
// 16wFFFF to 16wFFFF cell uses the 16w4000 to 16w4000 job, since the white does not change. The 72
// cells per mode thus need 51 jobs: dropping the RGBA sources leaves 54, and the three 16wFFFF
// pairs bring that to 51.
const SharedJob kAllModeJobs[] = {
    {"ConvertAlpha8ToAlpha8", "Alpha8>Alpha8"},
    {"ConvertAlpha8ToAlpha16w4000", "Alpha8>Alpha16w4000"},
    {"ConvertAlpha8ToAlpha16wFFFF", "Alpha8>Alpha16wFFFF"},
    {"ConvertAlpha8ToAlpha16w8000", "Alpha8>Alpha16w8000"},
    {"ConvertAlpha8ToAlphaF", "Alpha8>AlphaF"},
    {"ConvertAlpha16w4000ToAlpha16w4000", "Alpha16w4000>Alpha16w4000 Alpha16wFFFF>Alpha16wFFFF"},
    {"ConvertAlpha16w4000ToAlpha16wFFFF", "Alpha16w4000>Alpha16wFFFF"},
    {"ConvertAlpha16w4000ToAlphaF", "Alpha16w4000>AlphaF"},
    {"ConvertAlpha16wFFFFToAlpha8", "Alpha16wFFFF>Alpha8"},
    {"ConvertAlpha16wFFFFToAlpha16w4000", "Alpha16wFFFF>Alpha16w4000"},
    {"ConvertAlpha16wFFFFToAlpha16w8000", "Alpha16wFFFF>Alpha16w8000"},
    {"ConvertAlpha16wFFFFToAlphaF", "Alpha16wFFFF>AlphaF"},
    {"ConvertAlpha16w8000ToAlphaF", "Alpha16w8000>AlphaF"},
    {"ConvertAlphaFToAlpha16w4000", "AlphaF>Alpha16w4000"},
    {"ConvertAlphaFToAlphaF", "AlphaF>AlphaF"},
    {"ConvertARGB8ToAlpha8", "ARGB8>Alpha8"},
    {"ConvertARGB8ToAlpha16w4000", "ARGB8>Alpha16w4000"},
    {"ConvertARGB8ToAlpha16w8000", "ARGB8>Alpha16w8000"},
    {"ConvertARGB8ToAlphaF", "ARGB8>AlphaF"},
    {"ConvertARGB16w4000ToAlphaF", "ARGB16w4000>AlphaF"},
    {"ConvertARGB16wFFFFToAlphaF", "ARGB16wFFFF>AlphaF"},
    {"ConvertARGB16w8000ToAlphaF", "ARGB16w8000>AlphaF"},
    {"ConvertARGBFToAlpha16w4000", "ARGBF>Alpha16w4000"},
    {"ConvertARGBFToAlphaF", "ARGBF>AlphaF"},
    {"ConvertBGRA8ToAlpha8", "BGRA8>Alpha8 RGBA8>Alpha8"},
    {"ConvertBGRA8ToAlpha16wFFFF", "BGRA8>Alpha16wFFFF RGBA8>Alpha16wFFFF"},
    {"ConvertBGRA8ToAlpha16w8000", "BGRA8>Alpha16w8000 RGBA8>Alpha16w8000"},
    {"ConvertBGRA16w4000ToAlpha16w4000", "BGRA16w4000>Alpha16w4000 BGRA16wFFFF>Alpha16wFFFF RGBA16w4000>Alpha16w4000 RGBA16wFFFF>Alpha16wFFFF"},
    {"ConvertBGRA16w4000ToAlpha16wFFFF", "BGRA16w4000>Alpha16wFFFF RGBA16w4000>Alpha16wFFFF"},
    {"ConvertBGRA16wFFFFToAlpha8", "BGRA16wFFFF>Alpha8 RGBA16wFFFF>Alpha8"},
    {"ConvertBGRA16wFFFFToAlpha16w4000", "BGRA16wFFFF>Alpha16w4000 RGBA16wFFFF>Alpha16w4000"},
    {"ConvertBGRA16wFFFFToAlpha16w8000", "BGRA16wFFFF>Alpha16w8000 RGBA16wFFFF>Alpha16w8000"},
    {"ConvertBGRA16wFFFFToAlphaF", "BGRA16wFFFF>AlphaF RGBA16wFFFF>AlphaF"},
    {"ConvertBGRA16w8000ToAlpha16w4000", "BGRA16w8000>Alpha16w4000 RGBA16w8000>Alpha16w4000"},
    {"ConvertBGRA16w8000ToAlpha16wFFFF", "BGRA16w8000>Alpha16wFFFF RGBA16w8000>Alpha16wFFFF"},
    {"ConvertBGRA16w8000ToAlphaF", "BGRA16w8000>AlphaF RGBA16w8000>AlphaF"},
    {"ConvertBGRAFToAlphaF", "BGRAF>AlphaF RGBAF>AlphaF"},
    {"ConvertAlpha16w8000ToAlpha16w4000", "Alpha16w8000>Alpha16w4000"},
    {"ConvertAlpha16w8000ToAlpha16wFFFF", "Alpha16w8000>Alpha16wFFFF"},
    {"ConvertARGB8ToAlpha16wFFFF", "ARGB8>Alpha16wFFFF"},
    {"ConvertARGB16w4000ToAlpha16w4000", "ARGB16w4000>Alpha16w4000 ARGB16wFFFF>Alpha16wFFFF"},
    {"ConvertARGB16w4000ToAlpha16wFFFF", "ARGB16w4000>Alpha16wFFFF"},
    {"ConvertARGB16w8000ToAlpha16w4000", "ARGB16w8000>Alpha16w4000"},
    {"ConvertARGB16w8000ToAlpha16wFFFF", "ARGB16w8000>Alpha16wFFFF"},
    {"ConvertARGB16wFFFFToAlpha8", "ARGB16wFFFF>Alpha8"},
    {"ConvertARGB16wFFFFToAlpha16w4000", "ARGB16wFFFF>Alpha16w4000"},
    {"ConvertARGB16wFFFFToAlpha16w8000", "ARGB16wFFFF>Alpha16w8000"},
    {"ConvertBGRA8ToAlpha16w4000", "BGRA8>Alpha16w4000 RGBA8>Alpha16w4000"},
    {"ConvertBGRA8ToAlphaF", "BGRA8>AlphaF RGBA8>AlphaF"},
    {"ConvertBGRA16w4000ToAlphaF", "BGRA16w4000>AlphaF RGBA16w4000>AlphaF"},
    {"ConvertBGRAFToAlpha16w4000", "BGRAF>Alpha16w4000 RGBAF>Alpha16w4000"},
};
// Straight jobs between four-channel formats that serve two cells. When source and destination
// have the same white, 16wFFFF runs the 16w4000 job. With three layouts on each side that makes
// nine jobs, and the nine 16wFFFF names they replace do not occur in kStraightJobs. The legal and
// premultiplied modes have no such pairs.
const SharedJob kStraightPairJobs[] = {
    {"ConvertARGB16w4000ToARGB16w4000", "ARGB16w4000>ARGB16w4000 ARGB16wFFFF>ARGB16wFFFF"},
    {"ConvertARGB16w4000ToBGRA16w4000", "ARGB16w4000>BGRA16w4000 ARGB16wFFFF>BGRA16wFFFF"},
    {"ConvertARGB16w4000ToRGBA16w4000", "ARGB16w4000>RGBA16w4000 ARGB16wFFFF>RGBA16wFFFF"},
    {"ConvertBGRA16w4000ToARGB16w4000", "BGRA16w4000>ARGB16w4000 BGRA16wFFFF>ARGB16wFFFF"},
    {"ConvertBGRA16w4000ToBGRA16w4000", "BGRA16w4000>BGRA16w4000 BGRA16wFFFF>BGRA16wFFFF"},
    {"ConvertBGRA16w4000ToRGBA16w4000", "BGRA16w4000>RGBA16w4000 BGRA16wFFFF>RGBA16wFFFF"},
    {"ConvertRGBA16w4000ToARGB16w4000", "RGBA16w4000>ARGB16w4000 RGBA16wFFFF>ARGB16wFFFF"},
    {"ConvertRGBA16w4000ToBGRA16w4000", "RGBA16w4000>BGRA16w4000 RGBA16wFFFF>BGRA16wFFFF"},
    {"ConvertRGBA16w4000ToRGBA16w4000", "RGBA16w4000>RGBA16w4000 RGBA16wFFFF>RGBA16wFFFF"},
};

// Family of every cell, per source row, destinations in format order
// (Alpha, ARGB, BGRA, RGBA; each 8, 16w4000, 16wFFFF, 16w8000, F).
std::string FamilyRow(ConversionMode mode, PixelFormat source) {
    // The row depends on the depth of the source and not on its layout. The character at index d
    // belongs to destination format d: 's' marks the first family, and another character is the
    // family mark expected in ConversionInfo. For a straight 16w4000 source, index 0 (Alpha8) is
    // '3' and index 1 (Alpha16w4000) is 's'.
    const Depth d = DepthOf(source);
    // Straight and premultiplied rows repeat one group of five for the four destination layouts,
    // so here the destination depth alone decides the family.
    if (mode != ConversionMode::Legal) {
        switch (d) {
            case Depth::D8:
            // Sources of 8 bits and 16wFFFF belong to the first family for every destination
            // depth.
            case Depth::D16wFFFF: return "ssssssssssssssssssss";
            case Depth::D16w4000: return "3ss3s3ss3s3ss3s3ss3s";
            case Depth::D16w8000: return "4ss4s4ss4s4ss4s4ss4s";
            // Float sources have first-family jobs only into 16w4000 and float, the second and
            // fifth place of each group.
            case Depth::F: return "5s55s5s55s5s55s5s55s";
        }
    }
    // In legal mode only the first five places, the one-channel destinations, match the rows
    // above, because those cells run the straight conversion. The other fifteen belong to the
    // second family throughout, with one mark per source depth.
    switch (d) {
        case Depth::D8: return "sssss666666666666666";
        case Depth::D16w4000: return "3ss3s888888888888888";
        case Depth::D16wFFFF: return "sssss777777777777777";
        case Depth::D16w8000: return "4ss4s999999999999999";
        case Depth::F: return "5s55sTTTTTTTTTTTTTTT";
    }
    // Reached only for a depth outside the five cases. Callers index the row by destination
    // format, so a new depth needs its own row of full length in both switches.
    return "";
}

// Looks a format up by comparing with the name of each format in turn. The match is exact, so a
// misspelt entry in the lists comes back as kNoPixelFormat and is caught by the assertions in
// ExpectedNames.
PixelFormat FormatNamed(const std::string& name) {
    for (int f = 0; f < kPixelFormatCount; ++f)
        if (name == PixelFormatName(PixelFormat(f))) return PixelFormat(f);
    return kNoPixelFormat;
}

// "Convert<Src>To<Dst>[Premul]" -> (Src, Dst).
std::pair<PixelFormat, PixelFormat> ParseJob(std::string name) {
    // Drops the seven letters of "Convert". The name must have at least that length, or substr
    // throws.
    name = name.substr(7);
    // The length test keeps size() - 6 from wrapping around on a short name. Only "Premul" is
    // removed; the job lists hold no other suffix.
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "Premul") == 0) name.resize(name.size() - 6);
    // Tries each "To" until both sides are known formats, so the split does not depend on the
    // letters of a format name. "ConvertAlpha8ToARGB8Premul" has become "Alpha8ToARGB8" by now;
    // "To" is found at 6, which leaves "Alpha8" and, from 8 on, "ARGB8".
    for (size_t at = name.find("To"); at != std::string::npos; at = name.find("To", at + 1)) {
        const PixelFormat s = FormatNamed(name.substr(0, at));
        const PixelFormat d = FormatNamed(name.substr(at + 2));
        if (s != kNoPixelFormat && d != kNoPixelFormat) return {s, d};
    }
    // No split worked. The caller's assign reports the job by name instead of filing it under a
    // wrong cell.
    return {kNoPixelFormat, kNoPixelFormat};
}

// Map key for one table cell. The mode is the numeric value of ConversionMode, and the formats are
// held as plain integers so that the loops can build a key directly.
struct Cell {
    int mode, source, destination;
    // Orders by mode, then source, then destination. All three fields must take part: std::map
    // treats two keys as equal when neither is less, so a field left out would merge different
    // cells.
    bool operator<(const Cell& o) const {
        return std::tie(mode, source, destination) < std::tie(o.mode, o.source, o.destination);
    }
};

// The expected conversion name of every cell.
std::map<Cell, std::string> ExpectedNames() {
    // Built from the written lists first and from the naming rule afterwards. A cell that neither
    // source claims stays out of the map, which the test for 1200 entries notices.
    std::map<Cell, std::string> names;
    // The ASSERT macros return from the function they stand in and need it to return void. In this
    // lambda they end the one assignment, so the remaining entries are still checked and each bad
    // one is reported.
    auto assign = [&](int mode, PixelFormat s, PixelFormat d, const std::string& name) {
        ASSERT_NE(s, kNoPixelFormat) << name;
        ASSERT_NE(d, kNoPixelFormat) << name;
        // emplace keeps an existing entry and returns it, so the first claim on a cell stands and
        // is compared with the new one.
        const auto [it, added] = names.emplace(Cell{mode, int(s), int(d)}, name);
        // The same name twice is expected: ConvertARGB16w4000ToARGB16w4000 comes from both
        // kStraightPairJobs and kStraightJobs. Two different names for one cell mean that the
        // lists contradict each other.
        ASSERT_TRUE(added || it->second == name) << name << " and " << it->second << " claim one cell";
    };
    // Turns "A>B C>D" into format pairs. Reading with >> skips any run of spaces, so an empty text
    // gives no pairs. Each token needs its '>'.
    auto pairsOf = [](const char* text) {
        std::vector<std::pair<PixelFormat, PixelFormat>> pairs;
        std::istringstream in(text);
        std::string pair;
        while (in >> pair) {
            const size_t gt = pair.find('>');
            pairs.emplace_back(FormatNamed(pair.substr(0, gt)), FormatNamed(pair.substr(gt + 1)));
        }
        return pairs;
    };
    // Each pair is entered under all three modes, which gives 3 * 72 = 216 cells. The order of
    // these loops does not affect the result, since assign accepts a repeated claim only when the
    // names agree.
    for (const SharedJob& job : kAllModeJobs)
        for (auto [s, d] : pairsOf(job.pairs))
            for (int m = 0; m < 3; ++m) assign(m, s, d, job.name);
    // Mode 0 is the straight mode. These entries add the 16wFFFF cells, which cannot be read from
    // the name of the job that serves them.
    for (const SharedJob& job : kStraightPairJobs)
        for (auto [s, d] : pairsOf(job.pairs)) assign(0, s, d, job.name);
    // Here the name itself spells the cell. The one-channel jobs in this list were already entered
    // above under the same names.
    for (const char* job : kStraightJobs) {
        const auto [s, d] = ParseJob(job);
        assign(0, s, d, job);
    }
    // Mode 2 is the premultiplied mode. Mode 1, the legal one, has no list: its cells come from
    // kAllModeJobs and from the naming rule below.
    for (const char* job : kPremulJobs) {
        const auto [s, d] = ParseJob(job);
        assign(2, s, d, job);
    }
    // The second family: a conversion per cell, named after it, but one
    // conversion for all modes into one channel, named after the BGRA source
    // for BGRA and RGBA sources.
    for (int m = 0; m < 3; ++m)
        for (int s = 0; s < kPixelFormatCount; ++s)
            for (int d = 0; d < kPixelFormatCount; ++d) {
                // First-family cells must come from the lists. Filling them by rule here would
                // hide a missing list entry, so they are skipped and any gap shows in the size of
                // the map.
                if (FamilyRow(ConversionMode(m), PixelFormat(s))[size_t(d)] == 's') continue;
                const PixelFormat src = PixelFormat(s), dst = PixelFormat(d);
                std::string name;
                if (IsOneChannel(dst)) {
                    // RGBA sources take the BGRA name, as in the first family. RGBAF to Alpha8
                    // therefore expects "ConvertBGRAFToAlpha8", the same name in all three modes
                    // because no suffix is added.
                    const Layout l = LayoutOf(src) == Layout::RGBA ? Layout::BGRA : LayoutOf(src);
                    name = std::string("Convert") + PixelFormatName(MakePixelFormat(l, DepthOf(src))) + "To" +
                           PixelFormatName(dst);
                } else {
                    // Into four channels each mode has its own conversion, told apart by the
                    // suffix: ARGB8 to BGRA8 in legal mode is "ConvertARGB8ToBGRA8Legal".
                    name = std::string("Convert") + PixelFormatName(src) + "To" + PixelFormatName(dst) +
                           ConversionModeSuffix(ConversionMode(m));
                }
                assign(m, src, dst, name);
            }
    return names;
}

}  // namespace

// Guards the expectations themselves. A line lost from a list would otherwise weaken the tests
// below or make them fail in a confusing way.
TEST(ConversionTable, PublishedJobListsAreComplete) {
    // 207 of these lead into four channels: 216 first-family cells less the nine that share a
    // 16w4000 job. The other 37 lead into one channel and occur in kAllModeJobs too, which has 14
    // more.
    EXPECT_EQ(std::size(kStraightJobs), 244u);
    // For each of the four source layouts, 8-bit and 16wFFFF sources have 15 jobs each, 16w4000
    // and 16w8000 have 9 each, and float has 6. That is 54 per layout and 216 in all.
    EXPECT_EQ(std::size(kPremulJobs), 216u);
    EXPECT_EQ(std::size(kAllModeJobs), 51u);
    // Three modes, 20 sources and 20 destinations. A smaller number means that some cell got no
    // name or that its entry was rejected.
    EXPECT_EQ(ExpectedNames().size(), 1200u);
}

TEST(ConversionTable, EveryCellCallsTheNamedConversionOfItsFamily) {
    // Computed once for the whole test. Failed assertions while building it are reported in this
    // test as well.
    const auto expected = ExpectedNames();
    for (int m = 0; m < 3; ++m)
        for (int s = 0; s < kPixelFormatCount; ++s)
            for (int d = 0; d < kPixelFormatCount; ++d) {
                const auto mode = ConversionMode(m);
                const ConversionInfo* info = FindConversion(mode, PixelFormat(s), PixelFormat(d));
                const std::string where = std::string(ConversionModeName(mode)) + " " +
                                          PixelFormatName(PixelFormat(s)) + " -> " + PixelFormatName(PixelFormat(d));
                // These two stop the test at once, because the checks after them read through
                // info.
                ASSERT_NE(info, nullptr) << where;
                ASSERT_NE(info->kernel, nullptr) << where;
                // at() throws when the cell has no expected name, where operator[] would need a
                // map that can be changed and would quietly add an empty name.
                EXPECT_EQ(ConversionName(*info), expected.at(Cell{m, s, d})) << where;
                // The family is checked apart from the name, since a name alone does not tell
                // which family's rules the conversion follows.
                EXPECT_EQ(info->family, FamilyRow(mode, PixelFormat(s))[size_t(d)]) << where;
                EXPECT_EQ(info->oneChannelDestination, IsOneChannel(PixelFormat(d))) << where;
            }
}

TEST(ConversionTable, CellsShareAKernelExactlyWhenTheyShareAName) {
    // Two maps are needed to prove a one-to-one relation. This one finds a name that runs two
    // kernels; the one below finds a kernel that appears under two names, as when a table entry
    // points at its neighbour's kernel.
    std::map<std::string, RowKernel> kernelOfName;
    std::map<RowKernel, std::string> nameOfKernel;
    for (int m = 0; m < 3; ++m)
        for (int s = 0; s < kPixelFormatCount; ++s)
            for (int d = 0; d < kPixelFormatCount; ++d) {
                const ConversionInfo* info = FindConversion(ConversionMode(m), PixelFormat(s), PixelFormat(d));
                const std::string name = ConversionName(*info);
                // The first cell with a given name fixes the kernel, and each later cell with that
                // name is compared with it. On the first visit the comparison holds trivially.
                const auto [k, kAdded] = kernelOfName.emplace(name, info->kernel);
                EXPECT_EQ(k->second, info->kernel) << name << " runs two kernels";
                // A conversion is identified by the address of its kernel. A linker set to fold
                // functions with equal bodies would give two names one address and make this check
                // fail.
                const auto [n, nAdded] = nameOfKernel.emplace(info->kernel, name);
                EXPECT_EQ(n->second, name) << "one kernel serves " << name << " and " << n->second;
            }
    // The first family gives 207 straight, 216 premultiplied and 51 one-channel conversions, 474
    // together. The second gives 21 into one channel, 84 straight, 84 premultiplied and 300 legal,
    // 489 together. Their sum is 963 for the 1200 cells.
    EXPECT_EQ(kernelOfName.size(), 963u);
    EXPECT_EQ(nameOfKernel.size(), 963u);
}

// Spells out single cells by hand, so a broken sharing rule is named directly and does not depend
// on the lists or on the parsing above.
TEST(ConversionTable, SharingRules) {
    using M = ConversionMode;
    // Into one channel every mode runs the straight conversion.
    for (M m : {M::Legal, M::Premultiplied}) {
        // A first-family cell: the kernels themselves must be equal, not only the names.
        EXPECT_EQ(FindConversion(m, kARGB8, kAlpha8)->kernel, FindConversion(M::Straight, kARGB8, kAlpha8)->kernel);
        // A second-family cell, which follows the same rule: the name has no mode suffix even when
        // a legal or premultiplied conversion is requested.
        EXPECT_EQ(ConversionName(m, kAlpha16w4000, kAlpha8), "ConvertAlpha16w4000ToAlpha8");
    }
    // Both kinds of sharing meet here. The RGBA source uses the BGRA conversion, and equal whites
    // on both sides use the 16w4000 one, so neither format of the request appears in the name.
    EXPECT_EQ(ConversionName(M::Straight, kRGBA16wFFFF, kAlpha16wFFFF), "ConvertBGRA16w4000ToAlpha16w4000");
    EXPECT_EQ(ConversionName(M::Straight, kARGB16wFFFF, kBGRA16wFFFF), "ConvertARGB16w4000ToBGRA16w4000");
    // A one-channel source into four channels does not share across whites,
    // nor do the legal and premultiplied modes.
    EXPECT_EQ(ConversionName(M::Straight, kAlpha16wFFFF, kARGB16wFFFF), "ConvertAlpha16wFFFFToARGB16wFFFF");
    EXPECT_EQ(ConversionName(M::Premultiplied, kARGB16wFFFF, kARGB16wFFFF), "ConvertARGB16wFFFFToARGB16wFFFFPremul");
    EXPECT_EQ(ConversionName(M::Legal, kARGB16wFFFF, kARGB16wFFFF), "ConvertARGB16wFFFFToARGB16wFFFFLegal");
    // Into four channels the legal mode must not fall back to the straight kernel, even for a
    // one-channel source.
    EXPECT_NE(FindConversion(M::Legal, kAlpha16w4000, kARGB8)->kernel,
              FindConversion(M::Straight, kAlpha16w4000, kARGB8)->kernel);
    // An unrecognised format on either side gives a null result, so callers have to test the
    // pointer before using it.
    EXPECT_EQ(FindConversion(M::Straight, kNoPixelFormat, kARGB8), nullptr);
    EXPECT_EQ(FindConversion(M::Straight, kARGB8, kNoPixelFormat), nullptr);
}

// Checks recognition in two directions: chosen triples, including ones that must be refused, and
// then each format's own triple.
TEST(PixelFormat, RecognisedFromColourSpaceDepthAndWhite) {
    struct Case {
        int32_t colorSpace, bitDepth, white;
        PixelFormat expected;
    };
    // White matters only at 16 bits, where 0x4000 and 0x8000 are matched exactly and any other
    // value, even 0, 0x7FFF or 0x10000, counts as 0xFFFF. At 8 bits and for float it is ignored,
    // as the whites 7 and 12345 show. A known colour space with an unsupported depth is refused,
    // as is an unknown colour space with a supported depth.
    const Case cases[] = {
        {1, 8, 255, kAlpha8},           {1, 16, 0x4000, kAlpha16w4000}, {1, 16, 0x8000, kAlpha16w8000},
        {1, 16, 0, kAlpha16wFFFF},      {1, 16, 1, kAlpha16wFFFF},      {1, 16, 0x7FFF, kAlpha16wFFFF},
        {1, 16, 0xFFFF, kAlpha16wFFFF}, {1, 16, 0x10000, kAlpha16wFFFF}, {1, 32, 12345, kAlphaF},
        {32, 32, 7, kARGB8},            {32, 64, 1023, kARGB16wFFFF},   {32, 128, 1, kARGBF},
        {0x42475241, 64, 0x8000, kBGRA16w8000}, {0x52474241, 64, 0x4000, kRGBA16w4000},
        {0x42475241, 96, 255, kNoPixelFormat},  {0x42475241, 48, 255, kNoPixelFormat},
        {1, 24, 255, kNoPixelFormat},   {1, 64, 255, kNoPixelFormat},   {0x59555641, 32, 255, kNoPixelFormat},
        {2, 32, 255, kNoPixelFormat},   {0x41524742, 32, 255, kNoPixelFormat},
    };
    // The colour space is printed in hexadecimal and the stream is then set back to decimal,
    // because std::hex stays in force for the numbers that follow.
    for (const Case& c : cases)
        EXPECT_EQ(RecognizePixelFormat(c.colorSpace, c.bitDepth, c.white), c.expected)
            << std::hex << c.colorSpace << " " << std::dec << c.bitDepth << " " << c.white;
    // The round trip: describing each format by its colour space, depth and white must lead back
    // to that same format. This also catches two formats that would be recognised from one triple.
    for (int f = 0; f < kPixelFormatCount; ++f) {
        const auto format = PixelFormat(f);
        const int32_t space = LayoutOf(format) == Layout::Alpha ? 1 : LayoutOf(format) == Layout::ARGB ? 32
                              : LayoutOf(format) == Layout::BGRA ? 0x42475241 : 0x52474241;
        // 8-bit and float formats also get 65535 here, which is harmless because their white does
        // not take part in recognition.
        const int32_t white = DepthOf(format) == Depth::D16w4000 ? 0x4000 : DepthOf(format) == Depth::D16w8000 ? 0x8000 : 65535;
        EXPECT_EQ(RecognizePixelFormat(space, BitDepthOf(format), white), format) << PixelFormatName(format);
    }
}
}  // namespace ConversionTableTests
