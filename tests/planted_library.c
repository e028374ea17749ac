// Test-only stand-in for a library the program needs, planted where the
// program must not look for libraries. Linked as a filter of the real
// library, it serves the same symbols, so a run that loads it still
// completes; its initialiser appends the path it was loaded from to the file
// PLANTED_MARKER, which the test then finds.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMark(void) {
  Dl_info self;
  if (dladdr((void*)&LeaveMark, &self) == 0 || self.dli_fname == NULL) {
    self.dli_fname = "(unknown path)";
  }
  const int fd = open(PLANTED_MARKER, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  const size_t length = strlen(self.dli_fname);
  if (write(fd, self.dli_fname, length) == (ssize_t)length) {
    (void)!write(fd, "\n", 1);
  }
  close(fd);
}
