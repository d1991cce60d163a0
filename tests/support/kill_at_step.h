#pragma once
// A process killed at each step of the files layer in turn: for k = 1, 2, ... a child runs the
// work and ends itself (as a kill would end it, no destructor run) at the k-th faultable step;
// the parent then checks what it left. It stops at the first child that passes every step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "sys/files.h"

namespace testing_support {

// `prepare` puts the files in place before each try, `work` is what is killed, `check(k)` looks
// at what a kill at step k left. Returns the number of steps killed at.
inline int KillAtEachStep(const std::function<void()>& prepare, const std::function<void()>& work,
                          const std::function<void(int)>& check) {
  for (int k = 1;; ++k) {
    prepare();
    const pid_t child = ::fork();
    if (child < 0) {
      ADD_FAILURE() << "fork failed";
      return k - 1;
    }
    if (child == 0) {
      int step = 0;
      facetry::files::SetFaultHook([&](facetry::files::Step, const std::filesystem::path&) {
        if (++step == k) ::_exit(0);
        return 0;
      });
      work();
      ::_exit(1);  // the kill never came: every step was passed
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) {
      ADD_FAILURE() << "the child did not end itself at step " << k;
      return k - 1;
    }
    if (WEXITSTATUS(status) == 1) return k - 1;
    check(k);
  }
}

}  // namespace testing_support
