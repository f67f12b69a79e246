#include "ui/platform/texture.h"

#include <GLFW/glfw3.h>
#include <GL/gl.h>

namespace ui::platform {

std::optional<Texture> upload_texture(const Image& image) {
  if (image.width <= 0 || image.height <= 0 || !glfwGetCurrentContext()) return std::nullopt;
  if (image.rgba.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return std::nullopt;
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, id);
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

}  // namespace ui::platform
