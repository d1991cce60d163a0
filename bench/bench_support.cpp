#include "bench_support.h"

#include <sys/resource.h>

namespace bench_support {

long PeakRssBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

}  // namespace bench_support
