// Host objects of a render, a parameter change and an overlay call: the
// effect context, the render context, the frame position, the output holder,
// input clips, host images with their layout descriptors, the answer object of
// a host query and the overlay context.
#pragma once
#include "acf/ACFUnknown.h"

namespace acf {

class IAVXHostImage;
class IAVXLayoutDescriptor;

// Field description of the effect context (its operation 17).
class IAVXFieldFormat : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;  // operation 3
    virtual Result Reserved4() = 0;  // operation 4
    virtual Result Reserved5() = 0;  // operation 5
    virtual Result Reserved6() = 0;  // operation 6
    virtual Result Reserved7() = 0;  // operation 7
    virtual Result Reserved8() = 0;  // operation 8
    virtual Result Reserved9() = 0;  // operation 9
    // operation 10: the dominant field, 1 or 2.
    virtual int32_t GetDominantField() = 0;
    // operation 11: the field layout; 0 and 1 mean no fields.
    virtual int32_t GetFieldLayout() = 0;

protected:
    ~IAVXFieldFormat() = default;
};

// The clip an effect instance works on; also the first object of an overlay
// context ("clip info").
class IAVXEffectContext : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;  // operation 3
    // operations 4, 5: the size of the images in pixels.
    virtual int32_t GetImageWidth() = 0;
    virtual int32_t GetImageHeight() = 0;
    // operations 6, 7: the size of the frame in pixels.
    virtual int32_t GetFrameWidth() = 0;
    virtual int32_t GetFrameHeight() = 0;
    // operation 8: the picture aspect ratio.
    virtual double GetPictureAspect() = 0;
    // operation 9: the duration in frames.
    virtual int32_t GetDuration() = 0;
    virtual Result Reserved10() = 0;  // operation 10
    // operation 11: the number of inputs.
    virtual int32_t GetInputCount() = 0;
    // operation 12: the input clip of a host input index, asked with the ids
    // kIID_InputClipA and kIID_InputClipB.
    virtual Result GetInputClip(int32_t index, const UID& clipId, const UID& iid, void** out) = 0;
    virtual Result Reserved13() = 0;  // operation 13
    virtual Result Reserved14() = 0;  // operation 14
    virtual Result Reserved15() = 0;  // operation 15
    virtual Result Reserved16() = 0;  // operation 16
    // operation 17: the field description of the output.
    virtual Result GetFieldFormat(IAVXFieldFormat** out) = 0;
    // operation 18: the parameter object of a parameter UID, asked with
    // kIID_IAVXAnimateableParameter.
    virtual Result GetParameter(const UID& parameterUid, const UID& iid, void** out) = 0;
    // operation 19: copies the value of one parameter into another.
    virtual Result CopyParameter(const UID& fromUid, const UID& toUid) = 0;
    // operation 20: frames per second.
    virtual double GetFrameRate() = 0;
    virtual Result Reserved21() = 0;  // operation 21
    // operation 22: how the host numbers the inputs; 2 means natural order.
    virtual int32_t GetInputOrder() = 0;
    // operation 23: reports progress (done, total, flag); non-zero means the
    // user asked to abort.
    virtual int32_t ReportProgress(int32_t done, int32_t total, int32_t flag) = 0;

protected:
    ~IAVXEffectContext() = default;
};

class IAVXRenderContext : public IACFUnknown {
public:
    // operation 3: the render time in frames.
    virtual double GetTime() = 0;
    // operation 4: the field code; 0 and 3 a whole frame, 1 and 2 one field.
    virtual int32_t GetFieldCode() = 0;

protected:
    ~IAVXRenderContext() = default;
};

class IAVXFramePosition : public IACFUnknown {
public:
    // operation 3: the current frame number.
    virtual int32_t GetFrame() = 0;

protected:
    ~IAVXFramePosition() = default;
};

class IAVXOutputHolder : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;  // operation 3
    // operation 4: output image index (0), asked with kImageType_Output and
    // kIID_IAVXHostImage.
    virtual Result GetImage(int32_t index, const UID& imageType, const UID& iid, void** out) = 0;

protected:
    ~IAVXOutputHolder() = default;
};

class IAVXInputClip : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;  // operation 3
    virtual Result Reserved4() = 0;  // operation 4
    // operation 5: the host image of a frame and field, or none (*out null).
    virtual Result GetFrame(int32_t frame, int32_t field, int32_t fieldLayout, IAVXHostImage** out) = 0;

protected:
    ~IAVXInputClip() = default;
};

class IAVXHostImage : public IACFUnknown {
public:
    virtual Result Reserved3() = 0;  // operation 3
    // operations 4, 5: size in pixels.
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    virtual Result Reserved6() = 0;  // operation 6
    virtual Result Reserved7() = 0;  // operation 7
    // operation 8: the field layout; 0 and 1 mean no fields.
    virtual int32_t GetFieldLayout() = 0;
    virtual Result Reserved9() = 0;  // operation 9
    // operation 10: the layout descriptor of the pixels.
    virtual Result GetLayoutDescriptor(IAVXLayoutDescriptor** out) = 0;
    virtual Result Reserved11() = 0;  // operation 11
    // operation 12: the dominant field, 1 or 2.
    virtual int32_t GetDominantField() = 0;
    // operation 13: bytes per row of a plane.
    virtual int32_t GetRowBytes(int32_t plane) = 0;
    // operation 14: the first byte of a plane (second argument 0).
    virtual void* GetBaseAddress(int32_t plane, int32_t reserved) = 0;

protected:
    ~IAVXHostImage() = default;
};

class IAVXLayoutDescriptor : public IACFUnknown {
public:
    // operation 3: the colour model.
    virtual int32_t GetColorModel() = 0;
    // operation 4: components per pixel.
    virtual int32_t GetComponentsPerPixel() = 0;
    virtual Result Reserved5() = 0;  // operation 5
    virtual Result Reserved6() = 0;  // operation 6
    virtual Result Reserved7() = 0;  // operation 7
    // operation 8: bits of a component (asked for component 0).
    virtual int32_t GetBitsPerComponent(int32_t component) = 0;
    virtual Result Reserved9() = 0;   // operation 9
    virtual Result Reserved10() = 0;  // operation 10
    virtual Result Reserved11() = 0;  // operation 11
    virtual Result Reserved12() = 0;  // operation 12
    virtual Result Reserved13() = 0;  // operation 13
    // operation 14: the component type.
    virtual int32_t GetComponentType() = 0;
    // operation 15: the layout code.
    virtual int32_t GetLayoutCode() = 0;
    virtual Result Reserved16() = 0;  // operation 16
    // operation 17: non-zero when the host wants whole frames.
    virtual int32_t GetWholeFrames() = 0;

protected:
    ~IAVXLayoutDescriptor() = default;
};

// The answer object of a host query to the effect component.
class IAVXQueryAnswer : public IACFUnknown {
public:
    // operation 3: sets the answer (value type, value, size, flag).
    virtual Result SetValue(const UID& valueType, const void* value, uint32_t size, int32_t flag) = 0;
    virtual Result Reserved4() = 0;  // operation 4
    virtual Result Reserved5() = 0;  // operation 5
    virtual Result Reserved6() = 0;  // operation 6
    virtual Result Reserved7() = 0;  // operation 7
    virtual Result Reserved8() = 0;  // operation 8
    // operation 9: called without arguments before the value is set.
    virtual Result PrepareAnswer() = 0;

protected:
    ~IAVXQueryAnswer() = default;
};

// A rectangle in window pixels.
struct IntRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The viewer that an overlay component draws on and takes pointer events
// from; positions are normalized (0..1 across the frame from left and top).
class HostOverlayContext : public IACFUnknown {
public:
    // operations 3, 4, 5: the clip info, the frame position and the render
    // context of the viewer.
    virtual Result GetClipInfo(IAVXEffectContext** out) = 0;
    virtual Result GetFramePosition(IAVXFramePosition** out) = 0;
    virtual Result GetRenderContext(IAVXRenderContext** out) = 0;
    virtual Result Reserved6() = 0;  // operation 6
    // operation 7: the first byte of the drawing surface (BGRA).
    virtual void* GetBaseAddress() = 0;
    // operation 8: the device context for drawing; null when none.
    virtual void* GetDeviceContext() = 0;
    virtual Result Reserved9() = 0;  // operation 9
    // operation 10: the image rectangle in window pixels.
    virtual Result GetImageRect(IntRect* out) = 0;
    // operations 11 to 14: the drawing surface's width, height, row bytes and
    // bytes per pixel.
    virtual int32_t GetSurfaceWidth() = 0;
    virtual int32_t GetSurfaceHeight() = 0;
    virtual int32_t GetSurfaceRowBytes() = 0;
    virtual int32_t GetSurfaceBytesPerPixel() = 0;
    // operation 15: the host's overlay mode, 1..4.
    virtual int32_t GetOverlayMode() = 0;
    // operation 16: window pixel to normalized position.
    virtual Result WindowToNormalized(int32_t x, int32_t y, double* outX, double* outY) = 0;
    virtual Result Reserved17() = 0;  // operation 17
    // operation 18: normalized position to window pixel.
    virtual Result NormalizedToWindow(double x, double y, int32_t* outX, int32_t* outY) = 0;
    // operation 19: the same direction as operation 18, for outlines.
    virtual Result NormalizedToWindowOutline(double x, double y, int32_t* outX, int32_t* outY) = 0;

protected:
    ~HostOverlayContext() = default;
};

}  // namespace acf
