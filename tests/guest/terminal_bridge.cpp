// The guest program's terminal on the host: run by the terminal harness on
// its pseudo-terminal, it connects to the socket of the guest's ttyS2 and
// copies bytes both ways unchanged, so the harness's emulator shows what
// the program in the guest draws and answers its requests.
//
//   guest_terminal_bridge SOCKET
//
// Once connected it prints "bridge connected" (the test waits for it before
// the program starts: the guest drops its terminal's output while no one is
// connected). Ends when either side closes.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool CopyOnce(int from, int to) {
  char buffer[4096];
  const ssize_t n = ::read(from, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  for (ssize_t done = 0; done < n;) {
    const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += w;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) return 2;
  std::strcpy(address.sun_path, argv[1]);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0 || ::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return 1;
  // Every byte as it is: the program in the guest does its own terminal
  // handling on its raw ttyS2.
  termios raw{};
  if (::tcgetattr(STDIN_FILENO, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  const char ready[] = "bridge connected\r\n";
  if (::write(STDOUT_FILENO, ready, sizeof ready - 1) < 0) return 1;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {sock, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents != 0 && !CopyOnce(STDIN_FILENO, sock)) return 0;
    if (fds[1].revents != 0 && !CopyOnce(sock, STDOUT_FILENO)) return 0;
  }
}
