/*
 * Keeps GL and the toolkit's records in step while state is saved and put back. The fPushed flag
 * lets an object own at most one level of each attribute stack, so a repeated push replaces that
 * level. A GL pop takes the top level whoever pushed it, so objects must be popped in the reverse
 * order of their pushes.
 */
#include "gl/GlSnapshot.h"

#include "gl/GlContext.h"

namespace OGL_KIV7_AVX {

namespace {
// In State, fViewport and fTextureUnits put back the two groups left out here.
constexpr uint32_t kServerMask = ~uint32_t(GL_VIEWPORT_BIT | GL_TEXTURE_BIT);
constexpr uint32_t kClientMask = 0xFFFFFFFFu;
}  // namespace

State::State(int) : fServerMask(kServerMask), fClientMask(kClientMask) {}

State::~State() { Pop(); }

void State::PushStacks() const {
    if (fPushed) {
        glPopClientAttrib();
        glPopAttrib();
    }
    glPushAttrib(fServerMask);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    fPushed = true;
}

void State::Retrieve() {
    fTextureUnits.Retrieve();
    fModelView.Retrieve();
    fProjection.Retrieve();
    PushStacks();
    fFrameBuffer = FrameBufferState::sCurrent;
    fProgram = CurrentProgramRecord();
    if (AlphaFunc::IsSupported()) fAlpha.Retrieve();
    fBlend.Retrieve();
    fCull.Retrieve();
    fDepth.Retrieve();
    fViewport.Retrieve();
    fRetrieved = true;
}

void State::ApplyFrameBuffer() const { FrameBufferState(fFrameBuffer).Apply(); }

void State::ApplyProgram() const {
    if (fProgram != CurrentProgramRecord()) {
        Need(_glUseProgram)(fProgram);
        CurrentProgramRecord() = fProgram;
    }
}

void State::Apply() const {
    ApplyFrameBuffer();
    ApplyProgram();
    fProjection.Apply();
    fModelView.Apply();
    fTextureUnits.Apply();
    // The pop inside PushStacks changes GL without touching the toolkit's records, so the applies
    // below must follow it to make both agree.
    if (fPushed) PushStacks();
    if (AlphaFunc::IsSupported()) fAlpha.Apply();
    fBlend.Apply();
    fCull.Apply();
    fDepth.Apply();
    fViewport.Apply();
}

void State::Pop() const {
    if (!fPushed) return;
    glPopClientAttrib();
    glPopAttrib();
    fPushed = false;
}

Attributes::Attributes() : fServerMask(kServerMask), fClientMask(kClientMask) {}

void Attributes::ConditionallyPush() const {
    if (fPushed) return;
    glPushAttrib(fServerMask);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    fPushed = true;
}

void Attributes::ConditionallyPop() const {
    if (!fPushed) return;
    glPopClientAttrib();
    glPopAttrib();
    fPushed = false;
}

void Attributes::Apply() const {
    ConditionallyPop();
    ConditionallyPush();
}

}  // namespace OGL_KIV7_AVX
