#include "io/terminal.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace zorv {

std::optional<std::string> askOnTerminal(const char* prompt) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  // Echo goes off (and what was typed before is dropped) before the prompt
  // shows, so that nothing typed after it is echoed or lost.
  termios saved{};
  const bool echoOff = tcgetattr(tty, &saved) == 0;
  if (echoOff) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  [[maybe_unused]] ssize_t n = write(tty, prompt, std::strlen(prompt));
  std::string line;
  char c;
  bool ended = false;
  while ((n = read(tty, &c, 1)) == 1) {
    if (c == '\n') {
      ended = true;
      break;
    }
    line += c;
  }
  if (echoOff) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  if (!ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace zorv
