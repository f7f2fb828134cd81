# Installation: `cmake --install build [--prefix P]` (P is /usr/local unless
# said otherwise) puts the program, its shared data and its icons below P and,
# as its last step, records what it installed, so that
# P/bin/ampliro-uninstaller can remove it again. Included at the very end of
# the top CMakeLists.txt: the record must come after every other install rule.
if(AMPLIRO_CORE_ONLY)
  return()
endif()

install(TARGETS ampliro RUNTIME DESTINATION bin)
if(TARGET ampliro-uninstaller)
  install(TARGETS ampliro-uninstaller RUNTIME DESTINATION bin)
endif()
# Factory settings and presets, read from P/share/Brindle Fox/Ampliro 3.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/appdata/ DESTINATION share OPTIONAL)
# The help: the README, which the window's help command opens from there.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION "share/Brindle Fox/Ampliro 3")
foreach(_size 16 24 48 128)
  install(FILES ${PROJECT_SOURCE_DIR}/platform/resources/icons/app_${_size}.png
          DESTINATION share/icons/hicolor/${_size}x${_size}/apps RENAME ampliro.png)
endforeach()

# The record: the log of every file installed so far, the menu entries and the
# registry entries (see uninstaller/InstallRecord.h). A staged install
# (DESTDIR) gets its menu entries only.
install(CODE "
  get_filename_component(_ampliro_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  execute_process(
    COMMAND \"$<TARGET_FILE:ampliro-install-record>\"
            --prefix \"\${_ampliro_prefix}\" --destdir \"\$ENV{DESTDIR}\"
            --version \"${PROJECT_VERSION}\" -- \${CMAKE_INSTALL_MANIFEST_FILES}
    RESULT_VARIABLE _ampliro_record_result)
  if(NOT _ampliro_record_result EQUAL 0)
    message(FATAL_ERROR \"Recording the installation for the uninstaller failed.\")
  endif()
")
