file(REMOVE_RECURSE
  "CMakeFiles/ampliro_image_autogen"
  "ampliro_image_autogen/mocs_compilation.cpp"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/ampliro_image_autogen.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
