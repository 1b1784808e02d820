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
//   GET  /api/universal             what the device tells by the universal commands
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
//   POST /api/universal             {"name": "tag", "value": "..."}: writes a universal text
//   POST /api/download              {"dataset": {...}}: check, then write
//   POST /api/compare               {"dataset": {...}}: the data set beside the device
//                                   (rows, differ, and skipped: values not compared)
//   POST /api/observe               {"on": true|false}: live values as events
//
//   POST /api/login                 {"token": "..."}: a session (beyond loopback)
//   POST /api/logout                ends the session
//
// Who may ask. A request must name this server in its Host header (the
// listen address, a loopback name, or a name of `allow_hosts`, with the
// port), else it is refused with 421 and gets nothing, the page and its token
// included: a page of another site that has its name pointed at this
// computer (DNS rebinding) reaches nothing. Requests that change something,
// and the event stream, are refused (403) when the browser says they come
// from another origin (Origin, else Referer).
//
// On loopback the page carries the server's token, and every POST carries it
// in the header X-VLK-Token (else 403). Beyond loopback (`login`) the page
// carries no token: every route but the page and its files needs a session,
// which POST /api/login with the token gives as an HttpOnly, SameSite=Strict
// cookie (Secure over HTTPS); X-VLK-Token is taken instead of the cookie. A
// wrong token is answered only after a pause. Over HTTPS (`tls`) or, when
// `insecure_http` allows it, plain HTTP.
//
// Bounds. A body is read only for a POST with the right to send it, up to
// `max_body_bytes` (else 413), and goes through the shared JSON reader with
// its limits on nesting and elements (400 or 413 with a JSON message);
// nothing is done with a body that breaks one. A read names each variable at
// most once. At most `max_event_streams` event streams are open at once
// (else 503); each gets a heartbeat and ends when its client goes. The
// listener's time and size limits are ServerOptions::listener (see
// http_server.h).
//
// Errors are JSON {"error": "..."}: 400 for a wrong request (a value the
// variable does not take, a locked variable, a method not available now),
// 401 without a session, 403 without the token or from another origin,
// 404 for a name that is nothing, 409 when the device refused (a download:
// with what was done and "problems"), 413 for a body too large, 421 for a
// foreign Host, 502 when the device did not answer, 503 while another
// request (or another program, for a simulated transmitter) holds the
// device or too many streams are open. A simulated transmitter's state file
// is held only while a request works on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "web/device.h"
#include "web/limits.h"
#include "web/tls.h"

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

  // More names the Host header may give (a reverse proxy's), any port.
  std::vector<std::string> allow_hosts;
  // HTTPS with this context; null: plain HTTP, which beyond loopback Start
  // refuses unless `insecure_http`.
  std::shared_ptr<TlsContext> tls;
  bool insecure_http = false;
  // Sessions and a login for every route: unset, beyond loopback only
  // (tests set it on loopback).
  std::optional<bool> login;
  // How long the answer to a wrong token waits.
  std::chrono::milliseconds wrong_token_pause{1000};
  // Request bodies.
  std::size_t max_body_bytes = std::size_t{4} << 20;
  std::size_t max_body_depth = 32;
  std::size_t max_body_elements = 100000;
  // Event streams open at once, and the pause after which an idle stream
  // gets a heartbeat line.
  std::size_t max_event_streams = 64;
  std::chrono::milliseconds heartbeat{15000};
  ListenerLimits listener;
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

  // Binds and serves on a thread of its own; std::runtime_error naming the
  // address when it cannot be bound (a port in use among them), or when
  // plain HTTP beyond loopback was not allowed.
  void Start();
  void Stop();

  int port() const;
  const std::string& token() const;
  // On loopback the page carries the token; elsewhere the user logs in.
  bool token_in_page() const;
  bool tls() const;
  std::string url() const;
  // Event streams and connections open now.
  std::size_t event_streams() const;
  std::size_t connections() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ddhost serve: starts, prints where to go (the token when the page asks for
// it, the certificate's fingerprint over HTTPS, a warning over plain HTTP
// beyond loopback) and serves until SIGINT or SIGTERM. Returns the exit
// status.
int Serve(Device& device, ServerOptions options, std::ostream& out, std::ostream& err);

}  // namespace vlk::web
