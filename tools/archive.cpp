// SPDX-License-Identifier: GPL-3.0-or-later
// quorven-archive: every pass in one archive, what an operator asks of it,
// and its web view.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_command.h"
#include "chain/station_file.h"
#include "web/web_server.h"

int main(int argc, char** argv) {
    if (const auto status = chain::TakeStationFileDefaults("quorven-archive")) return *status;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return archive::RunArchive(arguments, stdout, stderr, web::ServeArchive);
}
