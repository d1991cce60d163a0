#include "jobs/thumbnail_drawer.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/window.h"

namespace facetry::app {

namespace {

// The most objects handed over for each thread and not yet written: enough to keep the threads
// busy while one of them draws a large object, few enough that the copies held stay small.
constexpr size_t kMostWaiting = 4;

}  // namespace

// A thread's copy of the scene: one object at a time, with the textures it was handed.
struct ThumbnailDrawer::Scene {
  Render::Buckets buckets;
  TextureCache::Cache textures;
  std::vector<Texture> have = std::vector<Texture>(TextureCache::kSlots);  // in `textures`
  TextureUrls urls;
  ThumbnailDevice device;
  bool drawing = false;
  std::string why;
};

ThumbnailDrawer::ThumbnailDrawer(ThumbnailWriter& writer, std::string views, int32_t size)
    : writer_(writer), views_(std::move(views)), size_(size) {}

ThumbnailDrawer::~ThumbnailDrawer() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ThumbnailDrawer::OpenScene(Scene& scene) {
  const std::lock_guard<std::mutex> lock(devices_);
  scene.drawing = scene.device.Open(size_, scene.why);
  return scene.drawing;
}

bool ThumbnailDrawer::Open(std::string& why) {
  try {
    threads_.push_back(startThread([this] { Run(true); }));
  } catch (const std::system_error&) {
    // With no thread of its own, the drawing is done by Add() in turn with the export.
    alone_ = std::make_unique<Scene>();
    drawing_ = OpenScene(*alone_);
    why = alone_->why;
    return drawing_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return opened_ > 0; });
  why = why_;
  if (!drawing_) return false;
  // The others are opened one after the other before any drawing: the renderer's first use
  // of its compiler is not to meet another's.
  const size_t most = std::min<size_t>(mostThreads, std::thread::hardware_concurrency());
  for (size_t k = 1; k < most; ++k) {
    try {
      threads_.push_back(startThread([this] { Run(false); }));
    } catch (const std::system_error&) {
      break;  // fewer threads only draw more slowly
    }
    changed_.wait(lock, [&] { return opened_ > k; });
  }
  return true;
}

void ThumbnailDrawer::Run(bool first) {
  BehindTheExport();
  auto scene = std::make_unique<Scene>();
  const bool drawing = OpenScene(*scene);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++opened_;
    if (first) {
      drawing_ = drawing;
      why_ = scene->why;
    }
  }
  changed_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  // A thread that cannot draw leaves the work to the first, which writes the 3D views anyway.
  while (first || drawing) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    const bool skip = failure_ != nullptr;  // the run is failing: nothing more is written
    lock.unlock();
    changed_.notify_all();
    Files files;
    files.drawn = job.drawn;
    std::exception_ptr error;
    try {
      if (!skip) files = Do(*scene, job);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !failure_) failure_ = error;
    files.written = !skip && !error;
    ready_.emplace(job.index, std::move(files));
    WriteReady(lock);
  }
  lock.unlock();
  const std::lock_guard<std::mutex> devices(devices_);
  scene.reset();
  EndDrawingThread();
}

void ThumbnailDrawer::WriteReady(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;  // the thread writing takes these too, in their turn
  writing_ = true;
  for (auto next = ready_.find(written_); next != ready_.end(); next = ready_.find(written_)) {
    Files files = std::move(next->second);
    ready_.erase(next);
    if (files.written && !failure_) {
      lock.unlock();
      std::exception_ptr error;
      try {
        Write(files);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !failure_) failure_ = error;
    }
    ++written_;
  }
  writing_ = false;
  changed_.notify_all();
}

ThumbnailDrawer::Job ThumbnailDrawer::Copy(const std::string& stem, const Render::Buckets& buckets,
                                           const TextureCache::Cache& textures,
                                           const Render::SceneObject& object, bool lit) {
  Job job;
  job.stem = stem;
  job.lit = lit;
  job.object.address = object.address;
  job.object.min = object.min;
  job.object.max = object.max;
  for (const Render::SceneObject::Span& span : object.spans) {
    const auto s = size_t(span.slot);
    if (s >= buckets.SlotVertices.size() || s >= shared_.size()) continue;
    const std::vector<Render::Vertex>& bucket = buckets.SlotVertices[s];
    const size_t first = std::min(size_t(std::max(span.first, 0)), bucket.size());
    const size_t end = std::min(first + size_t(std::max(span.count, 0)), bucket.size());
    SlotCopy copy;
    copy.slot = span.slot;
    copy.opaque = buckets.SlotOpaque[s];
    copy.retextures = buckets.SlotRetextures[s];
    copy.vertices.assign(bucket.begin() + ptrdiff_t(first), bucket.begin() + ptrdiff_t(end));
    // A filled slot keeps its texels until it is taken back: one copy of them serves until then.
    if (s > 0 && s < textures.Textures.size() && textures.Textures[s].Whole()) {
      if (!shared_[s] || sharedFor_[s] != copy.retextures) {
        shared_[s] = std::make_shared<const TextureCache::TextureImage>(textures.Textures[s]);
        sharedFor_[s] = copy.retextures;
      }
      copy.texture = shared_[s];
    }
    job.object.spans.push_back({span.slot, 0, int32_t(end - first)});
    job.slots.push_back(std::move(copy));
  }
  return job;
}

size_t ThumbnailDrawer::Add(const std::string& stem, const Render::Buckets& buckets,
                            const TextureCache::Cache& textures, const Render::SceneObject& object,
                            bool lit) {
  Job job = Copy(stem, buckets, textures, object, lit);
  std::unique_lock<std::mutex> lock(mutex_);
  Throw();
  job.index = handed_++;
  job.drawn = &results_.emplace_back();
  if (alone_) {
    lock.unlock();
    Files files = Do(*alone_, job);
    Write(files);
    ++written_;
    return job.index;
  }
  const size_t index = job.index;
  queue_.push_back(std::move(job));
  changed_.notify_all();
  changed_.wait(lock,
                [this] { return handed_ - written_ < kMostWaiting * threads_.size() || failure_; });
  Throw();
  return index;
}

// The object's triangles take the place of the last one's in the thread's buckets.
ThumbnailDrawer::Files ThumbnailDrawer::Do(Scene& scene, Job& job) {
  Files files;
  files.drawn = job.drawn;
  files.stem = job.stem;
  Render::Buckets& buckets = scene.buckets;
  Render::DropSceneObjects(buckets);
  for (SlotCopy& copy : job.slots) {
    const auto s = size_t(copy.slot);
    if (scene.have[s] != copy.texture) {
      scene.textures.Textures[s] = copy.texture ? *copy.texture : TextureCache::TextureImage{};
      scene.have[s] = copy.texture;
    }
    buckets.SlotRetextures[s] = copy.retextures;
    buckets.SlotOpaque[s] = copy.opaque;
    buckets.SlotVertices[s] = std::move(copy.vertices);
  }
  glm::vec3 centre{0};
  const Render::Camera camera = Render::ThumbnailCamera(buckets, &job.object, 1.0f, &centre);
  files.script =
      ObjectScript(job.stem, buckets, scene.textures, job.object, camera, centre, scene.urls);
  if (scene.drawing) {
    // One device failing stops the drawing of every thread.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!drawing_) {
      scene.drawing = false;
      scene.why = why_;
    }
  }
  if (scene.drawing && !scene.device.Upload(buckets, scene.textures, scene.why)) NotDrawing(scene);
  if (!scene.drawing) {
    job.drawn->note = "no picture: " + scene.why;
    return files;
  }
  scene.device.SetLighting(job.lit);
  std::string failure;
  Render::Picture picture;
  if (!scene.device.Draw(buckets, job.object, camera, picture, failure)) {
    job.drawn->note = "no picture: " + failure;
    return files;
  }
  files.picture = std::move(picture);
  return files;
}

void ThumbnailDrawer::Write(Files& files) {
  writer_.Add(views_ + "/" + files.stem + ".js", files.script);
  files.drawn->view = true;
  if (!files.picture) return;
  files.drawn->picture = files.stem + ".png";
  writer_.Add(files.drawn->picture, std::move(*files.picture));
}

void ThumbnailDrawer::NotDrawing(Scene& scene) {
  scene.drawing = false;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!drawing_) return;
  drawing_ = false;
  why_ = scene.why;
  stopSaid_ = false;
}

std::optional<std::string> ThumbnailDrawer::Stopped() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stopSaid_) return std::nullopt;
  stopSaid_ = true;
  return why_;
}

void ThumbnailDrawer::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return written_ == handed_; });
  Throw();
}

void ThumbnailDrawer::Throw() {
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace facetry::app
