# Empty custom commands generated dependencies file for ampliro-bench_autogen.
# This may be replaced when dependencies are built.
