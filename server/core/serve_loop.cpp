#include "serve_loop.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "protocol.h"
#include "server_constants.h"
#include "server_messages.h"

namespace {

// Process-wide so that stop_handler can close it.
volatile sig_atomic_t listen_socket = -1;

fd_set readable_set;

// One extra byte keeps a request of a full REQUEST_SIZE bytes terminated.
char request[REQUEST_SIZE + 1];

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

int wait_readable(int descriptor, int seconds) {
  if (descriptor < 0 || descriptor >= FD_SETSIZE) return -1;
  FD_ZERO(&readable_set);
  FD_SET(descriptor, &readable_set);
  struct timeval timeout;
  timeout.tv_sec = seconds;
  timeout.tv_usec = 0;
  int result = select(descriptor + 1, &readable_set, nullptr, nullptr, seconds != 0 ? &timeout : nullptr);
  if (result <= 0) return result;
  return FD_ISSET(descriptor, &readable_set) ? 1 : 0;
}

void stop_handler(int) {
  if (listen_socket >= 0) close(listen_socket);
  _exit(0);
}

void pipe_handler(int) {
  // Only async-signal-safe calls here; standard output is line-buffered, so
  // everything printed before is already out.
  ssize_t ignored = write(STDOUT_FILENO, MSG_BROKEN_SOCKET, strlen(MSG_BROKEN_SOCKET));
  (void)ignored;
}

void open_listener(void) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    perror(MSG_NO_SOCKET);
    exit(0);
  }
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(SERVER_PORT);
  if (bind(s, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
    perror(MSG_BAD_BINDING);
    close(s);
    exit(0);
  }
  listen_socket = s;
  install(SIGINT, stop_handler);
  install(SIGTERM, stop_handler);
  install(SIGPIPE, pipe_handler);
  if (listen(s, LISTEN_BACKLOG) != 0) {
    perror(MSG_NO_LISTEN);
    close(s);
    exit(0);
  }
}

void serve_forever(void) {
  for (;;) {
    fputs(MSG_WAITING, stdout);
    if (wait_readable(listen_socket, 0) != 1) continue;
    int connection = accept(listen_socket, nullptr, nullptr);
    // A failed accept or read leaves the request empty: it is then served as
    // an unknown command, which sends nothing.
    memset(request, 0, sizeof request);
    if (connection >= 0) {
      ssize_t got = read(connection, request, REQUEST_SIZE);
      (void)got;
    }
    printf(MSG_GOT_REQUEST, request);
    handle_request(connection, request);
    if (connection >= 0) close(connection);
  }
}
