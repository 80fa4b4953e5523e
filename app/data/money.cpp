#include "app/data/money.h"

#include <cmath>

namespace kova {

double roundCents(double amount)
{
    const long long micro = std::llround(amount * 1e6);
    const long long half = micro >= 0 ? 5000 : -5000;
    return double((micro + half) / 10000) / 100.0;
}

} // namespace kova
