// The WebView2 SDK's static loader is compiled with MSVC and expects a few symbols of MSVC's
// runtime that mingw-w64's runtime does not have. Only the mingw-w64 build compiles this file.
#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <cstdlib>
#include <new>

extern "C" {

// Stack protection of MSVC-compiled functions: a secret per process, set before main (no MSVC
// function is running then, so no frame holds the old value). Like MSVC's own, it leaves the top
// 16 bits clear and is never the documented default, which the loader would otherwise assume is
// still unset.
std::uintptr_t __security_cookie = 0x2B992DDFA232ull;

void __security_check_cookie(std::uintptr_t cookie) {
  if (cookie != __security_cookie) std::abort();
}

}  // extern "C"

namespace {

const bool g_cookie_set = [] {
  std::uintptr_t value = 0;
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    value = static_cast<std::uintptr_t>(counter.QuadPart) ^ (std::uintptr_t{GetCurrentProcessId()} << 32) ^
            GetCurrentThreadId() ^ reinterpret_cast<std::uintptr_t>(&value);
  }
  value &= 0x0000FFFFFFFFFFFFull;
  if (value == 0 || value == 0x2B992DDFA232ull) value ^= 0x5A17C0DE5EEDull;
  __security_cookie = value;
  return true;
}();

}  // namespace

extern "C" {

// Thread-safe function-local statics. MSVC's code calls the header when a guard says "not yet
// initialised"; one recursive lock is held from a header that claims the guard (-1) to its
// footer, so a second thread waits for the first to finish.
namespace {
CRITICAL_SECTION g_static_init;
INIT_ONCE g_static_init_once = INIT_ONCE_STATIC_INIT;
int g_static_epoch = 0;

BOOL CALLBACK create_static_init_lock(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&g_static_init);
  return TRUE;
}
}  // namespace

void _Init_thread_header(int* guard) {
  InitOnceExecuteOnce(&g_static_init_once, &create_static_init_lock, nullptr, nullptr);
  EnterCriticalSection(&g_static_init);
  if (*guard == 0) {
    *guard = -1;
    return;  // the caller initialises, then calls the footer
  }
  LeaveCriticalSection(&g_static_init);
}

void _Init_thread_footer(int* guard) {
  *guard = ++g_static_epoch;
  LeaveCriticalSection(&g_static_init);
}

void _Init_thread_abort(int* guard) {
  *guard = 0;
  LeaveCriticalSection(&g_static_init);
}

}  // extern "C"

// The per-thread epoch stays at its lowest value, so every check takes the locked path above;
// control-flow guard dispatch simply jumps to the target in rax; MSVC's names for
// std::nothrow and operator new(size_t, nothrow_t) forward to the C++ runtime's.
asm(R"(
  .section .tls$ZZZ,"w"
  .globl _Init_thread_epoch
  .p2align 2
_Init_thread_epoch:
  .long 0x80000000

  .text
  .p2align 4
ombrix_guard_dispatch:
  jmp *%rax

  .section .rdata,"dr"
  .globl __guard_dispatch_icall_fptr
  .p2align 3
__guard_dispatch_icall_fptr:
  .quad ombrix_guard_dispatch
  .globl "?nothrow@std@@3Unothrow_t@1@B"
"?nothrow@std@@3Unothrow_t@1@B":
  .byte 0

  .text
  .globl "??2@YAPEAX_KAEBUnothrow_t@std@@@Z"
"??2@YAPEAX_KAEBUnothrow_t@std@@@Z":
  jmp _ZnwyRKSt9nothrow_t
)");
