#pragma once
// The catalogue's drawing, on threads of its own. Each object exported is handed over as a copy
// of its triangles (its textures shared, unchanging), so that the export of the next object goes
// on while this one is drawn. Two objects are drawn at once where there are cores for it: each
// thread has its own device, since an OpenGL context is used on one thread only, and the
// objects' files are written in the order they were handed over.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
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
  // Stops the threads; what they had not drawn yet is left out.
  ~ThumbnailDrawer();
  ThumbnailDrawer(const ThumbnailDrawer&) = delete;
  ThumbnailDrawer& operator=(const ThumbnailDrawer&) = delete;

  // Starts the threads and their devices; false with `why` when nothing can be drawn (the 3D
  // views are still written). With no thread, Add() does the work itself.
  bool Open(std::string& why);
  // Hands over `object` of the scene, lit or not; returns the number Result() takes. Waits while
  // the threads are a few objects behind, so that the copies held stay few. A failure to write
  // an earlier object's files is thrown here or by Finish().
  size_t Add(const std::string& stem, const Render::Buckets& buckets,
             const TextureCache::Cache& textures, const Render::SceneObject& object, bool lit);
  // Why drawing stopped, once, when it stopped since the last call (the device failed).
  std::optional<std::string> Stopped();
  // Waits until every object handed over is done and throws the first failure.
  void Finish();
  // After Finish().
  const Drawn& Result(size_t index) const { return results_[index]; }

  // The most threads drawing at once (at least 1; fewer where there are fewer cores).
  size_t mostThreads = 2;
  // Starts a thread running `work`; tests put one here that fails as std::thread may.
  std::function<std::thread(std::function<void()> work)> startThread =
      [](std::function<void()> work) { return std::thread(std::move(work)); };

 private:
  using Texture = std::shared_ptr<const TextureCache::TextureImage>;
  // One slot of the object: its triangles, and the slot's texture if it has one.
  struct SlotCopy {
    Render::TextureSlot slot = 0;
    bool opaque = false;
    uint32_t retextures = 0;
    std::vector<Render::Vertex> vertices;
    Texture texture;
  };
  struct Job {
    size_t index = 0;
    Drawn* drawn = nullptr;  // its entry of results_
    std::string stem;
    bool lit = false;
    Render::SceneObject object;  // its spans on the copies, each from the copy's first vertex
    std::vector<SlotCopy> slots;
  };
  struct Scene;  // a thread's own buckets, textures and device

  Job Copy(const std::string& stem, const Render::Buckets& buckets,
           const TextureCache::Cache& textures, const Render::SceneObject& object, bool lit);
  bool OpenScene(Scene& scene);
  void Run(bool first);
  // An object's files, made by Do() and written in its turn.
  struct Files {
    Drawn* drawn = nullptr;
    std::string stem;
    std::string script;
    std::optional<Render::Picture> picture;
    bool written = true;  // false: left out (the run is failing)
  };
  Files Do(Scene& scene, Job& job);
  void Write(Files& files);
  void NotDrawing(Scene& scene);
  // Writes the files of the jobs ready in turn, unless another thread is at it (it writes these
  // too): no thread waits for another's object. mutex_ held.
  void WriteReady(std::unique_lock<std::mutex>& lock);
  void Throw();  // the first failure, if any; mutex_ held

  ThumbnailWriter& writer_;
  std::string views_;
  int32_t size_;
  // Per slot, the texture last handed over and the retextures count it was made for.
  std::vector<Texture> shared_ = std::vector<Texture>(TextureCache::kSlots);
  std::vector<uint32_t> sharedFor_ = std::vector<uint32_t>(TextureCache::kSlots, 0);
  std::deque<Drawn> results_;  // a deque: the threads fill their entries while more are added

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::map<size_t, Files> ready_;  // drawn, waiting for the jobs before them
  bool writing_ = false;
  size_t handed_ = 0;   // jobs handed over
  size_t written_ = 0;  // jobs whose files are written (or left out): the next one's turn
  size_t opened_ = 0;   // threads whose device was opened, or failed to open
  bool stopping_ = false;
  bool drawing_ = false;  // no device failed yet
  std::string why_;       // why nothing is drawn
  bool stopSaid_ = true;
  std::exception_ptr failure_;
  std::mutex devices_;  // the window system's calls that make or end a device, one at a time
  std::vector<std::thread> threads_;
  std::unique_ptr<Scene> alone_;  // the scene of Add() itself when there is no thread
};

}  // namespace facetry::app
