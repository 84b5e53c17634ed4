// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-archive: every pass in one archive, and what an operator asks of it.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_command.h"
#include "chain/station_file.h"

int main(int argc, char** argv) {
    if (const auto status = chain::TakeStationFileDefaults("quorven-archive")) return *status;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return archive::RunArchive(arguments, stdout, stderr);
}
