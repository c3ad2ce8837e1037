# The instruction set the libraries are built for.  Everything is compiled for
# a baseline that every machine the plug-in ships to has (x86-64-v2 on x86-64:
# SSE4.2, SSSE3, POPCNT); the hot pixel kernels carry a second, AVX2 form that
# is chosen at run time (src/platform/KernelPath.h), so one binary runs
# everywhere and uses the wider registers where the processor has them.
include(CheckCXXCompilerFlag)
set(KIV_ARCH_BASELINE "x86-64-v2" CACHE STRING
    "-march baseline on x86-64 (empty: the compiler's default)")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND KIV_ARCH_BASELINE)
  check_cxx_compiler_flag("-march=${KIV_ARCH_BASELINE} -mtune=generic" KIV_HAS_ARCH_BASELINE)
  if(KIV_HAS_ARCH_BASELINE)
    add_compile_options(-march=${KIV_ARCH_BASELINE} -mtune=generic)
  endif()
endif()
