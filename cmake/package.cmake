# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by `cpack -G DEB` in a release build. The
# libraries the programs link (ncurses, the C++ run-time) are declared by
# dpkg-shlibdeps from the binaries themselves.
# Whoever builds the package maintains it: the names Debian's own tools
# take (DEBFULLNAME, DEBEMAIL), else a placeholder that says so.
if(NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(QUORVEN_DEFAULT_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(QUORVEN_DEFAULT_MAINTAINER "QUORVEN maintainers <quorven@example.org>")
endif()
set(QUORVEN_PACKAGE_MAINTAINER "${QUORVEN_DEFAULT_MAINTAINER}" CACHE STRING
    "Maintainer of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorven)
set(CPACK_PACKAGE_CONTACT "${QUORVEN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
"QUORVEN puts a packet-radio TNC into KISS mode, shows every AX.25 frame it
hears on a console page (whole-orbit-data frames by their count),
recognises PACSAT, DOVE, WEBER, LUSAT, ITMSAT and IY2SAT and shows their
telemetry in engineering units on a telemetry page, records the raw byte
stream and decodes such recordings later, and logs the spacecraft clock
against the ground clock. The TNC may be a serial device, a
pseudo-terminal or a software TNC's KISS TCP port.
.
Four programs: quorven, the terminal itself; quorven-export, which writes
the telemetry of a recording as CSV, JSON Lines and plots;
quorven-archive, which keeps every frame of every pass in SQLite or
PostgreSQL and lists passes, draws series and exports frames and readings;
and quorven-station, a systemd service that holds the TNC unattended,
records and archives every frame, forwards them to SiDS servers and serves
them to viewers over KISS TCP.
Example satellite files, a recorded pass and a script that starts a private
PostgreSQL server to try a network of stations are included.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The first packaging of each release: the Debian revision makes it a
# non-native package, whose changelog is changelog.Debian.gz
# (packaging/debian/changelog, whose first entry names this version).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libpq is loaded at run time, so the library scan cannot find it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5, adduser")
# The postinst makes the system user of quorven-station.service.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
