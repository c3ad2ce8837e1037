// The interfaces that the plug-in's five component kinds implement for the
// host, in the order of their operations.
#pragma once
#include "acf/ACFUnknown.h"

namespace acf {

class IAVXEffectContext;
class IAVXRenderContext;
class IAVXFramePosition;
class IAVXOutputHolder;
class IAVXQueryAnswer;
class IAVXLayoutContext;
class HostOverlayContext;

// Component kind 1, the effect (12 operations).
class IAVXEffect : public IACFUnknown {
public:
    // operation 3: answers a host query (only kQuery_TitleMatte is served).
    virtual Result AnswerHostQuery(const UID& queryId, IAVXQueryAnswer* answer,
                                   IAVXEffectContext* effectContext) = 0;
    // operation 4: initial parameter values of a new instance.
    virtual Result SetupParams(IAVXEffectContext* effectContext) = 0;
    // operations 5, 6, 7: answered with 0.
    virtual Result Reserved5() = 0;
    virtual Result Reserved6() = 0;
    virtual Result Reserved7() = 0;
    // operation 8: renders one frame.  The second, third and fifth arguments
    // are the host's and are not read.
    virtual Result Render(IAVXEffectContext* effectContext, void* hostArg2, void* hostArg3,
                          IAVXFramePosition* framePosition, void* hostArg5, IAVXRenderContext* renderContext,
                          IAVXOutputHolder* outputHolder) = 0;
    // operation 9: answered with 0.
    virtual Result Reserved9() = 0;
    // operation 10: drops what the component keeps between frames.
    virtual Result ReleaseCachedInterface() = 0;
    // operation 11: answered with 0.
    virtual Result Reserved11() = 0;

protected:
    ~IAVXEffect() = default;
};

// Component kind 2, the update-params component (4 operations).
class IAVXUpdateParams : public IACFUnknown {
public:
    // operation 3: a parameter was changed by the user; parameterUid points to
    // its 16 bytes, or to kAllParamsUID.
    virtual Result ParamChanged(IAVXEffectContext* effectContext, IAVXFramePosition* framePosition,
                                IAVXRenderContext* renderContext, IAVXLayoutContext* changeContext,
                                const UID* parameterUid) = 0;

protected:
    ~IAVXUpdateParams() = default;
};

// Component kind 3, the overlay component (16 operations).  Positions are
// normalized (0..1 across the frame from its left and top edge).
class IAVXGraphicOverlay : public IACFUnknown {
public:
    // operation 3: attaches the viewer.
    virtual Result Attach(HostOverlayContext* context) = 0;
    // operation 4: detaches it.
    virtual Result Detach() = 0;
    // operation 5: draws the handles.
    virtual void Draw(int32_t drawFlag) = 0;
    // operation 6: pointer moved; non-zero when something is under it.
    virtual int32_t PointerMove(double x, double y, int32_t modifiers) = 0;
    // operation 7: button pressed; non-zero when the press was taken.
    virtual int32_t PointerPress(double x, double y) = 0;
    // operation 8: pointer dragged.
    virtual int32_t PointerDrag(double x, double y, int32_t modifiers) = 0;
    // operation 9: button released; non-zero when something changed.
    virtual int32_t PointerRelease(double x, double y) = 0;
    // operation 10: pointer notice while the spline editor is active.
    virtual int32_t SplinePointerNotice(double x, double y, int32_t modifiers) = 0;
    // operations 11, 12, 13: not supported, answered with 0.
    virtual Result Reserved11() = 0;
    virtual Result Reserved12() = 0;
    virtual Result Reserved13() = 0;
    // operation 14: the host switched its overlay mode.
    virtual void Activate(int32_t hostMode) = 0;
    // operation 15: the component's overlay mode, 1..5.
    virtual int32_t GetOverlayMode() = 0;

protected:
    ~IAVXGraphicOverlay() = default;
};

// Component kind 4, the conform component (6 operations).
class IAVXConformAVX1 : public IACFUnknown {
public:
    // operation 3: starts a conform with the old effect id and the old
    // sequence data (may be null with size 0).
    virtual Result BeginConform(IAVXEffectContext* effectContext, const char* oldEffectId,
                                const void* oldSequenceData, uint32_t size) = 0;
    // operation 4: one old value; its time (a double, a fraction of the
    // effect's duration) follows as a trailing variable argument.
    virtual Result ConformValue(const char* oldName, const void* value, uint32_t size, ...) = 0;
    // operation 5: ends the conform.
    virtual Result EndConform() = 0;

protected:
    ~IAVXConformAVX1() = default;
};

// Component kind 5, the modal-UI component (4 operations).
class IAVXModalUI : public IACFUnknown {
public:
    // operation 3: runs the effect's dialog.
    virtual Result RunModal(IAVXEffectContext* effectContext, IAVXFramePosition* framePosition,
                            IAVXRenderContext* renderContext) = 0;

protected:
    ~IAVXModalUI() = default;
};

}  // namespace acf
