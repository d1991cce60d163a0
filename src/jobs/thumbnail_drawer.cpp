#include "jobs/thumbnail_drawer.h"

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include "platform/window.h"

namespace facetry::app {

namespace {

// The most objects handed over and not yet taken by the thread: enough to keep it busy while an
// export waits on the disk, few enough that the copies held stay small.
constexpr size_t kMostWaiting = 2;

bool Drawable(const TextureCache::TextureImage& image) {
  return image.Width > 0 && image.Height > 0 &&
         image.texels.size() == size_t(image.Width) * size_t(image.Height);
}

std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The thread's copy of the scene: one object at a time, with the textures it has been sent.
struct ThumbnailDrawer::Scene {
  Render::Buckets buckets;
  TextureCache::Cache textures;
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
  if (thread_.joinable()) thread_.join();
}

bool ThumbnailDrawer::Open(std::string& why) {
  try {
    thread_ = startThread([this] { Run(); });
  } catch (const std::system_error&) {
    // With no thread of its own, the drawing is done by Add() in turn with the export.
    alone_ = std::make_unique<Scene>();
    alone_->drawing = alone_->device.Open(size_, alone_->why);
    why = alone_->why;
    return alone_->drawing;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return opened_; });
  why = why_;
  return drawing_;
}

void ThumbnailDrawer::Run() {
  Scene scene;
  scene.drawing = scene.device.Open(size_, scene.why);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    drawing_ = scene.drawing;
    why_ = scene.why;
    opened_ = true;
  }
  changed_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++working_;
    const bool skip = failure_ != nullptr;  // the run is failing: nothing more is written
    lock.unlock();
    changed_.notify_all();
    std::exception_ptr error;
    if (!skip) {
      try {
        Do(scene, job);
      } catch (...) {
        error = std::current_exception();
      }
    }
    lock.lock();
    if (error && !failure_) failure_ = error;
    --working_;
    changed_.notify_all();
  }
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
    if (s >= buckets.SlotVertices.size() || s >= sent_.size()) continue;
    const std::vector<Render::Vertex>& bucket = buckets.SlotVertices[s];
    const size_t first = std::min(size_t(std::max(span.first, 0)), bucket.size());
    const size_t end = std::min(first + size_t(std::max(span.count, 0)), bucket.size());
    SlotCopy copy;
    copy.slot = span.slot;
    copy.opaque = buckets.SlotOpaque[s];
    copy.retextures = buckets.SlotRetextures[s];
    copy.vertices.assign(bucket.begin() + ptrdiff_t(first), bucket.begin() + ptrdiff_t(end));
    if (s > 0 && s < textures.Textures.size() && Drawable(textures.Textures[s]) &&
        sent_[s] != copy.retextures + 1) {
      copy.texture = textures.Textures[s];
      sent_[s] = copy.retextures + 1;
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
  job.index = results_.size();
  job.drawn = &results_.emplace_back();
  if (alone_) {
    lock.unlock();
    Do(*alone_, job);
    return job.index;
  }
  const size_t index = job.index;
  queue_.push_back(std::move(job));
  changed_.notify_all();
  changed_.wait(lock, [this] { return queue_.size() < kMostWaiting || failure_; });
  Throw();
  return index;
}

// The object's triangles take the place of the last one's in the thread's buckets.
void ThumbnailDrawer::Do(Scene& scene, Job& job) {
  Render::Buckets& buckets = scene.buckets;
  Render::DropSceneObjects(buckets);
  for (SlotCopy& copy : job.slots) {
    const auto s = size_t(copy.slot);
    if (copy.texture)
      scene.textures.Textures[s] = std::move(*copy.texture);
    else if (buckets.SlotRetextures[s] != copy.retextures)
      scene.textures.Textures[s] = {};  // the slot was taken back; its new texture is yet to come
    buckets.SlotRetextures[s] = copy.retextures;
    buckets.SlotOpaque[s] = copy.opaque;
    buckets.SlotVertices[s] = std::move(copy.vertices);
  }
  scene.device.SetLighting(job.lit);
  Draw(scene, job.stem, job.object, *job.drawn);
}

void ThumbnailDrawer::Draw(Scene& scene, const std::string& stem, const Render::SceneObject& object,
                           Drawn& drawn) {
  glm::vec3 centre{0};
  const Render::Camera camera = Render::ThumbnailCamera(scene.buckets, &object, 1.0f, &centre);
  writer_.Add(views_ + "/" + stem + ".js",
              AsBytes(ObjectScript(stem, scene.buckets, scene.textures, object, camera, centre,
                                   scene.urls)));
  drawn.view = true;
  if (scene.drawing && !scene.device.Upload(scene.buckets, scene.textures, scene.why)) {
    scene.drawing = false;
    const std::lock_guard<std::mutex> lock(mutex_);
    drawing_ = false;
    why_ = scene.why;
    stopSaid_ = false;
  }
  if (!scene.drawing) {
    drawn.note = "no picture: " + scene.why;
    return;
  }
  std::string failure;
  Render::Picture picture;
  if (!scene.device.Draw(scene.buckets, object, camera, picture, failure)) {
    drawn.note = "no picture: " + failure;
    return;
  }
  drawn.picture = stem + ".png";
  writer_.Add(drawn.picture, std::move(picture));
}

std::optional<std::string> ThumbnailDrawer::Stopped() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stopSaid_) return std::nullopt;
  stopSaid_ = true;
  return why_;
}

void ThumbnailDrawer::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && working_ == 0; });
  Throw();
}

void ThumbnailDrawer::Throw() {
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace facetry::app
