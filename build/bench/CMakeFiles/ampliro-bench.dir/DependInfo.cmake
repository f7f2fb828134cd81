
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/bench/ResampleBench.cpp" "bench/CMakeFiles/ampliro-bench.dir/ResampleBench.cpp.o" "gcc" "bench/CMakeFiles/ampliro-bench.dir/ResampleBench.cpp.o.d"
  "/work/main/build/bench/ampliro-bench_autogen/mocs_compilation.cpp" "bench/CMakeFiles/ampliro-bench.dir/ampliro-bench_autogen/mocs_compilation.cpp.o" "gcc" "bench/CMakeFiles/ampliro-bench.dir/ampliro-bench_autogen/mocs_compilation.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/image/CMakeFiles/ampliro_image.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
