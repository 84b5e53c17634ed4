# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, by GNUInstallDirs: the four programs
# (not the development tools), their manual pages, the station's systemd
# unit, the example satellite
# files with the demonstration pass, the private PostgreSQL server's script,
# and the documentation with the licence and the changelog.

# The satellite files' last directory, for a copy of the program that
# cannot tell where it stands (see src/decode/satellite_files.h).
set(QUORVEN_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/quorven)
set_source_files_properties(src/decode/satellite_files.cpp TARGET_DIRECTORY quorven_decode PROPERTIES
  COMPILE_DEFINITIONS QUORVEN_INSTALLED_DATA_DIR="${CMAKE_INSTALL_FULL_DATADIR}/quorven")

install(TARGETS quorven quorven-export quorven-archive quorven-station RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages as Debian ships them: gzip -9 without a name or a time
# stamp, so the same page makes the same file.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(QUORVEN_MANUAL_PAGES quorven.1 quorven-export.1 quorven-archive.1 quorven-station.1)
set(QUORVEN_MANUAL_DIR ${PROJECT_BINARY_DIR}/man)
set(QUORVEN_MANUAL_FILES)
foreach(page ${QUORVEN_MANUAL_PAGES})
  configure_file(man/${page}.in ${QUORVEN_MANUAL_DIR}/${page} @ONLY)
  add_custom_command(OUTPUT ${QUORVEN_MANUAL_DIR}/${page}.gz
    COMMAND ${GZIP_EXECUTABLE} -9nkf ${page}
    WORKING_DIRECTORY ${QUORVEN_MANUAL_DIR}
    DEPENDS ${QUORVEN_MANUAL_DIR}/${page}
    VERBATIM)
  list(APPEND QUORVEN_MANUAL_FILES ${QUORVEN_MANUAL_DIR}/${page}.gz)
endforeach()
add_custom_target(quorven_manual ALL DEPENDS ${QUORVEN_MANUAL_FILES})
install(FILES ${QUORVEN_MANUAL_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The description of the pass stays behind: it is the input of the capture
# maker, a development tool that is not installed.
install(FILES
  examples/PACSAT examples/DOVE examples/WEBER examples/LUSAT examples/ITMSAT examples/IY2SAT
  examples/PACSAT.CFG examples/DOVE.CFG examples/WEBER.CFG examples/LUSAT.CFG examples/ITMSAT.CFG
  examples/IY2SAT.CFG examples/demo-pass.kiss examples/station.toml
  DESTINATION ${QUORVEN_DATA_DESTINATION})

# A station that wants to try the network needs a server; the script makes
# a private one, as the tests do.
install(PROGRAMS tests/support/postgres_cluster.sh DESTINATION ${QUORVEN_DATA_DESTINATION})

# The changelog as Debian ships it, compressed like the manual pages.
set(QUORVEN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${QUORVEN_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/debian/changelog changelog.Debian
  COMMAND ${GZIP_EXECUTABLE} -9nf changelog.Debian
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(quorven_changelog ALL DEPENDS ${QUORVEN_CHANGELOG})
install(FILES ${QUORVEN_CHANGELOG} packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES bench/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME performance.md)
install(FILES docs/archive-schema.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The station's unit, where systemd looks for the units of packages (below
# the prefix, so a build under /usr/local installs it under /usr/local).
configure_file(packaging/systemd/quorven-station.service.in
  ${PROJECT_BINARY_DIR}/quorven-station.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorven-station.service DESTINATION lib/systemd/system)
