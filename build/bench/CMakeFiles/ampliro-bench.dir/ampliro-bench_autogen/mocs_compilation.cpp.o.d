bench/CMakeFiles/ampliro-bench.dir/ampliro-bench_autogen/mocs_compilation.cpp.o: \
 /work/main/build/bench/ampliro-bench_autogen/mocs_compilation.cpp \
 /usr/include/stdc-predef.h
