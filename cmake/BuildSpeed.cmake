# What makes a build from nothing quicker without changing what is built:
# a compiler cache when one is installed, a faster linker when the compiler
# can use one. (Precompiled headers were measured too: with GCC they saved
# no processor time here, as reading the large compiled header into every
# source cost the system as much as the parsing it spared.)

option(AMPLIRO_CCACHE "Compile through ccache when it is installed" ON)
option(AMPLIRO_FAST_LINKER "Link with mold or lld when the compiler can use one" ON)

# The cache keeps its files in its own place (~/.cache/ccache, or $CCACHE_DIR),
# never in the checkout. A launcher given from outside (-D or the
# environment's CMAKE_CXX_COMPILER_LAUNCHER) is kept.
if(AMPLIRO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(AMPLIRO_CCACHE_PROGRAM ccache)
  if(AMPLIRO_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${AMPLIRO_CCACHE_PROGRAM})
  endif()
endif()
# The test programs are many and large (with debug information in the
# sanitizer build); the default linker takes the longest over them.
if(AMPLIRO_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(_linker mold lld)
    check_linker_flag(CXX -fuse-ld=${_linker} AMPLIRO_LINKER_${_linker})
    if(AMPLIRO_LINKER_${_linker})
      add_link_options(-fuse-ld=${_linker})
      break()
    endif()
  endforeach()
endif()
