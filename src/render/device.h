#pragma once
// The render device: an OpenGL 3.3 core context on the main window, set up once to draw the
// render buckets the way the models were made to be seen (fixed states below), and the frame
// drawing. This and device.cpp are the only files with GL calls.
//
// The picture rules it keeps: triangles counter-clockwise on screen are culled; depth test
// less-or-equal with writes on; blending source alpha / inverse source alpha; pixels whose alpha
// (vertex alpha x texel alpha, as 8 bits) is below 8 are discarded before depth or colour is
// written; colour = texel x vertex colour, point sampling, wrapping; an untextured slot shows its
// vertex colour. Opaque slots are drawn first, then translucent ones, each pass in slot order.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "render/view.h"
#include "scene/sink.h"
#include "texture/texture_cache.h"

namespace Render {

// The window system's side of a GL context, which the platform supplies: the device itself
// calls GL alone.
class GlContext {
 public:
  virtual ~GlContext() = default;
  // Whether there is a window that can carry a GL context at all; false with `why` when not.
  virtual bool Usable(std::string& why) = 0;
  // Creates an OpenGL 3.3 core context (see PrepareWindow) and makes it current; false with
  // `why` when it cannot.
  virtual bool Create(std::string& why) = 0;
  virtual void MakeCurrent() = 0;
  virtual void Swap() = 0;
  virtual void DrawableSize(int& width, int& height) = 0;
  virtual void Destroy() = 0;
};

// A reported device failure: the box text, its title, and the platform's reason.
using ReportFn =
    std::function<void(const std::string& text, const std::string& title, const std::string& why)>;

class Device {
 public:
  Device() = default;
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Every failure the device reports goes here; the caller shows it and stops the drawing.
  ReportFn Report;
  // Re-create and fill every slot's buffer on every upload instead of only what changed.
  bool reuploadEveryFrame = false;
  // Read every drawn frame back, for LastFrame and SwapLastFrame.
  bool keepFrames = false;

  // Creates the context through `context` (which must outlive the device's use of it) and sets
  // the fixed states. Returns false after reporting a failure.
  bool InitDirect3D(GlContext& context);
  bool Ready() const { return context_ != nullptr; }
  // Brings the slot buffers and textures up to date with the buckets and the texture cache,
  // uploading only what changed: what a bucket gained since, a slot whose bucket shrank (whole),
  // a texture new to its slot. Returns false after reporting a failure.
  bool FillVertexBuffers(const Buckets& buckets, const TextureCache::Cache& textures);
  // Draws and presents one frame; `camera` moves by its velocity (SetupMatrices). The aspect is
  // outerWidth / outerHeight. With `only`, just that object's share of the buckets is drawn.
  // Returns false after reporting a failure; the frame is still finished and presented when
  // only a transform failed.
  bool RenderFrame(const Buckets& buckets, Camera& camera, int outerWidth, int outerHeight,
                   const SceneObject* only = nullptr);
  // Waits until the frames drawn so far are finished: a frame's cost is then its whole cost,
  // not the part before the GL library takes it over.
  void FinishFrames();
  void SetDepthTest(bool on);
  bool DepthTest() const { return depthTest_; }
  // A light at the camera (see the fragment shader), from the next frame on; off, the board's own
  // unlit look. Off at the start.
  void SetLighting(bool on) { lit_ = on; }
  bool Lighting() const { return lit_; }
  void ReleaseDirect3D();

  int32_t LastFilledSlot() const { return lastFilledSlot_; }
  // The last frame drawn while keepFrames was set; empty when none was.
  const Picture& LastFrame() const { return lastFrame_; }
  // Hands the last frame over into `picture` with no copy; the device reads the next frame into
  // the buffer `picture` held, so that a caller who gives one back costs no allocation either.
  // LastFrame is empty until then.
  void SwapLastFrame(Picture& picture) {
    std::swap(picture, lastFrame_);
    lastFrame_.width = lastFrame_.height = 0;
  }
  // "OpenGL 4.5 (Core Profile) Mesa ..., llvmpipe ..." once the context exists.
  std::string Description() const;

 private:
  struct Slot {
    unsigned int vertexArray = 0;
    unsigned int buffer = 0;
    int32_t capacity = 0;  // vertices the buffer has room for
    int32_t uploaded = 0;  // vertices of the bucket already in the buffer
    unsigned int texture = 0;
    bool textured = false;
    uint32_t shrinks = 0, retextures = 0;  // the bucket's counts when last uploaded
  };
  bool UploadSlot(Slot& slot, const std::vector<Vertex>& vertices);
  void DrawSlot(const Slot& slot, int32_t first, int32_t count);
  // Reads the frame just drawn, `width` x `height`, into lastFrame_, top row first.
  void ReadBack(int width, int height);

  GlContext* context_ = nullptr;  // set while the context exists
  unsigned int program_ = 0;
  int worldLocation_ = -1, viewLocation_ = -1, projectionLocation_ = -1;
  int pixelShiftLocation_ = -1, texturedLocation_ = -1, depthRemapLocation_ = -1;
  int litLocation_ = -1;
  std::vector<Slot> slots_;
  int32_t lastFilledSlot_ = 0;
  bool depthTest_ = true;
  bool lit_ = false;
  Picture lastFrame_;
};

}  // namespace Render
