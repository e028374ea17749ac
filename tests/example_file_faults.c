// Test-only LD_PRELOAD library that injects faults into one run of the
// program, on the example file alone. The write phase opens that file for
// writing and the read phase opens it read-only; every setting is optional:
//   FAULT_OPEN_WRITE=ERRNO    the write phase's open fails with ERRNO
//   FAULT_OPEN_READ=ERRNO     the read phase's open fails with ERRNO
//   FAULT_WRITE=K:ERRNO       the K-th write to the file (from 1) fails
//   FAULT_READ=K:ERRNO        the K-th read from the file (from 1) fails
//   REPLACE_BEFORE_READ=PATH  PATH is renamed over the file just before the
//                             read phase opens it
//   FAULT_COUNT_TO=PATH       at exit, "WRITES READS" is written to PATH: the
//                             calls made on the file, failed ones included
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
#include <unistd.h>

static const char kExampleFile[] = "parquet_cpp_example.parquet";

static int write_fd = -1;
static int read_fd = -1;
static long writes = 0;
static long reads = 0;

static int IsExampleFile(const char* path) {
  const char* slash = strrchr(path, '/');
  return strcmp(slash != NULL ? slash + 1 : path, kExampleFile) == 0;
}

// Sets errno and returns 1 when the setting NAME=ERRNO is present.
static int OpenFault(const char* name) {
  const char* setting = getenv(name);
  if (setting == NULL) return 0;
  errno = atoi(setting);
  return 1;
}

// Sets errno and returns 1 when the setting NAME=K:ERRNO names this call.
static int CallFault(const char* name, const long call) {
  const char* setting = getenv(name);
  long k = 0;
  int error = 0;
  if (setting == NULL || sscanf(setting, "%ld:%d", &k, &error) != 2 ||
      k != call) {
    return 0;
  }
  errno = error;
  return 1;
}

static void* Next(const char* function) { return dlsym(RTLD_NEXT, function); }

static int Open(const char* function, const char* path, int flags,
                mode_t mode) {
  const int example = IsExampleFile(path);
  const int reading = (flags & O_ACCMODE) == O_RDONLY;
  if (example && reading) {
    const char* replacement = getenv("REPLACE_BEFORE_READ");
    if (replacement != NULL && rename(replacement, path) != 0) {
      perror("example_file_faults: rename");
      abort();
    }
  }
  if (example && OpenFault(reading ? "FAULT_OPEN_READ" : "FAULT_OPEN_WRITE")) {
    return -1;
  }
  int (*const next)(const char*, int, ...) = Next(function);
  const int fd = next(path, flags, mode);
  if (example && fd >= 0) *(reading ? &read_fd : &write_fd) = fd;
  return fd;
}

// The mode argument is there only when the flags create a file.
#define OPEN_MODE(flags, mode)             \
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
  OPEN_MODE(flags, mode);
  return Open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  return Open("open64", path, flags, mode);
}

int close(int fd) {
  if (fd == write_fd) write_fd = -1;
  if (fd == read_fd) read_fd = -1;
  int (*const next)(int) = Next("close");
  return next(fd);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  if (fd == write_fd && CallFault("FAULT_WRITE", ++writes)) return -1;
  ssize_t (*const next)(int, const void*, size_t) = Next("write");
  return next(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (fd == write_fd && CallFault("FAULT_WRITE", ++writes)) return -1;
  ssize_t (*const next)(int, const void*, size_t, off_t) = Next("pwrite");
  return next(fd, buffer, count, offset);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (fd == read_fd && CallFault("FAULT_READ", ++reads)) return -1;
  ssize_t (*const next)(int, void*, size_t) = Next("read");
  return next(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (fd == read_fd && CallFault("FAULT_READ", ++reads)) return -1;
  ssize_t (*const next)(int, void*, size_t, off_t) = Next("pread");
  return next(fd, buffer, count, offset);
}

__attribute__((destructor)) static void ReportCounts(void) {
  const char* path = getenv("FAULT_COUNT_TO");
  if (path == NULL) return;
  FILE* const out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%ld %ld\n", writes, reads);
  fclose(out);
}
