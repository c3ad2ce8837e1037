// Process-wide objects built when the library loads: constants and tables
// read by the renderers, format vocabularies, the locks that serialise shared
// work, the two media caches with their clean-up threads, and the file-type
// filters of the open-file dialogs.  They are all built in shell/Globals.cpp,
// in one fixed order, and destroyed in the reverse order at unload.
//
// Constants, tables, vocabularies and filters are immutable after load and
// read from any thread without a lock.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/DivisionTable.h"
#include "common/Color.h"

namespace KIV7_AVX {
class XSyncMutex;
}

KIV_BEGIN_DEPTH

class AudioCache;
class ImageCache;

struct FloatPoint {
    float x;
    float y;
};

// Four zero bounds (left, top, right, bottom).
extern const float kZeroBounds[4];

// gDivisionTable (un-premultiplying an 8-bit channel) is declared in
// XPlatform/Classes/DivisionTable.h.

// The nine stops of the audio graph's spectrum gradient.
extern const KIV7_AVX::Color kSpectrumColors[9];

// Angle constants, computed in single precision from single-precision
// operands; kDegToRad and kRadToDeg are one unit in the last place off the
// correctly rounded values, and readers depend on exactly these bits.
inline constexpr float kPi = 3.14159265358979323846f;  // 0x40490FDB
inline constexpr float kTwoPi = kPi * 2.0f;
inline constexpr float kDegToRad = kPi * (1.0f / 180.0f);
inline constexpr float kHalfPi = kPi * 0.5f;
inline constexpr float kThreeHalfPi = (kPi * 3.0f) * 0.5f;
inline constexpr float kRadToDeg = 180.0f / kPi;

// Start values of a running maximum (kMinPoint) and minimum (kMaxPoint) when
// gathering the bounds of a set of points.
inline constexpr FloatPoint kMaxPoint = {3.40282347e38f, 3.40282347e38f};
extern const FloatPoint kMinPoint;

// Offsets of spline tangent handles 30 units long: 30 / sqrt(2), and
// sqrt(30^2 - 2^2) for a nearly vertical handle.
inline constexpr float kSplineHandleDiagonal = 21.213203f;
inline constexpr float kSplineHandleSteep = 29.93326f;

// Value types of conform-file entries, then the entry name that carries a
// spline mask's point count and the prefix of its point entries.
extern const std::string_view gConformTypeNames[9];
// The class key whose default value names the default settings folder.
extern const std::string_view gSettingsFolderKey;

// Locks, created unowned at load.
extern KIV7_AVX::XSyncMutex gRenderLock;      // in-process render and update-params calls
extern KIV7_AVX::XSyncMutex gAudioCacheLock;  // the audio cache and reactors
extern KIV7_AVX::XSyncMutex gImageCacheLock;  // the image cache

// Capacity 6, thread "QVN_AudioCacheCleanup".
extern AudioCache gAudioCache;
// Capacity 2, thread "QVN_ImageCacheCleanup".
extern ImageCache gImageCache;

// The file types an open-file dialog offers and the id of the single-string
// resource ("STR ") holding its filter text.  Types are four-character codes
// with the first character in the most significant byte.
struct FileTypeFilter {
    FileTypeFilter(std::initializer_list<uint32_t> fileTypes, int32_t filterStringId);
    ~FileTypeFilter();
    FileTypeFilter(const FileTypeFilter&) = delete;
    FileTypeFilter& operator=(const FileTypeFilter&) = delete;

    // The filter text from the current resource module; false (and empty)
    // when the module does not carry it or it cannot be read.
    bool FilterText(std::string& text) const;

    int32_t count;
    uint32_t* types;
    int32_t stringId;
};

extern const FileTypeFilter gPictureFileFilter;     // 'qtif' 'PICT', text 142
extern const FileTypeFilter gAnyPictureFileFilter;  // '??? ', text 42063
extern const FileTypeFilter gAudioFileFilter;       // 'AIFF' 'WAVE' 'MP3 ' 'Mp3 ', text 42064
extern const FileTypeFilter gPresetFileFilter;      // 'nuxP', text 42033
extern const FileTypeFilter gTrackerFileFilter;     // 'qmtx', text 42061

KIV_END_DEPTH
