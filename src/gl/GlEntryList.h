// The GL entry points that the toolkit loads by name when its context is made
// (generated from the published function lists).  KIV_GL_ENTRY(type, name)
// names a pointer _name of the given function-pointer type (OpenGL 1.2 and
// 1.3, declared by gl.h itself, take the type of the declaration); KIV_WGL_ENTRY(name)
// names a window-system entry point that this platform does not have: its
// pointer stays null.
#pragma once

// OpenGL 1.2 and the imaging subset (38)
#define KIV_GL_ENTRIES_OPENGL_1_2_AND_THE_IMAGING_SUBSET \
    KIV_GL_ENTRY(decltype(&::glDrawRangeElements), glDrawRangeElements) \
    KIV_GL_ENTRY(decltype(&::glTexImage3D), glTexImage3D) \
    KIV_GL_ENTRY(decltype(&::glTexSubImage3D), glTexSubImage3D) \
    KIV_GL_ENTRY(decltype(&::glCopyTexSubImage3D), glCopyTexSubImage3D) \
    KIV_GL_ENTRY(decltype(&::glBlendColor), glBlendColor) \
    KIV_GL_ENTRY(decltype(&::glBlendEquation), glBlendEquation) \
    KIV_GL_ENTRY(decltype(&::glColorTable), glColorTable) \
    KIV_GL_ENTRY(decltype(&::glColorTableParameterfv), glColorTableParameterfv) \
    KIV_GL_ENTRY(decltype(&::glColorTableParameteriv), glColorTableParameteriv) \
    KIV_GL_ENTRY(decltype(&::glCopyColorTable), glCopyColorTable) \
    KIV_GL_ENTRY(decltype(&::glGetColorTable), glGetColorTable) \
    KIV_GL_ENTRY(decltype(&::glGetColorTableParameterfv), glGetColorTableParameterfv) \
    KIV_GL_ENTRY(decltype(&::glGetColorTableParameteriv), glGetColorTableParameteriv) \
    KIV_GL_ENTRY(decltype(&::glColorSubTable), glColorSubTable) \
    KIV_GL_ENTRY(decltype(&::glCopyColorSubTable), glCopyColorSubTable) \
    KIV_GL_ENTRY(decltype(&::glConvolutionFilter1D), glConvolutionFilter1D) \
    KIV_GL_ENTRY(decltype(&::glConvolutionFilter2D), glConvolutionFilter2D) \
    KIV_GL_ENTRY(decltype(&::glConvolutionParameterf), glConvolutionParameterf) \
    KIV_GL_ENTRY(decltype(&::glConvolutionParameterfv), glConvolutionParameterfv) \
    KIV_GL_ENTRY(decltype(&::glConvolutionParameteri), glConvolutionParameteri) \
    KIV_GL_ENTRY(decltype(&::glConvolutionParameteriv), glConvolutionParameteriv) \
    KIV_GL_ENTRY(decltype(&::glCopyConvolutionFilter1D), glCopyConvolutionFilter1D) \
    KIV_GL_ENTRY(decltype(&::glCopyConvolutionFilter2D), glCopyConvolutionFilter2D) \
    KIV_GL_ENTRY(decltype(&::glGetConvolutionFilter), glGetConvolutionFilter) \
    KIV_GL_ENTRY(decltype(&::glGetConvolutionParameterfv), glGetConvolutionParameterfv) \
    KIV_GL_ENTRY(decltype(&::glGetConvolutionParameteriv), glGetConvolutionParameteriv) \
    KIV_GL_ENTRY(decltype(&::glGetSeparableFilter), glGetSeparableFilter) \
    KIV_GL_ENTRY(decltype(&::glSeparableFilter2D), glSeparableFilter2D) \
    KIV_GL_ENTRY(decltype(&::glGetHistogram), glGetHistogram) \
    KIV_GL_ENTRY(decltype(&::glGetHistogramParameterfv), glGetHistogramParameterfv) \
    KIV_GL_ENTRY(decltype(&::glGetHistogramParameteriv), glGetHistogramParameteriv) \
    KIV_GL_ENTRY(decltype(&::glGetMinmax), glGetMinmax) \
    KIV_GL_ENTRY(decltype(&::glGetMinmaxParameterfv), glGetMinmaxParameterfv) \
    KIV_GL_ENTRY(decltype(&::glGetMinmaxParameteriv), glGetMinmaxParameteriv) \
    KIV_GL_ENTRY(decltype(&::glHistogram), glHistogram) \
    KIV_GL_ENTRY(decltype(&::glMinmax), glMinmax) \
    KIV_GL_ENTRY(decltype(&::glResetHistogram), glResetHistogram) \
    KIV_GL_ENTRY(decltype(&::glResetMinmax), glResetMinmax) \

// OpenGL 1.3 (46)
#define KIV_GL_ENTRIES_OPENGL_1_3 \
    KIV_GL_ENTRY(decltype(&::glActiveTexture), glActiveTexture) \
    KIV_GL_ENTRY(decltype(&::glSampleCoverage), glSampleCoverage) \
    KIV_GL_ENTRY(decltype(&::glCompressedTexImage3D), glCompressedTexImage3D) \
    KIV_GL_ENTRY(decltype(&::glCompressedTexImage2D), glCompressedTexImage2D) \
    KIV_GL_ENTRY(decltype(&::glCompressedTexImage1D), glCompressedTexImage1D) \
    KIV_GL_ENTRY(decltype(&::glCompressedTexSubImage3D), glCompressedTexSubImage3D) \
    KIV_GL_ENTRY(decltype(&::glCompressedTexSubImage2D), glCompressedTexSubImage2D) \
    KIV_GL_ENTRY(decltype(&::glCompressedTexSubImage1D), glCompressedTexSubImage1D) \
    KIV_GL_ENTRY(decltype(&::glGetCompressedTexImage), glGetCompressedTexImage) \
    KIV_GL_ENTRY(decltype(&::glClientActiveTexture), glClientActiveTexture) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord1d), glMultiTexCoord1d) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord1dv), glMultiTexCoord1dv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord1f), glMultiTexCoord1f) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord1fv), glMultiTexCoord1fv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord1i), glMultiTexCoord1i) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord1iv), glMultiTexCoord1iv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord1s), glMultiTexCoord1s) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord1sv), glMultiTexCoord1sv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord2d), glMultiTexCoord2d) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord2dv), glMultiTexCoord2dv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord2f), glMultiTexCoord2f) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord2fv), glMultiTexCoord2fv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord2i), glMultiTexCoord2i) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord2iv), glMultiTexCoord2iv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord2s), glMultiTexCoord2s) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord2sv), glMultiTexCoord2sv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord3d), glMultiTexCoord3d) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord3dv), glMultiTexCoord3dv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord3f), glMultiTexCoord3f) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord3fv), glMultiTexCoord3fv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord3i), glMultiTexCoord3i) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord3iv), glMultiTexCoord3iv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord3s), glMultiTexCoord3s) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord3sv), glMultiTexCoord3sv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord4d), glMultiTexCoord4d) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord4dv), glMultiTexCoord4dv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord4f), glMultiTexCoord4f) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord4fv), glMultiTexCoord4fv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord4i), glMultiTexCoord4i) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord4iv), glMultiTexCoord4iv) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord4s), glMultiTexCoord4s) \
    KIV_GL_ENTRY(decltype(&::glMultiTexCoord4sv), glMultiTexCoord4sv) \
    KIV_GL_ENTRY(decltype(&::glLoadTransposeMatrixf), glLoadTransposeMatrixf) \
    KIV_GL_ENTRY(decltype(&::glLoadTransposeMatrixd), glLoadTransposeMatrixd) \
    KIV_GL_ENTRY(decltype(&::glMultTransposeMatrixf), glMultTransposeMatrixf) \
    KIV_GL_ENTRY(decltype(&::glMultTransposeMatrixd), glMultTransposeMatrixd) \

// OpenGL 1.4 (45)
#define KIV_GL_ENTRIES_OPENGL_1_4 \
    KIV_GL_ENTRY(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate) \
    KIV_GL_ENTRY(PFNGLMULTIDRAWARRAYSPROC, glMultiDrawArrays) \
    KIV_GL_ENTRY(PFNGLMULTIDRAWELEMENTSPROC, glMultiDrawElements) \
    KIV_GL_ENTRY(PFNGLPOINTPARAMETERFPROC, glPointParameterf) \
    KIV_GL_ENTRY(PFNGLPOINTPARAMETERFVPROC, glPointParameterfv) \
    KIV_GL_ENTRY(PFNGLPOINTPARAMETERIPROC, glPointParameteri) \
    KIV_GL_ENTRY(PFNGLPOINTPARAMETERIVPROC, glPointParameteriv) \
    KIV_GL_ENTRY(PFNGLFOGCOORDFPROC, glFogCoordf) \
    KIV_GL_ENTRY(PFNGLFOGCOORDFVPROC, glFogCoordfv) \
    KIV_GL_ENTRY(PFNGLFOGCOORDDPROC, glFogCoordd) \
    KIV_GL_ENTRY(PFNGLFOGCOORDDVPROC, glFogCoorddv) \
    KIV_GL_ENTRY(PFNGLFOGCOORDPOINTERPROC, glFogCoordPointer) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3BPROC, glSecondaryColor3b) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3BVPROC, glSecondaryColor3bv) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3DPROC, glSecondaryColor3d) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3DVPROC, glSecondaryColor3dv) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3FPROC, glSecondaryColor3f) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3FVPROC, glSecondaryColor3fv) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3IPROC, glSecondaryColor3i) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3IVPROC, glSecondaryColor3iv) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3SPROC, glSecondaryColor3s) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3SVPROC, glSecondaryColor3sv) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3UBPROC, glSecondaryColor3ub) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3UBVPROC, glSecondaryColor3ubv) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3UIPROC, glSecondaryColor3ui) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3UIVPROC, glSecondaryColor3uiv) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3USPROC, glSecondaryColor3us) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLOR3USVPROC, glSecondaryColor3usv) \
    KIV_GL_ENTRY(PFNGLSECONDARYCOLORPOINTERPROC, glSecondaryColorPointer) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS2DPROC, glWindowPos2d) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS2DVPROC, glWindowPos2dv) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS2FPROC, glWindowPos2f) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS2FVPROC, glWindowPos2fv) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS2IPROC, glWindowPos2i) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS2IVPROC, glWindowPos2iv) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS2SPROC, glWindowPos2s) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS2SVPROC, glWindowPos2sv) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS3DPROC, glWindowPos3d) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS3DVPROC, glWindowPos3dv) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS3FPROC, glWindowPos3f) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS3FVPROC, glWindowPos3fv) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS3IPROC, glWindowPos3i) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS3IVPROC, glWindowPos3iv) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS3SPROC, glWindowPos3s) \
    KIV_GL_ENTRY(PFNGLWINDOWPOS3SVPROC, glWindowPos3sv) \

// OpenGL 1.5 (19)
#define KIV_GL_ENTRIES_OPENGL_1_5 \
    KIV_GL_ENTRY(PFNGLGENQUERIESPROC, glGenQueries) \
    KIV_GL_ENTRY(PFNGLDELETEQUERIESPROC, glDeleteQueries) \
    KIV_GL_ENTRY(PFNGLISQUERYPROC, glIsQuery) \
    KIV_GL_ENTRY(PFNGLBEGINQUERYPROC, glBeginQuery) \
    KIV_GL_ENTRY(PFNGLENDQUERYPROC, glEndQuery) \
    KIV_GL_ENTRY(PFNGLGETQUERYIVPROC, glGetQueryiv) \
    KIV_GL_ENTRY(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv) \
    KIV_GL_ENTRY(PFNGLGETQUERYOBJECTUIVPROC, glGetQueryObjectuiv) \
    KIV_GL_ENTRY(PFNGLBINDBUFFERPROC, glBindBuffer) \
    KIV_GL_ENTRY(PFNGLDELETEBUFFERSPROC, glDeleteBuffers) \
    KIV_GL_ENTRY(PFNGLGENBUFFERSPROC, glGenBuffers) \
    KIV_GL_ENTRY(PFNGLISBUFFERPROC, glIsBuffer) \
    KIV_GL_ENTRY(PFNGLBUFFERDATAPROC, glBufferData) \
    KIV_GL_ENTRY(PFNGLBUFFERSUBDATAPROC, glBufferSubData) \
    KIV_GL_ENTRY(PFNGLGETBUFFERSUBDATAPROC, glGetBufferSubData) \
    KIV_GL_ENTRY(PFNGLMAPBUFFERPROC, glMapBuffer) \
    KIV_GL_ENTRY(PFNGLUNMAPBUFFERPROC, glUnmapBuffer) \
    KIV_GL_ENTRY(PFNGLGETBUFFERPARAMETERIVPROC, glGetBufferParameteriv) \
    KIV_GL_ENTRY(PFNGLGETBUFFERPOINTERVPROC, glGetBufferPointerv) \

// OpenGL 2.0 (93)
#define KIV_GL_ENTRIES_OPENGL_2_0 \
    KIV_GL_ENTRY(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate) \
    KIV_GL_ENTRY(PFNGLDRAWBUFFERSPROC, glDrawBuffers) \
    KIV_GL_ENTRY(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate) \
    KIV_GL_ENTRY(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate) \
    KIV_GL_ENTRY(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate) \
    KIV_GL_ENTRY(PFNGLATTACHSHADERPROC, glAttachShader) \
    KIV_GL_ENTRY(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation) \
    KIV_GL_ENTRY(PFNGLCOMPILESHADERPROC, glCompileShader) \
    KIV_GL_ENTRY(PFNGLCREATEPROGRAMPROC, glCreateProgram) \
    KIV_GL_ENTRY(PFNGLCREATESHADERPROC, glCreateShader) \
    KIV_GL_ENTRY(PFNGLDELETEPROGRAMPROC, glDeleteProgram) \
    KIV_GL_ENTRY(PFNGLDELETESHADERPROC, glDeleteShader) \
    KIV_GL_ENTRY(PFNGLDETACHSHADERPROC, glDetachShader) \
    KIV_GL_ENTRY(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray) \
    KIV_GL_ENTRY(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray) \
    KIV_GL_ENTRY(PFNGLGETACTIVEATTRIBPROC, glGetActiveAttrib) \
    KIV_GL_ENTRY(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform) \
    KIV_GL_ENTRY(PFNGLGETATTACHEDSHADERSPROC, glGetAttachedShaders) \
    KIV_GL_ENTRY(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation) \
    KIV_GL_ENTRY(PFNGLGETPROGRAMIVPROC, glGetProgramiv) \
    KIV_GL_ENTRY(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog) \
    KIV_GL_ENTRY(PFNGLGETSHADERIVPROC, glGetShaderiv) \
    KIV_GL_ENTRY(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog) \
    KIV_GL_ENTRY(PFNGLGETSHADERSOURCEPROC, glGetShaderSource) \
    KIV_GL_ENTRY(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation) \
    KIV_GL_ENTRY(PFNGLGETUNIFORMFVPROC, glGetUniformfv) \
    KIV_GL_ENTRY(PFNGLGETUNIFORMIVPROC, glGetUniformiv) \
    KIV_GL_ENTRY(PFNGLGETVERTEXATTRIBDVPROC, glGetVertexAttribdv) \
    KIV_GL_ENTRY(PFNGLGETVERTEXATTRIBFVPROC, glGetVertexAttribfv) \
    KIV_GL_ENTRY(PFNGLGETVERTEXATTRIBIVPROC, glGetVertexAttribiv) \
    KIV_GL_ENTRY(PFNGLGETVERTEXATTRIBPOINTERVPROC, glGetVertexAttribPointerv) \
    KIV_GL_ENTRY(PFNGLISPROGRAMPROC, glIsProgram) \
    KIV_GL_ENTRY(PFNGLISSHADERPROC, glIsShader) \
    KIV_GL_ENTRY(PFNGLLINKPROGRAMPROC, glLinkProgram) \
    KIV_GL_ENTRY(PFNGLSHADERSOURCEPROC, glShaderSource) \
    KIV_GL_ENTRY(PFNGLUSEPROGRAMPROC, glUseProgram) \
    KIV_GL_ENTRY(PFNGLUNIFORM1FPROC, glUniform1f) \
    KIV_GL_ENTRY(PFNGLUNIFORM2FPROC, glUniform2f) \
    KIV_GL_ENTRY(PFNGLUNIFORM3FPROC, glUniform3f) \
    KIV_GL_ENTRY(PFNGLUNIFORM4FPROC, glUniform4f) \
    KIV_GL_ENTRY(PFNGLUNIFORM1IPROC, glUniform1i) \
    KIV_GL_ENTRY(PFNGLUNIFORM2IPROC, glUniform2i) \
    KIV_GL_ENTRY(PFNGLUNIFORM3IPROC, glUniform3i) \
    KIV_GL_ENTRY(PFNGLUNIFORM4IPROC, glUniform4i) \
    KIV_GL_ENTRY(PFNGLUNIFORM1FVPROC, glUniform1fv) \
    KIV_GL_ENTRY(PFNGLUNIFORM2FVPROC, glUniform2fv) \
    KIV_GL_ENTRY(PFNGLUNIFORM3FVPROC, glUniform3fv) \
    KIV_GL_ENTRY(PFNGLUNIFORM4FVPROC, glUniform4fv) \
    KIV_GL_ENTRY(PFNGLUNIFORM1IVPROC, glUniform1iv) \
    KIV_GL_ENTRY(PFNGLUNIFORM2IVPROC, glUniform2iv) \
    KIV_GL_ENTRY(PFNGLUNIFORM3IVPROC, glUniform3iv) \
    KIV_GL_ENTRY(PFNGLUNIFORM4IVPROC, glUniform4iv) \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX2FVPROC, glUniformMatrix2fv) \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv) \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv) \
    KIV_GL_ENTRY(PFNGLVALIDATEPROGRAMPROC, glValidateProgram) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1DPROC, glVertexAttrib1d) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1DVPROC, glVertexAttrib1dv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1FPROC, glVertexAttrib1f) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1FVPROC, glVertexAttrib1fv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1SPROC, glVertexAttrib1s) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1SVPROC, glVertexAttrib1sv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2DPROC, glVertexAttrib2d) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2DVPROC, glVertexAttrib2dv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2FPROC, glVertexAttrib2f) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2FVPROC, glVertexAttrib2fv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2SPROC, glVertexAttrib2s) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2SVPROC, glVertexAttrib2sv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3DPROC, glVertexAttrib3d) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3DVPROC, glVertexAttrib3dv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3FPROC, glVertexAttrib3f) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3FVPROC, glVertexAttrib3fv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3SPROC, glVertexAttrib3s) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3SVPROC, glVertexAttrib3sv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NBVPROC, glVertexAttrib4Nbv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NIVPROC, glVertexAttrib4Niv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NSVPROC, glVertexAttrib4Nsv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NUBPROC, glVertexAttrib4Nub) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NUBVPROC, glVertexAttrib4Nubv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NUIVPROC, glVertexAttrib4Nuiv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NUSVPROC, glVertexAttrib4Nusv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4BVPROC, glVertexAttrib4bv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4DPROC, glVertexAttrib4d) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4DVPROC, glVertexAttrib4dv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4FVPROC, glVertexAttrib4fv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4IVPROC, glVertexAttrib4iv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4SPROC, glVertexAttrib4s) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4SVPROC, glVertexAttrib4sv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4UBVPROC, glVertexAttrib4ubv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4UIVPROC, glVertexAttrib4uiv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4USVPROC, glVertexAttrib4usv) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer) \

// OpenGL 2.1 (6)
#define KIV_GL_ENTRIES_OPENGL_2_1 \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX2X3FVPROC, glUniformMatrix2x3fv) \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX3X2FVPROC, glUniformMatrix3x2fv) \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX2X4FVPROC, glUniformMatrix2x4fv) \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX4X2FVPROC, glUniformMatrix4x2fv) \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX3X4FVPROC, glUniformMatrix3x4fv) \
    KIV_GL_ENTRY(PFNGLUNIFORMMATRIX4X3FVPROC, glUniformMatrix4x3fv) \

// GL_EXT_framebuffer_object (17)
#define KIV_GL_ENTRIES_GL_EXT_FRAMEBUFFER_OBJECT \
    KIV_GL_ENTRY(PFNGLISRENDERBUFFEREXTPROC, glIsRenderbufferEXT) \
    KIV_GL_ENTRY(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
    KIV_GL_ENTRY(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
    KIV_GL_ENTRY(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
    KIV_GL_ENTRY(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
    KIV_GL_ENTRY(PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC, glGetRenderbufferParameterivEXT) \
    KIV_GL_ENTRY(PFNGLISFRAMEBUFFEREXTPROC, glIsFramebufferEXT) \
    KIV_GL_ENTRY(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
    KIV_GL_ENTRY(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
    KIV_GL_ENTRY(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
    KIV_GL_ENTRY(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
    KIV_GL_ENTRY(PFNGLFRAMEBUFFERTEXTURE1DEXTPROC, glFramebufferTexture1DEXT) \
    KIV_GL_ENTRY(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
    KIV_GL_ENTRY(PFNGLFRAMEBUFFERTEXTURE3DEXTPROC, glFramebufferTexture3DEXT) \
    KIV_GL_ENTRY(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
    KIV_GL_ENTRY(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC, glGetFramebufferAttachmentParameterivEXT) \
    KIV_GL_ENTRY(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT) \

// GL_ARB_vertex_program (62)
#define KIV_GL_ENTRIES_GL_ARB_VERTEX_PROGRAM \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1DARBPROC, glVertexAttrib1dARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1DVARBPROC, glVertexAttrib1dvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1FARBPROC, glVertexAttrib1fARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1FVARBPROC, glVertexAttrib1fvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1SARBPROC, glVertexAttrib1sARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB1SVARBPROC, glVertexAttrib1svARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2DARBPROC, glVertexAttrib2dARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2DVARBPROC, glVertexAttrib2dvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2FARBPROC, glVertexAttrib2fARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2FVARBPROC, glVertexAttrib2fvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2SARBPROC, glVertexAttrib2sARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB2SVARBPROC, glVertexAttrib2svARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3DARBPROC, glVertexAttrib3dARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3DVARBPROC, glVertexAttrib3dvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3FARBPROC, glVertexAttrib3fARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3FVARBPROC, glVertexAttrib3fvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3SARBPROC, glVertexAttrib3sARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB3SVARBPROC, glVertexAttrib3svARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NBVARBPROC, glVertexAttrib4NbvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NIVARBPROC, glVertexAttrib4NivARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NSVARBPROC, glVertexAttrib4NsvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NUBARBPROC, glVertexAttrib4NubARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NUBVARBPROC, glVertexAttrib4NubvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NUIVARBPROC, glVertexAttrib4NuivARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4NUSVARBPROC, glVertexAttrib4NusvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4BVARBPROC, glVertexAttrib4bvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4DARBPROC, glVertexAttrib4dARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4DVARBPROC, glVertexAttrib4dvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4FARBPROC, glVertexAttrib4fARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4FVARBPROC, glVertexAttrib4fvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4IVARBPROC, glVertexAttrib4ivARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4SARBPROC, glVertexAttrib4sARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4SVARBPROC, glVertexAttrib4svARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4UBVARBPROC, glVertexAttrib4ubvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4UIVARBPROC, glVertexAttrib4uivARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIB4USVARBPROC, glVertexAttrib4usvARB) \
    KIV_GL_ENTRY(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB) \
    KIV_GL_ENTRY(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB) \
    KIV_GL_ENTRY(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB) \
    KIV_GL_ENTRY(PFNGLGETVERTEXATTRIBDVARBPROC, glGetVertexAttribdvARB) \
    KIV_GL_ENTRY(PFNGLGETVERTEXATTRIBFVARBPROC, glGetVertexAttribfvARB) \
    KIV_GL_ENTRY(PFNGLGETVERTEXATTRIBIVARBPROC, glGetVertexAttribivARB) \
    KIV_GL_ENTRY(PFNGLGETVERTEXATTRIBPOINTERVARBPROC, glGetVertexAttribPointervARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB) \
    KIV_GL_ENTRY(PFNGLBINDPROGRAMARBPROC, glBindProgramARB) \
    KIV_GL_ENTRY(PFNGLDELETEPROGRAMSARBPROC, glDeleteProgramsARB) \
    KIV_GL_ENTRY(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMENVPARAMETER4DARBPROC, glProgramEnvParameter4dARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMENVPARAMETER4DVARBPROC, glProgramEnvParameter4dvARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMENVPARAMETER4FARBPROC, glProgramEnvParameter4fARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fvARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMLOCALPARAMETER4DARBPROC, glProgramLocalParameter4dARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMLOCALPARAMETER4DVARBPROC, glProgramLocalParameter4dvARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMLOCALPARAMETER4FARBPROC, glProgramLocalParameter4fARB) \
    KIV_GL_ENTRY(PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, glProgramLocalParameter4fvARB) \
    KIV_GL_ENTRY(PFNGLGETPROGRAMENVPARAMETERDVARBPROC, glGetProgramEnvParameterdvARB) \
    KIV_GL_ENTRY(PFNGLGETPROGRAMENVPARAMETERFVARBPROC, glGetProgramEnvParameterfvARB) \
    KIV_GL_ENTRY(PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC, glGetProgramLocalParameterdvARB) \
    KIV_GL_ENTRY(PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC, glGetProgramLocalParameterfvARB) \
    KIV_GL_ENTRY(PFNGLGETPROGRAMIVARBPROC, glGetProgramivARB) \
    KIV_GL_ENTRY(PFNGLGETPROGRAMSTRINGARBPROC, glGetProgramStringARB) \
    KIV_GL_ENTRY(PFNGLISPROGRAMARBPROC, glIsProgramARB) \

// GL_ARB_debug_output (4)
#define KIV_GL_ENTRIES_GL_ARB_DEBUG_OUTPUT \
    KIV_GL_ENTRY(PFNGLDEBUGMESSAGECONTROLARBPROC, glDebugMessageControlARB) \
    KIV_GL_ENTRY(PFNGLDEBUGMESSAGEINSERTARBPROC, glDebugMessageInsertARB) \
    KIV_GL_ENTRY(PFNGLDEBUGMESSAGECALLBACKARBPROC, glDebugMessageCallbackARB) \
    KIV_GL_ENTRY(PFNGLGETDEBUGMESSAGELOGARBPROC, glGetDebugMessageLogARB) \

// GL_AMD_debug_output (4)
#define KIV_GL_ENTRIES_GL_AMD_DEBUG_OUTPUT \
    KIV_GL_ENTRY(PFNGLDEBUGMESSAGEENABLEAMDPROC, glDebugMessageEnableAMD) \
    KIV_GL_ENTRY(PFNGLDEBUGMESSAGEINSERTAMDPROC, glDebugMessageInsertAMD) \
    KIV_GL_ENTRY(PFNGLDEBUGMESSAGECALLBACKAMDPROC, glDebugMessageCallbackAMD) \
    KIV_GL_ENTRY(PFNGLGETDEBUGMESSAGELOGAMDPROC, glGetDebugMessageLogAMD) \

// WGL_ARB_pbuffer (5), WGL_ARB_pixel_format (3), WGL_ARB_render_texture (2)
#define KIV_WGL_ENTRIES \
    KIV_WGL_ENTRY(wglCreatePbufferARB) \
    KIV_WGL_ENTRY(wglGetPbufferDCARB) \
    KIV_WGL_ENTRY(wglReleasePbufferDCARB) \
    KIV_WGL_ENTRY(wglDestroyPbufferARB) \
    KIV_WGL_ENTRY(wglQueryPbufferARB) \
    KIV_WGL_ENTRY(wglGetPixelFormatAttribivARB) \
    KIV_WGL_ENTRY(wglGetPixelFormatAttribfvARB) \
    KIV_WGL_ENTRY(wglChoosePixelFormatARB) \
    KIV_WGL_ENTRY(wglBindTexImageARB) \
    KIV_WGL_ENTRY(wglReleaseTexImageARB) \

// Joins the ten GL sets, 334 entries in all, for code that treats them alike: the declarations,
// the definitions and the two counts. InitializeExtensions doesn't use it but expands each set by
// itself, because each has its own condition. A new set must therefore be added both here and
// there; added only here, its pointers would exist and be counted but stay null, and Need would
// throw Unsupported. KIV_WGL_ENTRIES is kept apart because its entry macro takes a name without a
// type. Define KIV_GL_ENTRY before expanding this and undefine it afterwards. The blank line below
// ends the macro after the last backslash.
#define KIV_ALL_GL_ENTRIES \
    KIV_GL_ENTRIES_OPENGL_1_2_AND_THE_IMAGING_SUBSET \
    KIV_GL_ENTRIES_OPENGL_1_3 \
    KIV_GL_ENTRIES_OPENGL_1_4 \
    KIV_GL_ENTRIES_OPENGL_1_5 \
    KIV_GL_ENTRIES_OPENGL_2_0 \
    KIV_GL_ENTRIES_OPENGL_2_1 \
    KIV_GL_ENTRIES_GL_EXT_FRAMEBUFFER_OBJECT \
    KIV_GL_ENTRIES_GL_ARB_VERTEX_PROGRAM \
    KIV_GL_ENTRIES_GL_ARB_DEBUG_OUTPUT \
    KIV_GL_ENTRIES_GL_AMD_DEBUG_OUTPUT \

