image/CMakeFiles/ampliro_image.dir/BFResult.cpp.o: \
 /work/main/image/BFResult.cpp /usr/include/stdc-predef.h \
 /work/main/image/BFResult.h
