// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-export: a raw capture as CSV or JSON Lines, and plots of it.
#include <cstdio>
#include <string>
#include <vector>

#include "export/export_command.h"
#include "chain/station_file.h"

int main(int argc, char** argv) {
    if (const auto status = chain::TakeStationFileDefaults("quorven-export")) return *status;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return exporter::RunExport(arguments, stdout, stderr);
}
