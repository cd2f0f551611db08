#pragma once
// Marks for data handed from one thread to another through Qt's queued and
// blocking-queued calls (QMetaObject::invokeMethod with Qt::QueuedConnection or
// Qt::BlockingQueuedConnection).
//
// Qt orders such a hand-off itself (the call is posted under a lock and a
// blocking caller waits on a semaphore), but Qt's libraries are not built with
// ThreadSanitizer and its futex-based locks are invisible to it: without the
// marks, TSan reports every value the two sides share as a race, the stored
// call itself included.
//
// Hand a call over as
//     QMetaObject::invokeMethod(context, HandedOff([...] { ... }), Qt::QueuedConnection);
// and, for a blocking call whose results the caller reads afterwards,
//     QMetaObject::invokeMethod(context, HandedOff([&] { ... }, &result), Qt::BlockingQueuedConnection);
//     HandOffAcquire(&result);
// HandedOff marks the release when Qt has stored the call (its move or copy
// into Qt's call object, the last thing the sending thread writes before Qt
// posts it), the acquire first thing when the call runs, a release when it
// returns and an acquire when the call object is destroyed, on whichever
// thread Qt frees it; with a return key it also releases that key when the
// call returns, which the caller acquires after invokeMethod. Everything the sender wrote before the call is
// then ordered before the call, and everything the call wrote before the caller's reads.
//
// In a build with QUERBIT_TSAN the marks are ThreadSanitizer's release and
// acquire annotations; otherwise they compile to nothing and HandedOff is a
// plain forwarding wrapper. They order nothing themselves: use them only where
// Qt's call already does.

#if defined(QUERBIT_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

#include <type_traits>
#include <utility>

inline void HandOffRelease([[maybe_unused]] const void* key) {
#if defined(QUERBIT_TSAN)
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void HandOffAcquire([[maybe_unused]] const void* key) {
#if defined(QUERBIT_TSAN)
    __tsan_acquire(const_cast<void*>(key));
#endif
}

// A call that another thread runs; see HandedOff.
template <typename F> class THandedOffCall {
public:
    THandedOffCall(F function, const void* returnKey)
        : m_function(std::move(function)), m_returnKey(returnKey) {}
    // Qt moves (or copies) the call into its call object: the copy that runs
    // is the last one made, so each one releases under its own address.
    THandedOffCall(THandedOffCall&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : m_function(std::move(other.m_function)), m_returnKey(other.m_returnKey) {
        HandOffRelease(this);
    }
    THandedOffCall(const THandedOffCall& other)
        : m_function(other.m_function), m_returnKey(other.m_returnKey) {
        HandOffRelease(this);
    }
    THandedOffCall& operator=(const THandedOffCall&) = delete;
    THandedOffCall& operator=(THandedOffCall&&) = delete;
    // Qt's call object is freed by whichever thread lets go of it last (its
    // reference count is Qt's): the freeing comes after the call has run.
    ~THandedOffCall() { HandOffAcquire(this); }

    void operator()() {
        HandOffAcquire(this);
        struct TDone {
            const THandedOffCall* Call;
            ~TDone() {
                HandOffRelease(Call);
                if (Call->m_returnKey)
                    HandOffRelease(Call->m_returnKey);
            }
        } done{this};
        m_function();
    }

private:
    F m_function;
    const void* m_returnKey;
};

// Wraps a call given to QMetaObject::invokeMethod for another thread.
// `returnKey`: for a blocking call, the key the caller acquires once
// invokeMethod has returned (any address of the caller's, such as its result).
template <typename F>
THandedOffCall<std::decay_t<F>> HandedOff(F&& function, const void* returnKey = nullptr) {
    return THandedOffCall<std::decay_t<F>>(std::forward<F>(function), returnKey);
}
