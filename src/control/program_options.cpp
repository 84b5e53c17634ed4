// SPDX-License-Identifier: GPL-3.0-or-later
// The usage text and the version, for --help, -h, --version and -V.
#include "control/program_options.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "control/startup.h"
#include "decode/satellite_files.h"
#include "platform/runtime.h"
#include "quorven_version.h"

namespace control {

namespace {

enum class Answer { kUsage, kVersion };

struct InformationOption {
    const char* text;
    Answer answer;
};

constexpr InformationOption kInformationOptions[] = {
    {"--help", Answer::kUsage},
    {"-h", Answer::kUsage},
    {"--version", Answer::kVersion},
    {"-V", Answer::kVersion},
};

// Kept to one screen of 80 columns, like the help screen it stands beside.
constexpr const char* kUsageHead =
    "Usage: quorven [--device DEVICE] [COMn:BAUD,PARITY,BITS,STOP] [D] [T] [/Tn]\n"
    "               [/Bn] [/Rn] [/En] [?]\n"
    "  or:  quorven --help | --version\n"
    "Puts the TNC on COM1 or COM2 into KISS mode, shows every AX.25 frame it hears\n"
    "and the telemetry of PACSAT, DOVE, WEBER, LUSAT, ITMSAT and IY2SAT.\n"
    "\n"
    "  COMn:B,P,W,S   port and line settings (default COM1:4800,N,8,1); B is 110\n"
    "                 to 9600 by its first two digits, or 19200, 38400, 57600,\n"
    "                 115200 or 230400 in full\n"
    "  D              sleep while no key and no byte waits (else a core stays busy)\n"
    "  T              log the spacecraft clock against the ground clock in\n"
    "                 TIMEDIFF.DAT\n"
    "  /Tn            KISS transmit delay in units of 10 ms, 1 to 99 (default 30)\n"
    "  /Bn /Rn /En    break, restart and end delay in seconds, 1 to 10, 1 to 60\n"
    "                 and 1 to 10 (defaults 1, 6 and 1)\n"
    "  ?              the program's help screen (exit status 1)\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --device DEVICE\n"
    "                 the port's device, in any form QUORVEN_COM1 takes (below);\n"
    "                 it wins over the variable\n"
    "\n"
    "Keys: D capture to a file (again: stop), F decode a capture file, T telemetry\n"
    "page, R console page, U command shell, Q quit.\n"
    "\n"
    "Environment:\n"
    "  QUORVEN_COM1, QUORVEN_COM2  the device of COM1 and COM2:\n"
    "      unset          /dev/ttyS0 and /dev/ttyS1\n"
    "      PATH           a serial device or pseudo-terminal, e.g. /dev/ttyUSB0\n"
    "      tcp:HOST:PORT  a software TNC's KISS TCP port\n"
    "      replay:FILE    a raw capture, played in at the pace of the line settings\n"
    "      kiss:...       any of these, a TNC in KISS mode from power-on: no\n"
    "                     start-up commands or waits (only /Tn is sent), no question\n"
    "                     at Q\n"
    "  QUORVEN_SATELLITES  a directory of satellite files (below)\n"
    "  TZ                  the zone of the clock log (default EST5EDT)\n"
    "  QUORVEN_ARCHIVE     an archive that keeps every frame (quorven-archive(1))\n"
    "\n"
    "The satellite files (PACSAT, PACSAT.CFG, DOVE, ...) are read from the current\n"
    "directory, else from $QUORVEN_SATELLITES, else from\n"
    "  ";
constexpr const char* kUsageTail =
    "\n"
    "\n"
    "Exit status: 0 quit, 1 after ?, 2 a fatal error. See quorven(1).\n";

std::string AnswerText(Answer answer) {
    if (answer == Answer::kVersion) {
        return std::string("quorven ") + kQuorvenVersion + "\nQUORVEN " + kBuildCode + "\n";
    }
    // The installed data directory is the last one looked in.
    const std::vector<std::string> directories = decode::SatelliteDirectories();
    return std::string(kUsageHead) + directories.back() + kUsageTail;
}

}  // namespace

std::optional<int> TakeDeviceOption(char** argv, std::string& device) {
    static constexpr char kOption[] = "--device";
    static constexpr size_t kOptionLength = sizeof kOption - 1;
    int kept = 1;
    for (int i = 1; argv[i] != nullptr; ++i) {
        const char* value = nullptr;
        if (std::strcmp(argv[i], kOption) == 0) {
            value = argv[i + 1] != nullptr ? argv[++i] : "";
        } else if (std::strncmp(argv[i], kOption, kOptionLength) == 0 && argv[i][kOptionLength] == '=') {
            value = argv[i] + kOptionLength + 1;
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        if (value[0] == '\0') {
            std::fprintf(stderr, "quorven: --device needs a device, as QUORVEN_COM1 names one\n");
            return platform::kExitFatal;
        }
        device = value;
    }
    argv[kept] = nullptr;
    return std::nullopt;
}

std::optional<int> AnswerInformationOption(const char* const* argv, std::FILE* out) {
    for (int i = 1; argv[i] != nullptr; ++i) {
        if (argv[i][0] == '?') return std::nullopt;
        for (const InformationOption& option : kInformationOptions) {
            if (std::strcmp(argv[i], option.text) != 0) continue;
            const std::string text = AnswerText(option.answer);
            errno = 0;
            if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) {
                std::fprintf(stderr, "quorven: cannot write the %s: %s\n",
                             option.answer == Answer::kUsage ? "usage text" : "version",
                             std::strerror(errno != 0 ? errno : EIO));
                return platform::kExitFatal;
            }
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace control
