// Sequence data: the per-instance record that the host stores with the
// project.  In memory it is one 968-byte record in host byte order; the
// flatten command turns it into a portable big-endian stream and re-setup
// turns such a stream back into a record.
//
// Flattened form: int32 1, the settings block (int16 version, check word,
// and for version 3 the record's fields), the layer's own block (tracker
// layers only), the identity words, the audio-reactor block (magic, length,
// payload size, payload, magic) and the check word.  Every length read from
// stored data is checked against the bytes present; a short or corrupt stream
// gives stream error -39 or -40 and never reads past the data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"

struct ParamDef;

KIV_BEGIN_DEPTH

constexpr uint32_t kSequenceRestoreMarker = 0xD2A5E6D5u;
constexpr uint32_t kSequenceCheckWordV2 = 0xD2A5D2A5u;
constexpr uint32_t kSequenceCheckWordV3 = 0xE6D8D2A7u;
constexpr uint32_t kSequenceIdentityMagic = 0xBA5EBA11u;
constexpr uint32_t kSequenceBadIdentity = 0xBADBADDDu;
constexpr uint32_t kAudioBlockMagic = 0xB8B8B8B8u;
constexpr int32_t kSequenceRecordSize = 968;

// The program version written into the record.
constexpr int32_t kSequenceProgramVersion[3] = {7, 3, 0};

// Load status of a restored record.
enum : int32_t {
    kSequenceLoaded = 0,
    kSequenceUnreadable = 1,
    kSequenceNewerProgram = 2,
    kSequenceNewerRevision = 3,
};

struct SequenceIdentity {
    uint32_t magic = kSequenceIdentityMagic;
    int32_t headerRevision = 1;
    int32_t instanceId = 0;
    int32_t creationSerial = 0;   // process-wide count of identities; not stored
    ParamDef* snapshot = nullptr; // parameter records for change detection
    int32_t snapshotCount = 0;
    int32_t checkCounter = 0;
    // The tracker and media file the owning instance put into its record; a
    // record whose pointers differ is not that instance's.
    void* tracker = nullptr;
    void* mediaFile = nullptr;
};

struct SequenceData {
    int32_t flattened;            // always 0 in memory
    uint32_t restoreMarker;
    void* tracker;
    SequenceIdentity* identity;
    uint8_t reserved[80];
    void* mediaFile;
    int32_t storedVersion;
    int32_t loadStatus;
    int32_t revisionAtCreation;
    int32_t revisionAtLastSave;
    int32_t upgraded;
    int32_t olderRevision;
    int32_t versionAtCreation[3];
    int32_t versionAtLastSave[3];
    int32_t otherVersion;
    int32_t thatVersion[3];
    unsigned char hostAtCreation[256];
    unsigned char hostAtLastSave[256];
    int32_t hostChanged;
    unsigned char changedToHost[256];
    int32_t recordRevisionAtCreation;
    int32_t recordRevisionAtLastSave;
    int32_t recordRevisionChanged;
    int32_t olderRecordRevision;
    int32_t reservedWord;
};
static_assert(sizeof(SequenceData) == kSequenceRecordSize);
static_assert(offsetof(SequenceData, tracker) == 8 && offsetof(SequenceData, mediaFile) == 104);

// Fills a record with its initial values.
void InitSequenceData(SequenceData& record);

// A new identity: instance id from the millisecond clock, the next serial.
SequenceIdentity* NewSequenceIdentity();
// Deletes an identity made by NewSequenceIdentity; any other pointer is
// left alone.
void DeleteSequenceIdentity(SequenceIdentity* identity);
// True when identity was made by NewSequenceIdentity and not deleted since.
bool IsLiveSequenceIdentity(const SequenceIdentity* identity);

KIV_END_DEPTH
