/*
 * Passes the command line to run_rank_tool and exits with the status it returns.
 */
#include "rank_tool.h"

int main(int argc, char** argv) { return run_rank_tool(argc, argv); }
