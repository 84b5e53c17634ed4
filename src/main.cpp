// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdlib>
#include <string>

#include "archive/archive_location.h"
#include "archive/live_archive.h"
#include "control/program.h"
#include "control/program_options.h"
#include "control/startup.h"
#include "chain/station_file.h"

int main(int /*argc*/, char** argv) {
    std::string device;
    if (const auto status = control::TakeDeviceOption(argv, device)) return *status;
    if (const auto status = control::AnswerInformationOption(argv, stdout)) return *status;
    if (const auto status = chain::TakeStationFileDefaults("quorven", device)) return *status;
    // Never destroyed: the run ends in an exit, whose hooks still reach it.
    control::Program& program = *new control::Program;
    program.settings.device = device;
    // The archive is opt-in: QUORVEN_ARCHIVE names a file or a server.
    const char* archive = std::getenv("QUORVEN_ARCHIVE");
    if (archive != nullptr && archive[0] != '\0') {
        archive::StartProgramArchive(archive, archive::DefaultStationName(),
                                     [&program](const chain::HandledFrameSink* sink) { program.sink = sink; });
    }
    control::StartUp(program, argv);
}
