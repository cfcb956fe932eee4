/* The version macros, the library's run-time version and the project's version agree. */
#include <stdio.h>
#include <string.h>

#include <quorvel/quorvel.h>

int main(void) {
  /* Three 32-bit ints of at most 11 characters, two dots and the end byte make 36, so the text is
     never cut. */
  char formed[64];
  snprintf(formed, sizeof formed, "%d.%d.%d", QUORVEL_VERSION_MAJOR, QUORVEL_VERSION_MINOR, QUORVEL_VERSION_PATCH);
  const char* versions[][2] = {
      {"the macros", formed},
      {"QUORVEL_VERSION_STRING", QUORVEL_VERSION_STRING},
      {"quorvel_version()", quorvel_version()},
  };
  int failures = 0;
  for (size_t k = 0; k < sizeof versions / sizeof versions[0]; k++) {
    /* A mismatch doesn't stop the loop, so one run names every source that disagrees. */
    if (strcmp(versions[k][1], PROJECT_VERSION) != 0) {
      fprintf(stderr, "%s give %s, the project is %s\n", versions[k][0], versions[k][1], PROJECT_VERSION);
      failures++;
    }
  }
  return failures != 0;
}
