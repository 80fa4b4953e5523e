#pragma once
// Another terminal holding the same rows makes a write fail with an update conflict; it
// normally succeeds once the other has committed. retryOnConflict runs work again in that case,
// a bounded number of times; any other error, or the last conflict, propagates. work makes and
// commits its own transaction, so each try starts afresh. When conflicts is given, each conflict
// that was retried adds one to it.
//
// Between tries it waits a random time that grows with each try (up to a cap): tills that
// collided once must not all come back at the same moment and collide again.

#include "platform/firebird/error.h"

#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <thread>

namespace fb {

// The wait before try number `attempt` + 1: a random time between half and all of
// 10 ms × 2^(attempt − 1), at most 160 ms.
inline std::chrono::milliseconds conflictBackOff(int attempt)
{
    const int ceiling = 10 << std::min(attempt - 1, 4);
    return std::chrono::milliseconds(ceiling / 2 + int(QRandomGenerator::global()->bounded(ceiling / 2 + 1)));
}

// Tries for a write that meets the tills' sales on the same rows (an item, an account): with the
// growing random waits between tries, a busy site's write gets over two seconds to get through.
constexpr int postingAttempts = 20;

template <typename Work>
auto retryOnConflict(Work work, int attempts = 3, int* conflicts = nullptr) -> decltype(work())
{
    for (int attempt = 1;; ++attempt) {
        try {
            return work();
        } catch (const Error& e) {
            if (!e.isUpdateConflict() || attempt >= attempts)
                throw;
            if (conflicts)
                ++*conflicts;
            std::this_thread::sleep_for(conflictBackOff(attempt));
        }
    }
}

} // namespace fb
