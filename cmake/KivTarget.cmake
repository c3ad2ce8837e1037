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

# kiv_kernel_sources(<file>...): files of pixel kernels whose loops the
# compiler should vectorise even where it cannot prove the trip count a
# multiple of the vector width (-O2 alone only vectorises such loops then).
# Integer results are the same either way; floating-point loops are never
# reassociated (no fast-math), so their results do not change either.
function(kiv_kernel_sources)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS "-fvect-cost-model=dynamic")
endfunction()
