// The host services of editor contexts: a 640 x 480 frame at 30 frames per
// second, no downsampling answers of its own (those are abstract), no fields,
// high quality, the shared multi-processing pool.
#pragma once
#include <cstdint>

#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

class EditorHost : public Host {
public:
    EditorHost();
    ~EditorHost() override;

    int32_t GetNewEntryFlags() override { return 4; }
    float GetFrameWidth() override { return 640.0f; }
    float GetFrameHeight() override { return 480.0f; }
    float GetFrameRate() override { return 30.0f; }
    float GetPixelAspect() override { return 1.0f; }
    int32_t GetRenderState() override { return 0; }
    int32_t QueryShell(int32_t selector) override { (void)selector; return 2; }
    bool IsRenderingFields() override { return false; }
    bool IsLowerField() override { return false; }
    bool IsInterlacedSource() override { return false; }
    bool IsFieldDependent(int32_t word) override { (void)word; return false; }
    // The frame rate in its second form.
    float GetTimeBase() override { return GetFrameRate(); }
    // The stored pointer's value.
    void* GetHostData() override { return fStoredPointer; }
    bool IsCaching() override { return false; }
    int32_t GetQuality() override { return 2; }
    // The shared pool, remembered for the progress answers.
    MultiProcessor* GetPool() override;
    bool ReportProgress(int32_t done, int32_t total, bool force) override { (void)done; (void)total; (void)force; return false; }
    int16_t ReportError(int32_t index, int32_t word2) override;

    // Further operations of editor hosts.
    virtual bool IsFullFrame() { return false; }
    virtual bool IsDownsampled() { return false; }
    // 0 or the status; reports the status's message.
    virtual int32_t CheckStatus() { return 0; }
    // Shows entry `index` of the error-message list.
    virtual void ReportErrorMessage(int32_t index) { (void)index; }
    // The bounds of the output world.
    Rect GetWorldBounds() const;
    void StoreValue(int32_t value) { fStoredValue = value; }
    int32_t GetStoredValue() const { return fStoredValue; }
    void*& GetStoredPointerRef() { return fStoredPointer; }

protected:
    int32_t fWords[3] = {0, 0, 0};
    uint8_t fEnabled = 1;
    int32_t fStoredValue = 0;
    void* fStoredPointer = nullptr;
    MultiProcessor* fPoolCache = nullptr;
};

KIV_END_DEPTH
