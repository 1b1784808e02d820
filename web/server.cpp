/*
 * Serves the web configurator's page and JSON API over the HttpServer listener and runs them
 * against one Device. Every request first passes Guard, which checks the Host header, the origin,
 * the body's size and the token or session before any route runs. Device routes then go through
 * WithDevice, which lets one request at a time hold the device and maps each kind of exception to
 * an HTTP status. The device's events and prompts reach the page through one Events queue that
 * every /api/events stream reads, and prompt answers come back by POST. A poller thread publishes
 * observe samples while the page asks for them, skipping a sample when the device is held; Start
 * binds and starts both threads, and Stop wakes every waiter before joining them.
 */
#include "web/server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <fmt/core.h>
#include <httplib.h>

#include "configurator/json_reader.h"
#include "configurator/text.h"
#include "web/assets.h"
#include "web/http_server.h"

namespace vlk::web {
namespace {

// The header a request carries the token in; Guard compares it with the server's token.
constexpr const char* kTokenHeader = "X-VLK-Token";
// Marker in index.html, replaced by the token when the page carries it and by nothing when a login
// is needed.
constexpr const char* kTokenPlaceholder = "{{VLK_TOKEN}}";
// Events kept for the streams that have not taken them yet: at most so many,
// and at most so many bytes (the live values go out every interval while the
// page observes, for hours).
constexpr std::size_t kEventsKept = 4096;
constexpr std::size_t kEventBytesKept = 256 * 1024;

// Server-sent events: a numbered queue that every stream reads from.
class Events {
 public:
  // Each event is framed as server-sent-events text once, here, so streams only concatenate;
  // invalid UTF-8 in the data is replaced instead of throwing.
  void Publish(const std::string& type, const Json& data) {
    std::string text =
        "event: " + type + "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
    {
      std::lock_guard lock(mutex_);
      bytes_ += text.size();
      queue_.emplace_back(next_++, std::move(text));
      // At least the newest event always stays, even alone over the byte limit: a 300 KiB event is
      // kept while every older one is dropped.
      while (queue_.size() > 1 && (queue_.size() > kEventsKept || bytes_ > kEventBytesKept)) {
        bytes_ -= queue_.front().second.size();
        queue_.pop_front();
      }
    }
    cv_.notify_all();
  }
  std::uint64_t Latest() {
    std::lock_guard lock(mutex_);
    // next_ starts at 1, so 0 means nothing was published yet; a stream starting from this value
    // sees only later events.
    return next_ - 1;
  }
  // The events after `seen` (waiting up to `wait` for one); false once closed.
  bool Next(std::uint64_t& seen, std::string& out, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Wakes on an event numbered after `seen` or on Close; a timeout returns true with `out`
    // unchanged, which the caller reads as no event.
    cv_.wait_for(lock, wait, [&] { return closed_ || next_ - 1 > seen; });
    if (closed_) return false;
    // Events trimmed from the queue before this stream read them are skipped without notice;
    // `seen` jumps to the newest number.
    for (const auto& [n, text] : queue_)
      if (n > seen) out += text;
    seen = next_ - 1;
    return true;
  }
  // Every stream waiting in Next wakes and gets false from then on, which ends it.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::uint64_t, std::string>> queue_;
  std::size_t bytes_ = 0;
  std::uint64_t next_ = 1;
  bool closed_ = false;
};

// Prompts of method runs waiting for the page's answer.
class Prompts {
 public:
  // Publishes the prompt and waits for its answer (false when none came).
  bool Ask(Events& events, const std::string& text, std::chrono::milliseconds wait) {
    std::uint64_t id;
    {
      std::lock_guard lock(mutex_);
      id = next_++;
      // The entry exists, empty, before the prompt is published, so an answer arriving at once
      // finds it open.
      open_[id] = std::nullopt;
    }
    events.Publish("prompt", Json{{"id", id}, {"text", text}});
    std::unique_lock lock(mutex_);
    // Waits for an answer, for Close, or for `wait`; a timeout or Close leaves the entry empty,
    // which counts as a refusal (false).
    cv_.wait_for(lock, wait, [&] { return closed_ || open_[id].has_value(); });
    bool answer = open_[id].value_or(false);
    open_.erase(id);
    // prompt_closed tells every page to take the prompt down, with the result that was used.
    events.Publish("prompt_closed", Json{{"id", id}, {"ok", answer}});
    return answer;
  }
  bool Answer(std::uint64_t id, bool ok) {
    {
      std::lock_guard lock(mutex_);
      auto it = open_.find(id);
      // Unknown numbers (never asked, or already ended) and a second answer to the same prompt
      // return false, so the first answer wins.
      if (it == open_.end() || it->second) return false;
      it->second = ok;
    }
    cv_.notify_all();
    return true;
  }
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::uint64_t, std::optional<bool>> open_;
  std::uint64_t next_ = 1;
  bool closed_ = false;
};

using Clock = std::chrono::steady_clock;
using HandlerResponse = httplib::Server::HandlerResponse;

constexpr const char* kSessionCookie = "vlk_session";

// Looks at every byte instead of stopping at the first difference, so the time depends on the
// length only; unequal lengths return at once.
bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

void SendJson(httplib::Response& res, int status, const Json& j) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(j.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  // A message that is already a JSON document with an "error" goes as it is.
  auto j = Json::parse(message, nullptr, false);
  // Parsing without exceptions marks bad JSON as discarded; a plain message such as "no such file"
  // goes out as {"error": "no such file"}.
  if (!j.is_discarded() && j.is_object() && j.contains("error")) {
    SendJson(res, status, j);
    return;
  }
  SendJson(res, status, Json{{"error", message}});
}

// Answers with an error and closes the connection afterwards: what the
// client sent after the headers is not read.
HandlerResponse Refuse(httplib::Response& res, int status, const std::string& message) {
  SendError(res, status, message);
  // The header tells the client; CloseAfterResponse makes the listener close the connection even
  // if the client would keep it.
  res.set_header("Connection", "close");
  if (Connection* c = CurrentConnection()) c->CloseAfterResponse();
  return HandlerResponse::Handled;
}

// The name (lower case, an IPv6 address in brackets) and the port of a Host
// header; false when it is not of that form.
bool SplitHost(const std::string& host, std::string& name, std::string& port) {
  std::string rest;
  // e.g. "[::1]:8080" gives "[::1]" and "8080", "Example.org" gives "example.org" and no port;
  // "host:", "[::1]x" or a port of six digits or with a non-digit are refused.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) return false;
    name = host.substr(0, close + 1);
    rest = host.substr(close + 1);
  } else {
    const auto colon = host.find(':');
    name = host.substr(0, colon);
    if (colon != std::string::npos) rest = host.substr(colon);
  }
  port.clear();
  if (!rest.empty()) {
    port = rest.substr(1);
    if (rest.front() != ':' || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
      return false;
  }
  // Lowered after splitting, so names compare with the lists built through Lower and HostName.
  name = Lower(name);
  return !name.empty();
}

// An address as a Host header names it: IPv6 in brackets.
std::string HostName(const std::string& address) {
  // e.g. "FE80::1" becomes "[fe80::1]"; a name or IPv4 address, or one already in brackets, is
  // only lowered.
  if (address.find(':') != std::string::npos && address.front() != '[') return "[" + Lower(address) + "]";
  return Lower(address);
}

// The names of this computer a request may give when the server listens on
// every address: the addresses of its interfaces and its host name.
std::vector<std::string> LocalNames() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr) continue;
      char buf[INET6_ADDRSTRLEN] = {};
      if (a->ifa_addr->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
      else if (a->ifa_addr->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, buf, sizeof buf);
      // buf stays empty for families other than IPv4 and IPv6, so those entries add nothing.
      if (buf[0]) out.push_back(HostName(buf));
    }
    freeifaddrs(list);
  }
  char host[256] = {};
  // One byte is kept back, so a truncated name still ends in a zeroed byte.
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) out.push_back(Lower(host));
  return out;
}

bool IsWildcard(const std::string& host) {
  // An empty host is treated as listening on every address.
  return host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]";
}

// The value of one cookie of the request, or empty.
std::string CookieValue(const httplib::Request& req, const std::string& name) {
  // Every Cookie header is searched, split at ';' with leading spaces trimmed; the first exact
  // name wins, e.g. "a=1; vlk_session=xyz" gives "xyz", while "vlk_session2=1" does not match
  // because '=' must follow the name.
  for (std::size_t i = 0, n = req.get_header_value_count("Cookie"); i < n; ++i) {
    const std::string header = req.get_header_value("Cookie", i);
    std::size_t at = 0;
    while (at < header.size()) {
      auto end = header.find(';', at);
      if (end == std::string::npos) end = header.size();
      std::string pair = header.substr(at, end - at);
      const auto first = pair.find_first_not_of(' ');
      pair = first == std::string::npos ? "" : pair.substr(first);
      if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=')
        return pair.substr(name.size() + 1);
      at = end + 1;
    }
  }
  return {};
}

// Sessions of logged-in browsers: random names the cookie carries, ended
// after a day unused; the least recently used goes when there are too many.
class Sessions {
 public:
  std::string Open() {
    std::string id = NewToken();
    std::lock_guard lock(mutex_);
    // Expiry runs before the size check, so sessions unused for a day make room before a live one
    // is evicted.
    Expire();
    // At kMax the session used longest ago goes: min_element over the last-use times picks the
    // oldest.
    if (open_.size() >= kMax)
      open_.erase(std::min_element(open_.begin(), open_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; }));
    open_.emplace_back(id, Clock::now());
    return id;
  }
  bool Valid(const std::string& id) {
    if (id.empty()) return false;
    std::lock_guard lock(mutex_);
    Expire();
    bool found = false;
    // Every session compared in full: the answer's time tells nothing.
    for (auto& [name, used] : open_)
      if (ConstantTimeEqual(name, id)) {
        used = Clock::now();
        found = true;
      }
    return found;
  }
  void Close(const std::string& id) {
    std::lock_guard lock(mutex_);
    // Every session whose name equals `id` goes; an empty id matches none, since each name from
    // NewToken is 32 characters.
    std::erase_if(open_, [&](const auto& s) { return ConstantTimeEqual(s.first, id); });
  }

 private:
  static constexpr std::size_t kMax = 32;
  static constexpr std::chrono::hours kUnused{24};
  void Expire() {
    const auto now = Clock::now();
    std::erase_if(open_, [&](const auto& s) { return now - s.second > kUnused; });
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, Clock::time_point>> open_;
};

}  // namespace

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::string NewToken() {
  std::random_device rd;  // the system's random source (getrandom / /dev/urandom)
  std::string token;
  // Four 32-bit draws written as eight hex digits each: 32 characters, 128 bits.
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", static_cast<std::uint32_t>(rd()));
  return token;
}

struct Server::Impl {
  // http reads options, which is declared before it and so initialised first.
  Impl(Device& d, ServerOptions o) : device(d), options(std::move(o)), http(options.listener, options.tls) {
    if (options.token.empty()) options.token = NewToken();
    // Without an explicit choice, a login is needed exactly when the host is not loopback.
    login = options.login.value_or(!IsLoopback(options.host));
    for (const auto& name : options.allow_hosts) allowed_anywhere.push_back(Lower(name));
  }

  Device& device;
  ServerOptions options;
  HttpServer http;
  // Sessions and a login for every route (else: the token in the page).
  bool login = false;
  // The bound port, set by Start and 0 before; the port a Host header without a name from
  // allowed_anywhere must give.
  int port = 0;
  // Names the Host header may give with the port, and with any port.
  std::vector<std::string> names, allowed_anywhere;
  // listener runs httplib's accept loop, poller runs Poll.
  std::thread listener, poller;
  // Held by one device request at a time; requests wait for it at most busy_wait, the poller only
  // tries it.
  std::timed_mutex device_mutex;
  Events events;
  Prompts prompts;
  Sessions sessions;
  // Open event streams, counted against max_event_streams.
  std::atomic<std::size_t> streams{0};
  // Requests sleeping in PauseForWrongToken now.
  std::atomic<int> pausing{0};
  // Set by POST /api/observe; the poller samples only while it is true.
  std::atomic<bool> observing{false};
  // Set once by Stop; ends Poll's loop and makes later Stop calls return at once.
  std::atomic<bool> stopping{false};
  std::mutex poll_mutex;
  std::condition_variable poll_cv;
  // The zero of the "t" seconds in every sample.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // Runs `op` with the device to itself and answers with its JSON.
  template <class F>
  void WithDevice(httplib::Response& res, F&& op, int ok_status = 200) {
    // Up to two waits of busy_wait each: first for another request of this server, then inside
    // Begin for the device; both end in 503 when they run out.
    std::unique_lock lock(device_mutex, std::defer_lock);
    if (!lock.try_lock_for(options.busy_wait)) {
      SendError(res, 503, "the device is busy with another request; try again when it has finished");
      return;
    }
    try {
      // The device is this request's only while it works on it.
      device.Begin(options.busy_wait);
      struct End {
        Device& device;
        ~End() { device.End(); }
      } end{device};
      Json j = op();
      // The host's log is cleared after every request, success or failure, so nothing of it is
      // carried to the next.
      device.host().log().clear();
      SendJson(res, ok_status, j);
    } catch (const configurator::DeviceBusy& e) {
      device.host().log().clear();
      SendError(res, 503, e.what());
    } catch (const BadRequest& e) {
      device.host().log().clear();
      SendError(res, 400, e.what());
    } catch (const NotFound& e) {
      device.host().log().clear();
      SendError(res, 404, e.what());
    } catch (const Conflict& e) {
      device.host().log().clear();
      SendError(res, 409, e.what());
    } catch (const configurator::InputError& e) {
      // A value the variable does not take, a data set that does not fit.
      device.host().log().clear();
      SendError(res, 400, e.what());
    } catch (const configurator::Refused& e) {
      // Not now: a locked variable, a method that is not available.
      device.host().log().clear();
      SendError(res, 400, e.what());
    } catch (const refhost::DeviceError& e) {
      device.host().log().clear();
      // 409 when the result says a transfer took place, 502 when none did.
      SendError(res, e.result().transferred ? 409 : 502, std::string("the device: ") + e.what());
    } catch (const std::exception& e) {
      device.host().log().clear();
      SendError(res, 500, e.what());
    }
  }

  bool HostAllowed(const std::string& header) const {
    std::string name, p;
    if (!SplitHost(header, name, p)) return false;
    if (std::find(allowed_anywhere.begin(), allowed_anywhere.end(), name) != allowed_anywhere.end()) return true;
    // Without a port in the header the bound port must be the scheme's default: "Host:
    // example.org" passes only on 443 with TLS, 80 without; names in allowed_anywhere pass with
    // any port.
    const bool port_ok = p == std::to_string(port) || (p.empty() && port == (options.tls ? 443 : 80));
    return port_ok && std::find(names.begin(), names.end(), name) != names.end();
  }

  // Whether the browser, if it says where the request comes from, says it
  // comes from this server's own page: the host and port the request names,
  // over HTTP or HTTPS (behind a reverse proxy the browser's scheme is the
  // proxy's; no other server can share this one's port).
  static bool SameOrigin(const httplib::Request& req) {
    const std::string host = Lower(req.get_header_value("Host"));
    auto own = [&](const std::string& origin, bool path) {
      std::string rest;
      if (origin.rfind("http://", 0) == 0)
        rest = origin.substr(7);
      else if (origin.rfind("https://", 0) == 0)
        rest = origin.substr(8);
      else
        return false;
      if (!path) return rest == host;
      return rest.size() > host.size() && rest.compare(0, host.size(), host) == 0 && rest[host.size()] == '/';
    };
    if (req.has_header("Origin")) return own(Lower(req.get_header_value("Origin")), false);
    if (req.has_header("Referer")) return own(Lower(req.get_header_value("Referer")), true);
    // A request sending neither header passes here; the token and session checks in Guard still
    // apply to it.
    return true;
  }

  // Waits before the answer to a wrong token, a few requests at a time;
  // false (answer 429 at once) when more are waiting already.
  bool PauseForWrongToken() {
    // fetch_add returns the count before this request, so at most four sleep at once; a fifth gets
    // false and a 429.
    if (pausing.fetch_add(1) >= 4) {
      --pausing;
      return false;
    }
    std::this_thread::sleep_for(options.wrong_token_pause);
    --pausing;
    return true;
  }

  HandlerResponse WrongToken(httplib::Response& res) {
    if (!PauseForWrongToken()) return Refuse(res, 429, "too many wrong tokens at once; try again later");
    return Refuse(res, 403, "that is not the token");
  }

  // Before any route and before the body is read: the host, the origin, the
  // body's size, and who asks.
  HandlerResponse Guard(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Host")) return Refuse(res, 400, "the request names no host (header Host)");
    const std::string host = req.get_header_value("Host");
    if (!HostAllowed(host))
      return Refuse(
          res, 421,
          "this server does not answer to the name '" + host + "' (ddhost serve --allow-host NAME admits one)");
    const bool post = req.method == "POST";
    if ((post || req.path == "/api/events") && !SameOrigin(req))
      return Refuse(res, 403, "a request from the page of another site is refused");
    const std::string length = req.get_header_value("Content-Length");
    // At most 19 digits keeps stoull below from throwing: every 19-digit number is below 2^64.
    if (!length.empty() && (length.size() > 19 || length.find_first_not_of("0123456789") != std::string::npos))
      return Refuse(res, 400, "the request's Content-Length is no number");
    // A body is announced by chunking or a non-zero length; "Content-Length: 0" counts as none, so
    // a GET carrying it passes.
    const bool body = req.has_header("Transfer-Encoding") || (!length.empty() && std::stoull(length) > 0);
    if (body && !post) return Refuse(res, 400, "this request takes no body");
    // Refused by the announced length before any byte is read; chunked bodies are bounded while
    // read, in ReadBody.
    if (!length.empty() && std::stoull(length) > options.max_body_bytes)
      return Refuse(res, 413, fmt::format("the request body is larger than {} bytes", options.max_body_bytes));

    // The page, its files and its own words (the login dialog needs them).
    const bool page =
        req.method == "GET" && (req.path == "/" || req.path.rfind("/assets/", 0) == 0 || req.path == "/api/words");
    // Without a login every request but a POST passes from here and only POSTs need the token;
    // with one, only the page, its files, its words and the login itself pass unauthenticated.
    if (page || (post && req.path == "/api/login") || (!login && !post)) return HandlerResponse::Unhandled;
    // A token header is judged alone: a wrong token is refused even with a valid session cookie.
    if (req.has_header(kTokenHeader)) {
      if (ConstantTimeEqual(req.get_header_value(kTokenHeader), options.token)) return HandlerResponse::Unhandled;
      return WrongToken(res);
    }
    if (login && sessions.Valid(CookieValue(req, kSessionCookie))) return HandlerResponse::Unhandled;
    if (login) return Refuse(res, 401, "log in first with the token ddhost serve printed (POST /api/login)");
    // Reached only without a login, for a POST that has no token header.
    return Refuse(res, 403, "this request needs the page's token (header X-VLK-Token)");
  }

  // The body of a POST as a JSON object, read within the limits; nothing
  // (and the answer given) when it breaks one or is no JSON object.
  std::optional<Json> ReadBody(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    std::string text;
    // A request with neither a length nor chunks has no body.
    if (req.has_header("Transfer-Encoding") || req.has_header("Content-Length")) {
      bool over = false;
      // Reading stops as soon as the total would pass max_body_bytes: with a 1000-byte limit,
      // chunks of 600 and 600 stop at the second, and the answer is 413.
      const bool read = reader([&](const char* data, std::size_t n) {
        if (text.size() + n > options.max_body_bytes) {
          over = true;
          return false;
        }
        text.append(data, n);
        return true;
      });
      // Refuse closes the connection after the answer, since the rest of the body stays unread.
      if (over) {
        Refuse(res, 413, fmt::format("the request body is larger than {} bytes", options.max_body_bytes));
        return std::nullopt;
      }
      if (!read) {
        Refuse(res, 400, "the request body did not arrive whole");
        return std::nullopt;
      }
    }
    // An empty body counts as an empty object, so routes that read nothing accept it.
    if (text.empty()) return Json::object();
    const configurator::JsonLimits limits{options.max_body_bytes, options.max_body_depth, options.max_body_elements};
    auto parsed = configurator::ReadJson<Json>(text, limits);
    if (!parsed.json) {
      using Kind = configurator::JsonProblem::Kind;
      const auto kind = parsed.problem.kind;
      // Too large or too many elements is 413, any other problem 400.
      SendError(res, kind == Kind::TooLarge || kind == Kind::TooMany ? 413 : 400,
                "the request body: " + parsed.problem.what);
      return std::nullopt;
    }
    if (!parsed.json->is_object()) {
      SendError(res, 400, "the request body must be a JSON object");
      return std::nullopt;
    }
    return std::move(*parsed.json);
  }

  // A POST route that works with the body (and the device, with WithDevice).
  void PostJson(const std::string& pattern,
                std::function<void(const httplib::Request&, httplib::Response&, const Json&)> op) {
    // The body is read inside the route through the content reader, so Guard has run before any
    // body byte arrives; a body that fails ReadBody is already answered and op is not called.
    http.Post(pattern,
              [this, op](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                auto body = ReadBody(req, res, reader);
                if (body) op(req, res, *body);
              });
  }

  // The body is read first and the device taken after, so a slow body never holds device_mutex.
  void Post(const std::string& pattern, std::function<Json(const httplib::Request&, const Json&)> op) {
    PostJson(pattern, [this, op](const httplib::Request& req, httplib::Response& res, const Json& body) {
      WithDevice(res, [&] { return op(req, body); });
    });
  }

  void Get(const std::string& pattern, std::function<Json(const httplib::Request&)> op) {
    http.Get(pattern, [this, op](const httplib::Request& req, httplib::Response& res) {
      WithDevice(res, [&] { return op(req); });
    });
  }

  // The page's language (?lang=de), English when it names none.
  static std::string Lang(const httplib::Request& req) {
    const std::string lang = req.get_param_value("lang");
    // An unknown or malformed code falls back to "en" instead of failing the request.
    return configurator::IsLanguageCode(lang) ? lang : "en";
  }

  static TableKind Kind(const httplib::Request& req) {
    auto kind = ParseTableKind(req.matches[1]);
    // Thrown inside WithDevice, so an unknown table name is answered 404.
    if (!kind) throw NotFound("no table named '" + std::string(req.matches[1]) + "' (lin or dip)");
    return *kind;
  }

  static Json Dataset(const Json& body) {
    if (!body.contains("dataset")) throw BadRequest("the request carries no \"dataset\"");
    return body["dataset"];
  }

  // The event stream: every kind of event on one connection, a heartbeat
  // when nothing happens, ended when the client goes or the server stops.
  void EventStream(httplib::Response& res) {
    // As in PauseForWrongToken: the count before this stream must be below max_event_streams, else
    // the place is given back and 503 answered.
    if (streams.fetch_add(1) >= options.max_event_streams) {
      --streams;
      SendError(
          res, 503,
          fmt::format("too many event streams are open ({}); close a page of this server", options.max_event_streams));
      return;
    }
    struct State {
      std::uint64_t seen;
      Clock::time_point last = Clock::now();
      bool opened = false;
    };
    // The stream starts after the newest event now, so a new page gets no backlog; State sits
    // behind a pointer because the provider lambda is not mutable and is called once per chunk.
    auto state = std::make_shared<State>(State{events.Latest()});
    // Taken here on the handler's thread, and used in the provider to notice a client that has
    // gone.
    Connection* connection = CurrentConnection();
    // Waits are cut into slices of at most 500 ms, so a gone client is noticed within about that
    // time; a 15 s heartbeat, e.g., is 30 slices between idle lines.
    const auto slice = std::min<std::chrono::milliseconds>(options.heartbeat, std::chrono::milliseconds(500));
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, state, connection, slice](std::size_t, httplib::DataSink& sink) {
          std::string out;
          if (!state->opened) {
            state->opened = true;
            // The first chunk is a comment line, so the headers and a first byte go out without
            // waiting for an event.
            out = ": open\n\n";
          }
          while (out.empty()) {
            // false ends the stream once the server stops.
            if (!events.Next(state->seen, out, slice)) return false;
            if (!out.empty()) break;
            if (connection && connection->ClientGone()) return false;
            // SSE comment lines, which the browser ignores, keep the stream moving while nothing
            // happens.
            if (Clock::now() - state->last >= options.heartbeat) out = ": idle\n\n";
          }
          state->last = Clock::now();
          // A failed write returns false and ends the stream.
          return sink.write(out.data(), out.size());
        },
        [this](bool) { --streams; });
  }

  void Routes() {
    // httplib's own limit matches max_body_bytes, a second bound besides Guard and ReadBody.
    http.set_payload_max_length(options.max_body_bytes);
    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return Guard(req, res); });

    http.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      const Asset* page = FindAsset("index.html");
      std::string html(reinterpret_cast<const char*>(page->data), page->size);
      auto at = html.find(kTokenPlaceholder);
      // The token goes into the page only without a login; with one the marker is emptied and the
      // page must log in.
      if (at != std::string::npos) html.replace(at, std::string(kTokenPlaceholder).size(), login ? "" : options.token);
      res.set_header("Cache-Control", "no-store");
      // Both headers forbid showing the page inside a frame of another page.
      res.set_header("X-Frame-Options", "DENY");
      res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
      res.set_content(html, "text/html; charset=utf-8");
    });
    http.Get(R"(/assets/([A-Za-z0-9_./-]+))", [](const httplib::Request& req, httplib::Response& res) {
      std::string name = req.matches[1];
      // Names containing ".." are refused though the pattern allows dots and slashes; index.html
      // is served only at "/", where its marker is filled in.
      const Asset* asset = name.find("..") == std::string::npos ? FindAsset(name) : nullptr;
      if (!asset || name == "index.html") {
        SendError(res, 404, "no such file");
        return;
      }
      res.set_content(std::string(reinterpret_cast<const char*>(asset->data), asset->size), asset->type);
    });

    Get("/api/identity", [this](const httplib::Request&) {
      Json j = device.Identity();
      // Tells the page whether it carries the token or must show the login.
      j["token_in_page"] = !login;
      return j;
    });
    Get(R"(/api/menu/([A-Za-z0-9_]+))", [this](const httplib::Request& req) {
      return device.Menu(req.matches[1], req.get_param_value("read") == "1", Lang(req),
                         req.get_param_value("offline") == "1");
    });
    Get(R"(/api/variable/([A-Za-z0-9_]+))",
        [this](const httplib::Request& req) { return device.Variable(req.matches[1]); });
    Get(R"(/api/method/([A-Za-z0-9_]+))",
        [this](const httplib::Request& req) { return device.Method(req.matches[1], Lang(req)); });
    Get(R"(/api/table/([a-z]+))", [this](const httplib::Request& req) { return device.Table(Kind(req)); });
    Get("/api/observe", [this](const httplib::Request&) {
      // A request's own sample also advances a simulated device's clock, not only the poller's.
      if (options.tick) options.tick();
      return Sample();
    });
    Get("/api/status", [this](const httplib::Request& req) { return device.Status(Lang(req)); });
    Get("/api/universal", [this](const httplib::Request&) { return device.Universal(); });
    Get("/api/find", [this](const httplib::Request& req) { return device.Find(req.get_param_value("q")); });
    http.Get("/api/words",
             [](const httplib::Request& req, httplib::Response& res) { SendJson(res, 200, Device::Words(Lang(req))); });

    http.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) { EventStream(res); });

    // Answers only after Guard passed and the device was free, so a page can test its token or
    // session with it.
    Post("/api/token", [](const httplib::Request&, const Json&) { return Json{{"ok", true}}; });
    Post("/api/read", [this](const httplib::Request&, const Json& body) {
      if (!body.contains("names") || !body["names"].is_array()) throw BadRequest("\"names\" must be a list of names");
      std::vector<std::string> names;
      for (const auto& n : body["names"]) {
        if (!n.is_string()) throw BadRequest("\"names\" must be a list of names");
        names.push_back(n.get<std::string>());
      }
      return device.Read(names);
    });
    Post(R"(/api/variable/([A-Za-z0-9_]+))", [this](const httplib::Request& req, const Json& body) {
      if (!body.contains("value")) throw BadRequest("the request carries no \"value\"");
      // offline defaults to false and must be a boolean when given.
      const Json offline = body.value("offline", Json(false));
      if (!offline.is_boolean()) throw BadRequest("\"offline\" must be true or false");
      return device.Write(req.matches[1], body["value"], offline.get<bool>());
    });
    Post("/api/unlock", [this](const httplib::Request&, const Json& body) {
      if (!body.contains("code")) throw BadRequest("the request carries no \"code\"");
      return device.Unlock(body["code"]);
    });
    Post("/api/lock", [this](const httplib::Request&, const Json&) { return device.Lock(); });
    Post(R"(/api/method/([A-Za-z0-9_]+))",
         [this](const httplib::Request& req, const Json&) { return device.RunMethod(req.matches[1]); });
    Post(R"(/api/table/([a-z]+)/read)",
         [this](const httplib::Request& req, const Json&) { return device.ReadTable(Kind(req)); });
    Post(R"(/api/table/([a-z]+)/write)", [this](const httplib::Request& req, const Json& body) {
      if (!body.contains("points")) throw BadRequest("the request carries no \"points\"");
      return device.WriteTable(Kind(req), body["points"]);
    });
    Post("/api/upload", [this](const httplib::Request&, const Json&) { return device.Upload(); });
    Post("/api/universal", [this](const httplib::Request&, const Json& body) {
      if (!body.contains("name") || !body["name"].is_string()) throw BadRequest("the request names no \"name\"");
      if (!body.contains("value")) throw BadRequest("the request carries no \"value\"");
      return device.UniversalWrite(body["name"].get<std::string>(), body["value"]);
    });
    Post("/api/download", [this](const httplib::Request&, const Json& body) { return device.Download(Dataset(body)); });
    Post("/api/download/plan", [this](const httplib::Request& req, const Json& body) {
      return device.PlanDownload(Dataset(body), req.has_param("lang") ? Lang(req) : std::string());
    });
    Post("/api/write", [this](const httplib::Request&, const Json& body) {
      if (!body.contains("values")) throw BadRequest("the request carries no \"values\"");
      return device.WriteMany(body["values"]);
    });
    Get("/api/history", [this](const httplib::Request& req) {
      return device.History(req.has_param("lang") ? Lang(req) : std::string());
    });
    // The device's record as one HTML document (A4 when printed), or as a
    // PDF (?format=pdf) offered for saving under a name from tag and time.
    http.Get("/api/report", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string format = req.has_param("format") ? req.get_param_value("format") : "html";
      if (format != "html" && format != "pdf") {
        SendError(res, 400, "format is html or pdf");
        return;
      }
      const std::string lang = req.has_param("lang") ? Lang(req) : std::string();
      std::string document, name;
      // WithDevice gives the lock and the error statuses; its JSON answer is replaced below by the
      // document, sent only when the status stayed 200.
      WithDevice(res, [&] {
        document = device.Report(lang, format == "pdf", &name);
        return Json::object();
      });
      if (res.status != 200) return;
      if (format == "pdf") {
        res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        res.set_content(document, "application/pdf");
      } else {
        res.set_content(document, "text/html; charset=utf-8");
      }
    });
    Post("/api/undo", [this](const httplib::Request&, const Json&) { return device.Undo(); });
    Post("/api/offline/save", [this](const httplib::Request&, const Json&) { return device.OfflineDataSet(); });
    Post("/api/offline/load",
         [this](const httplib::Request&, const Json& body) { return device.LoadOffline(Dataset(body)); });
    Post("/api/compare", [this](const httplib::Request&, const Json& body) { return device.Compare(Dataset(body)); });

    // Routes that must not wait for the device.
    PostJson(R"(/api/prompt/([0-9]{1,18}))",
             [this](const httplib::Request& req, httplib::Response& res, const Json& body) {
               if (!body.contains("ok") || !body["ok"].is_boolean()) {
                 SendError(res, 400, "\"ok\" must be true or false");
                 return;
               }
               // The number fits stoull: the route takes at most 18 digits.
               if (!prompts.Answer(std::stoull(std::string(req.matches[1])), body["ok"].get<bool>())) {
                 SendError(res, 404, "no prompt waits with that number");
                 return;
               }
               SendJson(res, 200, Json{{"ok", body["ok"]}});
             });
    PostJson("/api/observe", [this](const httplib::Request&, httplib::Response& res, const Json& body) {
      if (!body.contains("on") || !body["on"].is_boolean()) {
        SendError(res, 400, "\"on\" must be true or false");
        return;
      }
      // Only sets the flag; the poller reads it at its next interval.
      observing = body["on"].get<bool>();
      poll_cv.notify_all();
      SendJson(res, 200, Json{{"on", observing.load()}});
    });
    PostJson("/api/login", [this](const httplib::Request&, httplib::Response& res, const Json& body) {
      if (!login) {
        SendError(res, 404, "no login here: on loopback the page carries the token");
        return;
      }
      const Json token = body.value("token", Json());
      if (!token.is_string()) {
        SendError(res, 400, "the request carries no \"token\"");
        return;
      }
      // A wrong token at login is slowed and counted like a wrong token header.
      if (!ConstantTimeEqual(token.get<std::string>(), options.token)) {
        WrongToken(res);
        return;
      }
      // HttpOnly keeps page scripts from the cookie, SameSite=Strict keeps it off requests started
      // by other sites, and Secure is added only over TLS.
      res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict{}", kSessionCookie,
                                               sessions.Open(), options.tls ? "; Secure" : ""));
      SendJson(res, 200, Json{{"ok", true}});
    });
    PostJson("/api/logout", [this](const httplib::Request& req, httplib::Response& res, const Json&) {
      // The session ends on the server first; Max-Age=0 then removes the cookie in the browser.
      sessions.Close(CookieValue(req, kSessionCookie));
      res.set_header("Set-Cookie", fmt::format("{}=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict{}", kSessionCookie,
                                               options.tls ? "; Secure" : ""));
      SendJson(res, 200, Json{{"ok", true}});
    });
    // Any other POST: refused before its body is read.
    http.Post(".*", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
      Refuse(res, 404, "no such request");
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      // An answer a route already wrote keeps its body; only empty ones, such as a 404 for an
      // unrouted GET, get a JSON error.
      if (res.body.empty()) SendError(res, res.status, res.status == 404 ? "no such page or request" : "bad request");
    });
  }

  Json Sample() {
    Json j = device.Observe();
    // t counts seconds since Impl was made, so samples by request and by the poller share one time
    // line.
    j["t"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return j;
  }

  void Poll() {
    std::unique_lock lock(poll_mutex);
    while (!stopping) {
      // Only Stop ends this wait early: the predicate checks `stopping` alone.
      poll_cv.wait_for(lock, options.observe_interval, [&] { return stopping.load(); });
      if (stopping || !observing) continue;
      std::unique_lock dev(device_mutex, std::defer_lock);
      if (!dev.try_lock()) continue;  // a request has the device: skip this sample
      try {
        // Another program that has the device: this sample is skipped.
        device.Begin(std::chrono::milliseconds(0));
        struct End {
          Device& device;
          ~End() { device.End(); }
        } end{device};
        if (options.tick) options.tick();
        events.Publish("observe", Sample());
      } catch (const configurator::DeviceBusy&) {
      } catch (const std::exception& e) {
        // Other failures reach the pages as an observe event carrying the error; a busy device
        // publishes nothing.
        events.Publish("observe", Json{{"error", e.what()}});
      }
      // Cleared after every attempt, also when the device was busy.
      device.host().log().clear();
    }
  }
};

Server::Server(Device& device, ServerOptions options) : impl_(std::make_unique<Impl>(device, std::move(options))) {
  Impl& s = *impl_;
  // The callbacks hold Impl by reference; the destructor clears them after Stop, so the device
  // keeps none that outlive the server.
  device.set_events([&s](const std::string& type, const Json& data) { s.events.Publish(type, data); });
  // A prompt raised during a device request waits up to prompt_wait for the page's answer, which
  // arrives by POST /api/prompt, a route that does not wait for the device.
  device.set_prompt([&s](const std::string& text) { return s.prompts.Ask(s.events, text, s.options.prompt_wait); });
  s.Routes();
}

Server::~Server() {
  Stop();
  impl_->device.set_events(nullptr);
  impl_->device.set_prompt(nullptr);
}

void Server::Start() {
  Impl& s = *impl_;
  const std::string where = fmt::format("{}:{}", HostName(s.options.host), s.options.port);
  if (!IsLoopback(s.options.host) && !s.options.tls && !s.options.insecure_http)
    throw std::runtime_error("plain HTTP beyond loopback (" + where + ") needs a certificate, or --insecure-http");
  // A client that goes away in the middle of an answer is a failed write,
  // not the end of the program.
  struct sigaction old {};
  // Only a default SIGPIPE disposition is changed; a handler the program set stays.
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);

  // Brackets are removed for binding: "[::1]" becomes "::1" and "[::]" becomes "::".
  std::string host = s.options.host == "[::1]" ? "::1" : s.options.host;
  if (host == "[::]") host = "::";
  s.port = s.http.Bind(host, s.options.port);
  if (s.port < 0) {
    const int e = errno;
    // A failure with errno 0 is reported as an address not of this computer.
    throw std::runtime_error(fmt::format("cannot listen on {}: {}", where,
                                         e == EADDRINUSE ? "the address is in use (another program listens there)"
                                         : e != 0        ? std::strerror(e)
                                                         : "not an address of this computer"));
  }
  // The loopback names and the listening address are always accepted with the bound port; on a
  // wildcard address every interface address and the host name join them.
  s.names = {"localhost", "127.0.0.1", "[::1]", HostName(s.options.host)};
  if (IsWildcard(s.options.host))
    for (auto& n : LocalNames()) s.names.push_back(std::move(n));
  // Runs httplib's accept loop on the socket Bind prepared.
  s.listener = std::thread([&s] { s.http.listen_after_bind(); });
  s.poller = std::thread([&s] { s.Poll(); });
  // Running before Stop can be called (it would not stop a listener that has
  // not begun yet).
  for (int i = 0; i < 500 && !s.http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void Server::Stop() {
  Impl& s = *impl_;
  // exchange lets Stop run once; the destructor's call after an explicit Stop returns at once.
  if (s.stopping.exchange(true)) return;
  // Closing events and prompts first wakes threads waiting in Next or Ask, so they return.
  s.events.Close();
  s.prompts.Close();
  s.poll_cv.notify_all();
  s.http.stop();
  if (s.listener.joinable()) s.listener.join();
  if (s.poller.joinable()) s.poller.join();
}

int Server::port() const {
  return impl_->port;
}
const std::string& Server::token() const {
  return impl_->options.token;
}
bool Server::token_in_page() const {
  return !impl_->login;
}
bool Server::tls() const {
  return impl_->options.tls != nullptr;
}
std::size_t Server::event_streams() const {
  return impl_->streams.load();
}
std::size_t Server::connections() const {
  return impl_->http.connections();
}
std::string Server::url() const {
  return fmt::format("{}://{}:{}/", tls() ? "https" : "http", HostName(impl_->options.host), impl_->port);
}

int Serve(Device& device, ServerOptions options, std::ostream& out, std::ostream& err) {
  // SIGINT and SIGTERM are taken by sigwait below, in no other thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked before the server's threads start, so they inherit the mask and the signals reach only
  // sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Computed before options is moved into the server.
  const bool plain_beyond_loopback = !IsLoopback(options.host) && !options.tls;
  Server server(device, std::move(options));
  try {
    server.Start();
  } catch (const std::exception& e) {
    err << "error: serve: " << e.what() << std::endl;
    return 1;
  }
  if (plain_beyond_loopback)
    err << "warning: serve: plain HTTP beyond this computer: the token, the session and every value cross the "
           "network unencrypted, for anyone on the way to read"
        << std::endl;
  out << "Open " << server.url() << " in a browser" << std::endl;
  // With a login the page does not carry the token, so it is printed here for the user to type in.
  if (!server.token_in_page()) out << "The page asks for this token at first visit: " << server.token() << std::endl;
  int sig = 0;
  // Returns on the first SIGINT or SIGTERM; until then the server runs on its own threads.
  sigwait(&set, &sig);
  out << "serve: stopped" << std::endl;
  server.Stop();
  return 0;
}

}  // namespace vlk::web
