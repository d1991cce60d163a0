#pragma once
// What the Model 1 and Model 2 decoders share: the arithmetic of their geometry processors and
// the polygon limit of a run.
#include <cstdint>

namespace TEMP {
constexpr int32_t kPolygonLimit = 500000;  // from this count on, nothing reaches the sink
}

namespace TGP {
// x / 2^n, truncated toward zero (2^n formed in double precision, converted to 32 bits). n must
// be 0 to 30; any other n throws DataError(BadData), as 2^n then is no 32-bit divisor.
int32_t DivPow2(int32_t x, int32_t n);
// x * 2^n in double precision, converted to 32 bits rounding half to even; n may be negative. A
// result outside the 32-bit range throws DataError(BadData).
int32_t MulPow2(int32_t x, int32_t n);
}  // namespace TGP
