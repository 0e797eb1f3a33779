// Render-state objects, quad helpers and image textures: the parts of the
// drawing interface that need no GL.
#include <cstdio>

#include "platform/platform.h"
#include "render/image.h"
#include "render/pallox.h"

namespace Pallox {

void checkFailed(int number) {
    char text[123];
    // The text reaches the debugger before the throw, so it is kept even if the exception is
    // caught and dropped.
    std::snprintf(text, sizeof text, "Halvorix GL: check failed at line %d (please report this bug).\r\n", number);
    platform::debugOutput(text);
    throw Exception();
}

Shader::Shader(Context& ctx, std::uint32_t blend, std::uint32_t combine, Texture* t0, Texture* t1)
    : context(&ctx), previous(nullptr), combineMode(combine), blendMode(blend), tex0(t0), tex1(t1) {
    // Registering here and restoring in the destructor means shaders on one context must be
    // destroyed in reverse order of construction.
    previous = ctx.setShader(this);
}

Shader::~Shader() {
    context->setShader(previous);
}

void setQuad(Quad& q, float x, float y, float w, float h, float u, float v, std::uint32_t colour) {
    q.x0 = x;
    q.y0 = y;
    q.x1 = x + w;
    q.y1 = y + h;
    // Both texture units read the same texel rectangle.
    q.tx0 = q.sx0 = u;
    q.ty0 = q.sy0 = v;
    q.tx1 = q.sx1 = u + w;
    q.ty1 = q.sy1 = v + h;
    // Identity rotation, so the centre values have no effect.
    q.cosA = 1.0f;
    q.sinA = 0.0f;
    q.cx = q.cy = 0.0f;
    q.colour = colour;
}

void drawQuad(Context& context, const Quad& q) {
    context.drawQuads(&q, 1);
}

StaticTexture* createTextureFromImage(const QarnNUT::Image& image, Device& device) {
    StaticTexture* t = device.createTexture(image.width(), image.height());
    // If the upload throws, the new texture is destroyed before the rethrow so it is not leaked.
    try {
        t->upload(image.pixels(), image.width(), 0, 0, image.width(), image.height());
    } catch (...) {
        t->destroy();
        throw;
    }
    return t;
}

}  // namespace Pallox
