# Install rules and packages.
#
#   make install / cmake --install: bin/velmora_tc and bin/velmora_ti,
#     share/man/man1/velmora_tc.1.gz and velmora_ti.1.gz,
#     share/doc/velmora-tc/{README.md,LICENSE}
#   make package (cpack): velmora-tc_<version>_<arch>.deb and a .tar.gz of the
#     same tree under /usr
#   make windows-package (the MinGW build): a .zip of velmora_tc.exe,
#     velmora_ti.exe, README.txt and LICENSE.txt
#
# The programs the packages carry are listed in VELMORA_PROGRAMS, each with
# its man page doc/<program>.1. A further program is one more name in that
# list (its add_executable above, its page beside the others); the package
# description below then names it too.
set(VELMORA_PROGRAMS velmora_tc velmora_ti)

set(VELMORA_DOCDIR share/doc/velmora-tc)
set(CPACK_PACKAGE_NAME velmora-tc)
set(CPACK_PACKAGE_VENDOR "the velmora_tc developers")
set(CPACK_PACKAGE_CONTACT "the velmora_tc developers <velmora-tc@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract GameCube game textures as DDS files and put edited ones back")
# The package's long description, wrapped for dpkg's listing.
set(CPACK_PACKAGE_DESCRIPTION "\
velmora_tc pulls the GVR textures out of a GameCube game's data files (bare
GVR textures, MLD texture tables and MLL/MLK archives, AKLZ-compressed or not)
and writes each one, with all its mipmap levels, as a DDS file that common
image readers open. It never overwrites a file and prints one exact,
script-readable line for every step.
velmora_ti puts edited DDS files back: it lists a game file's textures and
writes a copy in which the textures of the given DDS files are encoded
again in their own format, size and levels, AKLZ-compressed again where the
original was; a DDS file left as velmora_tc wrote it gives back the same
pixels.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# make install and cpack install what the Makefile built; they build nothing
# (not the tests) of their own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# Everything the install rules below take: the Makefile builds this target
# before installing or packaging.
add_custom_target(velmora_install_files)

if(WIN32)
  # One folder to unzip anywhere: the programs, and the texts with CR LF line
  # ends so that every Windows editor shows them.
  foreach(prog ${VELMORA_PROGRAMS})
    install(TARGETS ${prog} RUNTIME DESTINATION .)
    add_dependencies(velmora_install_files ${prog})
  endforeach()
  # The zip's README is a text for Windows users; README.md is the manual.
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/README-windows.txt
                 ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64)
else()
  include(GNUInstallDirs)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  foreach(prog ${VELMORA_PROGRAMS})
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Man pages are installed compressed, as Debian keeps them; -n leaves the
    # time stamp out, so the same page gives the same bytes.
    set(page ${CMAKE_CURRENT_SOURCE_DIR}/doc/${prog}.1)
    set(gz ${CMAKE_CURRENT_BINARY_DIR}/man/${prog}.1.gz)
    add_custom_command(OUTPUT ${gz}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${GZIP_PROGRAM} -9n -c ${page} > ${gz}
      DEPENDS ${page} VERBATIM)
    add_custom_target(${prog}_man ALL DEPENDS ${gz})
    add_dependencies(velmora_install_files ${prog} ${prog}_man)
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE
          DESTINATION ${VELMORA_DOCDIR})

  # The .deb installs under /usr (CPack's default for it); the tarball holds
  # bin/ and share/ to unpack under any prefix.
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
include(CPack)
