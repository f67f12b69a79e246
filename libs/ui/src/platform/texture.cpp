/*
 * Turns pixel data into OpenGL textures in the current context and hands out their names as
 * integers, 0 meaning none. Colour images are uploaded whole, while coverage textures of one byte
 * a pixel can be patched by rectangle later. Deletion needs the context too, so textures must be
 * released before it goes.
 */
#include "ui/platform/texture.h"

#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <vector>

namespace ui::platform {

std::optional<Texture> upload_texture(const Image& image) {
  if (image.width <= 0 || image.height <= 0 || !glfwGetCurrentContext()) return std::nullopt;
  // Widened before multiplying, so large sides do not overflow int. A 2 by 3 image needs 24 bytes;
  // a longer buffer passes and its tail is ignored.
  if (image.rgba.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return std::nullopt;
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, id);
  // Only level 0 is supplied, and the default minifying filter expects mipmaps, without which the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  return Texture{static_cast<std::uintptr_t>(id), image.width, image.height};
}

void free_texture(const Texture& texture) {
  if (texture.id == 0 || !glfwGetCurrentContext()) return;
  auto id = static_cast<GLuint>(texture.id);
  glDeleteTextures(1, &id);
}

std::uintptr_t GlAlphaTextures::create(int width, int height, const std::uint8_t* pixels) {
  if (width <= 0 || height <= 0 || !glfwGetCurrentContext()) return 0;
  GLint last = 0;
  // The caller's binding is put back at the end, so creating a texture midway does not disturb
  // other drawing.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return 0;
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The shader multiplies the vertex colour by the texel: white with the coverage as alpha.
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  // Rows are packed: under the default alignment of 4, a width of 5 would be read as 8 bytes a
  // row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  std::vector<std::uint8_t> clear;
  // Given null, OpenGL would leave the texels undefined; zeros make them transparent.
  if (!pixels) clear.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels ? pixels : clear.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
  return static_cast<std::uintptr_t>(id);
}

void GlAlphaTextures::update(std::uintptr_t texture, int x, int y, int width, int height, const std::uint8_t* pixels) {
  if (texture == 0 || width <= 0 || height <= 0 || !glfwGetCurrentContext()) return;
  GLint last = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The rectangle must lie inside the texture, or OpenGL raises an error and changes nothing.
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RED, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
}

// Only the id matters for deletion, so the sizes stay zero.
void GlAlphaTextures::destroy(std::uintptr_t texture) { free_texture({texture, 0, 0}); }

}  // namespace ui::platform
