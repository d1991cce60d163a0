// The PNG files of the textures: texels to RGBA bytes, CheckPng (is a PNG already there whole?),
// WritePng, and the batch that encodes them on worker threads and commits them with the objects.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "base/data_error.h"
#include "codec/png.h"
#include "commit/output_folder.h"
#include "sys/files.h"
#include "texture/extraction.h"

namespace TextureCache {
namespace {

using facetry::DataError;
using facetry::Fault;

// A8R8G8B8 words (0xAARRGGBB) to the byte order R, G, B, A that PNG stores.
std::vector<uint8_t> ToRgba(const TextureImage& image) {
  std::vector<uint8_t> bytes(image.texels.size() * 4);
  uint8_t* out = bytes.data();
  for (const uint32_t argb : image.texels) {
    *out++ = uint8_t(argb >> 16);
    *out++ = uint8_t(argb >> 8);
    *out++ = uint8_t(argb);
    *out++ = uint8_t(argb >> 24);
  }
  return bytes;
}

void CheckImage(const std::filesystem::path& file, const TextureImage& image) {
  if (!image.Whole())
    throw DataError(Fault::WriteFailed, "cannot write " + file.string() + ": image of " +
                                            std::to_string(image.Width) + " x " +
                                            std::to_string(image.Height) + " holds " +
                                            std::to_string(image.texels.size()) + " texels");
}

}  // namespace

std::string CheckPng(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes;
  try {
    bytes = facetry::files::ReadRegularFile(file, kMostTexturePngBytes);
  } catch (const DataError& e) {
    return e.what();
  }
  if (bytes.empty()) return "empty file";
  // A texture is at most a sheet in size; a larger header is not one of ours.
  try {
    facetry::png::DecodeRgba(bytes, uint32_t(kMaxSheetSide));
  } catch (const facetry::png::Unreadable& e) {
    return e.what();
  }
  return "";
}

namespace {

// The PNG bytes of `image`.
std::vector<uint8_t> EncodePng(const std::filesystem::path& file, const TextureImage& image) {
  CheckImage(file, image);
  try {
    return facetry::png::EncodeRgba(uint32_t(image.Width), uint32_t(image.Height), ToRgba(image));
  } catch (const std::bad_alloc&) {
    throw DataError(Fault::WriteFailed, "cannot encode " + file.string() + ": no memory");
  }
}

}  // namespace

void WritePng(const std::filesystem::path& file, const TextureImage& image) {
  facetry::files::WriteFileAtomic(file, EncodePng(file, image));
}

PngBatch::~PngBatch() {
  Discard();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PngBatch::Add(const std::filesystem::path& file, TextureImage image) {
  // Bounds the texels held while the encoders are behind; a texture is at most a sheet.
  constexpr size_t kMaxQueuedTexels = size_t{16} << 20;
  const size_t texels = image.texels.size();
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] { return texels_ == 0 || texels_ + texels <= kMaxQueuedTexels; });
  // The worker first, so that a job is never queued with no one to run it: Commit(), Discard()
  // and the destructor would wait for it for ever.
  if (workers_.size() < std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4) &&
      workers_.size() < ready_.size() + 1) {
    try {
      workers_.push_back(startWorker([this] { Work(); }));
    } catch (const std::system_error& e) {
      // With a worker running, the jobs only wait longer.
      if (workers_.empty())
        throw std::runtime_error(std::string("cannot start a thread to encode the PNG files: ") +
                                 e.what());
    }
  }
  targets_.insert(file.string());
  ready_.push({texels, ~jobs_.size()});  // the same size: the earlier one first
  jobs_.push_back({file, std::move(image), nullptr, {}, nullptr, false});
  ++waiting_;
  texels_ += texels;
  lock.unlock();
  queued_.notify_one();
}

void PngBatch::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;
    // The largest first: the last one to finish is then a small one, and the encoders end
    // close together.
    Job& job = jobs_[~ready_.top().second];
    ready_.pop();
    lock.unlock();
    const size_t texels = job.image.texels.size();
    try {
      std::vector<uint8_t> png = EncodePng(job.file, job.image);
      job.image = {};
      if (inMemory) {
        job.bytes = std::move(png);
      } else {
        job.out = std::make_unique<facetry::files::AtomicFile>(job.file);
        job.out->Write(png);
        // The wait for the disk comes at Commit(), for all of them at about the same time.
        job.out->StartWriteback();
      }
    } catch (...) {
      job.error = std::current_exception();
    }
    lock.lock();
    job.done = true;
    texels_ -= texels;
    --waiting_;
    settled_.notify_all();
  }
}

bool PngBatch::Holds(const std::filesystem::path& file) const {
  return targets_.count(file.string()) != 0 || kept_.count(file.string()) != 0;
}

const std::vector<uint8_t>* PngBatch::Encoded(const std::filesystem::path& file) const {
  const auto kept = kept_.find(file.string());
  return kept == kept_.end() ? nullptr : &kept->second;
}

void PngBatch::WaitForJobs(std::unique_lock<std::mutex>& lock) {
  settled_.wait(lock, [this] { return waiting_ == 0; });
}

void PngBatch::Commit(facetry::files::CommitBatch* batch) {
  std::vector<facetry::files::AtomicFile*> files;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitForJobs(lock);
  }
  try {
    for (Job& job : jobs_) {
      if (job.error) std::rethrow_exception(job.error);
      if (job.out) files.push_back(job.out.get());
    }
    // Only when every file is complete, so that a failure leaves none of them.
    if (batch) {
      for (Job& job : jobs_)
        if (job.out) batch->Add(std::move(job.out));
    } else {
      facetry::files::CommitAll(files);
    }
    if (inMemory)
      for (Job& job : jobs_) kept_[job.file.string()] = std::move(job.bytes);
  } catch (...) {
    Discard();
    throw;
  }
  Discard();  // all in place: only the bookkeeping is left
}

void PngBatch::Discard() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForJobs(lock);
  targets_.clear();
  jobs_.clear();  // the files not in place remove themselves
  ready_ = {};
}

}  // namespace TextureCache
