#pragma once
// Internal helpers over Firebird's object-oriented API, shared by the files of this layer only.

#include "platform/firebird/error.h"

#include <firebird/Interface.h>
#include <QString>
#include <utility>

namespace fb::detail {

Firebird::IMaster* master();
Firebird::IUtil* util();

// One status object for one call sequence; check() turns a failure into fb::Error, naming
// what was being done.
// Pass it to the API as &st.
class Status : public Firebird::CheckStatusWrapper {
public:
    Status();
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    void check(const QString& doing);
    bool failed() const;
    Error error(const QString& doing) const;
};

// Owns one reference of a Firebird interface and releases it; the object-specific end (commit,
// detach, close) is done by its owner before, and on success those calls release it themselves.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() { reset(); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the pointer over without releasing it (after a call that released it already).
    T* take() { return std::exchange(p_, nullptr); }
    void reset(T* p = nullptr)
    {
        if (p_) {
            if constexpr (requires { p_->release(); })
                p_->release();
            else
                p_->dispose(); // builders are disposable, not reference counted
        }
        p_ = p;
    }

private:
    T* p_ = nullptr;
};

// Sets up folders for the embedded engine's lock and temp files that the current user can
// write, before the first attachment.
void prepareEmbeddedEngine();

} // namespace fb::detail
