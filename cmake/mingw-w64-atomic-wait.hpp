// Force-included into every C++ file of the Windows build (cmake/mingw-w64.cmake).
//
// GCC 12's std::atomic<T>::wait, std::latch and the semaphores wait on a condition variable where
// the system has no futex, and that way loses wake-ups: a notify that comes between the waiter's
// look at the value and its sleep is missed, and the waiter sleeps for good (seen as update checks
// that never returned under Wine). Windows has the futex's equal, WaitOnAddress: declared here as
// the library's platform wait, it is what the library then uses.
#pragma once
#ifdef __cplusplus
#include <chrono>
#include <cstddef>
#include <cstdint>

extern "C" {
__declspec(dllimport) int __stdcall WaitOnAddress(volatile void* address, void* compare, std::size_t size,
                                                  unsigned long milliseconds);
__declspec(dllimport) void __stdcall WakeByAddressSingle(void* address);
__declspec(dllimport) void __stdcall WakeByAddressAll(void* address);
}

#define _GLIBCXX_HAVE_PLATFORM_WAIT 1
#define _GLIBCXX_HAVE_PLATFORM_TIMED_WAIT 1
namespace std::__detail {
using __platform_wait_t = std::uint64_t;

template <typename _Tp>
void __platform_wait(const _Tp* __addr, __platform_wait_t __old) noexcept {
    // Returns at a wake, or at once when the value is no longer __old; the caller looks again.
    _Tp __expected = static_cast<_Tp>(__old);
    WaitOnAddress(const_cast<_Tp*>(__addr), &__expected, sizeof(_Tp), 0xffffffffUL);
}

template <typename _Tp>
void __platform_notify(const _Tp* __addr, bool __all) noexcept {
    if (__all)
        WakeByAddressAll(const_cast<_Tp*>(__addr));
    else
        WakeByAddressSingle(const_cast<_Tp*>(__addr));
}

// True when woken (or the value changed) before atime; the caller looks again either way.
template <typename _Clock, typename _Dur>
bool __platform_wait_until(const __platform_wait_t* __addr, __platform_wait_t __old,
                           const std::chrono::time_point<_Clock, _Dur>& __atime) noexcept {
    auto __left = std::chrono::ceil<std::chrono::milliseconds>(__atime - _Clock::now()).count();
    if (__left <= 0) return false;
    __platform_wait_t __expected = __old;
    unsigned long __ms = __left >= 0xfffffffeLL ? 0xfffffffeUL : static_cast<unsigned long>(__left);
    WaitOnAddress(const_cast<__platform_wait_t*>(__addr), &__expected, sizeof __expected, __ms);
    return _Clock::now() < __atime;
}
}  // namespace std::__detail
#endif
