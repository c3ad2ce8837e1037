// A concrete Host for tests: answers the pure queries from plain fields
// that a test sets, and keeps the base-class behaviour everywhere else.
#pragma once
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

class FakeHost : public Host {
public:
    int32_t newEntryFlags = 4;
    float frameWidth = 640.0f;
    float frameHeight = 480.0f;
    float frameRate = 30.0f;
    bool hasFractions = false;
    // With {1, 2, 1, 4} GetDownsampleX gives 0.5 and GetDownsampleY 0.25. Keep the denominators
    // nonzero.
    int32_t downsample[4] = {1, 1, 1, 1};  // x numerator, x denominator, y numerator, y denominator
    bool renderingFields = false;
    bool lowerField = false;
    bool interlacedSource = false;
    bool fieldDependent = false;
    int32_t quality = 2;
    bool acceptRate = false;

    int32_t GetNewEntryFlags() override { return newEntryFlags; }
    float GetFrameWidth() override { return frameWidth; }
    float GetFrameHeight() override { return frameHeight; }
    float GetFrameRate() override { return frameRate; }
    // Independent of downsample: a test that sets fractions must set this flag as well if the code
    // under test asks for it.
    bool HasDownsampleFractions() override { return hasFractions; }
    void GetDownsample(int32_t& xn, int32_t& xd, int32_t& yn, int32_t& yd) override {
        xn = downsample[0];
        xd = downsample[1];
        yn = downsample[2];
        yd = downsample[3];
    }
    // The conversion to float comes before the division; as integers 1 / 2 would give 0.
    float GetDownsampleX() override { return float(downsample[0]) / float(downsample[1]); }
    float GetDownsampleY() override { return float(downsample[2]) / float(downsample[3]); }
    int32_t GetRenderState() override { return 0; }
    int32_t QueryShell(int32_t) override { return 0; }
    bool IsRenderingFields() override { return renderingFields; }
    // Derived from renderingFields, so the scale and the field state cannot disagree.
    float GetFieldScale() override { return renderingFields ? 0.5f : 1.0f; }
    bool IsLowerField() override { return lowerField; }
    bool IsInterlacedSource() override { return interlacedSource; }
    bool IsFieldDependent(int32_t) override { return fieldDependent; }
    // Follows frameRate, so changing that field changes both answers.
    float GetTimeBase() override { return GetFrameRate(); }
    void* GetHostData() override { return nullptr; }
    uint32_t GetFieldCode() override {
        // lowerField matters here just while fields are being rendered, whereas IsLowerField
        // returns it regardless.
        if (!renderingFields) return 0x4672616D;  // 'Fram'
        return lowerField ? 0x466C6432 : 0x466C6431;  // 'Fld2' : 'Fld1'
    }
    bool IsCaching() override { return false; }
    int32_t GetQuality() override { return quality; }
    int16_t ReportError(int32_t, int32_t) override { return 0; }
    bool AcceptsFrameRate(int32_t rate, int32_t w1, int32_t w2) override {
        // Setting acceptRate accepts any rate without asking the base class; left false, the
        // decision stays with Host.
        return acceptRate || Host::AcceptsFrameRate(rate, w1, w2);
    }
};

KIV_END_DEPTH
