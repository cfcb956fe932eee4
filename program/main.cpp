/*
 * Hands control to the command loop and returns its exit status.
 */
#include "command_loop.h"

int main() { return run_command_loop(); }
