// KVT.exe: serves a folder through the library's server end until it is
// interrupted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "KVT_xfer.h"
#include "password_file.h"
#include "platform.h"

namespace {

constexpr unsigned short DEFAULT_PORT = 50000;
// The account file holds at most this many characters of the login and of
// the password.
constexpr std::size_t ACCOUNT_TEXT_MAX = 32;

void usage(std::FILE *to) {
  std::fprintf(to,
               "Usage: KVT.exe --root DIR [--port N] [--login L --password-file F] [--model M]\n"
               "               [--ssl-answer N]\n"
               "\n"
               "Serves the folder DIR to KVT_xfer clients over TCP on port N (default %u) of\n"
               "every network interface, one connection at a time, on this program's main thread.\n"
               "\n"
               "  --root DIR         the served folder (required); the account file USER.bin lives in it\n"
               "  --port N           the TCP port, 1 to 65535 (default %u)\n"
               "  --login L          the account's login, written to USER.bin with the password:\n"
               "  --password-file F  the first line of the file F, without its line end (LF or\n"
               "                     CR LF), at most 32 characters;\n"
               "  --password P       or P itself, which shows in the process list.\n"
               "                     Without a login and a password the account is read from\n"
               "                     USER.bin in DIR, and when there is none the built-in default\n"
               "                     credential is written\n"
               "  --model M          every session must confirm the model text M (at most 32 characters)\n"
               "  --ssl-answer N     the answer given to every secure-connection request: a number,\n"
               "                     0 refuses, any other value accepts (default 1)\n"
               "  --help             this text\n"
               "\n"
               "A thread of its own polls the change counter and the secure-connection\n"
               "requests: it prints \"CHANGE NOTICE n\" for each new counter value and\n"
               "\"SSL REQUEST ANSWERED N\" for each request it answers.\n"
               "\n"
               "The library's trace lines go to standard output as they are. SIGINT or SIGTERM\n"
               "(Ctrl-C on a Windows console) stops the server and the program exits with 0;\n"
               "a server that cannot start (port in use, bad settings) exits with 1 and its code.\n",
               DEFAULT_PORT, DEFAULT_PORT);
}

std::atomic<bool> interrupted{false};

// Runs on a thread of its own. A stop asked before the run has started
// would be lost, so it is asked again until the process ends.
void on_interrupt() {
  interrupted = true;
  for (;;) {
    server_end();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// What the device application does beside the server: it sees change
// notices and answers secure-connection requests.
std::atomic<bool> poller_stop{false};

void poll_server(std::uint32_t ssl_answer) {
  unsigned char cng = 0, ssl = 0;
  server_cng(&cng);
  server_cng_wait_ssl(&ssl, 0, 0);
  while (!poller_stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    unsigned char now = 0;
    if (server_cng(&now) && now != cng) {
      cng = now;
      std::printf("CHANGE NOTICE %u\n", static_cast<unsigned>(cng));
    }
    if (server_cng_wait_ssl(&now, 0, 0) && now != ssl) {
      ssl = now;
      // The request's pipe exists once the counter has moved.
      if (server_cng_wait_ssl(&now, 1, ssl_answer))
        std::printf("SSL REQUEST ANSWERED %lu\n", static_cast<unsigned long>(ssl_answer));
    }
  }
}

int fail(const char *what) {
  uint32_t code = 0;
  server_errmsg(&code);
  std::fprintf(stderr, "KVT.exe: %s (code 0x%08lx)\n", what, static_cast<unsigned long>(code));
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  // One write per trace line, however stdout is connected.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const char *root = nullptr;
  const char *login = nullptr;
  const char *password = nullptr;
  std::string password_text;
  const char *model = nullptr;
  long port = DEFAULT_PORT;
  std::uint32_t ssl_answer = 1;

  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    const bool has_value = i + 1 < argc;
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      usage(stdout);
      return 0;
    } else if (has_value && std::strcmp(a, "--root") == 0) {
      root = argv[++i];
    } else if (has_value && std::strcmp(a, "--port") == 0) {
      char *end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 1 || port > 65535) {
        std::fprintf(stderr, "KVT.exe: bad port %s\n", argv[i]);
        return 2;
      }
    } else if (has_value && std::strcmp(a, "--login") == 0) {
      login = argv[++i];
    } else if (has_value && std::strcmp(a, "--password") == 0) {
      password_text = argv[++i];
      password = password_text.c_str();
    } else if (has_value && std::strcmp(a, "--password-file") == 0) {
      std::string why;
      if (!read_password_file(argv[++i], ACCOUNT_TEXT_MAX, &password_text, &why)) {
        std::fprintf(stderr, "KVT.exe: %s\n", why.c_str());
        return 2;
      }
      password = password_text.c_str();
    } else if (has_value && std::strcmp(a, "--ssl-answer") == 0) {
      char *end = nullptr;
      unsigned long v = std::strtoul(argv[++i], &end, 0);
      if (*end != '\0' || *argv[i] == '-' || v > 0xFFFFFFFFul) {
        std::fprintf(stderr, "KVT.exe: bad answer %s\n", argv[i]);
        return 2;
      }
      ssl_answer = static_cast<std::uint32_t>(v);
    } else if (has_value && std::strcmp(a, "--model") == 0) {
      model = argv[++i];
    } else {
      std::fprintf(stderr, "KVT.exe: unknown or incomplete option %s\n\n", a);
      usage(stderr);
      return 2;
    }
  }
  if (root == nullptr || (login == nullptr) != (password == nullptr)) {
    usage(stderr);
    return 2;
  }

  if (!plat_on_interrupt(on_interrupt)) {
    std::fprintf(stderr, "KVT.exe: cannot watch for interrupts\n");
    return 1;
  }
  if (!server_current(root)) return fail("bad root folder");
  if (model != nullptr && !server_model(model)) return fail("bad model");
  if (!server_account(login, password)) return fail("account not set");

  std::thread poller(poll_server, ssl_answer);
  server_start(static_cast<unsigned short>(port));
  poller_stop = true;
  poller.join();
  if (interrupted.load()) return 0;
  return fail("server stopped");
}
