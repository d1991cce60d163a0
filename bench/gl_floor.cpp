/*
 * Does all set-up in the constructor: context, program, matrix, one vertex array per non-empty
 * slot and a texture where there are texels. The program and matrix stay current in the context,
 * so a frame only makes the context current, clears, binds and draws. Slots keep only GL names and
 * a vertex count, so the buckets and textures need not outlive construction.
 */
#include "gl_floor.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstddef>
#include <stdexcept>

namespace bench_support {

namespace {

// The text starts right after the opening bracket because #version must come before anything but
// white space and comments.
const char* const kVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 uv;
uniform mat4 transform;
out vec4 c;
out vec2 t;
void main() { gl_Position = transform * vec4(position, 1.0); c = colour; t = uv; }
)";
const char* const kFragment = R"(#version 330 core
in vec4 c;
in vec2 t;
uniform sampler2D image;
out vec4 colour;
void main() { colour = c * texture(image, t); }
)";

}  // namespace

GlFloor::GlFloor(SDL_Window* window, const Render::Buckets& buckets,
                 const TextureCache::Cache& textures, const glm::mat4& transform)
    : window_(window) {
  context_ = SDL_GL_CreateContext(window);
  if (!context_) throw std::runtime_error(SDL_GetError());
  SDL_GL_MakeCurrent(window, context_);
  // Without this a swap could wait for the display's refresh, and the frame time would measure the
  // screen.
  SDL_GL_SetSwapInterval(0);
  const GLuint vertex = glCreateShader(GL_VERTEX_SHADER),
               fragment = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(vertex, 1, &kVertex, nullptr);
  glShaderSource(fragment, 1, &kFragment, nullptr);
  glCompileShader(vertex);
  glCompileShader(fragment);
  program_ = glCreateProgram();
  glAttachShader(program_, vertex);
  glAttachShader(program_, fragment);
  glLinkProgram(program_);
  glUseProgram(program_);
  matrixLocation_ = glGetUniformLocation(program_, "transform");
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  // Triangles clockwise in the window count as front faces; the others are culled.
  glFrontFace(GL_CW);
  // GL_FALSE because glm already stores matrices by column, as GL expects.
  glUniformMatrix4fv(matrixLocation_, 1, GL_FALSE, &transform[0][0]);
  for (size_t s = 0; s < buckets.SlotVertices.size(); ++s) {
    const auto& vertices = buckets.SlotVertices[s];
    if (vertices.empty()) continue;
    Slot slot;
    slot.count = static_cast<int32_t>(vertices.size());
    glGenVertexArrays(1, &slot.vertexArray);
    glBindVertexArray(slot.vertexArray);
    glGenBuffers(1, &slot.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, slot.buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Render::Vertex)),
                 vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // A vertex is 24 bytes: three floats at 0, four colour bytes at 12, two floats at 16. The
    // vertex array records the buffer bound now, so Frame need not bind it again.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    // Colour bytes lie in memory as B, G, R, A and are scaled so that 255 becomes 1.0.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(16));
    const TextureCache::TextureImage& image = textures.Textures[s];
    // Otherwise the texture name stays 0, which Frame binds and the destructor skips.
    if (s > 0 && !image.texels.empty()) {
      glGenTextures(1, &slot.texture);
      glBindTexture(GL_TEXTURE_2D, slot.texture);
      // Each texel is a 32-bit word with alpha in the top byte: 0xFF0000FF is opaque blue.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.Width, image.Height, 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, image.texels.data());
      // The default filter needs mipmaps; with only level 0 loaded the texture would be
      // incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    slots_.push_back(slot);
  }
}

GlFloor::~GlFloor() {
  // Deletions act on the current context, so it must be this one, and it goes last.
  SDL_GL_MakeCurrent(window_, context_);
  for (Slot& slot : slots_) {
    glDeleteBuffers(1, &slot.buffer);
    glDeleteVertexArrays(1, &slot.vertexArray);
    if (slot.texture) glDeleteTextures(1, &slot.texture);
  }
  glDeleteProgram(program_);
  SDL_GL_DeleteContext(context_);
}

void GlFloor::Frame() {
  SDL_GL_MakeCurrent(window_, context_);
  glViewport(0, 0, 1280, 720);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  for (const Slot& slot : slots_) {
    glBindTexture(GL_TEXTURE_2D, slot.texture);
    glBindVertexArray(slot.vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, slot.count);
  }
  SDL_GL_SwapWindow(window_);
  // Waits for the GPU, so that a caller's timing includes the drawing and not just its queueing.
  glFinish();
}

}  // namespace bench_support
