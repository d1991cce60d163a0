// Powers of two in the decoders' arithmetic: divisions that truncate toward zero and products that
// round half to even, both through double precision so that negative values and negative
// exponents behave as the board's arithmetic does, not as shifts.
#include <cmath>
#include <cstdint>
#include <string>

#include "base/data_error.h"
#include "decode/tgp.h"

namespace TGP {
namespace {

[[noreturn]] void Refuse(const char* name, int32_t x, int32_t n, const std::string& why) {
  throw facetry::DataError(facetry::Fault::BadData, std::string(name) + "(" + std::to_string(x) +
                                                        ", " + std::to_string(n) + "): " + why);
}

}  // namespace

int32_t DivPow2(int32_t x, int32_t n) {
  // 2^n below 1 rounds to a divisor of 0; 2^31 and above is no 32-bit number.
  if (n < 0 || n > 30) Refuse("DivPow2", x, n, "2^n is not a 32-bit divisor");
  const int32_t divisor = static_cast<int32_t>(std::ldexp(1.0, n));
  return x / divisor;
}

int32_t MulPow2(int32_t x, int32_t n) {
  // ldexp is exact here, so the only rounding is the conversion; nearbyint under the default
  // rounding mode takes halves to even.
  const double product = std::nearbyint(std::ldexp(static_cast<double>(x), n));
  if (!(product >= -2147483648.0 && product <= 2147483647.0))
    Refuse("MulPow2", x, n, "the result does not fit in 32 bits");
  return static_cast<int32_t>(product);
}

}  // namespace TGP
