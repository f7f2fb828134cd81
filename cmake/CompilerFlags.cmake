# Flags that keep numeric results reproducible on every x86-64 machine:
# no fused multiply-add contraction, no fast-math, no host-specific tuning,
# so single-precision formulas give the same bits everywhere.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fno-fast-math)

if(AMPLIRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
