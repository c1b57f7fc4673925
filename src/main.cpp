#include "shell/run.h"

int main(int argc, char** argv) { return velmora::shell::run(argc, argv); }
