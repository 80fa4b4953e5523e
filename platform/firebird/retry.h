#pragma once
// Another terminal holding the same rows makes a write fail with an update conflict; it
// normally succeeds once the other has committed. retryOnConflict runs work again in that case,
// a bounded number of times with a short back-off; any other error, or the last conflict,
// propagates. work makes and commits its own transaction, so each try starts afresh. When
// conflicts is given, each conflict that was retried adds one to it.

#include "platform/firebird/error.h"

#include <chrono>
#include <thread>

namespace fb {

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
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        }
    }
}

} // namespace fb
