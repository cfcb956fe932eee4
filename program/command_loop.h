/* The interactive program: banner, then prompt and one word per pass until "/e" or the
   end of input. Reads stdin, writes stdout. Returns the exit status: 0, or 1 when a
   write to stdout failed, which ends the dialogue after one line on stderr naming the
   error. */
#ifndef QUORVEL_COMMAND_LOOP_H
#define QUORVEL_COMMAND_LOOP_H

#ifdef __cplusplus
extern "C" {
#endif

int run_command_loop(void);

#ifdef __cplusplus
}
#endif

#endif
