#pragma once
// The steps of the files layer, traced while a writer runs: every rename must put in place only
// what is durable, so the source of each rename must have been synced after its last write, by
// its own sync or by a sync of the whole file system. A folder that is renamed must have been
// synced after the last name made or changed in it, and every file in it must be durable too.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sys/files.h"

namespace testing_support {

class DurabilityTrace {
 public:
  DurabilityTrace() {
    facetry::files::SetFaultHook(facetry::files::TraceHook(
        [this](facetry::files::Step step, const std::filesystem::path& path,
               const std::filesystem::path& source) {
          Note(step, path.lexically_normal().string(), source.lexically_normal().string());
          return 0;
        }));
  }
  ~DurabilityTrace() { facetry::files::SetFaultHook(nullptr); }
  DurabilityTrace(const DurabilityTrace&) = delete;
  DurabilityTrace& operator=(const DurabilityTrace&) = delete;

  // One line per rename of something not durable: "<source> -> <target>".
  const std::vector<std::string>& problems() const { return problems_; }
  size_t renames() const { return renames_; }

 private:
  static std::string Parent(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
  }
  bool Dirty(const std::string& path) const {
    const auto at = dirty_.find(path);
    if (at != dirty_.end() && at->second) return true;
    // A folder is durable only with every file in it.
    const std::string inside = path + "/";
    for (auto it = dirty_.lower_bound(inside); it != dirty_.end() && it->first.starts_with(inside);
         ++it)
      if (it->second) return true;
    return false;
  }
  void Note(facetry::files::Step step, const std::string& path, const std::string& source) {
    using facetry::files::Step;
    const std::lock_guard<std::mutex> hold(mutex_);  // writers run on several threads
    switch (step) {
      case Step::Create:
      case Step::Link:
      case Step::MakeFolder:
        dirty_[path] = true;
        dirty_[Parent(path)] = true;
        break;
      case Step::Write:
      case Step::Allocate:
      case Step::Map:
        dirty_[path] = true;
        break;
      case Step::Sync:
      case Step::SyncFolder:
        dirty_[path] = false;
        break;
      case Step::SyncAll:
        for (auto& [name, dirty] : dirty_) dirty = false;
        break;
      case Step::Rename: {
        ++renames_;
        if (Dirty(source)) problems_.push_back(source + " -> " + path);
        // What stood at the source now stands at the target, under names not yet durable.
        std::map<std::string, bool> moved;
        for (auto it = dirty_.lower_bound(source);
             it != dirty_.end() && it->first.starts_with(source);) {
          if (it->first == source || it->first.starts_with(source + "/")) {
            moved[path + it->first.substr(source.size())] = it->second;
            it = dirty_.erase(it);
          } else {
            ++it;
          }
        }
        for (auto& [name, dirty] : moved) dirty_[name] = dirty;
        dirty_[Parent(path)] = true;
        dirty_[Parent(source)] = true;
        break;
      }
      case Step::Remove:
        dirty_.erase(path);
        dirty_[Parent(path)] = true;
        break;
      case Step::List:
      case Step::Lock:
      case Step::Read:
      case Step::Open:
      case Step::Close:
        break;
    }
  }

  std::mutex mutex_;
  std::map<std::string, bool> dirty_;  // path -> written since it was last made durable
  std::vector<std::string> problems_;
  size_t renames_ = 0;
};

}  // namespace testing_support
