#pragma once
// The one error type for bad or missing input and failed output. It is thrown where the fault is
// found, carries where it is (file, address, polygon or line) and the offending value both as
// fields and in its message, and is turned into a message and an exit code in one place: the
// command line in app/.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace facetry {

// The values are the process exit codes (documented in README.md).
enum class Fault : int {
  MissingInput = 2,  // a file the job needs is absent or incomplete
  BadData = 3,       // a file or table holds data that cannot be decoded
  WriteFailed = 4,   // an output file could not be written
};

// Where a fault is. Each field is left empty when the thrower does not know it; a decoder that
// catches a fault on its way out adds the object and polygon it was decoding.
struct FaultPlace {
  std::string file{};                 // file or memory image: "texture0_0.bmp", "Tgp2Model"
  std::optional<uint64_t> address{};  // object address or byte offset (of an image: any size)
  int32_t polygon = 0;                // 1-based polygon of the object; 0: none
  int32_t line = 0;                   // 1-based line of a text file; 0: none
  std::optional<int64_t> value{};     // the offending value
};

class DataError : public std::runtime_error {
 public:
  DataError(Fault fault, const std::string& message, FaultPlace place = {})
      : std::runtime_error(message), fault_(fault), place_(std::move(place)) {}
  Fault fault() const noexcept { return fault_; }
  int exitCode() const noexcept { return static_cast<int>(fault_); }
  const FaultPlace& place() const noexcept { return place_; }

 private:
  Fault fault_;
  FaultPlace place_;
};

}  // namespace facetry
