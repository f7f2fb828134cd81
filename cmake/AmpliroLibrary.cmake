# ampliro_add_library(<name> [LINK <targets>...])
# One static library per source folder; the folder's .cpp files are its sources.
function(ampliro_add_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(_sources)
    add_library(${name} STATIC ${_sources} ${_headers})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    # Header-only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# ampliro_add_test(<name> SOURCES_DIR <dir> LINK <targets>... [LABELS <labels>...])
# One test executable per source folder, made of every .cpp file in the folder.
function(ampliro_add_test name)
  cmake_parse_arguments(ARG "" "SOURCES_DIR" "LINK;LABELS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${ARG_SOURCES_DIR}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  # The tests' own code is compiled for a quick build, not for speed; what
  # they test (the libraries) keeps the build type's optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
  add_test(NAME ${name} COMMAND ${name})
  # Widgets are made without a screen, wherever the tests run.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # ampliro_tests_<label> builds every test program of that label (the
  # sanitizer build makes the "core" ones only).
  foreach(_label IN LISTS ARG_LABELS)
    if(NOT TARGET ampliro_tests_${_label})
      add_custom_target(ampliro_tests_${_label})
    endif()
    add_dependencies(ampliro_tests_${_label} ${name})
  endforeach()
endfunction()
