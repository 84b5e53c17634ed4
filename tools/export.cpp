// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-export: a raw capture as CSV or JSON Lines, and plots of it.
#include <cstdio>
#include <string>
#include <vector>

#include "control/station_file.h"
#include "export/export_command.h"

int main(int argc, char** argv) {
    if (const auto status = control::TakeStationFileDefaults("quorven-export")) return *status;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return exporter::RunExport(arguments, stdout, stderr);
}
