// Sections: shaders; set-up; upload; drawing; release.
#include "render/device.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>

namespace Render {

namespace {

// --- Shaders ---

// pixelShift moves the picture by half a pixel: the device the models were made for samples
// pixel centres at whole coordinates, OpenGL at half ones, so the same triangles cover the same
// pixels only after the shift. depthRemap maps depth 0..1 onto OpenGL's -1..1 clip range where
// the clip range cannot be set to 0..1.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 uv;
uniform mat4 world;
uniform mat4 view;
uniform mat4 projection;
uniform vec2 pixelShift;
uniform bool depthRemap;
out vec4 vertexColour;
out vec2 texel;
out vec3 viewPosition;
void main() {
  vec4 seen = view * (world * vec4(position, 1.0));
  viewPosition = seen.xyz;
  vec4 p = projection * seen;
  p.xy += pixelShift * p.w;
  if (depthRemap) p.z = 2.0 * p.z - p.w;
  gl_Position = p;
  vertexColour = colour;
  texel = uv;
}
)";

// The alpha test happens before the depth write, so a discarded pixel leaves no depth either.
// With `lit`, a light at the camera shades each face by how squarely it faces the eye (its normal
// from the screen-space change of its position, either side alike): full colour head-on, a
// third of it edge-on. The vertex format has no normals, and the models need none unlit.
const std::string kFragmentShader = R"(#version 330 core
// Half a step below the cut, so that the 8-bit alpha the texel had is compared exactly.
const float alphaCut = )" + std::to_string(TextureCache::kAlphaCut - 0.5) +
                                    R"(;
in vec4 vertexColour;
in vec2 texel;
in vec3 viewPosition;
uniform sampler2D slotTexture;
uniform bool textured;
uniform bool lit;
out vec4 colour;
void main() {
  vec4 c = vertexColour;
  if (textured) c *= texture(slotTexture, texel);
  if (c.a * 255.0 < alphaCut) discard;
  if (lit) {
    vec3 normal = cross(dFdx(viewPosition), dFdy(viewPosition));
    float sizes = length(normal) * length(viewPosition);
    float facing = sizes > 0.0 ? abs(dot(normal, viewPosition)) / sizes : 1.0;
    c.rgb *= 1.0 / 3.0 + 2.0 / 3.0 * facing;
  }
  colour = c;
}
)";

std::string ErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    default:
      return "GL error " + std::to_string(error);
  }
}

// Drops errors left by earlier calls, so the next check sees only its own call.
void ClearErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

GLuint Compile(GLenum kind, const char* source, std::string& log) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[1024] = {};
    glGetShaderInfoLog(shader, sizeof text, nullptr, text);
    log += text;
  }
  return shader;
}

void SetUpAttributes() {
  constexpr GLsizei kStride = sizeof(Vertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(offsetof(Vertex, x)));
  // The packed A8R8G8B8 word, read as it lies in memory (B, G, R, A bytes).
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, kStride,
                        reinterpret_cast<const void*>(offsetof(Vertex, colour)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kStride,
                        reinterpret_cast<const void*>(offsetof(Vertex, u)));
}

}  // namespace

// --- Set-up ---

Device::~Device() {
  ReleaseDirect3D();
}

bool Device::InitDirect3D(GlContext& context) {
  std::string why;
  if (!context.Usable(why)) {
    if (Report) Report("Could not create base Direct3D system.", "Error", why);
    return false;
  }
  const bool created = context.Create(why);
  const bool tooOld = created && epoxy_gl_version() < 33;
  if (tooOld) {
    context.Destroy();
    why = "OpenGL 3.3 core is not available";
  }
  if (!created || tooOld) {
    if (Report) Report("Could not create Direct3D Device from DirectX 8!", "ERROR", why);
    return false;
  }
  context_ = &context;

  std::string log;
  const GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader, log);
  const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader.c_str(), log);
  program_ = glCreateProgram();
  glAttachShader(program_, vertex);
  glAttachShader(program_, fragment);
  glLinkProgram(program_);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (!linked) {
    char text[1024] = {};
    glGetProgramInfoLog(program_, sizeof text, nullptr, text);
    log += text;
    ReleaseDirect3D();
    if (Report) Report("Could not create Direct3D Device from DirectX 8!", "ERROR", log);
    return false;
  }
  glUseProgram(program_);
  worldLocation_ = glGetUniformLocation(program_, "world");
  viewLocation_ = glGetUniformLocation(program_, "view");
  projectionLocation_ = glGetUniformLocation(program_, "projection");
  pixelShiftLocation_ = glGetUniformLocation(program_, "pixelShift");
  texturedLocation_ = glGetUniformLocation(program_, "textured");
  litLocation_ = glGetUniformLocation(program_, "lit");
  depthRemapLocation_ = glGetUniformLocation(program_, "depthRemap");
  glUniform1i(glGetUniformLocation(program_, "slotTexture"), 0);

  const bool clipControl =
      epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  if (clipControl) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glUniform1i(depthRemapLocation_, clipControl ? 0 : 1);

  glEnable(GL_CULL_FACE);  // clockwise on screen is the visible side
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  depthTest_ = true;
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The stencil would count the pixels written, saturating at 255, but nothing ever reads the
  // counts and they never reject a pixel. Writing them costs about as much as the rest of the
  // frame on a software rasterizer, so the states are set and the test is left off.
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  glStencilMask(0xFF);
  glActiveTexture(GL_TEXTURE0);
  slots_.assign(TextureCache::kSlots, Slot{});
  lastFilledSlot_ = 0;
  return true;
}

std::string Device::Description() const {
  if (!context_) return "";
  return std::string("OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ", " +
         reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

void Device::SetDepthTest(bool on) {
  if (!context_) return;
  depthTest_ = on;
  if (on)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
}

// --- Upload ---

bool Device::UploadSlot(Slot& slot, const std::vector<Vertex>& vertices) {
  const auto count = static_cast<int32_t>(vertices.size());
  constexpr auto kSize = static_cast<GLsizeiptr>(sizeof(Vertex));
  ClearErrors();
  if (reuploadEveryFrame || count > slot.capacity) {
    // A new buffer for the whole bucket: every upload in the first mode, and whenever the
    // bucket has outgrown its buffer in the other (with room to grow, since buckets only grow).
    if (reuploadEveryFrame && slot.buffer) {
      glDeleteBuffers(1, &slot.buffer);
      slot.buffer = 0;
    }
    if (!slot.vertexArray) glGenVertexArrays(1, &slot.vertexArray);
    if (!slot.buffer) glGenBuffers(1, &slot.buffer);
    glBindVertexArray(slot.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, slot.buffer);
    const int32_t capacity = reuploadEveryFrame ? count : std::max(count, slot.capacity * 2);
    glBufferData(GL_ARRAY_BUFFER, kSize * capacity, nullptr, GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
      if (Report) Report("Error creating Vertex Buffer: Invalid Call", "ERROR", "GL_OUT_OF_MEMORY");
      return false;
    }
    SetUpAttributes();
    slot.capacity = capacity;
    slot.uploaded = 0;
  } else {
    glBindBuffer(GL_ARRAY_BUFFER, slot.buffer);
  }
  if (count > slot.uploaded) {
    glBufferSubData(GL_ARRAY_BUFFER, kSize * slot.uploaded, kSize * (count - slot.uploaded),
                    vertices.data() + slot.uploaded);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
      if (Report) Report("Invalid call to D3DVertextBuffer8SetData()!", "ERROR", ErrorName(error));
      return false;
    }
    slot.uploaded = count;
  }
  return true;
}

bool Device::FillVertexBuffers(const Buckets& buckets, const TextureCache::Cache& textures) {
  if (!context_) return false;
  context_->MakeCurrent();
  const auto slotCount = std::min<size_t>(slots_.size(), buckets.SlotVertices.size());
  for (size_t s = 0; s < slotCount; ++s) {
    Slot& slot = slots_[s];
    // A bucket that shrank may have grown again past what was uploaded: none of it can be
    // trusted. A slot that may hold another texture loses the one it had.
    if (slot.shrinks != buckets.SlotShrinks[s]) {
      slot.uploaded = 0;
      slot.shrinks = buckets.SlotShrinks[s];
    }
    if (slot.retextures != buckets.SlotRetextures[s]) {
      if (slot.texture) glDeleteTextures(1, &slot.texture);
      slot.texture = 0;
      slot.textured = false;
      slot.retextures = buckets.SlotRetextures[s];
    }
    const std::vector<Vertex>& vertices = buckets.SlotVertices[s];
    if (vertices.empty()) continue;
    if (!UploadSlot(slot, vertices)) return false;
    // A slot's texture is uploaded once, when the slot first has one: the cache never
    // replaces the texels of a filled slot.
    const TextureCache::TextureImage& image = textures.Textures[s];
    if (s > 0 && !slot.textured && image.Whole()) {
      glGenTextures(1, &slot.texture);
      glBindTexture(GL_TEXTURE_2D, slot.texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // A8R8G8B8 words, read as the B, G, R, A bytes they are in memory.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.Width, image.Height, 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, image.texels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      slot.textured = true;
    }
    lastFilledSlot_ = static_cast<int32_t>(s);
  }
  return true;
}

// --- Drawing ---

void Device::DrawSlot(const Slot& slot, int32_t first, int32_t count) {
  if (slot.textured) {
    glBindTexture(GL_TEXTURE_2D, slot.texture);
    glUniform1i(texturedLocation_, 1);
  } else {
    glBindTexture(GL_TEXTURE_2D, 0);
    glUniform1i(texturedLocation_, 0);
  }
  glBindVertexArray(slot.vertexArray);
  glDrawArrays(GL_TRIANGLES, first, count);
}

bool Device::RenderFrame(const Buckets& buckets, Camera& camera, int outerWidth, int outerHeight,
                         const SceneObject* only) {
  if (!context_) return false;
  context_->MakeCurrent();
  int width = 0, height = 0;
  context_->DrawableSize(width, height);
  glViewport(0, 0, width, height);
  ClearErrors();
  glClearColor(0.0f, 0.0f, 128.0f / 255.0f, 1.0f);
  glClearDepth(1.0);
  glClearStencil(0);
  glStencilMask(0xFF);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    if (Report) Report("Error calling D3DDevice8.Clear(): " + ErrorName(error), "ERROR", "");
    return false;
  }

  bool ok = true;
  const Matrices m = SetupMatrices(camera, float(outerWidth), float(outerHeight));
  const struct {
    int location;
    const glm::mat4& matrix;
    const char* text;
  } transforms[] = {
      {worldLocation_, m.world, "Error setting transform on world: Invalid procedure call."},
      {viewLocation_, m.view, "Error setting transform on view: Invalid procedure call."},
      {projectionLocation_, m.projection,
       "Error setting transform on projection: Invalid procedure call."},
  };
  glUseProgram(program_);
  for (const auto& t : transforms) {
    glUniformMatrix4fv(t.location, 1, GL_FALSE, glm::value_ptr(t.matrix));
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
      if (Report) Report(t.text, "ERROR", ErrorName(error));
      ok = false;
      break;
    }
  }
  glUniform2f(pixelShiftLocation_, width > 0 ? 1.0f / float(width) : 0.0f,
              height > 0 ? -1.0f / float(height) : 0.0f);
  glUniform1i(litLocation_, lit_ ? 1 : 0);

  const auto last = std::min<size_t>(size_t(lastFilledSlot_) + 1, buckets.SlotVertices.size());
  for (int pass = 0; pass < 2; ++pass) {
    const bool opaque = pass == 0;
    if (only) {
      // An object's spans are in slot order, as the buckets are drawn.
      for (const SceneObject::Span& span : only->spans) {
        const size_t s = size_t(span.slot);
        if (s >= last || buckets.SlotOpaque[s] != opaque) continue;
        const Slot& slot = slots_[s];
        const int32_t end = std::min(span.first + span.count, slot.uploaded);
        if (end > span.first) DrawSlot(slot, span.first, end - span.first);
      }
      continue;
    }
    for (size_t s = 0; s < last; ++s) {
      const Slot& slot = slots_[s];
      const auto count = static_cast<int32_t>(buckets.SlotVertices[s].size());
      if (count == 0 || buckets.SlotOpaque[s] != opaque) continue;
      // What a bucket gained since the last upload is drawn after the next one.
      DrawSlot(slot, 0, std::min(count, slot.uploaded));
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);

  if (keepFrames) ReadBack(width, height);
  context_->Swap();
  return ok;
}

namespace {

// Swaps `n` bytes of two rows through a small buffer, a block at a time at memcpy's speed.
void SwapRows(uint8_t* a, uint8_t* b, size_t n) {
  uint8_t block[512];
  for (size_t at = 0; at < n; at += sizeof block) {
    const size_t k = std::min(sizeof block, n - at);
    std::memcpy(block, a + at, k);
    std::memcpy(a + at, b + at, k);
    std::memcpy(b + at, block, k);
  }
}

}  // namespace

void Device::ReadBack(int width, int height) {
  lastFrame_.width = width;
  lastFrame_.height = height;
  // Read into the frame's own buffer (the last frame's, or the one SwapLastFrame was given), then
  // turned upright in place: OpenGL's first row is the bottom one.
  const size_t stride = size_t(width) * 3;
  std::vector<uint8_t>& rgb = lastFrame_.rgb;
  rgb.resize(stride * size_t(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  uint8_t* const rows = rgb.data();
  for (size_t top = 0, end = size_t(height); top + 1 < end; ++top, --end)
    SwapRows(rows + top * stride, rows + (end - 1) * stride, stride);
}

void Device::FinishFrames() {
  if (!context_) return;
  context_->MakeCurrent();
  glFinish();
}

// --- Release ---

void Device::ReleaseDirect3D() {
  if (!context_) return;
  context_->MakeCurrent();
  for (Slot& slot : slots_) {
    if (slot.buffer) glDeleteBuffers(1, &slot.buffer);
    if (slot.vertexArray) glDeleteVertexArrays(1, &slot.vertexArray);
    if (slot.texture) glDeleteTextures(1, &slot.texture);
    slot = Slot{};
  }
  if (program_) glDeleteProgram(program_);
  program_ = 0;
  context_->Destroy();
  context_ = nullptr;
}

}  // namespace Render
