#pragma once
// The GL context of an SDL window, as the render device asks for it.
#include "render/device.h"

struct SDL_Window;

namespace facetry::platform {

// Asks for the framebuffer the device needs (24-bit depth, 8-bit stencil, OpenGL 3.3 core);
// call before the window is created.
void PrepareGlWindow();

class SdlGlContext final : public Render::GlContext {
 public:
  explicit SdlGlContext(SDL_Window*& window) : window_(window) {}
  bool Usable(std::string& why) override;
  bool Create(std::string& why) override;
  void MakeCurrent() override;
  void Swap() override;
  void DrawableSize(int& width, int& height) override;
  void Destroy() override;

 private:
  SDL_Window*& window_;  // the owner's window, made after this context object
  void* context_ = nullptr;
};

}  // namespace facetry::platform
