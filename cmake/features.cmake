# Finds the interfaces beyond POSIX that the programs, tests and benchmark
# tools use where they exist, and writes them into diskcompact_config.hpp.
# With DISKCOMPACT_PORTABLE, none is looked for: the build is what a system
# with POSIX alone gets.
include(CheckSymbolExists)
include(CheckCXXSourceCompiles)

set(features VMSPLICE PIPE_SIZE HUGE_PAGES THP_DISABLE POPULATE AFFINITY SPLICE MEMFD SECCOMP MEMRCHR)
foreach(feature ${features})
  set(DISKCOMPACT_HAVE_${feature} OFF)
endforeach()

if(NOT DISKCOMPACT_PORTABLE)
  # Linux declares these only for _GNU_SOURCE.
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  check_symbol_exists(vmsplice "fcntl.h;sys/uio.h" have_vmsplice)
  check_symbol_exists(F_SETPIPE_SZ "fcntl.h" have_set_pipe_size)
  check_symbol_exists(F_GETPIPE_SZ "fcntl.h" have_get_pipe_size)
  set(DISKCOMPACT_HAVE_VMSPLICE ${have_vmsplice})
  if(have_set_pipe_size AND have_get_pipe_size)
    set(DISKCOMPACT_HAVE_PIPE_SIZE ON)
  endif()
  check_symbol_exists(MADV_HUGEPAGE "sys/mman.h" have_huge_page_advice)
  set(DISKCOMPACT_HAVE_HUGE_PAGES ${have_huge_page_advice})
  check_symbol_exists(PR_GET_THP_DISABLE "sys/prctl.h" have_thp_disable)
  set(DISKCOMPACT_HAVE_THP_DISABLE ${have_thp_disable})
  check_symbol_exists(MADV_POPULATE_WRITE "sys/mman.h" have_populate)
  set(DISKCOMPACT_HAVE_POPULATE ${have_populate})
  check_symbol_exists(sched_getaffinity "sched.h" have_getaffinity)
  check_symbol_exists(CPU_COUNT "sched.h" have_cpu_count)
  if(have_getaffinity AND have_cpu_count)
    set(DISKCOMPACT_HAVE_AFFINITY ON)
  endif()
  check_symbol_exists(splice "fcntl.h" have_splice)
  check_symbol_exists(memfd_create "sys/mman.h" have_memfd)
  set(DISKCOMPACT_HAVE_SPLICE ${have_splice})
  set(DISKCOMPACT_HAVE_MEMFD ${have_memfd})
  # Overloaded for C++ where it is declared, so called rather than named.
  check_cxx_source_compiles([=[
#include <string.h>
int main() { static const char text[] = {1, 10, 2}; return memrchr(text, 10, 3) == text + 1 ? 0 : 1; }
]=] have_memrchr_called)
  set(DISKCOMPACT_HAVE_MEMRCHR ${have_memrchr_called})
  check_symbol_exists(SECCOMP_MODE_FILTER "linux/seccomp.h;linux/filter.h;sys/prctl.h"
    have_seccomp)
  check_symbol_exists(SYS_vmsplice "sys/syscall.h" have_vmsplice_number)
  # Under an emulator a filter would judge the emulator's own system calls
  # by this machine's numbers for them, so the tests get no seccomp there.
  if(have_seccomp AND have_vmsplice_number AND NOT CMAKE_CROSSCOMPILING)
    set(DISKCOMPACT_HAVE_SECCOMP ON)
  endif()
  unset(CMAKE_REQUIRED_DEFINITIONS)
endif()

# Wider compares chosen when the program starts, by what the processor has:
# a compiler feature, not an interface of the system, so looked for in the
# plain POSIX build too.
check_cxx_source_compiles([=[
#include <immintrin.h>
__attribute__((target("avx2"))) int f(const void* p) {
    return _mm256_movemask_epi8(_mm256_loadu_si256(static_cast<const __m256i*>(p)));
}
int main() { char b[32] = {}; return __builtin_cpu_supports("avx2") ? f(b) : 0; }
]=] DISKCOMPACT_HAVE_AVX2_CHOICE)
if(NOT DISKCOMPACT_HAVE_AVX2_CHOICE)
  set(DISKCOMPACT_HAVE_AVX2_CHOICE OFF)
endif()

set(DISKCOMPACT_CONFIG_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/diskcompact_config.hpp.in
  ${DISKCOMPACT_CONFIG_DIR}/diskcompact_config.hpp)
set(found)
foreach(feature ${features})
  if(DISKCOMPACT_HAVE_${feature})
    list(APPEND found ${feature})
  endif()
endforeach()
if(NOT found)
  set(found none)
endif()
message(STATUS "Interfaces beyond POSIX: ${found}")
