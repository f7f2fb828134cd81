file(REMOVE_RECURSE
  "../lib/libampliro_image.a"
  "../lib/libampliro_image.pdb"
  "CMakeFiles/ampliro_image_autogen.dir/AutogenUsed.txt"
  "CMakeFiles/ampliro_image_autogen.dir/ParseCache.txt"
  "ampliro_image_autogen"
  "CMakeFiles/ampliro_image.dir/Allocation.cpp.o"
  "CMakeFiles/ampliro_image.dir/Allocation.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/BFImageBuffer.cpp.o"
  "CMakeFiles/ampliro_image.dir/BFImageBuffer.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/BFResult.cpp.o"
  "CMakeFiles/ampliro_image.dir/BFResult.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/Image.cpp.o"
  "CMakeFiles/ampliro_image.dir/Image.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/ImageResize.cpp.o"
  "CMakeFiles/ampliro_image.dir/ImageResize.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/MinStdRandom.cpp.o"
  "CMakeFiles/ampliro_image.dir/MinStdRandom.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/PixelLayout.cpp.o"
  "CMakeFiles/ampliro_image.dir/PixelLayout.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/Rect.cpp.o"
  "CMakeFiles/ampliro_image.dir/Rect.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/Resampler.cpp.o"
  "CMakeFiles/ampliro_image.dir/Resampler.cpp.o.d"
  "CMakeFiles/ampliro_image.dir/ampliro_image_autogen/mocs_compilation.cpp.o"
  "CMakeFiles/ampliro_image.dir/ampliro_image_autogen/mocs_compilation.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ampliro_image.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
