#include <quorvel/version.h>

// The version the library was built as, whatever headers its caller was compiled with.
extern "C" const char* quorvel_version(void) { return QUORVEL_VERSION_STRING; }
