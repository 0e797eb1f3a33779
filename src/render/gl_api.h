// The one place that deals with OpenGL header quirks: <GL/gl.h> on Windows
// wants WINGDIAPI and APIENTRY from <windows.h>, which portable code must not
// include; and the 1.1 headers lack the extension enums we use.
#pragma once

#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#define QARN_GL_DEFINED_APIENTRY
#endif
#if defined(_WIN32) && !defined(WINGDIAPI)
#define WINGDIAPI __declspec(dllimport)
#define QARN_GL_DEFINED_WINGDIAPI
#endif

#include <GL/gl.h>

#ifdef QARN_GL_DEFINED_APIENTRY
#undef APIENTRY
#undef QARN_GL_DEFINED_APIENTRY
#define QARN_GLAPIENTRY __stdcall
#else
#define QARN_GLAPIENTRY APIENTRY
#endif
#ifdef QARN_GL_DEFINED_WINGDIAPI
#undef WINGDIAPI
#undef QARN_GL_DEFINED_WINGDIAPI
#endif

namespace Pallox::gl {

// Extension and 1.2+ enums used by the device (values from the GL registry).
enum : GLenum {
    kTexture0 = 0x84C0,  // GL_TEXTURE0_ARB
    kTexture1 = 0x84C1,
    kTexture2 = 0x84C2,
    kTextureRectangle = 0x84F5,         // GL_TEXTURE_RECTANGLE_ARB
    kTextureBindingRectangle = 0x84F6,  // GL_TEXTURE_BINDING_RECTANGLE_ARB
    kTextureBinding2D = 0x8069,
    kBgra = 0x80E1,
    kCombine = 0x8570,  // GL_COMBINE_ARB
    kCombineRgb = 0x8571,
    kCombineAlpha = 0x8572,
    kRgbScale = 0x8573,
    kInterpolate = 0x8575,
    kPrimaryColor = 0x8577,
    kPrevious = 0x8578,
    kSource0Rgb = 0x8580,
    kSource1Rgb = 0x8581,
    kSource2Rgb = 0x8582,
    kSource0Alpha = 0x8588,
    kSource1Alpha = 0x8589,
    kSource2Alpha = 0x858A,
    kOperand0Rgb = 0x8590,
    kOperand1Rgb = 0x8591,
    kOperand2Rgb = 0x8592,
    kActiveTexture = 0x84E0,  // GL_ACTIVE_TEXTURE_ARB
    kUnpackRowLength = 0x0CF2,
    kReadFramebuffer = 0x8CA8,  // GL_READ_FRAMEBUFFER (EXT_framebuffer_blit: same value)
    kColorAttachment0 = 0x8CE0,
    kFramebufferComplete = 0x8CD5,
};

using MultiTexCoord2fFn = void(QARN_GLAPIENTRY*)(GLenum target, GLfloat s, GLfloat t);
using ActiveTextureFn = void(QARN_GLAPIENTRY*)(GLenum texture);
using ActiveStencilFaceFn = void(QARN_GLAPIENTRY*)(GLenum face);
using StencilOpSeparateFn = void(QARN_GLAPIENTRY*)(GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass);
using GenFramebuffersFn = void(QARN_GLAPIENTRY*)(GLsizei n, GLuint* framebuffers);
using BindFramebufferFn = void(QARN_GLAPIENTRY*)(GLenum target, GLuint framebuffer);
using FramebufferTexture2DFn = void(QARN_GLAPIENTRY*)(GLenum target, GLenum attachment, GLenum textarget,
                                                      GLuint texture, GLint level);
using CheckFramebufferStatusFn = GLenum(QARN_GLAPIENTRY*)(GLenum target);
using BlitFramebufferFn = void(QARN_GLAPIENTRY*)(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                                 GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                                                 GLenum filter);
using StencilFuncSeparateFn = void(QARN_GLAPIENTRY*)(GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask);

}  // namespace Pallox::gl
