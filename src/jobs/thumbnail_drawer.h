#pragma once
// The catalogue's drawing, on a thread of its own. Each object exported is handed over as a copy
// of its triangles (and of the textures the thread has not had yet), so that the export of the
// next object goes on while this one has its 3D view written, is drawn and has its thumbnail
// queued for encoding. The thread owns the device: an OpenGL context is used on one thread only.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/catalog_view.h"
#include "jobs/thumbnail_writer.h"
#include "render/view.h"
#include "scene/sink.h"
#include "texture/texture_cache.h"

namespace facetry::app {

class ThumbnailDrawer {
 public:
  // What became of an object: its 3D view written, its picture's file name or why it has none.
  struct Drawn {
    bool view = false;
    std::string picture;
    std::string note;
  };

  // The files go to `writer`: the 3D views as `views`/<stem>.js, the pictures as <stem>.png,
  // `size` pixels square. The writer is not used by anyone else until Finish() has returned.
  ThumbnailDrawer(ThumbnailWriter& writer, std::string views, int32_t size);
  // Stops the thread; what it had not drawn yet is left out.
  ~ThumbnailDrawer();
  ThumbnailDrawer(const ThumbnailDrawer&) = delete;
  ThumbnailDrawer& operator=(const ThumbnailDrawer&) = delete;

  // Starts the thread and its device; false with `why` when nothing can be drawn (the 3D views
  // are still written). With no thread, Add() does the work itself.
  bool Open(std::string& why);
  // Hands over `object` of the scene, lit or not; returns the number Result() takes. Waits while
  // the thread is a few objects behind, so that the copies held stay few. A failure to write an
  // earlier object's files is thrown here or by Finish().
  size_t Add(const std::string& stem, const Render::Buckets& buckets,
             const TextureCache::Cache& textures, const Render::SceneObject& object, bool lit);
  // Why drawing stopped, once, when it stopped since the last call (the device failed).
  std::optional<std::string> Stopped();
  // Waits until every object handed over is done and throws the first failure.
  void Finish();
  // After Finish().
  const Drawn& Result(size_t index) const { return results_[index]; }

  // Starts the thread running `work`; tests put one here that fails as std::thread may.
  std::function<std::thread(std::function<void()> work)> startThread =
      [](std::function<void()> work) { return std::thread(std::move(work)); };

 private:
  // One slot of the object: its triangles, and the slot's texture when the thread lacks it.
  struct SlotCopy {
    Render::TextureSlot slot = 0;
    bool opaque = false;
    uint32_t retextures = 0;
    std::vector<Render::Vertex> vertices;
    std::optional<TextureCache::TextureImage> texture;
  };
  struct Job {
    size_t index = 0;
    Drawn* drawn = nullptr;  // its entry of results_
    std::string stem;
    bool lit = false;
    Render::SceneObject object;  // its spans on the copies, each from the copy's first vertex
    std::vector<SlotCopy> slots;
  };
  struct Scene;  // the thread's own buckets, textures and device

  Job Copy(const std::string& stem, const Render::Buckets& buckets,
           const TextureCache::Cache& textures, const Render::SceneObject& object, bool lit);
  void Run();
  void Do(Scene& scene, Job& job);
  void Draw(Scene& scene, const std::string& stem, const Render::SceneObject& object, Drawn& drawn);
  void Throw();  // the first failure, if any; mutex_ held

  ThumbnailWriter& writer_;
  std::string views_;
  int32_t size_;
  // Per slot, one more than the retextures count of the texture the thread has: 0 for none.
  std::vector<uint32_t> sent_ = std::vector<uint32_t>(TextureCache::kSlots, 0);
  std::deque<Drawn> results_;  // a deque: the thread fills its entries while more are added

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  size_t working_ = 0;  // jobs taken and not done
  bool opened_ = false, stopping_ = false;
  bool drawing_ = false;
  std::string why_;  // why nothing is drawn
  bool stopSaid_ = true;
  std::exception_ptr failure_;
  std::thread thread_;
  std::unique_ptr<Scene> alone_;  // the scene of Add() itself when there is no thread
};

}  // namespace facetry::app
