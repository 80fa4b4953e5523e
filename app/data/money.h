#pragma once
// Money is rounded to cents, half away from zero, before it is compared, stored or shown.

namespace kova {

// Rounds to cents. The value is first taken to micro-units so that amounts such as 1.005, which
// binary floating point holds as 1.00499999..., round the way the keyed digits say.
double roundCents(double amount);

} // namespace kova
