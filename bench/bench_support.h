#pragma once
// Shared benchmark helpers.
#include "support/temp_dir.h"

namespace bench_support {

using support::TempDir;

// Peak resident set size of this process so far, in bytes.
long PeakRssBytes();

}  // namespace bench_support
