# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE). A Debian package
# takes its Depends line from dpkg-shlibdeps; without the tool CPack would make a package
# with no Depends at all, so the build stops instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(PAK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT PAK_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps was not found, so the package would have no "
                        "Depends line: install dpkg-dev (tools/install-deps.sh package)")
  endif()
endif()
