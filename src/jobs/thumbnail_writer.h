#pragma once
// The files of a catalogue folder being built: the thumbnails, encoded as PNG on a few worker
// threads while the next ones are drawn, and the page. Each is written under a temporary name
// and closed without a sync of its own; Finish() makes them all durable with one sync of the
// file system, as a batch of object files is, then puts them in place in the order added.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "render/view.h"
#include "sys/files.h"

namespace facetry::app {

// The drawing and the encoding of the catalogue run beside the export, the run's critical path:
// the thread calling this takes the cores the export leaves rather than a share of its own.
void BehindTheExport();

class ThumbnailWriter {
 public:
  explicit ThumbnailWriter(std::filesystem::path folder);
  // Waits for the workers; the files not yet in place remove themselves.
  ~ThumbnailWriter();
  ThumbnailWriter(const ThumbnailWriter&) = delete;
  ThumbnailWriter& operator=(const ThumbnailWriter&) = delete;

  // Starts a worker thread running `work`; tests put one here that fails as std::thread may.
  // When none can be started, the pictures are encoded on the calling thread.
  std::function<std::thread(std::function<void()> work)> startWorker =
      [](std::function<void()> work) { return std::thread(std::move(work)); };

  // A name added again replaces the file added before under it.
  // Queues `picture` to be encoded and written as `name`; waits while the workers are a few
  // pictures behind, so that the pictures held stay few. A failure of an earlier file is thrown
  // here or by Finish().
  void Add(const std::string& name, Render::Picture picture);
  // Writes `bytes` as `name` on this thread.
  void Add(const std::string& name, std::span<const uint8_t> bytes);
  void Add(const std::string& name, std::string_view text) {
    Add(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // Waits for every file, makes them durable (one sync for all), renames each into place in the
  // order added and syncs the folder. Throws DataError(WriteFailed); the files not yet in place
  // are then removed.
  void Finish();
  // The names added, each once, in the order first added.
  const std::vector<std::string>& names() const { return names_; }

 private:
  struct Job {
    std::string name;
    Render::Picture picture;  // emptied once encoded
    std::unique_ptr<files::AtomicFile> file;
    bool done = false;
  };
  // Encodes and writes the job's file, closed, under its temporary name.
  void Write(Job& job);
  void Work();
  void StartWorker();
  // Waits until every job is done and throws the first failure; `lock` holds mutex_.
  void Settle(std::unique_lock<std::mutex>& lock);
  void Named(const std::string& name);

  std::filesystem::path folder_;
  std::vector<std::string> names_;
  std::set<std::string> named_;
  std::mutex mutex_;
  std::condition_variable queued_, settled_;
  std::deque<Job> jobs_;        // a deque: the workers keep references while more are added
  std::deque<Job*> ready_;      // jobs no worker has taken, oldest first
  size_t waiting_ = 0;          // jobs not yet done
  std::exception_ptr failure_;  // the first job that failed
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace facetry::app
