# What `cmake --install` puts where, by GNUInstallDirs.

# The satellite files' last directory, for a copy of the program that
# cannot tell where it stands (see src/decode/satellite_files.h).
set_source_files_properties(src/decode/satellite_files.cpp PROPERTIES
  COMPILE_DEFINITIONS QUORVEN_INSTALLED_DATA_DIR="${CMAKE_INSTALL_FULL_DATADIR}/quorven")

install(TARGETS quorven quorven-export RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
