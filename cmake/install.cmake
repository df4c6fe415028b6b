# Where `cmake --install` puts things (the usual Debian layout under the
# prefix), and the Debian package that CPack makes from the same rules.
include(GNUInstallDirs)

# A manual page from docs/, compressed as Debian keeps them (man reads both).
find_program(FLIPR_GZIP gzip)
function(flipr_install_man_page page)
  set(source ${PROJECT_SOURCE_DIR}/docs/${page})
  if(NOT FLIPR_GZIP)
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    return()
  endif()
  set(packed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  # -n leaves the name and time out, so the same page packs to the same bytes.
  add_custom_command(OUTPUT ${packed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND ${FLIPR_GZIP} -9 -n -c ${source} > ${packed}
                     DEPENDS ${source})
  string(MAKE_C_IDENTIFIER ${page} name)
  add_custom_target(flipr_man_${name} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

install(TARGETS flipr RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
flipr_install_man_page(flipr.1)

# The README with its links made right for where it is installed.
set(FLIPR_INSTALLED_README ${PROJECT_BINARY_DIR}/doc/README.md)
add_custom_command(OUTPUT ${FLIPR_INSTALLED_README}
                   COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/README.md -DTARGET=${FLIPR_INSTALLED_README}
                           -P ${PROJECT_SOURCE_DIR}/cmake/installed_readme.cmake
                   DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/installed_readme.cmake)
add_custom_target(flipr_installed_readme ALL DEPENDS ${FLIPR_INSTALLED_README})
# The licence as Debian keeps it (machine-readable), which serves any other
# installation as well.
install(FILES ${FLIPR_INSTALLED_README} docs/xav-format.md cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The browser page, when a web build has made it (its own build tree, with
# emscripten): `cmake --workflow --preset web` first, then install or package.
set(FLIPR_WEB_PAGE ${PROJECT_SOURCE_DIR}/build/web/flipr.html
    CACHE FILEPATH "The browser page to install as share/flipr/flipr.html, when it exists")
install(FILES ${FLIPR_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/flipr OPTIONAL)
# The portable decoder for other players, and its example as source to
# build with any C compiler.
install(FILES decoder/xav_decode.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES decoder/xav_c_states.c DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The companion program may be defined anywhere in the tree, or not at all:
# decide once the whole tree has been read.
function(flipr_install_xav)
  if(TARGET xav)
    install(TARGETS xav RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    flipr_install_man_page(xav.1)
  endif()
endfunction()
cmake_language(DEFER CALL flipr_install_xav)

set(FLIPR_PACKAGE_MAINTAINER "FLIPR maintainers <maintainers@flipr.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
# A native package's changelog, under the name Debian tools look for.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
if(FLIPR_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
                     COMMAND ${FLIPR_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/doc/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
                     DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog)
  add_custom_target(flipr_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME flipr)
set(CPACK_PACKAGE_VENDOR "FLIPR")
set(CPACK_PACKAGE_CONTACT "${FLIPR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "delta animation builder for sequences of still pictures")
# CPack turns the summary and these lines into the package's Description.
set(CPACK_PACKAGE_DESCRIPTION "flipr turns a sequence of still pictures (GIF, PCX, PIC, BSAVE screen dumps
and its own clip format) into an XAV animation file that stores, for every
pair of consecutive pictures, only the rectangle of bytes that changed.
Frames may hold the XOR of old and new bytes for reverse playback and may
be aligned to whole disk sectors. The companion program xav inspects,
checks and plays XAV files and renders them to GIF, PNG or a web page.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)

if(FLIPR_BUILD_TESTS)
  # Exit code 77 marks a check whose tool is not installed as skipped.
  add_test(NAME install.man_pages_lint COMMAND ${PROJECT_SOURCE_DIR}/tools/check_man_pages.sh)
  add_test(NAME install.debian_package
           COMMAND ${PROJECT_SOURCE_DIR}/tools/check_package.sh ${PROJECT_BINARY_DIR} ${CMAKE_CPACK_COMMAND}
                   $<TARGET_FILE:flipr> $<TARGET_FILE:flipr_make_example> $<TARGET_EXISTS:xav> ${FLIPR_WEB_PAGE})
  set_tests_properties(install.man_pages_lint install.debian_package PROPERTIES SKIP_RETURN_CODE 77)
endif()
