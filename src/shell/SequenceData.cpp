// FilterShell: the sequence-data commands (set-up, re-setup, flatten,
// set-down), the record's lock, and its accessors.
#include "shell/SequenceData.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LString.h"
#include "shell/media/AudioReactor.h"
#include "shell/media/ExternalMedia.h"
#include "params/FileSpec.h"
#include "params/Stream.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

std::atomic<int32_t> sIdentitySerial{0};
std::atomic<int32_t> sUnlockErrors{0};

// Every identity made and not yet deleted: a pointer found in a stored
// record is only followed when it is one of these.
struct IdentityRegistry {
    std::mutex lock;
    std::unordered_set<const SequenceIdentity*> live;
};
IdentityRegistry& Identities() {
    static auto* registry = new IdentityRegistry;  // outlives every instance
    return *registry;
}

void* ToolboxLock(Handle handle) { return handle->data; }
void ToolboxUnlock(Handle) {}

// The host handle callbacks of the command's input record, or the toolbox's.
InDataUtils HandleCallbacksOf(const InData* in) {
    InDataUtils cb;
    cb.newHandle = NewHandle;
    cb.lockHandle = ToolboxLock;
    cb.unlockHandle = ToolboxUnlock;
    cb.disposeHandle = DisposeHandle;
    cb.getHandleSize = GetHandleSize;
    if (in && in->utils) {
        const InDataUtils& u = *in->utils;
        if (u.newHandle) cb.newHandle = u.newHandle;
        if (u.lockHandle) cb.lockHandle = u.lockHandle;
        if (u.unlockHandle) cb.unlockHandle = u.unlockHandle;
        if (u.disposeHandle) cb.disposeHandle = u.disposeHandle;
        if (u.getHandleSize) cb.getHandleSize = u.getHandleSize;
    }
    return cb;
}

// Reads the first big-endian word of a block; false when it is shorter.
bool ReadFirstWord(const void* data, int32_t size, int32_t& word) {
    StreamInPointer<BigEndian> stream(data, size);
    stream.ReadInt32(word);
    return stream.GetError() == 0;
}

// True when a 968-byte in-memory record belongs to a live instance of this
// process: its identity is one this process made and still holds (and its
// tracker and media file are the ones that instance set), or it has no
// identity and no pointers at all.  Nothing in the record is followed
// before its identity is known.
bool IsOwnInMemoryRecord(const void* data) {
    SequenceData r;
    std::memcpy(static_cast<void*>(&r), data, sizeof r);
    if (!r.identity) return !r.tracker && !r.mediaFile;
    if (!IsLiveSequenceIdentity(r.identity)) return false;
    return r.tracker == r.identity->tracker && r.mediaFile == r.identity->mediaFile;
}

// Makes a temporary host services object (and the controls) for the length
// of a scope when the shell has no current host.
class TemporaryHost {
public:
    explicit TemporaryHost(FilterShell* shell) {
        if (!shell->GetCurrentHost()) {
            fScope = std::make_unique<AEHostScope>(shell);
            shell->CreateControls();
        }
    }

private:
    std::unique_ptr<AEHostScope> fScope;
};

}  // namespace

void InitSequenceData(SequenceData& r) {
    std::memset(&r, 0, sizeof r);
    r.storedVersion = -1;
    r.olderRevision = -1;
    for (int i = 0; i < 3; ++i) {
        r.versionAtCreation[i] = -1;
        r.versionAtLastSave[i] = -1;
        r.thatVersion[i] = -1;
    }
    r.recordRevisionAtCreation = -1;
    r.recordRevisionAtLastSave = -1;
    r.olderRecordRevision = -1;
    r.reservedWord = -1;
}

SequenceIdentity* NewSequenceIdentity() {
    auto* identity = new SequenceIdentity;
    identity->instanceId = int32_t(GetTimeMilliseconds());
    identity->creationSerial = sIdentitySerial.fetch_add(1, std::memory_order_relaxed) + 1;
    IdentityRegistry& registry = Identities();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.live.insert(identity);
    return identity;
}

void DeleteSequenceIdentity(SequenceIdentity* identity) {
    if (!identity) return;
    {
        IdentityRegistry& registry = Identities();
        std::lock_guard<std::mutex> guard(registry.lock);
        if (registry.live.erase(identity) == 0) return;
    }
    delete[] identity->snapshot;
    delete identity;
}

bool IsLiveSequenceIdentity(const SequenceIdentity* identity) {
    if (!identity) return false;
    IdentityRegistry& registry = Identities();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.live.count(identity) != 0;
}

// ---------------------------------------------------------------- handles

Handle FilterShell::UtilNewHandle(int32_t size) { return HandleCallbacksOf(fInData).newHandle(size); }

void* FilterShell::UtilLockHandle(Handle handle) {
    return handle ? HandleCallbacksOf(fInData).lockHandle(handle) : nullptr;
}

void FilterShell::UtilUnlockHandle(Handle handle) {
    if (handle) HandleCallbacksOf(fInData).unlockHandle(handle);
}

void FilterShell::UtilDisposeHandle(Handle handle) {
    if (handle) HandleCallbacksOf(fInData).disposeHandle(handle);
}

int32_t FilterShell::UtilGetHandleSize(Handle handle) {
    return handle ? HandleCallbacksOf(fInData).getHandleSize(handle) : 0;
}

// ---------------------------------------------------------------- lock

void FilterShell::LockSequenceData(Handle handle) {
    fSequenceHandle = handle;
    fSequenceRecord = static_cast<SequenceData*>(UtilLockHandle(handle));
    // A handle too small for a record (a flattened stream, say) is locked but
    // never read as one.
    if (fSequenceRecord && UtilGetHandleSize(handle) < int32_t(kSequenceRecordSize)) fSequenceRecord = nullptr;
    ++fSequenceLockCount;
}

void FilterShell::UnlockSequenceData() {
    if (fSequenceHandle) {
        if (--fSequenceLockCount < 0) {
            sUnlockErrors.fetch_add(1, std::memory_order_relaxed);
            fSequenceLockCount = 0;
        }
        if (fSequenceLockCount == 0) UtilUnlockHandle(fSequenceHandle);
    }
    fSequenceRecord = nullptr;
}

void FilterShell::ReleaseSequenceData() {
    if (fSequenceHandle && fSequenceLockCount > 0) UtilUnlockHandle(fSequenceHandle);
    fSequenceHandle = nullptr;
    fSequenceRecord = nullptr;
    fSequenceLockCount = 0;
}

int32_t FilterShell::SequenceUnlockErrors() { return sUnlockErrors.load(std::memory_order_relaxed); }

bool FilterShell::IsSequenceDataInMemory() {
    Handle h = fInData ? fInData->sequenceData : nullptr;
    if (!h) return false;
    const void* data = UtilLockHandle(h);
    int32_t word = -1;
    const bool ok = data && ReadFirstWord(data, UtilGetHandleSize(h), word);
    UtilUnlockHandle(h);
    return ok && word == 0;
}

// ---------------------------------------------------------------- accessors

void FilterShell::SetSequenceTracker(void* tracker) {
    if (SequenceData* r = GetSequenceRecord()) {
        r->tracker = tracker;
        if (IsLiveSequenceIdentity(r->identity)) r->identity->tracker = tracker;
    }
}
void* FilterShell::GetSequenceTracker() const {
    const SequenceData* r = GetSequenceRecord();
    return r ? r->tracker : nullptr;
}
void FilterShell::SetSequenceMediaFile(void* file) {
    if (SequenceData* r = GetSequenceRecord()) {
        r->mediaFile = file;
        if (IsLiveSequenceIdentity(r->identity)) r->identity->mediaFile = file;
    }
}
void* FilterShell::GetSequenceMediaFile() const {
    const SequenceData* r = GetSequenceRecord();
    return r ? r->mediaFile : nullptr;
}
void FilterShell::SetSequenceStatus(int32_t status) {
    if (SequenceData* r = GetSequenceRecord()) r->loadStatus = status;
}
int32_t FilterShell::GetSequenceIdentityId() const {
    const SequenceData* r = GetSequenceRecord();
    return r && IsLiveSequenceIdentity(r->identity) ? r->identity->instanceId : 0;
}
void* FilterShell::GetSequenceParamSnapshot() const {
    const SequenceData* r = GetSequenceRecord();
    return r && IsLiveSequenceIdentity(r->identity) ? &r->identity->snapshot : nullptr;
}
bool FilterShell::SequenceVersionAtLeast82() const {
    const SequenceData* r = GetSequenceRecord();
    if (!r) return false;
    return r->versionAtCreation[0] > 8 || (r->versionAtCreation[0] == 8 && r->versionAtCreation[1] > 1);
}

std::string FilterShell::CurrentHostText() {
    HostInfo info;
    GetHostInfo(info);
    return info.texts[4].substr(0, 255);
}

// ---------------------------------------------------------------- identity

void FilterShell::CreateSequenceExtras() {
    SequenceData* r = GetSequenceRecord();
    if (r && !r->identity) r->identity = NewSequenceIdentity();
}

void FilterShell::FreeSequenceExtras() {
    SequenceData* r = GetSequenceRecord();
    if (!r) return;
    if (IsLiveSequenceIdentity(r->identity) && r->identity->magic == kSequenceIdentityMagic)
        DeleteSequenceIdentity(r->identity);
    r->identity = nullptr;
}

bool FilterShell::ReadSequenceIdentity(Stream& stream) {
    SequenceData* r = GetSequenceRecord();
    if (!r) return false;
    if (!r->identity) r->identity = NewSequenceIdentity();
    SequenceIdentity& id = *r->identity;
    uint32_t w = 0;
    stream.ReadUInt32(w);
    bool older = false;
    if (stream.GetError() == 0) {
        if (w == kSequenceIdentityMagic) {
            stream.ReadInt32(id.headerRevision);
            if (stream.GetError() == 0) stream.ReadInt32(id.instanceId);
        } else {
            id.instanceId = int32_t(w);
            id.magic = kSequenceIdentityMagic;
            id.headerRevision = 1;
            older = true;
        }
    }
    delete[] id.snapshot;
    id.snapshot = nullptr;
    id.snapshotCount = 0;
    id.checkCounter = 0;
    return older;
}

void FilterShell::WriteSequenceIdentity(Stream& stream) {
    SequenceData* r = GetSequenceRecord();
    if (!r || !r->identity) return;
    if (IsLiveSequenceIdentity(r->identity) && r->identity->magic == kSequenceIdentityMagic) {
        stream.WriteUInt32(kSequenceIdentityMagic);
        stream.WriteInt32(r->identity->headerRevision);
        stream.WriteInt32(r->identity->instanceId);
        DeleteSequenceIdentity(r->identity);
    } else {
        stream.WriteUInt32(kSequenceBadIdentity);
    }
    r->identity = nullptr;
    r->restoreMarker = kSequenceRestoreMarker;
}

// ---------------------------------------------------------------- set-up and set-down

int32_t FilterShell::SequenceSetup() {
    if (fInData && fInData->sequenceData) SequenceSetdown();
    Handle h = UtilNewHandle(kSequenceRecordSize);
    if (!h || (h->data == nullptr && UtilGetHandleSize(h) == 0)) {
        if (h) UtilDisposeHandle(h);
        return 0;  // no sequence data; the command still succeeds
    }
    if (fOutData) fOutData->sequenceData = h;
    LockSequenceData(h);
    SequenceData* r = GetSequenceRecord();
    if (!r) {
        UnlockSequenceData();
        return 0;
    }
    InitSequenceData(*r);
    r->revisionAtCreation = r->revisionAtLastSave = GetSequenceRevision();
    for (int i = 0; i < 3; ++i) r->versionAtCreation[i] = r->versionAtLastSave[i] = kSequenceProgramVersion[i];
    const std::string host = CurrentHostText();
    StringToPStr(host, r->hostAtCreation);
    StringToPStr(host, r->hostAtLastSave);
    r->recordRevisionAtCreation = 1;
    r->recordRevisionAtLastSave = 1;
    r->reservedWord = 0;
    FilterShell::CreateSequenceExtras();
    if (FlattenHook()) {
        TemporaryHost temporary(this);
        CreateSequenceState();
    }
    // An effect with the audio reactor keeps its (empty) media file here.
    if (HasAudioReactor() && !GetSequenceMediaFile()) SetSequenceMediaFile(new FileSpec);
    UnlockSequenceData();
    return 0;
}

int32_t FilterShell::SequenceSetdown() {
    if (fInData && fInData->sequenceData) {
        Handle h = fInData->sequenceData;
        const void* data = UtilLockHandle(h);
        int32_t word = -1;
        const bool inMemory = data && ReadFirstWord(data, UtilGetHandleSize(h), word) && word == 0 &&
                              UtilGetHandleSize(h) == kSequenceRecordSize;
        UtilUnlockHandle(h);
        if (inMemory) {
            LockSequenceData(h);
            if (FlattenHook()) {
                FreeSequenceState();
                if (SequenceData* r = GetSequenceRecord()) r->tracker = nullptr;
            }
            FilterShell::FreeSequenceExtras();
            if (HasAudioReactor()) {
                {
                    ReactorLock lock;
                    AudioAnalysisCache::Clear();
                }
                delete static_cast<FileSpec*>(GetSequenceMediaFile());
                SetSequenceMediaFile(nullptr);
            }
            UnlockSequenceData();
        }
        UtilDisposeHandle(h);
        fInData->sequenceData = nullptr;
    }
    if (fOutData) fOutData->sequenceData = nullptr;
    fSequenceHandle = nullptr;
    fSequenceRecord = nullptr;
    fSequenceLockCount = 0;
    return 0;
}

// ---------------------------------------------------------------- flatten

int32_t FilterShell::SequenceFlatten() {
    if (!fInData || !fInData->sequenceData) {
        if (fInData && fInData->versionMajor <= 11 && fOutData) fOutData->flattenedSize = 0;
        return 0;
    }
    Handle input = fInData->sequenceData;
    LockSequenceData(input);
    SequenceData* r = GetSequenceRecord();
    int32_t first = -1;
    if (!r || !ReadFirstWord(r, UtilGetHandleSize(input), first) || first != 0 ||
        UtilGetHandleSize(input) != kSequenceRecordSize) {
        UnlockSequenceData();
        return 0;  // flattened already (or not a record this shell can flatten)
    }

    TemporaryHost temporary(this);
    const bool extension = FlattenHook();
    int32_t growth = 16384;
    if (extension) {
        const int32_t step = fInData->timeStep;
        const int32_t frames = step != 0 ? fInData->totalTime / GetTimeStep(true) : 7200;
        growth += 64 * std::max(frames, 7200);
    }
    const InDataUtils callbacks = HandleCallbacksOf(fInData);
    Handle output = callbacks.newHandle(growth);
    if (!output) {
        UnlockSequenceData();
        return kShellErrOutOfMemory;
    }
    int16_t error = 0;
    {
        AFXStreamOutHandle<BigEndian> stream(*fInData, &output, growth);
        const int16_t version = GetSequenceDataVersion();
        stream.WriteInt32(1);
        stream.WriteInt16(version);
        if (version >= 2) stream.WriteUInt32(version == 2 ? kSequenceCheckWordV2 : kSequenceCheckWordV3);
        if (version >= 3) {
            unsigned char host[256];
            StringToPStr(CurrentHostText(), host);
            stream.WriteInt32(r->loadStatus);
            stream.WriteInt32(r->revisionAtCreation);
            stream.WriteInt32(GetSequenceRevision());
            stream.WriteInt32(r->upgraded);
            stream.WriteInt32(r->olderRevision);
            for (int32_t v : r->versionAtCreation) stream.WriteInt32(v);
            for (int32_t v : kSequenceProgramVersion) stream.WriteInt32(v);
            stream.WriteInt32(r->otherVersion);
            for (int32_t v : r->thatVersion) stream.WriteInt32(v);
            stream.WritePString(r->hostAtCreation);
            stream.WritePString(host);
            stream.WriteInt32(r->hostChanged);
            stream.WritePString(r->changedToHost);
            stream.WriteInt32(r->recordRevisionAtCreation);
            stream.WriteInt32(1);
            stream.WriteInt32(r->recordRevisionChanged);
            stream.WriteInt32(r->olderRecordRevision);
            stream.WriteInt32(r->reservedWord);
            for (int i = 0; i < 10; ++i) stream.WriteUInt32(kSequenceCheckWordV3);
        }
        if (extension) {
            WriteSequenceState(stream);
            AfterWriteSequenceState();
        }
        FilterShell::WriteSequenceIdentity(stream);
        if (version >= 3) {
            // The reactor's payload (the media file); empty without a reactor.
            Handle payload = nullptr;
            int32_t payloadSize = 0;
            if (HasAudioReactor()) {
                {
                    StreamOutHandle<BigEndian> out(&payload, 8192);
                    WriteMediaFileSpec(out, static_cast<const FileSpec*>(GetSequenceMediaFile()));
                }
                payloadSize = payload ? GetHandleSize(payload) : 0;
                delete static_cast<FileSpec*>(GetSequenceMediaFile());
                SetSequenceMediaFile(nullptr);
            }
            stream.WriteUInt32(kAudioBlockMagic);
            stream.WriteInt32(payloadSize + 4);
            stream.WriteInt32(payloadSize);
            if (payloadSize > 0) stream.WriteBytes(payload->data, payloadSize);
            DisposeHandle(payload);
            stream.WriteUInt32(kAudioBlockMagic);
            stream.WriteUInt32(kSequenceCheckWordV3);
        }
        error = stream.GetError();
        UnlockSequenceData();
    }
    if (error != 0) {
        // Nothing half-written reaches the host: the record stays as it was.
        callbacks.disposeHandle(output);
        return error == kStreamMemFullErr ? int32_t(kShellErrOutOfMemory) : int32_t(error);
    }
    if (fOutData) fOutData->sequenceData = output;
    // The objects the record points to go with it, as at set-down: the
    // flattened data holds them now, and a re-setup builds them again.
    LockSequenceData(input);
    if (extension) {
        FreeSequenceState();
        if (SequenceData* record = GetSequenceRecord()) record->tracker = nullptr;
    }
    FilterShell::FreeSequenceExtras();
    UnlockSequenceData();
    UtilDisposeHandle(input);
    fInData->sequenceData = nullptr;
    fSequenceHandle = nullptr;
    fSequenceLockCount = 0;
    if (fInData->versionMajor <= 11 && fOutData) fOutData->flattenedSize = output ? callbacks.getHandleSize(output) : 0;
    return 0;
}

// ---------------------------------------------------------------- re-setup and restore

int32_t FilterShell::SequenceResetup(bool force) {
    if (!fInData || !fInData->sequenceData) return SequenceSetup();
    Handle input = fInData->sequenceData;
    const auto* data = static_cast<const unsigned char*>(UtilLockHandle(input));
    const int32_t n = data ? UtilGetHandleSize(input) : 0;
    int32_t w = 0;
    const bool haveFirst = ReadFirstWord(data, n, w);

    bool rebuild = false;
    if (haveFirst && w != 0) {
        StreamInPointer<BigEndian> trial(data + 4, n - 4);
        ReadSequenceSettings(trial);
        rebuild = trial.GetError() == 0;
    }
    if (!rebuild) {
        if (IsPremiereHost()) {
            rebuild = true;
        } else {
            uint32_t second = 0;
            if (n >= 8) std::memcpy(&second, data + 4, 4);
            if (second != kSequenceRestoreMarker) rebuild = force || RereadsSequenceOnResetup();
        }
    }
    if (!rebuild && haveFirst && w == 0 && n == kSequenceRecordSize && !IsOwnInMemoryRecord(data)) {
        // A record that no live instance owns carries pointers nobody can
        // vouch for: it is rebuilt from defaults and none of them is followed.
        rebuild = true;
    }
    if ((haveFirst && w == 0 && n != kSequenceRecordSize) || !haveFirst || rebuild) {
        StreamInPointer<BigEndian> stream(n >= 4 ? data + 4 : data, n >= 4 ? n - 4 : 0);
        const int32_t err = RestoreSequenceData(stream);
        if (err != 0) {
            UtilUnlockHandle(input);
            return err;
        }
        UtilUnlockHandle(input);
        UtilDisposeHandle(input);
        fInData->sequenceData = nullptr;
        return 0;
    }
    fSequenceRecord = nullptr;
    UtilUnlockHandle(input);
    if (fOutData) fOutData->sequenceData = input;
    return 0;
}

int32_t FilterShell::RestoreSequenceData(Stream& stream) {
    Handle h = UtilNewHandle(kSequenceRecordSize);
    if (!h) return kShellErrOutOfMemory;
    // Keep the lock state of the input: the record is locked on its own.
    const Handle savedHandle = fSequenceHandle;
    SequenceData* const savedRecord = fSequenceRecord;
    const int32_t savedCount = fSequenceLockCount;
    fSequenceLockCount = 0;
    LockSequenceData(h);
    SequenceData* r = GetSequenceRecord();
    if (!r) {
        UnlockSequenceData();
        UtilDisposeHandle(h);
        fSequenceHandle = savedHandle;
        fSequenceRecord = savedRecord;
        fSequenceLockCount = savedCount;
        return kShellErrOutOfMemory;
    }
    InitSequenceData(*r);
    r->restoreMarker = kSequenceRestoreMarker;
    if (fOutData) fOutData->sequenceData = h;

    ReadSequenceSettings(stream);
    if (stream.GetError() == 0) {
        bool stop = false;
        if (FlattenHook()) {
            TemporaryHost temporary(this);
            ReadSequenceState(stream);
            stop = stream.GetError() != 0;
        }
        if (!stop) {
            const bool older = FilterShell::ReadSequenceIdentity(stream);
            if (!older && stream.GetError() == 0 && r->storedVersion >= 3) {
                ReadAudioReactorBlock(stream);
                if (stream.GetError() == 0) {
                    uint32_t check = 0;
                    stream.ReadUInt32(check);
                }
            }
        }
    }
    UnlockSequenceData();
    fSequenceHandle = h;
    fSequenceLockCount = 0;
    return 0;
}

void FilterShell::ReadSequenceSettings(Stream& stream) {
    SequenceData* r = GetSequenceRecord();
    int16_t v = 0;
    stream.ReadInt16(v);
    if (stream.GetError() != 0) {
        if (r) r->loadStatus = kSequenceUnreadable;
        return;
    }
    if (r) r->storedVersion = v;
    if (v > GetSequenceDataVersion() || v < 1) {
        if (r) r->loadStatus = kSequenceUnreadable;
        stream.SetError(kStreamIOErr);
        return;
    }
    if (v == 1) {
        if (!AcceptsVersion1Data()) {
            if (r) r->loadStatus = kSequenceUnreadable;
            stream.SetError(kStreamIOErr);
            return;
        }
    } else {
        uint32_t check = 0;
        stream.ReadUInt32(check);
        if (stream.GetError() != 0) {
            if (r) r->loadStatus = kSequenceUnreadable;
            return;
        }
        if (check != (v == 2 ? kSequenceCheckWordV2 : kSequenceCheckWordV3)) {
            if (r) r->loadStatus = kSequenceUnreadable;
            stream.SetError(kStreamIOErr);
            return;
        }
        if (v >= 3 && r) {
            // Read into a copy first so that a short stream leaves the record
            // with its initial values.
            SequenceData read = *r;
            stream.ReadInt32(read.loadStatus);
            stream.ReadInt32(read.revisionAtCreation);
            if (stream.GetError() == 0) stream.ReadInt32(read.revisionAtLastSave);
            if (stream.GetError() == 0) stream.ReadInt32(read.upgraded);
            if (stream.GetError() == 0) stream.ReadInt32(read.olderRevision);
            for (int32_t& x : read.versionAtCreation)
                if (stream.GetError() == 0) stream.ReadInt32(x);
            for (int32_t& x : read.versionAtLastSave)
                if (stream.GetError() == 0) stream.ReadInt32(x);
            if (stream.GetError() == 0) stream.ReadInt32(read.otherVersion);
            for (int32_t& x : read.thatVersion)
                if (stream.GetError() == 0) stream.ReadInt32(x);
            if (stream.GetError() == 0) stream.ReadPString(read.hostAtCreation);
            if (stream.GetError() == 0) stream.ReadPString(read.hostAtLastSave);
            if (stream.GetError() == 0) stream.ReadInt32(read.hostChanged);
            if (stream.GetError() == 0) stream.ReadPString(read.changedToHost);
            if (stream.GetError() == 0) stream.ReadInt32(read.recordRevisionAtCreation);
            if (stream.GetError() == 0) stream.ReadInt32(read.recordRevisionAtLastSave);
            if (stream.GetError() == 0) stream.ReadInt32(read.recordRevisionChanged);
            if (stream.GetError() == 0) stream.ReadInt32(read.olderRecordRevision);
            if (stream.GetError() == 0) stream.ReadInt32(read.reservedWord);
            for (int i = 0; i < 10 && stream.GetError() == 0; ++i) {
                uint32_t discard = 0;
                stream.ReadUInt32(discard);
            }
            if (stream.GetError() != 0) {
                r->loadStatus = kSequenceUnreadable;
                return;
            }
            std::memcpy(&r->loadStatus, &read.loadStatus, sizeof(SequenceData) - offsetof(SequenceData, loadStatus));
        }
    }
    if (!r) return;
    const int32_t revision = GetSequenceRevision();
    if (r->revisionAtLastSave > revision) r->loadStatus = kSequenceNewerRevision;
    if (r->versionAtLastSave[0] > 7) r->loadStatus = kSequenceNewerProgram;
    if (r->revisionAtLastSave < revision) {
        r->upgraded = 1;
        r->olderRevision = r->revisionAtLastSave;
    }
    if (r->versionAtLastSave[0] != 7 || r->versionAtLastSave[1] != 3 || r->versionAtLastSave[2] != 0) {
        r->otherVersion = 1;
        std::memcpy(r->thatVersion, r->versionAtLastSave, sizeof r->thatVersion);
    }
    unsigned char host[256];
    StringToPStr(CurrentHostText(), host);
    if (!EqualPStr(host, r->hostAtLastSave)) {
        r->hostChanged = 1;
        std::memcpy(r->changedToHost, host, size_t(host[0]) + 1);
    }
    if (r->recordRevisionAtLastSave != 1) {
        r->recordRevisionChanged = 1;
        r->olderRecordRevision = r->recordRevisionAtLastSave;
    }
}

void FilterShell::ReadAudioReactorBlock(Stream& stream) {
    uint32_t magic = 0;
    stream.ReadUInt32(magic);
    if (stream.GetError() != 0) return;
    if (magic != kAudioBlockMagic) {
        stream.SetError(kStreamIOErr);
        return;
    }
    uint32_t length = 0;
    stream.ReadUInt32(length);
    if (stream.GetError() != 0) return;
    if (length > 0x7FFFFFFFu) {
        stream.SetError(kStreamPositionErr);
        return;
    }
    if (length > 4 && HasAudioReactor()) {
        // The reactor's payload: its media file.
        Handle payload = nullptr;
        stream.ReadHandle(payload);
        if (stream.GetError() != 0) return;
        auto mediaRecord = std::make_unique<FileSpec>();
        if (payload) {
            StreamInPointer<BigEndian> in(payload->data, GetHandleSize(payload));
            ReadMediaFileSpec(in, *mediaRecord);
            DisposeHandle(payload);
        }
        delete static_cast<FileSpec*>(GetSequenceMediaFile());
        SetSequenceMediaFile(mediaRecord.release());
        stream.ReadUInt32(magic);
        if (stream.GetError() == 0 && magic != kAudioBlockMagic) stream.SetError(kStreamIOErr);
        return;
    }
    // Without a reactor the payload is skipped by its length (the stream
    // refuses a length beyond its data).
    const int16_t skipped = stream.Skip(int32_t(length));
    if (skipped != 0) {
        stream.SetError(skipped);
        return;
    }
    stream.ReadUInt32(magic);
    if (stream.GetError() == 0 && magic != kAudioBlockMagic) stream.SetError(kStreamIOErr);
}

KIV_END_DEPTH
