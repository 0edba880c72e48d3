# Every target must give the same bits for the same input: one rounding per
# operation, in source order, in IEEE double precision.
#  - no fast-math (it reassociates and drops NaN handling)
#  - no contraction of a*b+c into fma (GCC does it as soon as FMA is enabled)
#  - SSE2 arithmetic on 32-bit x86 instead of x87 excess precision
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()
add_compile_options(-Wall -Wextra)
