// Test-only LD_PRELOAD library that steps into a run of the program between
// its write phase and its read phase. The read phase is the only one that
// opens the example file read-only; at that open, and only there:
//   STEP_IN_REPLACE_WITH=PATH  first renames PATH over the example file;
//   STEP_IN_FAIL_OPEN=ERRNO    makes the open fail with that errno.
// A replacement that cannot be put in place aborts the run, so that a broken
// test set-up shows as a signal rather than as a read error.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

static const char kExampleFile[] = "parquet_cpp_example.parquet";

static int IsExampleFileReadOpen(const char* path, int flags) {
  const char* slash = strrchr(path, '/');
  const char* name = slash != NULL ? slash + 1 : path;
  return (flags & O_ACCMODE) == O_RDONLY && strcmp(name, kExampleFile) == 0;
}

// Returns 0 to let the open go ahead, -1 with errno set to fail it.
static int StepIn(const char* path) {
  const char* replacement = getenv("STEP_IN_REPLACE_WITH");
  if (replacement != NULL && rename(replacement, path) != 0) {
    perror("step_between_phases: rename");
    abort();
  }
  const char* fail = getenv("STEP_IN_FAIL_OPEN");
  if (fail != NULL) {
    errno = atoi(fail);
    return -1;
  }
  return 0;
}

typedef int (*OpenFunction)(const char*, int, ...);

static int Open(const char* function, const char* path, int flags,
                mode_t mode) {
  if (IsExampleFileReadOpen(path, flags) && StepIn(path) != 0) return -1;
  const OpenFunction next = (OpenFunction)dlsym(RTLD_NEXT, function);
  return next(path, flags, mode);
}

// The mode argument is there only when the flags create a file.
#define MODE_ARGUMENT(flags, mode)         \
  do {                                     \
    if ((flags) & (O_CREAT | O_TMPFILE)) { \
      va_list arguments;                   \
      va_start(arguments, flags);          \
      mode = va_arg(arguments, mode_t);    \
      va_end(arguments);                   \
    }                                      \
  } while (0)

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  MODE_ARGUMENT(flags, mode);
  return Open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  MODE_ARGUMENT(flags, mode);
  return Open("open64", path, flags, mode);
}
