image/CMakeFiles/ampliro_image.dir/PixelLayout.cpp.o: \
 /work/main/image/PixelLayout.cpp /usr/include/stdc-predef.h \
 /work/main/image/PixelLayout.h
