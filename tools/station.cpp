// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-station: the station that runs itself, under systemd or by hand.
#include <getopt.h>

#include <cstdio>
#include <string>

#include "platform/runtime.h"
#include "quorven_version.h"
#include "station/station_run.h"

namespace {

// Turns the command line into one value, the station file's path, and hands it to the station's
// run, whose result goes to the program's exit. Help and version end with status 0 before the
// station starts, and a command line error ends with status 2.
constexpr const char* kUsage =
    "Usage: quorven-station [--config FILE]\n"
    "  or:  quorven-station --help | --version\n"
    "Holds the TNC day and night: records every byte into the day's capture,\n"
    "archives every frame, serves the KISS frames to viewers and forwards the\n"
    "frames of satellites with a NORAD number to SiDS servers.\n"
    "\n"
    "  -c, --config FILE  the station file (default $XDG_CONFIG_HOME/quorven/\n"
    "                     station.toml, then /etc/quorven/station.toml)\n"
    "  -h, --help         show this text and exit\n"
    "  -V, --version      show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    // The null flag fields make getopt_long return the letter, so long and short forms share one
    // case; the zero entry ends the table.
    static const option kOptions[] = {
        {"config", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    // Stays empty without --config; if the option is repeated, the last one wins.
    std::string config;
    opterr = 0;
    // The leading colon makes a missing value return ':' instead of '?', so it gets its own
    // message.
    for (int option; (option = getopt_long(argc, argv, ":c:hV", kOptions, nullptr)) != -1;) {
        switch (option) {
            case 'c': config = optarg; break;
            case 'h': std::fputs(kUsage, stdout); return 0;
            case 'V': std::printf("quorven-station %s\n", kQuorvenVersion); return 0;
            case ':':
                std::fprintf(stderr, "quorven-station: %s needs a value\n", argv[optind - 1]);
                return 2;
            default:
                std::fprintf(stderr, "quorven-station: unknown option %s (see --help)\n", argv[optind - 1]);
                return 2;
        }
    }
    // getopt_long moves operands behind the options, so "x -c f" still stops here, naming x.
    if (optind < argc) {
        std::fprintf(stderr, "quorven-station: unexpected argument %s (see --help)\n", argv[optind]);
        return 2;
    }
    platform::ExitProgram(station::RunStation(config));
}
