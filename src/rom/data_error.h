#pragma once
// The one error type for bad or missing input. It is thrown where the fault is found, carries
// where it is (file, address, line) and the offending value in its message, and is turned into a
// message and an exit code in one place: the command line in app/.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace facetry {

// The values are the process exit codes (documented in README.md).
enum class Fault : int {
  MissingInput = 2,  // a file the job needs is absent or incomplete
  BadData = 3,       // a file or table holds data that cannot be decoded
  WriteFailed = 4,   // an output file could not be written
};

class DataError : public std::runtime_error {
 public:
  DataError(Fault fault, const std::string& message) : std::runtime_error(message), fault_(fault) {}
  Fault fault() const noexcept { return fault_; }
  int exitCode() const noexcept { return static_cast<int>(fault_); }

 private:
  Fault fault_;
};

// "0x0283FBB4": upper-case hexadecimal with a 0x prefix, zero-padded to `digits`.
std::string Hex(uint32_t value, int digits = 8);

}  // namespace facetry
