#include "jobs/thumbnail_writer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "render/view.h"

namespace facetry::app {

namespace {

size_t MostWorkers() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
}

}  // namespace

void BehindTheExport() {
  // Linux keeps a nice value for each thread. A thread may always lower its own priority; where
  // it may not, it keeps its share.
  (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
}

ThumbnailWriter::ThumbnailWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

ThumbnailWriter::~ThumbnailWriter() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    settled_.wait(lock, [this] { return waiting_ == 0; });
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThumbnailWriter::Write(Job& job) {
  const std::vector<uint8_t> png = Render::ThumbnailPng(job.picture);
  job.picture = {};
  auto file = std::make_unique<files::AtomicFile>(folder_ / job.name);
  file->Write(png);
  // Left to the one sync of Finish(): no wait for the disk per picture.
  file->Close();
  job.file = std::move(file);
}

void ThumbnailWriter::Work() {
  BehindTheExport();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;
    Job& job = *ready_.front();
    ready_.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
      Write(job);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !failure_) failure_ = error;
    job.done = true;
    --waiting_;
    settled_.notify_all();
  }
}

void ThumbnailWriter::StartWorker() {
  try {
    workers_.push_back(startWorker([this] { Work(); }));
  } catch (const std::system_error&) {
    // Fewer workers only make the pictures wait longer; with none, Add() encodes them itself.
  }
}

void ThumbnailWriter::Named(const std::string& name) {
  if (named_.insert(name).second) names_.push_back(name);
}

void ThumbnailWriter::Add(const std::string& name, Render::Picture picture) {
  Named(name);
  std::unique_lock<std::mutex> lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  if (workers_.size() < MostWorkers() && workers_.size() <= ready_.size()) StartWorker();
  jobs_.push_back({name, std::move(picture), nullptr, false});
  Job& job = jobs_.back();
  if (workers_.empty()) {
    lock.unlock();
    try {
      Write(job);
    } catch (...) {
      jobs_.pop_back();
      throw;
    }
    job.done = true;
    return;
  }
  ready_.push_back(&job);
  ++waiting_;
  queued_.notify_one();
  // A picture is 3 bytes a pixel: a few waiting for each worker keep the drawing ahead.
  const size_t most = 2 * workers_.size();
  settled_.wait(lock, [&] { return ready_.size() <= most || failure_; });
  if (failure_) std::rethrow_exception(failure_);
}

void ThumbnailWriter::Add(const std::string& name, std::span<const uint8_t> bytes) {
  Named(name);
  auto file = std::make_unique<files::AtomicFile>(folder_ / name);
  file->Write(bytes);
  file->Close();
  const std::lock_guard<std::mutex> lock(mutex_);
  jobs_.push_back({name, {}, std::move(file), true});
}

void ThumbnailWriter::Settle(std::unique_lock<std::mutex>& lock) {
  settled_.wait(lock, [this] { return waiting_ == 0; });
  if (failure_) std::rethrow_exception(failure_);
}

void ThumbnailWriter::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  try {
    Settle(lock);
    // A sync of the whole file system costs about what one file's does, but also waits for
    // whatever else was written there: a few files are synced one by one (as a batch does), and
    // so is every file where syncfs does not report a failure to write back (before Linux 5.8).
    constexpr size_t kSyncedOneByOne = 4;
    const bool together = jobs_.size() > kSyncedOneByOne && files::SyncAllReportsErrors();
    if (together) files::SyncFileSystem(folder_);
    // Only the last file added under a name is put in place; the others remove themselves.
    std::map<std::string, Job*> last;
    for (Job& job : jobs_) last[job.name] = &job;
    for (Job& job : jobs_) {
      if (last[job.name] != &job) continue;
      if (together) job.file->Synced();
      job.file->Finish();
    }
    // The names are made durable in every folder that took one (the 3D views' subfolder too),
    // before the catalogue that holds them is put in place.
    std::set<std::filesystem::path> folders{folder_};
    for (Job& job : jobs_) {
      if (last[job.name] != &job) continue;
      job.file->Rename();
      folders.insert((folder_ / job.name).parent_path());
    }
    for (const auto& folder : folders) files::SyncFolder(folder);
  } catch (...) {
    jobs_.clear();  // the files not in place remove themselves
    throw;
  }
  jobs_.clear();
}

}  // namespace facetry::app
