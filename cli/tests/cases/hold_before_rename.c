// Loaded into orvel-vault by the output file's case table: the save's final rename never happens.
// The process says so on the file descriptor that ORVEL_HOLD_FD names and waits there, temporary
// file written, until a signal ends it.
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void hold(void) {
  const char* fd = getenv("ORVEL_HOLD_FD");
  if (fd) {
    const char held = 1;
    (void)!write(atoi(fd), &held, 1);
  }
  for (;;) pause();
}

int rename(const char* from, const char* to) {
  (void)from;
  (void)to;
  hold();
  return -1;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  (void)fromDir;
  (void)from;
  (void)toDir;
  (void)to;
  (void)flags;
  hold();
  return -1;
}

int link(const char* from, const char* to) {
  (void)from;
  (void)to;
  hold();
  return -1;
}
