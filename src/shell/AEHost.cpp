/*
 * Answers an effect's questions about the running command by asking the shell or its current input
 * record at each call, so frame geometry and field state are not cached here. The exception is the
 * status: ReportProgress stores the first nonzero answer of the host in fCachedStatus, later calls
 * repeat it, and CheckStatus turns it into a message and a return code. AEHostScope installs such
 * an object in the shell and puts the earlier one back.
 */
#include "shell/AEHost.h"

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "shell/FilterShell.h"
#include "resources/StringTables.h"

KIV_BEGIN_DEPTH

namespace {
// The first character lands in the top byte, so F, l, d, 1 gives 0x466C6431. Going through uint8_t
// keeps a negative char from spreading sign bits over the other bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
}  // namespace

AEHost::AEHost(FilterShell* shell) : fShell(shell) {}
AEHost::~AEHost() = default;

float AEHost::GetFrameWidth() { return float(fShell->GetWidth()); }
float AEHost::GetFrameHeight() { return float(fShell->GetHeight(false)); }
float AEHost::GetFrameRate() { return fShell->GetFrameRate(); }
float AEHost::GetPixelAspect() { return fShell->GetPixelAspectRatio(); }

bool AEHost::HasDownsampleFractions() {
    int32_t a, b, c, d;
    return fShell->GetDownsample(a, b, c, d);
}

void AEHost::GetDownsample(int32_t& xNumerator, int32_t& xDenominator, int32_t& yNumerator,
                           int32_t& yDenominator) {
    fShell->GetDownsample(xNumerator, xDenominator, yNumerator, yDenominator);
}

float AEHost::GetDownsampleX() { return fShell->GetDownsampleX(); }
float AEHost::GetDownsampleY() { return fShell->GetDownsampleY(); }
int32_t AEHost::QueryShell(int32_t selector) { return fShell->HostServicesQuery(selector, nullptr); }

// The forced flag wins even without an input record. Otherwise a field render counts only while
// the field timing is unknown: field 1 with known timing answers false, and GetFieldScale then
// stays at 1.0.
bool AEHost::IsRenderingFields() {
    if (fForceFields) return true;
    const InData* in = fShell->GetInData();
    return in && in->field != 0 && !fShell->IsFieldTimingKnown();
}

float AEHost::GetFieldScale() { return IsRenderingFields() ? 0.5f : 1.0f; }

bool AEHost::IsLowerField() {
    const InData* in = fShell->GetInData();
    return in && in->field == 2;
}

uint32_t AEHost::GetFieldCode() {
    const InData* in = fShell->GetInData();
    switch (in ? in->field : 0) {
    case 0: return FourCC('F', 'r', 'a', 'm');
    case 1: return FourCC('F', 'l', 'd', '1');
    case 2: return FourCC('F', 'l', 'd', '2');
    default: return FourCC('N', 'O', 'N', 'E');
    }
}

bool AEHost::IsDrafting() {
    const InData* in = fShell->GetInData();
    return in && in->quality == 0;
}

int32_t AEHost::GetQuality() { return fShell->GetQuality(); }

bool AEHost::IsFullFrame() { return fShell->fCopyThrough != 0; }

// Both axes must be reduced: 0.5 by 0.5 is downsampled, 0.5 by 1.0 is not.
bool AEHost::IsDownsampled() { return GetDownsampleX() < 0.99f && GetDownsampleY() < 0.99f; }

// True tells the caller to stop. With progress disabled or a generator running it answers false,
// even if a status is already stored.
bool AEHost::ReportProgress(int32_t done, int32_t total, bool force) {
    if (!IsProgressEnabled() || fShell->IsGenerator()) return false;
    const bool poolRunning = fPoolCache && fPoolCache->HasPendingJobs();
    // Bands on the workers answer from the pool's cache; a band that runs on
    // the waiting thread (the host's own) asks the host, as the waiting thread
    // would between bands.
    const bool onWaiter = MultiProcessor::IsRunningWaitersJob();
    if (!force && poolRunning && !onWaiter) return fPoolCache->GetCachedAbort();
    // Once a status is stored the host is not asked again; the shell's error is set anew on each
    // such call.
    if (fCachedStatus != 0) {
        fShell->SetError(fCachedStatus);
        return true;
    }
    const int32_t answer = fShell->ReportProgress(done, total, (force || !poolRunning) ? 1 : 0);
    if (answer != 0) {
        fCachedStatus = int16_t(answer);
        // Worker bands read the pool's cache instead of asking the host, so the abort has to be
        // noted there to reach them.
        if (poolRunning) fPoolCache->NoteAbort();
        return true;
    }
    return false;
}

// The status is not cleared here, so a second call shows the message again.
int32_t AEHost::CheckStatus() {
    switch (fCachedStatus) {
    case 0: return 0;
    case -108: ReportErrorMessage(3); return -108;
    case -36: ReportErrorMessage(5); return -36;
    default: ReportErrorMessage(9); return fCachedStatus;
    }
}

void AEHost::ReportErrorMessage(int32_t index) {
    unsigned char text[256];
    if (!GetIndString(kErrorMessageList, int16_t(index), text, 256) || !fShell) return;
    std::string s;
    PStrToString(text, s);
    fShell->ShowErrorString(s.c_str());
}

void AEHost::SetWorld(XGWorld& world) { fOutputWorld->UseImage(world.GetImage()); }

void AEHost::GetInputImage(XGWorld& world) { fShell->CopyInputWorld(world); }

// The previous host is read before the body replaces it. Nested scopes must end in reverse order,
// or an outer host would be restored too early.
AEHostScope::AEHostScope(FilterShell* shell)
    : fShell(shell), fPrevious(shell->GetCurrentHost()), fHost(shell) {
    fShell->SetCurrentHost(&fHost);
}

// This body runs before fHost is destroyed, so the shell no longer points at the object when it
// goes away.
AEHostScope::~AEHostScope() { fShell->SetCurrentHost(fPrevious); }

KIV_END_DEPTH
