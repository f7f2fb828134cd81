# The test programs and their cases. Every case of a GoogleTest program is a
# CTest test of its own, named "<program>.<Suite>.<Case>", with a time limit
# of its own: a case that hangs fails alone and by name, and the others run
# on beside it. The cases are listed when CTest starts (the build never runs
# a test program), from the program's --gtest_list_tests.
#
# Each program's cases get their properties from a small CTest script of its
# own (build/tests/cases/<name>.cmake), which lists the cases and then sets
# the program's defaults and the overrides made with ampliro_case_properties.
include(GoogleTest)

# The limit of a case that says nothing else: room for the program's start
# and a few seconds of work on a busy machine. Cases that need more say so
# with ampliro_case_properties.
set(AMPLIRO_CASE_TIMEOUT 60 CACHE STRING "Time limit in seconds of a test case that sets none of its own")

# ampliro_add_test(<name> SOURCES_DIR <dir> LINK <targets>...
#                  [LABELS <labels>...] [ENVIRONMENT <VAR=value>...] [TIMEOUT <seconds>])
# One test executable per source folder, made of every .cpp file in the
# folder; its cases as ampliro_discover_cases makes them.
function(ampliro_add_test name)
  cmake_parse_arguments(ARG "" "SOURCES_DIR;TIMEOUT" "LINK;LABELS;ENVIRONMENT" ${ARGN})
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
  set(_timeout)
  if(ARG_TIMEOUT)
    set(_timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  ampliro_discover_cases(${name} LABELS ${ARG_LABELS} ENVIRONMENT ${ARG_ENVIRONMENT} ${_timeout})
endfunction()

# ampliro_discover_cases(<target> [NAME <name>] [FILTER <gtest filter>]
#                        [EXTRA_ARGS <arguments>...] [LABELS <labels>...]
#                        [ENVIRONMENT <VAR=value>...] [TIMEOUT <seconds>])
# The cases of the GoogleTest program <target> (those FILTER keeps), each run
# by itself with EXTRA_ARGS after its own --gtest_filter, as CTest tests
# "<name>.<Suite>.<Case>" (<name> is <target> unless given). Widgets are
# made without a screen (QT_QPA_PLATFORM=offscreen) unless ENVIRONMENT or
# the program says otherwise. ampliro_tests_<label> builds every test
# program of that label (the sanitizer build makes the "core" ones only).
function(ampliro_discover_cases target)
  cmake_parse_arguments(ARG "" "NAME;FILTER;TIMEOUT" "EXTRA_ARGS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME ${target})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT ${AMPLIRO_CASE_TIMEOUT})
  endif()
  set(_filter)
  if(ARG_FILTER)
    set(_filter TEST_FILTER ${ARG_FILTER})
  endif()
  # Each process of the program has a home of its own (tests/OwnHome.cpp);
  # one that uses Qt starts and ends as a program's application object would
  # have it (tests/QtTestProcess.cpp).
  get_target_property(_sources ${target} SOURCES)
  if(NOT "${PROJECT_SOURCE_DIR}/tests/OwnHome.cpp" IN_LIST _sources)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/OwnHome.cpp)
    _ampliro_links(_qt "^Qt5::" ${target})
    if(_qt)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/QtTestProcess.cpp)
    endif()
    # Every source of a test program reads GoogleTest and most read Qt's
    # headers: compiled once for the program, they spare each source a fifth
    # of its compile time (measured on two cores). The compiler cache takes
    # such sources with the sloppiness that BuildSpeed.cmake gives it.
    set(_headers <gtest/gtest.h>)
    foreach(_module_headers IN ITEMS
            "Core|<QByteArray>|<QCoreApplication>|<QDir>|<QFile>|<QObject>|<QString>|<QTemporaryDir>"
            "Gui|<QImage>" "Widgets|<QApplication>|<QWidget>" "Test|<QTest>")
      string(REPLACE "|" ";" _module_headers "${_module_headers}")
      list(POP_FRONT _module_headers _module)
      _ampliro_links(_uses "^Qt5::${_module}$" ${target})
      if(_uses)
        list(APPEND _headers ${_module_headers})
      endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${_headers})
  endif()
  # Names of parameterised cases carry the index of their parameter, never
  # its printed value (which may hold any byte).
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${ARG_NAME}." TEST_LIST ${ARG_NAME}_CASES
                       ${_filter} EXTRA_ARGS ${ARG_EXTRA_ARGS} NO_PRETTY_TYPES NO_PRETTY_VALUES
                       DISCOVERY_TIMEOUT 120)
  # The listing goes into the program's own script, which sets the cases'
  # properties after it.
  get_property(_includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK _includes _listing)
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/cases/${ARG_NAME}.cmake)
  list(APPEND _includes ${_script})
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${_includes})
  set_property(GLOBAL PROPERTY AMPLIRO_CASES_SCRIPT_${ARG_NAME} ${_script})
  file(WRITE ${_script}
    "# The cases of ${ARG_NAME}: generated by ampliro_discover_cases; do not edit.\n"
    "include([==[${_listing}]==])\n")
  ampliro_case_properties(${ARG_NAME} TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABELS}
                          ENVIRONMENT QT_QPA_PLATFORM=offscreen ${ARG_ENVIRONMENT})
  foreach(_label IN LISTS ARG_LABELS)
    if(NOT TARGET ampliro_tests_${_label})
      add_custom_target(ampliro_tests_${_label})
    endif()
    add_dependencies(ampliro_tests_${_label} ${target})
  endforeach()
endfunction()

# _ampliro_links(<result> <regex> <targets>...): whether any of the targets
# links a library whose name matches regex, directly or through the
# libraries it links.
function(_ampliro_links result regex)
  set(_found FALSE)
  foreach(_item IN LISTS ARGN)
    if(_item MATCHES "${regex}")
      set(_found TRUE)
    elseif(TARGET ${_item})
      get_target_property(_type ${_item} TYPE)
      set(_links)
      if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(_links ${_item} LINK_LIBRARIES)
      endif()
      get_target_property(_interface ${_item} INTERFACE_LINK_LIBRARIES)
      set(_next)
      foreach(_link IN LISTS _links _interface)
        if(_link AND NOT _link MATCHES "NOTFOUND$" AND NOT _link MATCHES "^\\$<")
          list(APPEND _next ${_link})
        endif()
      endforeach()
      if(_next)
        _ampliro_links(_below "${regex}" ${_next})
        if(_below)
          set(_found TRUE)
        endif()
      endif()
    endif()
    if(_found)
      break()
    endif()
  endforeach()
  set(${result} ${_found} PARENT_SCOPE)
endfunction()

# ampliro_case_properties(<name> [MATCHING <regex>] [TIMEOUT <seconds>]
#                         [COST <seconds>] [PROCESSORS <count>] [RUN_SERIAL]
#                         [RESOURCE_LOCK <resources>...] [LABELS <labels>...]
#                         [ENVIRONMENT <VAR=value>...])
# Sets the properties given on the cases of <name> (as named to
# ampliro_discover_cases) whose "<Suite>.<Case>" matches the regular
# expression (every case when none is given). A property given replaces
# what an earlier call set: LABELS and ENVIRONMENT name the whole list.
# COST (about the seconds the case takes) lets a first run, before CTest has
# measured the cases itself, start the long ones first.
function(ampliro_case_properties name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "MATCHING;TIMEOUT;COST;PROCESSORS" "RESOURCE_LOCK;LABELS;ENVIRONMENT" ${ARGN})
  get_property(_script GLOBAL PROPERTY AMPLIRO_CASES_SCRIPT_${name})
  if(NOT _script)
    message(FATAL_ERROR "ampliro_case_properties: no cases named ${name} (ampliro_discover_cases first)")
  endif()
  set(_properties)
  foreach(_property TIMEOUT COST PROCESSORS RESOURCE_LOCK LABELS ENVIRONMENT)
    if(DEFINED ARG_${_property} AND NOT "${ARG_${_property}}" STREQUAL "")
      string(APPEND _properties " ${_property} [==[${ARG_${_property}}]==]")
    endif()
  endforeach()
  if(ARG_RUN_SERIAL)
    string(APPEND _properties " RUN_SERIAL TRUE")
  endif()
  if(_properties STREQUAL "")
    return()
  endif()
  string(REPLACE "." "\\." _prefix "${name}.")
  if(NOT DEFINED ARG_MATCHING)
    set(ARG_MATCHING ".*")
  endif()
  file(APPEND ${_script}
    "foreach(_case IN LISTS ${name}_CASES)\n"
    "  string(REGEX REPLACE [==[^${_prefix}]==] \"\" _own \"\${_case}\")\n"
    "  if(_own MATCHES [==[${ARG_MATCHING}]==])\n"
    "    set_tests_properties(\"\${_case}\" PROPERTIES${_properties})\n"
    "  endif()\n"
    "endforeach()\n")
endfunction()
