// Test-only LD_PRELOAD library that injects faults into one run of the
// program, on the example file alone, whichever of the system's entry points
// the libraries use for it. The write phase opens that file for writing and
// the read phase opens it read-only; every setting is optional:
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
#include <sys/uio.h>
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

// Opens through the next `function`, an open or an openat (at: takes dir_fd).
static int Open(const char* function, const int at, int dir_fd,
                const char* path, int flags, mode_t mode) {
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
  int fd = -1;
  if (at) {
    int (*const next)(int, const char*, int, ...) = Next(function);
    fd = next(dir_fd, path, flags, mode);
  } else {
    int (*const next)(const char*, int, ...) = Next(function);
    fd = next(path, flags, mode);
  }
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

// Every entry point through which a build of libarrow may open, read, write
// or close the file: builds differ (one reads through pread, another through
// pread64 or the fortified __read_chk), and a call that escapes this library
// would leave its faults untried.

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  return Open("open", 0, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  return Open("open64", 0, AT_FDCWD, path, flags, mode);
}

int openat(int dir_fd, const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  return Open("openat", 1, dir_fd, path, flags, mode);
}

int openat64(int dir_fd, const char* path, int flags, ...) {
  mode_t mode = 0;
  OPEN_MODE(flags, mode);
  return Open("openat64", 1, dir_fd, path, flags, mode);
}

// The fortified forms, called where the flags create no file; they only
// check the flags before they open, so they open as the plain forms do.
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dir_fd, const char* path, int flags);
int __openat64_2(int dir_fd, const char* path, int flags);

int __open_2(const char* path, int flags) {
  return Open("open", 0, AT_FDCWD, path, flags, 0);
}
int __open64_2(const char* path, int flags) {
  return Open("open64", 0, AT_FDCWD, path, flags, 0);
}
int __openat_2(int dir_fd, const char* path, int flags) {
  return Open("openat", 1, dir_fd, path, flags, 0);
}
int __openat64_2(int dir_fd, const char* path, int flags) {
  return Open("openat64", 1, dir_fd, path, flags, 0);
}

int close(int fd) {
  if (fd == write_fd) write_fd = -1;
  if (fd == read_fd) read_fd = -1;
  int (*const next)(int) = Next("close");
  return next(fd);
}

// Counts a call on the file and returns 1 when it is to fail.
static int WriteFails(const int fd) {
  return fd == write_fd && CallFault("FAULT_WRITE", ++writes);
}
static int ReadFails(const int fd) {
  return fd == read_fd && CallFault("FAULT_READ", ++reads);
}

// Defines NAME(PARAMETERS) that counts the call, fails it when the fault
// setting names it, and otherwise calls the next NAME with ARGUMENTS.
#define WRAP(FAILS, NAME, PARAMETERS, ARGUMENTS)   \
  ssize_t NAME PARAMETERS {                        \
    if (FAILS(fd)) return -1;                      \
    ssize_t(*const next) PARAMETERS = Next(#NAME); \
    return next ARGUMENTS;                         \
  }

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size);
ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset,
                    size_t size);
ssize_t __pread64_chk(int fd, void* buffer, size_t count, off64_t offset,
                      size_t size);

WRAP(ReadFails, read, (int fd, void* buffer, size_t count), (fd, buffer, count))
WRAP(ReadFails, __read_chk, (int fd, void* buffer, size_t count, size_t size),
     (fd, buffer, count, size))
WRAP(ReadFails, pread, (int fd, void* buffer, size_t count, off_t offset),
     (fd, buffer, count, offset))
WRAP(ReadFails, pread64, (int fd, void* buffer, size_t count, off64_t offset),
     (fd, buffer, count, offset))
WRAP(ReadFails, __pread_chk,
     (int fd, void* buffer, size_t count, off_t offset, size_t size),
     (fd, buffer, count, offset, size))
WRAP(ReadFails, __pread64_chk,
     (int fd, void* buffer, size_t count, off64_t offset, size_t size),
     (fd, buffer, count, offset, size))
WRAP(ReadFails, readv, (int fd, const struct iovec* iov, int iov_count),
     (fd, iov, iov_count))
WRAP(ReadFails, preadv,
     (int fd, const struct iovec* iov, int iov_count, off_t offset),
     (fd, iov, iov_count, offset))
WRAP(ReadFails, preadv64,
     (int fd, const struct iovec* iov, int iov_count, off64_t offset),
     (fd, iov, iov_count, offset))
WRAP(ReadFails, preadv2,
     (int fd, const struct iovec* iov, int iov_count, off_t offset, int flags),
     (fd, iov, iov_count, offset, flags))
WRAP(ReadFails, preadv64v2,
     (int fd, const struct iovec* iov, int iov_count, off64_t offset,
      int flags),
     (fd, iov, iov_count, offset, flags))

WRAP(WriteFails, write, (int fd, const void* buffer, size_t count),
     (fd, buffer, count))
WRAP(WriteFails, pwrite,
     (int fd, const void* buffer, size_t count, off_t offset),
     (fd, buffer, count, offset))
WRAP(WriteFails, pwrite64,
     (int fd, const void* buffer, size_t count, off64_t offset),
     (fd, buffer, count, offset))
WRAP(WriteFails, writev, (int fd, const struct iovec* iov, int iov_count),
     (fd, iov, iov_count))
WRAP(WriteFails, pwritev,
     (int fd, const struct iovec* iov, int iov_count, off_t offset),
     (fd, iov, iov_count, offset))
WRAP(WriteFails, pwritev64,
     (int fd, const struct iovec* iov, int iov_count, off64_t offset),
     (fd, iov, iov_count, offset))
WRAP(WriteFails, pwritev2,
     (int fd, const struct iovec* iov, int iov_count, off_t offset, int flags),
     (fd, iov, iov_count, offset, flags))
WRAP(WriteFails, pwritev64v2,
     (int fd, const struct iovec* iov, int iov_count, off64_t offset,
      int flags),
     (fd, iov, iov_count, offset, flags))

__attribute__((destructor)) static void ReportCounts(void) {
  const char* path = getenv("FAULT_COUNT_TO");
  if (path == NULL) return;
  FILE* const out = fopen(path, "w");
  if (out == NULL) return;
  fprintf(out, "%ld %ld\n", writes, reads);
  fclose(out);
}
