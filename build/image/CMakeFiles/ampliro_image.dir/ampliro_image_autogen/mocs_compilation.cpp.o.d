image/CMakeFiles/ampliro_image.dir/ampliro_image_autogen/mocs_compilation.cpp.o: \
 /work/main/build/image/ampliro_image_autogen/mocs_compilation.cpp \
 /usr/include/stdc-predef.h
