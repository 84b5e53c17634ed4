# SPDX-License-Identifier: GPL-3.0-or-later
# quorven_version.h for the units that print the version: written by
# write_version_header.cmake at every build, not only at configure, so the
# commit of the build is the one the programs name.
find_package(Git QUIET)
set(QUORVEN_VERSION_HEADER ${PROJECT_BINARY_DIR}/generated/quorven_version.h)
add_custom_target(quorven_version
  COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${QUORVEN_VERSION_HEADER} -DGIT_EXECUTABLE=${GIT_EXECUTABLE}
          -P ${PROJECT_SOURCE_DIR}/cmake/write_version_header.cmake
  BYPRODUCTS ${QUORVEN_VERSION_HEADER}
  COMMENT "Checking the version text"
  VERBATIM)
foreach(library quorven_control quorven_export quorven_archive quorven_station)
  add_dependencies(${library} quorven_version)
  target_include_directories(${library} PRIVATE ${PROJECT_BINARY_DIR}/generated)
endforeach()
