// The parameter ids of the groups the effect frame shares between effects:
// the split-screen compare group, "Mix with Original", the motion-tracker
// group and the pixel-chooser group.  Each id has one name, used by the row
// groups, the layers that own the groups, presets and controls alike.
//
// Header only and free of includes beyond <cstdint>, so that every layer can
// include it.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- compare group (family 0x9B)
inline constexpr uint32_t kCompareModeId = 0x9B0001;
inline constexpr uint32_t kCompareTypeId = 0x9B0002;
inline constexpr uint32_t kCompareWipeSlideId = 0x9B0003;
inline constexpr uint32_t kCompareRightOffsetId = 0x9B0004;
inline constexpr uint32_t kCompareGroupStartId = 0x9B0005;
inline constexpr uint32_t kCompareGroupEndId = 0x9B0006;
inline constexpr uint32_t kCompareHostLayerId = 0x9B0007;
// The hidden load button of the beat-reactor group, in the same family.
inline constexpr uint32_t kReactorHiddenLoadId = 0x9B0008;

// ---------------------------------------------------------------- mix
// The "Mix with Original" slider of most effects.  An effect may mix through
// a slider of another id (its table says which); this is the usual one.
inline constexpr int32_t kMixWithOriginalId = 116;

// ---------------------------------------------------------------- motion-tracker group (family 0x40)
enum : int32_t {
    kTrkHelpId = 0x400082,
    kTrkPreprocessGroupId = 0x400045,
    kTrkViewPreprocessedId = 0x40004E,
    kTrkInputBlackId = 0x400030,
    kTrkInputWhiteId = 0x400031,
    kTrkGammaId = 0x400032,
    kTrkBlurSharpenId = 0x400033,
    kTrkPreprocessGroupEndId = 0x400046,
    kTrkGroupId = 0x400828,
    kTrkDataId = 0x400015,
    kTrkResetId = 0x40082C,
    kTrkMinResolutionId = 0x400086,
    kTrkLookAheadId = 0x400087,
    kTrkSourceLayerId = 0x400001,
    kTrkOnTheFlyId = 0x40082A,
    kTrkViewId = 0x40006C,
    kTrkShowPathId = 0x40005D,
    kTrkPathFramesId = 0x40005F,
    kTrkCenterId = 0x400002,
    kTrkInputChannelId = 0x400805,
    kTrkSubPixelId = 0x400806,
    kTrkStartFrameId = 0x400027,
    kTrkEndFrameId = 0x40002B,
    kTrkTargetWidthId = 0x40000A,
    kTrkSearchWidthId = 0x400059,
    kTrkApplyId = 0x40082F,
    kTrkOffsetId = 0x400080,
    kTrkExtrapolateId = 0x400048,
    kTrkSmoothId = 0x400049,
    kTrkSmoothFalloffId = 0x40004D,
    kTrkSmoothOnId = 0x400077,
    kTrkSmoothLockId = 0x400079,
    kTrkTimeOffsetId = 0x40004F,
    kTrkUseOffsetOnlyId = 0x400050,
    kTrkAutoManId = 0x400023,
    kTrkGroupEndId = 0x400829,
    // Described ids without a row.
    kTrkOffsetAltXId = 0x400006,
    kTrkOffsetAltYId = 0x400007,
    kTrkFineOffsetXId = 0x40003E,
    kTrkFineOffsetYId = 0x40003F,
    kTrkSharedSizeId = 0x40001D,
    kTrkSharedRangeId = 0x40002F,
    kTrkSoloId = 0x400020,
    kTrkSettingsAId = 0x400083,
    kTrkSettingsBId = 0x400084,
};

// ---------------------------------------------------------------- pixel-chooser group (family 0x61)
enum : int32_t {
    kPCHelpId = 0x610029,
    kPCModeId = 0x610021,
    kPCApplyId = 0x610022,
    kPCGroupId = 0x610001,
    kPCSettingsId = 0x610002,
    kPCPreviousPresetId = 0x61002A,
    kPCNextPresetId = 0x61002B,
    kPCIntensityId = 0x61001D,
    kPCGroupEndId = 0x61001C,
    kPCRegionGroupId = 0x610003,
    kPCShapeId = 0x610004,
    kPCPoint1Id = 0x610005,
    kPCPoint2Id = 0x610007,
    kPCFromId = 0x610009,
    kPCToId = 0x61000A,
    kPCScaleId = 0x61001F,
    kPCStretchId = 0x61000C,
    kPCBlendId = 0x61000B,
    kPCReverseId = 0x61000D,
    kPCShowWidgetId = 0x61002F,
    kPCRegionGroupEndId = 0x61000E,
    kPCMatteGroupId = 0x61000F,
    kPCChannelId = 0x610010,
    kPCLayerId = 0x610011,
    kPCTypeId = 0x610012,
    kPCBlackId = 0x610013,
    kPCWhiteId = 0x610014,
    kPCSoftnessId = 0x610015,
    kPCColorId = 0x610016,
    kPCBlurId = 0x610017,
    kPCChokeId = 0x610018,
    kPCInvertId = 0x610019,
    kPCMatteGroupEndId = 0x61001A,
    // Ids that only projects of older releases carry.
    kPCOldProjectAId = 0x61001E,
    kPCOldProjectBId = 0x610020,
    kPCLegacyShapeId = 955,
    kPCLegacyModeId = 986,
    // Described ids without a row in the shipped tables.
    kPCPathAId = 0x610023,
    kPCPathBId = 0x61002E,
    kPCSpareCheckboxId = 0x61002C,
    kPCSpareSliderId = 0x61002D,
    kPCSparePopupId = 0x5E001A,
    kPCUndistortId = 0x7A0008,
    // The response-curve group (effects with HasChooserCurve).
    kPCCurveGroupId = 0x610025,
    kPCCurveGroupEndId = 0x610028,
    kPCCurveOnId = 0x610024,
    kPCCurveShapeId = 0x610026,
    kPCCurveAmountId = 0x610027,
};
