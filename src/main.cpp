#include "control/program_options.h"
#include "control/startup.h"

int main(int argc, char** argv) {
    if (const auto status = control::AnswerInformationOption(argv, stdout)) return *status;
    control::StartUp(argc, argv);
}
