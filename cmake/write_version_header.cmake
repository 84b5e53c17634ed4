# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the version header at every build, so a commit or an edit since
# the last configure shows in --version.
#
#   cmake -DVERSION=x.y.z -DSOURCE_DIR=... -DOUTPUT=.../quorven_version.h
#         [-DGIT_EXECUTABLE=...] -P write_version_header.cmake
#
# The text is the release, followed by "git describe --always --dirty" in
# parentheses when the source tree is a checkout of its own; a tree
# unpacked from an archive (even inside some other checkout) shows the
# release alone. The header is rewritten only when the text changes, so a
# build with nothing new recompiles nothing.
set(text "${VERSION}")
if(GIT_EXECUTABLE)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(top_status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(top_status EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty
                    OUTPUT_VARIABLE describe RESULT_VARIABLE describe_status
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(describe_status EQUAL 0 AND NOT describe STREQUAL "")
      set(text "${VERSION} (${describe})")
    endif()
  endif()
endif()

set(content "// Made by the build: the release, and the commit of a build from a checkout.
#pragma once

constexpr const char* kQuorvenVersion = \"${text}\";
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
