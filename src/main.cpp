#include "control/startup.h"

int main(int argc, char** argv) { control::StartUp(argc, argv); }
