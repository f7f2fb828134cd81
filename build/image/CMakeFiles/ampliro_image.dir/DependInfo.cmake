
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/image/Allocation.cpp" "image/CMakeFiles/ampliro_image.dir/Allocation.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/Allocation.cpp.o.d"
  "/work/main/image/BFImageBuffer.cpp" "image/CMakeFiles/ampliro_image.dir/BFImageBuffer.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/BFImageBuffer.cpp.o.d"
  "/work/main/image/BFResult.cpp" "image/CMakeFiles/ampliro_image.dir/BFResult.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/BFResult.cpp.o.d"
  "/work/main/image/Image.cpp" "image/CMakeFiles/ampliro_image.dir/Image.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/Image.cpp.o.d"
  "/work/main/image/ImageResize.cpp" "image/CMakeFiles/ampliro_image.dir/ImageResize.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/ImageResize.cpp.o.d"
  "/work/main/image/MinStdRandom.cpp" "image/CMakeFiles/ampliro_image.dir/MinStdRandom.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/MinStdRandom.cpp.o.d"
  "/work/main/image/PixelLayout.cpp" "image/CMakeFiles/ampliro_image.dir/PixelLayout.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/PixelLayout.cpp.o.d"
  "/work/main/image/Rect.cpp" "image/CMakeFiles/ampliro_image.dir/Rect.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/Rect.cpp.o.d"
  "/work/main/image/Resampler.cpp" "image/CMakeFiles/ampliro_image.dir/Resampler.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/Resampler.cpp.o.d"
  "/work/main/build/image/ampliro_image_autogen/mocs_compilation.cpp" "image/CMakeFiles/ampliro_image.dir/ampliro_image_autogen/mocs_compilation.cpp.o" "gcc" "image/CMakeFiles/ampliro_image.dir/ampliro_image_autogen/mocs_compilation.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
