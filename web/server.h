// The web configurator's HTTP server: one page and a JSON API over a Device,
// with server-sent events for progress, prompts and live values.
//
//   GET  /                          the page (with the request token on loopback)
//   GET  /assets/NAME               the page's scripts and styles
//   GET  /api/identity              who the device is, the access level
//   GET  /api/menu/NAME?read=1      a menu with its entries (read=1: from the device;
//        &lang=LL                   methods not valid now with their condition in LL)
//   GET  /api/variable/NAME         one variable (read from the device when not held yet)
//   GET  /api/method/NAME?lang=LL   a method's label, help and validity (when it is
//                                   not valid, the condition in words in LL)
//   GET  /api/table/lin|dip         a table as the host holds it
//   GET  /api/observe               one sample of the live values
//   GET  /api/status?lang=LL        the device's status: summary in LL, the set
//                                   bits by kind, every bit, the primary variable
//   GET  /api/find?q=TEXT           variables, methods and menus that TEXT names,
//                                   with their menu paths and values
//   GET  /api/words?lang=LL         the page's own words in LL
//   GET  /api/events                server-sent events: progress, status, transfer,
//                                   prompt, method, observe, device (the device
//                                   restarted, its configuration changed, another
//                                   program changed it)
//   POST /api/token                 checks the token (204)
//   POST /api/read                  {"names": [...]}: read from the device
//   POST /api/variable/NAME         {"value": v, "offline": false}: check and write
//   POST /api/unlock                {"code": n}; POST /api/lock
//   POST /api/method/NAME           runs a method (prompts go out as events)
//   POST /api/prompt/ID             {"ok": true|false}: answers a prompt
//   POST /api/table/lin|dip/read    read the table from the device
//   POST /api/table/lin|dip/write   {"points": [[x, y] x 32]}: write it
//   POST /api/upload                the device's parameters as a data set
//   POST /api/download              {"dataset": {...}}: check, then write
//   POST /api/compare               {"dataset": {...}}: the data set beside the device
//                                   (rows, differ, and skipped: values not compared)
//   POST /api/observe               {"on": true|false}: live values as events
//
// Every POST carries the header X-VLK-Token with the server's token; without
// it the answer is 403. Errors are JSON {"error": "..."}: 400 for a wrong
// request (a value the variable does not take, a locked variable, a method
// not available now), 404 for a name that is nothing, 409 when the device
// refused (a download: with what was done and "problems"), 502 when it did
// not answer, 503 while another request (or another program, for a simulated
// transmitter) holds the device. A simulated transmitter's state file is held
// only while a request works on it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "web/device.h"

namespace vlk::web {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  // Empty: a fresh random token.
  std::string token;
  // Called before each sample of live values (the simulated transmitter's
  // clock follows the wall clock through it).
  std::function<void()> tick;
  std::chrono::milliseconds observe_interval{500};
  // How long a request waits for the device while another one uses it.
  std::chrono::milliseconds busy_wait{20000};
  // How long a method waits for the answer to a prompt; then it is cancelled.
  std::chrono::milliseconds prompt_wait{std::chrono::minutes(10)};
};

// Whether `host` is a loopback address (127.0.0.0/8, ::1, localhost).
bool IsLoopback(const std::string& host);
// 32 hex digits from the system's random source.
std::string NewToken();

class Server {
 public:
  Server(Device& device, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and serves on a thread of its own; std::runtime_error when the
  // address cannot be bound.
  void Start();
  void Stop();

  int port() const;
  const std::string& token() const;
  // On loopback the page carries the token; elsewhere the user types it.
  bool token_in_page() const;
  std::string url() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ddhost serve: starts, prints where to go (and the token when the page asks
// for it) and serves until SIGINT or SIGTERM. Returns the exit status.
int Serve(Device& device, ServerOptions options, std::ostream& out, std::ostream& err);

}  // namespace vlk::web
