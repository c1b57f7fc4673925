/*
 * Hands the command line to the runner; its result is the exit status.
 */
#include "shell/desktop_shell.h"
#include "shell/run.h"

int main(int argc, char** argv) { return velmora::shell::run(argc, argv, velmora::shell::run_desktop_shell); }
