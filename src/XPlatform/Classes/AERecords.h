// The records of one effect command, in the style of the effect API that the
// host adapter emulates: the input record (InData), the output record
// (OutData), the host parameter record (ParamDef), the host pixel world
// (LayerWorld) and the extra record of an event (EventExtra).
//
// The adapter builds them for every command and owns them; the effect shell
// keeps pointers to them for the length of the command only.  They are plain
// records that never leave the process (pointers inside are native), and they
// are the same at both pixel depths.
#pragma once
#include <cstdint>

struct HandleRecord;
using Handle = HandleRecord*;  // the toolbox handle (XPlatform/Toolbox/Handles.h)

struct ParamDef;
struct LayerWorld;

// ---------------------------------------------------------------- host world

// Bit 0 of LayerWorld::flags: the pixels are 16-bit channels.
constexpr int32_t kLayerWorldDeep = 0x1;
// Bit 1: the effect may write the world's pixels.
constexpr int32_t kLayerWorldWritable = 0x2;
// Bit 2: four 32-bit floats a pixel (b, g, r, a; 1.0 is white).
constexpr int32_t kLayerWorldFloat = 0x4;

// A ratio of two integers; the denominator is read as unsigned.
struct AERatio {
    int32_t num = 1;
    uint32_t den = 1;
};

struct LayerWorld {
    int32_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;      // positive; rows lie top-down in memory
    void* data = nullptr;      // first pixel of the top row
    int32_t originX = 0;
    int32_t originY = 0;
    // The layer's pixel aspect (width of a pixel over its height), filled
    // by the host at check-out; a zero denominator means "not known".
    AERatio pixelAspect{0, 0};
};

// ---------------------------------------------------------------- input record

// The host's entry points that a command may call through the input record.
// A null entry is a service the host does not offer.
struct InDataUtils {
    // Checks parameter `index` out at `time` (steps and scale in host time
    // units) into record; answers a host error code.
    int32_t (*checkoutParam)(void* effectRef, int32_t index, int32_t time, int32_t timeStep,
                             uint32_t timeScale, ParamDef* record) = nullptr;
    int32_t (*checkinParam)(void* effectRef, ParamDef* record) = nullptr;
    // Adds one parameter record during parameter set-up; index -1 appends.
    int32_t (*addParam)(void* effectRef, int32_t index, ParamDef* record) = nullptr;
    // Host memory handles.
    Handle (*newHandle)(int32_t size) = nullptr;
    void* (*lockHandle)(Handle handle) = nullptr;
    void (*unlockHandle)(Handle handle) = nullptr;
    void (*disposeHandle)(Handle handle) = nullptr;
    int32_t (*getHandleSize)(Handle handle) = nullptr;
    // Changes the size of a handle; answers 0 or an error code.
    int32_t (*resizeHandle)(Handle handle, int32_t size) = nullptr;
};

// Suite acquisition: answers 0 and the suite, or an error code when the host
// does not serve the suite.
struct SuiteAcquire {
    int32_t (*acquire)(void* context, const char* name, int32_t version, const void** suite) = nullptr;
    void (*release)(void* context, const char* name, int32_t version) = nullptr;
    void* context = nullptr;
};

struct InData {
    const InDataUtils* utils = nullptr;
    int16_t versionMajor = 0;
    int16_t versionMinor = 0;
    uint32_t appId = 0;            // four-character code, first character in the top byte
    int32_t quality = 0;           // 0 draft, non-zero high quality
    int32_t currentTime = 0;       // host time units
    int32_t timeStep = 0;
    int32_t totalTime = 0;
    int32_t localTimeStep = 0;
    uint32_t timeScale = 0;        // units per second
    int32_t field = 0;             // field order: 0 progressive, 1 upper, 2 lower
    int32_t width = 0;
    int32_t height = 0;
    int32_t outputOriginX = 0;
    int32_t outputOriginY = 0;
    AERatio downsampleX;
    AERatio downsampleY;
    AERatio pixelAspectRatio;
    Handle globalData = nullptr;
    Handle sequenceData = nullptr;
    void* effectRef = nullptr;     // passed back to the host's services
    const SuiteAcquire* suites = nullptr;
};

// ---------------------------------------------------------------- output record

// Out-flags the shell sets.
constexpr uint32_t kOutFlagDialogOnSetup = 0x80;
constexpr uint32_t kOutFlagDisplayMessage = 0x100;
constexpr uint32_t kOutFlagRefreshUI = 0x20000;
constexpr uint32_t kOutFlagForceRerender = 0x400000;

struct OutData {
    int32_t pluginVersion = 0;
    uint32_t outFlags = 0;
    uint32_t outFlags2 = 0;
    Handle globalData = nullptr;
    Handle sequenceData = nullptr;
    uint64_t frameData = 0;
    int32_t width = 0;
    int32_t height = 0;
    int16_t originH = 0;
    int16_t originV = 0;
    int32_t numParams = 0;         // host parameters added at parameter set-up
    int32_t flattenedSize = 0;     // size of flattened sequence data (old hosts)
    unsigned char returnMessage[256] = {};  // length-prefixed; shown with kOutFlagDisplayMessage
};

// ---------------------------------------------------------------- parameters

// Host parameter types.
enum : int32_t {
    kParamTypeLayer = 0,
    kParamTypeFixSlider = 2,
    kParamTypeAngle = 3,
    kParamTypeCheckbox = 4,
    kParamTypeColor = 5,
    kParamTypePoint = 6,
    kParamTypePopup = 7,
    kParamTypeCustom = 8,
    kParamTypeNoData = 9,
    kParamTypeFloatSlider = 10,
    kParamTypeArbitrary = 11,
    kParamTypePath = 12,
    kParamTypeGroupStart = 13,
    kParamTypeGroupEnd = 14,
    kParamTypeButton = 15,
};

struct FixSliderValue {
    int32_t value;             // 16.16
    char valueText[32];
    char valueDescription[32];
    int32_t validMin, validMax, sliderMin, sliderMax, defaultValue;  // 16.16
    int16_t precision;
    int16_t displayFlags;
};
struct AngleValue {
    int32_t value;             // 16.16 degrees
    int32_t defaultValue;
};
struct CheckboxValue {
    int32_t value;             // 0 or 1
    int32_t defaultValue;
    const char* label;
};
struct ButtonValue {
    int32_t value;
    const char* label;
};
struct ColorValue {
    uint8_t alpha, red, green, blue;
    uint8_t defaultAlpha, defaultRed, defaultGreen, defaultBlue;
};
struct PointValue {
    int32_t x;                 // 16.16
    int32_t y;
    uint8_t restrictToFrame;
    int32_t defaultX;          // 16.16 percent of the frame
    int32_t defaultY;
};
struct PopupValue {
    int32_t value;             // 1-based item
    int16_t itemCount;
    int16_t defaultItem;       // 1-based
    const char* items;         // "a|b|c"
};
struct LayerValue {
    int32_t chosen;            // which layer is chosen; 0 none
    LayerWorld world;          // filled by the host at check-out
    int32_t defaultLayer;      // 0 none, -1 the effect's own layer, n > 0 layer n
};
struct ArbitraryValue {
    int16_t id;                // the control's host index
    Handle defaultValue;
    Handle value;
};
struct PathValue {
    int32_t pathId;
};

// Every member of the union starts with the parameter's current value word.
union ParamValue {
    int32_t value;
    FixSliderValue slider;
    AngleValue angle;
    CheckboxValue checkbox;
    ButtonValue button;
    ColorValue color;
    PointValue point;
    PopupValue popup;
    LayerValue layer;
    ArbitraryValue arbitrary;
    PathValue path;
};

struct ParamDef {
    int32_t paramId = 0;
    int32_t uiFlags = 0;
    int16_t uiWidth = 0;
    int16_t uiHeight = 0;
    int32_t paramType = 0;
    char name[32] = {};
    int32_t flags = 0;
    ParamValue u{};
};

// ---------------------------------------------------------------- events

// Window kinds of an event's context.
enum : int32_t { kWindowComp = 0, kWindowLayer = 1, kWindowEffect = 2 };

// Event kinds.
enum : int32_t {
    kEventNewContext = 0,
    kEventActivate = 1,
    kEventClick = 2,
    kEventDrag = 3,
    kEventDraw = 4,
    kEventDeactivate = 5,
    kEventCloseContext = 6,
    kEventIdle = 7,
    kEventAdjustCursor = 9,
};

struct EventContext {
    uint32_t reserved = 0;
    int32_t windowKind = 0;
    void* hostData = nullptr;
};

// Packs a position: high half x, low half y (signed 16-bit each).
constexpr uint32_t PackEventPoint(int16_t x, int16_t y) {
    return (uint32_t(uint16_t(x)) << 16) | uint16_t(y);
}
constexpr int16_t EventPointX(uint32_t p) { return int16_t(uint16_t(p >> 16)); }
constexpr int16_t EventPointY(uint32_t p) { return int16_t(uint16_t(p & 0xFFFF)); }

struct EventData {
    uint32_t when = 0;
    uint32_t modifiers = 0;
    uint32_t position = 0;     // PackEventPoint
    uint8_t doubleClick = 0;
    uint8_t reserved[3] = {};
    int32_t extra[4] = {};
};

constexpr int32_t kEventInFlagDontDraw = 0x1;
constexpr int32_t kEventOutFlagHandled = 0x1;

struct EventExtra {
    EventContext* context = nullptr;
    int32_t kind = 0;
    EventData data;
    int32_t paramIndex = 0;    // host index of the control under an effect-window event
    void* hostCallbacks[4] = {};
    int32_t inFlags = 0;
    int32_t outFlags = 0;
};

// ---------------------------------------------------------------- smart render

// The request of the smart pre-render and smart-render commands.
struct SmartRenderRequest {
    // Checks out input layer `index`; answers an error code and the layer (or null).
    int32_t (*checkoutLayer)(void* effectRef, int32_t index, LayerWorld** layer) = nullptr;
    int32_t (*checkoutOutput)(void* effectRef, LayerWorld** output) = nullptr;
    bool hasResultRect = false;
    int32_t resultLeft = 0, resultTop = 0, resultRight = 0, resultBottom = 0;
};
