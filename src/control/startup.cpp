// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: from the command line to the main loop.
//
// Everything the scan and the report print goes to standard output, which
// while the display runs on the terminal lands on page 0 at its cursor, as
// printed text did on the PC.
#include "control/startup.h"
#include "platform/idle.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "chain/capture_tap.h"
#include "control/frame_handling.h"
#include "control/main_loop.h"
#include "control/settings.h"
#include "decode/satellite_config.h"
#include "link/tnc_control.h"
#include "platform/conio.h"
#include "platform/runtime.h"
#include "platform/serial_port.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "screen/console_screen.h"

namespace control {

namespace {

constexpr const char* kDefaultTimeZone = "EST5EDT";

// A POSIX rule: a zone name of three or more letters (or one in <...>),
// then the hours west of Greenwich.
bool IsPosixRule(const char* tz) {
    const char* p = tz;
    if (*p == '<') {
        const char* close = std::strchr(p, '>');
        if (close == nullptr || close - p < 4) return false;
        p = close + 1;
    } else {
        int letters = 0;
        while (std::isalpha(static_cast<unsigned char>(*p))) {
            ++p;
            ++letters;
        }
        if (letters < 3) return false;
    }
    if (*p == '+' || *p == '-') ++p;
    return std::isdigit(static_cast<unsigned char>(*p)) != 0;
}

// glibc takes an unknown zone name silently as UTC, so the name is looked
// up in the zone database before it is trusted.
bool IsInstalledZone(const char* tz) {
    if (*tz == ':') ++tz;
    if (*tz == '\0' || std::strstr(tz, "..") != nullptr) return false;
    std::string path;
    if (*tz == '/') {
        path = tz;
    } else {
        const char* dir = std::getenv("TZDIR");
        path = std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + tz;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

struct DelaySwitch {
    char letter;
    const char* name;
    long lowest;
    long highest;
};

constexpr DelaySwitch kDelaySwitches[] = {
    {'T', "Transmit Delay", 1, 99},
    {'B', "Break Delay", 1, 10},
    {'R', "Restart Delay", 1, 60},
    {'E', "End Delay", 1, 10},
};

// The standard decimal conversion, kept inside int as the messages print it.
int DecimalValue(const char* text) {
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int CurrentDelay(const Settings& settings, char letter) {
    switch (letter) {
        case 'T': return settings.transmitDelay;
        case 'B': return settings.breakDelay;
        case 'R': return settings.restartDelay;
        default: return settings.endDelay;
    }
}

void StoreDelay(Settings& settings, char letter, int value) {
    switch (letter) {
        case 'T': settings.transmitDelay = static_cast<int16_t>(value); break;
        case 'B': settings.breakDelay = value; break;
        case 'R': settings.restartDelay = value; break;
        default: settings.endDelay = value; break;
    }
}

void ScanDelaySwitch(const DelaySwitch& delay, const char* digits, Settings& settings) {
    int previous = CurrentDelay(settings, delay.letter);
    int value = DecimalValue(digits);
    if (value >= delay.lowest && value <= delay.highest) {
        StoreDelay(settings, delay.letter, value);
        return;
    }
    platform::PrintOut("%s /%c%i is out of range\n\n", delay.name, delay.letter, value);
    StoreDelay(settings, delay.letter, previous);
    platform::PrintOut("Using /%c default value of %i\n\n", delay.letter, previous);
}

void ScanSwitch(char* argument, Settings& settings) {
    for (char* p = argument; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    for (const DelaySwitch& delay : kDelaySwitches) {
        if (argument[1] == delay.letter) {
            ScanDelaySwitch(delay, argument + 2, settings);
            if (delay.letter == 'T') settings.transmitDelayGiven = true;
            return;
        }
    }
    platform::PrintOut("\n\nInvalid /? found!\n check format...\n   using default settings\n");
}

}  // namespace

void InitialiseTimeZone() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr || *tz == '\0' || !(IsPosixRule(tz) || IsInstalledZone(tz))) {
        platform::SetProgramTimeZone(kDefaultTimeZone);
        return;
    }
    ::tzset();
}

void ParseCommandLine(char** argv, Settings& settings) {
    for (int i = 1; argv[i] != nullptr; ++i) {
        char* argument = argv[i];
        argument[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
        switch (argument[0]) {
            case 'C': settings.portSpec = argument; break;
            case 'D': settings.desqviewMode = true; break;
            case 'T': settings.recordTimeData = true; break;
            case '?': ShowHelpScreen();
            case '/': ScanSwitch(argument, settings); break;
            default: break;
        }
    }
}

void ShowHelpScreen() {
    static const char* const kOptionLines[] = {
        "C          COM Port                      COM2:9600,N,8,1\n\r",
        "D          Using Desqview                D\n\r",
        "T          Record Time Data              T\n\r",
        "/B         Break Delay                   /B5  (5 second delay)\n\r",
        "/T         Transmit Delay                /T10 (10 second delay)\n\r",
        "/R         Restart Delay                 /R60 (60 second delay)\n\r",
        "/E         End Delay                     /E1  (1 second delay)\n\r",
        "?          Help (This Display)           ?\n\r",
        "\n\r\n\rExample:\n\r\n\r",
        "QUORVEN COM1:4800,N,8,1 /R35 \n\r\n\r",
        "Comm Port 1, 4800 baud, No Parity, 8 bits, 1 stop\n\rRestart Delay of 40 seconds \n\r\n\r\n\r",
    };
    screen::UseWindow(screen::kWholeScreen);
    platform::ClrScr();
    platform::GotoXY(1, 5);
    platform::CPuts("QUORVEN Command Line Arguments");
    platform::GotoXY(1, 7);
    platform::CPuts("Option     Meaning                       Usage Example");
    platform::GotoXY(1, 9);
    for (const char* line : kOptionLines) platform::CPuts(line);
    platform::ExitProgram(platform::kExitHelp);
}

void ReportConfiguration(Program& program) {
    Settings& settings = program.settings;
    platform::PrintOut("QUORVEN %s \n\n", kBuildCode);
    platform::PrintOut("CONFIGURATION DATA\n\n");
    const std::string failure = chain::OpenPortForCapture(program.capture, program.live, settings.portSpec.data(),
                                                            settings.device);
    if (!failure.empty()) {
        platform::PrintFatal(platform::StandardStream::kError, "%s\n", failure.c_str());
        platform::ExitProgram(platform::kExitFatal);
    }
    platform::PrintOut("Transmit Delay: %2i ms\n", settings.transmitDelay * 10);
    platform::PrintOut("Break Delay: %2i sec\n", static_cast<int>(settings.breakDelay));
    platform::PrintOut("Restart Delay: %2i sec\n", static_cast<int>(settings.restartDelay));
    platform::PrintOut("End Delay: %2i sec\n", static_cast<int>(settings.endDelay));
}

void BreakHandler(int signalNumber) {
    // Re-arming after the ignore is what keeps a second Ctrl-C harmless too.
    std::signal(signalNumber, SIG_IGN);
    std::signal(SIGINT, BreakHandler);
}

void InstallBreakHandler() { std::signal(SIGINT, BreakHandler); }

void RestoreBreakHandler() { std::signal(SIGINT, SIG_DFL); }

void StartUp(Program& program, char** argv) {
    Settings& settings = program.settings;
    const std::string refusal = platform::StartTerminal();
    if (!refusal.empty()) {
        platform::PrintError("%s\n", refusal.c_str());
        platform::ExitProgram(platform::kExitFatal);
    }
    platform::InstallTerminationHandlers();

    platform::ClrScr();
    for (uint8_t page = screen::kTelemetryPage; page < platform::kPageCount; ++page) screen::ClearPage(page);
    InitialiseTimeZone();
    ParseCommandLine(argv, settings);
    InstallBreakHandler();
    ReportConfiguration(program);
    const int16_t port = program.live.opened.port;
    const bool kissOnly = platform::SerialDeviceKissOnly(port);
    serial::StartTnc(port,
                     {settings.transmitDelay, settings.breakDelay, settings.restartDelay, kissOnly,
                      settings.transmitDelayGiven},
                     platform::WaitSecondsFrom);
    if (kissOnly) {
        // Nothing was waited for, so nobody has seen the report yet (nor a
        // switch refused, which changes what is sent): it stays above the
        // first frames, which scroll it away, and the menu clears row 25
        // alone.
        screen::UseWindow(screen::kMenuWindow);
    } else {
        platform::ClrScr();
    }
    screen::DrawMenuLine();
    decode::ClearConfigurationTables(program.context);
    program.context.RecordsClocks = settings.recordTimeData;
    RunMainLoop(program);
}

}  // namespace control
