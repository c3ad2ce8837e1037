// The host services object of one effect command.  The shell builds one on
// the stack for each command that runs effect code, makes it the shell's
// current host and destroys it before the command returns; every answer is
// read from the shell and its current input record, so it always describes
// the command in progress.
#pragma once
#include <cstdint>

#include "shell/EditorHost.h"

KIV_BEGIN_DEPTH

class FilterShell;
class XGWorld;

class AEHost : public EditorHost {
public:
    explicit AEHost(FilterShell* shell);
    ~AEHost() override;

    float GetFrameWidth() override;
    float GetFrameHeight() override;
    float GetFrameRate() override;
    float GetPixelAspect() override;
    bool HasDownsampleFractions() override;
    void GetDownsample(int32_t& xNumerator, int32_t& xDenominator, int32_t& yNumerator,
                       int32_t& yDenominator) override;
    float GetDownsampleX() override;
    float GetDownsampleY() override;
    int32_t QueryShell(int32_t selector) override;
    bool IsRenderingFields() override;
    float GetFieldScale() override;
    bool IsLowerField() override;
    uint32_t GetFieldCode() override;
    bool IsDrafting() override;
    int32_t GetQuality() override;
    bool ReportProgress(int32_t done, int32_t total, bool force) override;
    bool IsFullFrame() override;
    bool IsDownsampled() override;
    int32_t CheckStatus() override;
    void ReportErrorMessage(int32_t index) override;

    // Points the output world at the image of the given world.
    void SetWorld(XGWorld& world);
    // Fills world with the shell's current input image, or leaves it empty.
    void GetInputImage(XGWorld& world);

    FilterShell* GetShell() const { return fShell; }
    void SetForceFields(bool on) { fForceFields = on ? 1 : 0; }
    void SetStatus(int16_t status) { fCachedStatus = status; }

private:
    FilterShell* fShell;
    uint8_t fForceFields = 0;
};

// Makes a host services object the shell's current host for one scope and
// restores the previous current host (normally none) when it ends.
class AEHostScope {
public:
    explicit AEHostScope(FilterShell* shell);
    ~AEHostScope();
    AEHostScope(const AEHostScope&) = delete;
    AEHostScope& operator=(const AEHostScope&) = delete;

    AEHost& Get() { return fHost; }

private:
    FilterShell* fShell;
    AEHost* fPrevious;
    AEHost fHost;
};

KIV_END_DEPTH
