// Host services: what renderers, processes and key frames ask about the
// frame being rendered (size, rate, pixel aspect, downsampling, fields,
// quality), which thread pool to use, and whether the user has cancelled.
//
// `Host` is an abstract base with defaults; the concrete hosts answer from
// the command data of the effect shell.  A host is created per command on
// the stack of the command that renders and lives until that command returns.
// It belongs to the command's thread: band jobs on worker threads only call
// ReportProgress with force clear (answered without touching the shell).
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"

struct Rect;

KIV_BEGIN_DEPTH

class PixWorld;
class MultiProcessor;

class Host {
public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Virtual operations, in slot order.
    virtual ~Host();
    // current time = frame / frame rate; answers the frame rate.
    virtual float SetCurrentFrame(int32_t frame);
    // Stores the rate (0 stores 30) when AcceptsFrameRate answers true.
    virtual bool SetFrameRate(int32_t rate, int32_t word1, int32_t word2);
    // The flags a new key-frame entry takes.
    virtual int32_t GetNewEntryFlags() = 0;
    virtual int32_t GetHostFlags();                       // reserved query: 0
    virtual float GetFrameWidth() = 0;
    virtual float GetFrameHeight() = 0;
    virtual float GetFrameRate() = 0;
    // r = height / width; r × 1.3333334 unless r is exactly 0.75, then 1.
    virtual float GetPixelAspect();
    // True when GetDownsample answers real fractions.
    virtual bool HasDownsampleFractions() = 0;
    virtual void GetDownsample(int32_t& xNumerator, int32_t& xDenominator,
                               int32_t& yNumerator, int32_t& yDenominator) = 0;
    virtual float GetDownsampleX() = 0;
    virtual float GetDownsampleY() = 0;
    virtual int32_t GetRenderState() = 0;                 // reserved query
    virtual int32_t GetRenderMode();                      // reserved query: 2
    virtual int32_t QueryShell(int32_t selector) = 0;     // reserved query
    virtual bool CanRender();                             // reserved query: true
    virtual bool IsRenderingFields() = 0;
    virtual float GetFieldScale() = 0;
    virtual bool IsLowerField() = 0;
    virtual bool IsInterlacedSource() = 0;                // reserved query
    virtual bool IsFieldDependent(int32_t word) = 0;      // reserved query
    virtual float GetTimeBase() = 0;                      // reserved query
    virtual void* GetHostData() = 0;                      // reserved query
    // The field-rendering flag.
    virtual bool GetFieldsDoubled();
    // field-rendering flag = flag and IsRenderingFields().
    virtual void SetFieldRendering(bool flag);
    // IsFieldDependent(word) or IsInterlacedSource() or IsRenderingFields().
    virtual bool NeedsFieldHandling(int32_t word);
    // 'Fram', 'Fld1', 'Fld2' or 'NONE'.
    virtual uint32_t GetFieldCode() = 0;
    virtual bool CanShowDialogs();                        // reserved query: true
    virtual bool AcceptsFrameRate(int32_t rate, int32_t word1, int32_t word2);  // false
    virtual bool IsPreviewing();                          // reserved query: false
    virtual bool IsBatchRender();                         // reserved query: false
    virtual bool IsMultiProcessingAllowed();              // true
    virtual bool IsAudioRender();                         // reserved query: false
    virtual bool IsInteractive();                         // reserved query: false
    virtual bool IsDrafting();                            // reserved query: false
    virtual bool IsCaching() = 0;                         // reserved query
    // 2 high, 1 low; 2 switches renderers to area sampling.
    virtual int32_t GetQuality() = 0;
    // The shared thread pool, or null (one processor, or no pool could start).
    virtual MultiProcessor* GetPool();
    // Progress of a render; true means the user cancelled.  The base never
    // aborts.  Calls with force clear may come from worker threads.
    virtual bool ReportProgress(int32_t done, int32_t total, bool force);
    virtual int16_t ReportError(int32_t word1, int32_t word2) = 0;
    virtual void ShowMessage(int32_t messageNumber);
    virtual void SetOutOfMemory();
    virtual void ClearOutOfMemory();
    virtual bool IsOutOfMemory();
    virtual void SetSecondFlag(bool flag);
    virtual int32_t GetReserved();                        // reserved query: 0

    // 0 when not rendering fields, 1 for the upper field, 2 for the lower one.
    int32_t GetFieldMode();
    // The output world's bounds {0, 0, height, width}; the bottom doubled
    // while the field-rendering flag is set.
    Rect GetFrameSize() const;

    // The output world; the concrete hosts point it at the frame being rendered.
    PixWorld& GetOutputWorld() { return *fOutputWorld; }
    const PixWorld& GetOutputWorld() const { return *fOutputWorld; }

    float GetCurrentTime() const { return fCurrentTime; }
    int32_t GetFrameRateValue() const { return fFrameRate; }
    bool GetFieldRenderingFlag() const { return fFieldRendering; }
    bool GetSecondFlag() const { return fSecondFlag; }
    int16_t GetCachedStatus() const { return fCachedStatus; }
    bool IsProgressEnabled() const { return fProgressEnabled; }
    void SetProgressEnabled(bool enabled) { fProgressEnabled = enabled; }

protected:
    std::unique_ptr<PixWorld> fOutputWorld;  // never null
    bool fOutOfMemory = false;
    bool fSecondFlag = true;
    int16_t fCachedStatus = 0;   // status of a cancelled render, kept so later calls cancel at once
    float fCurrentTime = 0.0f;
    int32_t fFrameRate = 30;
    bool fFieldRendering = false;
    bool fProgressEnabled = true;
};

// A time in seconds quantised to whole frames of a host's frame rate.
class QuantizeTimeToFrames {
public:
    QuantizeTimeToFrames(const Host& host, float seconds);
    // floor(time × rate + 0.5) / rate.
    float Quantize();
    float GetTime() const { return fTime; }

private:
    const Host& fHost;
    float fTime;
};

KIV_END_DEPTH
