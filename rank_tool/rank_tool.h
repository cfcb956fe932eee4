/* quorvel-rank: the rank (and the determinant) of each matrix named on the command line,
   for scripts. */
#ifndef QUORVEL_RANK_TOOL_H
#define QUORVEL_RANK_TOOL_H

/* Runs the tool as main would: the exit status, 0 when every input was read and ranked, 1
   when any failed, 2 for a usage error. Results go to stdout, errors to stderr. */
int run_rank_tool(int argc, char** argv);

#endif
