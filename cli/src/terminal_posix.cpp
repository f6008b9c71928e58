// The terminal on POSIX systems: /dev/tty, its echo switched off for a phrase and restored on
// every way out.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "failure.h"
#include "phrase.h"
#include "terminal.h"

namespace orvel::tool {
namespace {

// Restored by the signal handler too, so an interrupted prompt never leaves the terminal mute.
int gTtyFd = -1;
termios gSavedTty{};
volatile std::sig_atomic_t gTtyMuted = 0;

}  // namespace

void restoreTty() {
  if (gTtyMuted) {
    ::tcsetattr(gTtyFd, TCSAFLUSH, &gSavedTty);
    gTtyMuted = 0;
  }
}

namespace {

extern "C" void onInterrupt(int sig) {
  restoreTty();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

bool isTerminal(int fd) {
  return ::isatty(fd) == 1;
}

// One line from the terminal with echo off.
TypedLine readMutedLine(std::string_view prompt, PhraseLine& line) {
  gTtyFd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (gTtyFd < 0) throw Failure{std::string(NO_TERMINAL)};
  if (::tcgetattr(gTtyFd, &gSavedTty) != 0) {
    ::close(gTtyFd);
    throw Failure{std::string(NO_TERMINAL)};
  }
  termios muted = gSavedTty;
  muted.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  muted.c_lflag |= ICANON;
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  std::signal(SIGHUP, onInterrupt);
  (void)!::write(gTtyFd, prompt.data(), prompt.size());
  ::tcsetattr(gTtyFd, TCSAFLUSH, &muted);
  gTtyMuted = 1;

  TypedLine typed;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(gTtyFd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      typed.ended = true;
      break;
    }
    if (line.length < sizeof line.bytes)
      line.bytes[line.length++] = c;
    else
      typed.tooLong = true;
    c = 0;
  }
  restoreTty();
  (void)!::write(gTtyFd, "\n", 1);
  ::close(gTtyFd);
  gTtyFd = -1;
  return typed;
}

bool askAtTerminal(std::string_view question) {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) throw Failure{std::string(NO_TERMINAL)};
  (void)!::write(fd, question.data(), question.size());
  std::string answer;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    if (answer.size() < 8) answer += c;
  }
  ::close(fd);
  if (answer.ends_with('\r')) answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

}  // namespace orvel::tool
