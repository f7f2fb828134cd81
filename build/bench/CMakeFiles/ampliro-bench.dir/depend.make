# Empty dependencies file for ampliro-bench.
# This may be replaced when dependencies are built.
