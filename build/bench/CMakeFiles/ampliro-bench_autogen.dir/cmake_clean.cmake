file(REMOVE_RECURSE
  "CMakeFiles/ampliro-bench_autogen"
  "ampliro-bench_autogen/mocs_compilation.cpp"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/ampliro-bench_autogen.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
