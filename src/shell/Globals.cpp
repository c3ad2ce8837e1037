// Every process-wide object of the plug-in that is built at load, in the one
// order in which they are constructed (top to bottom) and destroyed (bottom
// to top).  Objects owned by other modules keep a comment at their place in
// this order; they move here when they arrive.
#include "shell/Globals.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "common/XSync.h"
#include "imaging/GradientNoise.h"
#include "shell/media/MediaCache.h"
#include "platform/Resources.h"
#include "shell/registry/FilterManager.h"

namespace kivres {
// The single-string resource type and the filter texts (resources/FileFilterStrings.cpp).
extern const kivplat::ResourceType kStringResource;
void AddFileFilterStrings(kivplat::ResourceModule& module);
}  // namespace kivres

KIV_BEGIN_DEPTH

namespace {

constexpr std::array<uint8_t, 256 * 256> BuildDivisionTable() {
    std::array<uint8_t, 256 * 256> table{};
    for (uint32_t colour = 0; colour < 256; ++colour) {
        table[colour << 8] = 0;
        for (uint32_t alpha = 1; alpha < 256; ++alpha) {
            // A colour above its alpha is out of range for premultiplied
            // data; it saturates rather than wrapping to a dark value.
            const uint32_t quotient = 255 * colour / alpha;
            table[(colour << 8) | alpha] = uint8_t(quotient > 255 ? 255 : quotient);
        }
    }
    return table;
}

constexpr uint32_t FileType(const char (&code)[5]) { return kivplat::MakeResourceType(code); }

}  // namespace

static_assert(std::bit_cast<uint32_t>(kPi) == 0x40490FDBu);
static_assert(std::bit_cast<uint32_t>(1.0f / 180.0f) == 0x3BB60B61u);
static_assert(std::bit_cast<uint32_t>(kTwoPi) == 0x40C90FDBu);
static_assert(std::bit_cast<uint32_t>(kDegToRad) == 0x3C8EFA36u);
static_assert(std::bit_cast<uint32_t>(kHalfPi) == 0x3FC90FDBu);
static_assert(std::bit_cast<uint32_t>(kThreeHalfPi) == 0x4096CBE4u);
static_assert(std::bit_cast<uint32_t>(kRadToDeg) == 0x42652EE0u);

// ---- 1. bounds
extern constexpr float kZeroBounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// ---- 2. the effect-registry singleton gFilterManager (its preferences member
// is built with it; the entries are filled later, on the first export).
namespace {
AVXKIVAllFiltersManager sFilterManager;
}  // namespace
constinit AVXFilterManager* const gFilterManager = &sFilterManager;
// ---- 3, 4. the string lists 420 and 450 are constant data (shell/tables/StringTables.cpp).
// ---- 5. the gradient-setting popup's item texts: built from its preset folder
// and cached by the preset popups (shell/controls/PresetMenuControls.cpp).

// ---- 6. division table
extern constexpr std::array<uint8_t, 256 * 256> gDivisionTable = BuildDivisionTable();

// ---- the two cache locks.  Their place in the order is 20 and 21, but a
// thread created in a constructor runs at once here, so they are built ahead
// of both caches; destroyed after both caches, a clean-up thread never tries
// a closed lock.
KIV7_AVX::XSyncMutex gAudioCacheLock;
KIV7_AVX::XSyncMutex gImageCacheLock;

// ---- 7. audio cache (starts "QVN_AudioCacheCleanup")
AudioCache gAudioCache(6, gAudioCacheLock);

// ---- 8. spectrum colours
extern constexpr KIV7_AVX::Color kSpectrumColors[9] = {
    {0.5f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f, 1.0f},  {1.0f, 0.5f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f}, {0.35f, 0.7f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f},
    {0.0f, 0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f},  {0.0f, 0.0f, 0.5f, 1.0f},
};

// ---- 9. angle constants: compile-time constants of Globals.h.
// ---- 10. the fast power function's mantissa table: constant data
// (BackEnd/Utilities/MathTables.h), nothing to release.
// ---- 11. the freehand curve's XML handler: ReadCurveXML
// (shell/controls/FreehandCurveControl.cpp), offered to the preset reader.
// ---- 12. the language pack: params/LanguagePack.cpp.

// ---- 13. XML entities: params/XmlReader.cpp.

// ---- 14. the pool's processing lock
KIV7_AVX::XSyncMutex gMPPoolLock;

// ---- 15. conform vocabulary
extern constexpr std::string_view gConformTypeNames[9] = {
    "double", "bool", "uint", "sint", "color", "point", "ignore", "eSplineMask_PointCount", "Point: ",
};

// ---- 16. render lock
KIV7_AVX::XSyncMutex gRenderLock;

// ---- 17. instance ids: kept by the host adapter's per-instance driver
// (RUV2NUX_Interface::GetInstanceID).

// ---- 18. settings-folder key
extern constexpr std::string_view gSettingsFolderKey = "Qorvane.KIV\\DefaultSettingsPath";

// ---- 19. gWatchFolder: shell/media/ExternalMedia.cpp.
// ---- 20, 21. gAudioCacheLock, gImageCacheLock: built ahead of the audio cache (above).

// ---- 22. image cache (starts "QVN_ImageCacheCleanup")
ImageCache gImageCache(2, gImageCacheLock);

// ---- 23. holders of the shared LComparator and LLongComparator: kept by the toolbox.

// ---- 24. spline handle offsets: compile-time constants of Globals.h.
// ---- 25. the audio reactors' shared state and its mutex:
// shell/media/AudioReactor.cpp (ReactorMutex).
// ---- 26. the static object that keeps the shared thread pool
KIV7_AVX::StaticObject<GlobalBankQueue> gBankQueue;

// ---- 27. gradient-noise permutation table
namespace {
struct GradientNoiseTable {
    GradientNoiseTable() {
        GradientNoise::InitPermutation();
        GradientNoise::ClearLazyBuild();
    }
} sGradientNoiseTable;
}  // namespace

// ---- 28. file-type filters, with their texts in the plug-in's resources
namespace {
struct FileFilterTexts {
    FileFilterTexts() { kivres::AddFileFilterStrings(kivplat::PluginResources()); }
} sFileFilterTexts;
}  // namespace

FileTypeFilter::FileTypeFilter(std::initializer_list<uint32_t> fileTypes, int32_t filterStringId)
    : count(int32_t(fileTypes.size())), types(new uint32_t[fileTypes.size()]), stringId(filterStringId) {
    std::memcpy(types, fileTypes.begin(), fileTypes.size() * sizeof(uint32_t));
}

FileTypeFilter::~FileTypeFilter() { delete[] types; }

bool FileTypeFilter::FilterText(std::string& text) const {
    text.clear();
    const ModuleInstance module = GetResourceInstance();
    if (!module) return false;
    kivplat::ResourceBytes bytes;
    if (module->Load(kivres::kStringResource, stringId, bytes) != 0 || !bytes) return false;
    const auto* data = reinterpret_cast<const char*>(bytes->data());
    text.assign(data, strnlen(data, bytes->size()));
    return !text.empty();
}

const FileTypeFilter gPictureFileFilter({FileType("qtif"), FileType("PICT")}, 142);
const FileTypeFilter gAnyPictureFileFilter({FileType("??? ")}, 42063);
const FileTypeFilter gAudioFileFilter({FileType("AIFF"), FileType("WAVE"), FileType("MP3 "), FileType("Mp3 ")}, 42064);
const FileTypeFilter gPresetFileFilter({FileType("nuxP")}, 42033);
const FileTypeFilter gTrackerFileFilter({FileType("qmtx")}, 42061);

// ---- 29. gConversionLock: convert/jobs/ConversionJobs.cpp.

// ---- 30. the file dialogs start in the folder their caller gives
// (FileDialogRequest::initialPath); no dialog folder is kept here.

// ---- 31. minimum point: kMaxPoint with the sign bits inverted
extern constexpr FloatPoint kMinPoint = {-kMaxPoint.x, -kMaxPoint.y};

KIV_END_DEPTH
