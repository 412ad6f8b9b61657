# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS): a Debian
# package without a Depends line would install on a system that cannot run the programs,
# so it is removed and the build fails.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --field ${package} Depends
                  OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed OR depends STREQUAL "")
    file(REMOVE ${package})
    message(FATAL_ERROR "${package} has no Depends line; it was removed")
  endif()
  message(STATUS "Depends: ${depends}")
endforeach()
