file(REMOVE_RECURSE
  "../bin/ampliro-bench"
  "../bin/ampliro-bench.pdb"
  "CMakeFiles/ampliro-bench_autogen.dir/AutogenUsed.txt"
  "CMakeFiles/ampliro-bench_autogen.dir/ParseCache.txt"
  "ampliro-bench_autogen"
  "CMakeFiles/ampliro-bench.dir/ResampleBench.cpp.o"
  "CMakeFiles/ampliro-bench.dir/ResampleBench.cpp.o.d"
  "CMakeFiles/ampliro-bench.dir/ampliro-bench_autogen/mocs_compilation.cpp.o"
  "CMakeFiles/ampliro-bench.dir/ampliro-bench_autogen/mocs_compilation.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ampliro-bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
