/*
 * Runs the facetry executable as a child process, collecting its exit code and output, and reads
 * and writes whole files for tests. RunFacetry forks, points the child's output streams at two
 * pipes, drains both to their end and then reaps the child. WithEnvironment makes a hook that fits
 * RunFacetry's inChild parameter, so the changes touch the child's environment alone.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

RunResult RunFacetry(const std::vector<std::string>& args, const std::function<void()>& inChild) {
  int outFds[2], errFds[2];
  if (::pipe(outFds) != 0 || ::pipe(errFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(outFds[1], 1);
    ::dup2(errFds[1], 2);
    // The child must not keep spare write ends: the parent sees end of file only when the last one
    // closes.
    for (int fd : {outFds[0], outFds[1], errFds[0], errFds[1]}) ::close(fd);
    if (inChild) inChild();
    std::vector<char*> argv;
    std::string exe = FACETRY_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(outFds[1]);
  ::close(errFds[1]);
  RunResult result;
  pollfd streams[2] = {{outFds[0], POLLIN, 0}, {errFds[0], POLLIN, 0}};
  std::string* texts[2] = {&result.standardOutput, &result.standardError};
  // The two streams go into `output` a whole line at a time: a stream written in blocks (standard
  // output into a pipe) may end a block inside a line, and a reader that lags behind may then
  // find the other stream's later lines waiting, which must not land inside it.
  std::string partial[2];
  int open = 2;
  // Both pipes are drained together, as a child blocked on one full pipe would never finish the
  // other.
  while (open > 0) {
    if (::poll(streams, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, size_t(got));
        partial[i].append(buffer, size_t(got));
        // With "ab\ncd" pending, rfind gives 2 and lines is 3: "ab\n" moves on and "cd" waits.
        const size_t lines = partial[i].rfind('\n') + 1;  // 0 when none has ended
        result.output.append(partial[i], 0, lines);
        partial[i].erase(0, lines);
      } else {
        // A last line without a newline is still pending here.
        result.output += partial[i];
        ::close(streams[i].fd);
        // poll skips negative descriptors.
        streams[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by signal 9 gives 137; a failed execv gives 127.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::function<void()> WithEnvironment(std::vector<std::string> entries) {
  return [entries = std::move(entries)] {
    for (const std::string& entry : entries) {
      // "A=b=c" sets A to "b=c", "A=" sets it empty, and a bare "A" removes it.
      const auto equals = entry.find('=');
      if (equals == std::string::npos)
        ::unsetenv(entry.c_str());
      else
        ::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
  };
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBytes(const fs::path& file, const std::vector<unsigned char>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
