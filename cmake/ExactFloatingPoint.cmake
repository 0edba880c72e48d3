# Every target must give the same bits for the same input: one rounding per
# operation, in source order, in IEEE double precision. The flags travel with
# the interface target mavrel_exact_fp, which the engine and the core link
# PUBLIC, so whatever compiles or calls their code gets them too:
#  - no fast-math (it reassociates and drops NaN handling)
#  - no contraction of a*b+c into fma (GCC does it as soon as FMA is enabled)
#  - SSE2 arithmetic on 32-bit x86 instead of x87 excess precision
add_library(mavrel_exact_fp INTERFACE)
target_compile_options(mavrel_exact_fp INTERFACE -ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR
   (CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^wasm"))
  target_compile_options(mavrel_exact_fp INTERFACE -msse2 -mfpmath=sse)
endif()

# Warnings are a house rule, not part of exactness: for everything.
add_compile_options(-Wall -Wextra)
