// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/command_output.h"

namespace command_output {

namespace {

std::string ReadAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

}  // namespace

CommandOutput RunCommand(CommandEntry entry, const std::vector<std::string>& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = entry(arguments, out, err);
    return CommandOutput{status, ReadAll(out), ReadAll(err)};
}

}  // namespace command_output
