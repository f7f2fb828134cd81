# What makes a build from nothing quicker without changing what is built:
# a compiler cache when one is installed, a faster linker when the compiler
# can use one, and precompiled headers for the test programs
# (cmake/AmpliroTests.cmake). For the libraries precompiled headers saved no
# processor time here, as reading the large compiled header into every
# source cost the system as much as the parsing it spared; the test
# sources, each of which reads GoogleTest and Qt, compile a fifth quicker.

option(AMPLIRO_CCACHE "Compile through ccache when it is installed" ON)
option(AMPLIRO_FAST_LINKER "Link with mold or lld when the compiler can use one" ON)

# The cache keeps its files in its own place (~/.cache/ccache, or $CCACHE_DIR),
# never in the checkout. A launcher given from outside (-D or the
# environment's CMAKE_CXX_COMPILER_LAUNCHER) is kept.
if(AMPLIRO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(AMPLIRO_CCACHE_PROGRAM ccache)
  if(AMPLIRO_CCACHE_PROGRAM)
    # A source compiled with a precompiled header is cached only with this
    # sloppiness: the header is made in the same build (a new file) and
    # holds the date and time macros of the moment it was made.
    set(CMAKE_CXX_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${AMPLIRO_CCACHE_PROGRAM})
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
