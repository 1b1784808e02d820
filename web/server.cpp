#include "web/server.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <fmt/core.h>
#include <httplib.h>

#include "configurator/text.h"
#include "web/assets.h"

namespace vlk::web {
namespace {

constexpr const char* kTokenHeader = "X-VLK-Token";
constexpr const char* kTokenPlaceholder = "{{VLK_TOKEN}}";
constexpr std::size_t kEventsKept = 4096;

// Server-sent events: a numbered queue that every stream reads from.
class Events {
 public:
  void Publish(const std::string& type, const Json& data) {
    std::string text = "event: " + type + "\ndata: " + data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n\n";
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(next_++, std::move(text));
      while (queue_.size() > kEventsKept) queue_.pop_front();
    }
    cv_.notify_all();
  }
  std::uint64_t Latest() {
    std::lock_guard lock(mutex_);
    return next_ - 1;
  }
  // The events after `seen` (waiting up to `wait` for one); false once closed.
  bool Next(std::uint64_t& seen, std::string& out, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, wait, [&] { return closed_ || next_ - 1 > seen; });
    if (closed_) return false;
    for (const auto& [n, text] : queue_)
      if (n > seen) out += text;
    seen = next_ - 1;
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
  std::deque<std::pair<std::uint64_t, std::string>> queue_;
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
      open_[id] = std::nullopt;
    }
    events.Publish("prompt", Json{{"id", id}, {"text", text}});
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, wait, [&] { return closed_ || open_[id].has_value(); });
    bool answer = open_[id].value_or(false);
    open_.erase(id);
    events.Publish("prompt_closed", Json{{"id", id}, {"ok", answer}});
    return answer;
  }
  bool Answer(std::uint64_t id, bool ok) {
    {
      std::lock_guard lock(mutex_);
      auto it = open_.find(id);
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

struct HttpError {
  int status;
  std::string message;
};

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

void SendJson(httplib::Response& res, int status, const Json& j) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(j.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  // A message that is already a JSON document with an "error" goes as it is.
  auto j = Json::parse(message, nullptr, false);
  if (!j.is_discarded() && j.is_object() && j.contains("error")) {
    SendJson(res, status, j);
    return;
  }
  SendJson(res, status, Json{{"error", message}});
}

Json Body(const httplib::Request& req) {
  if (req.body.empty()) return Json::object();
  auto j = Json::parse(req.body, nullptr, false);
  if (j.is_discarded()) throw BadRequest("the request body is no JSON");
  if (!j.is_object()) throw BadRequest("the request body must be a JSON object");
  return j;
}

}  // namespace

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::string NewToken() {
  std::random_device rd;  // the system's random source (getrandom / /dev/urandom)
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", static_cast<std::uint32_t>(rd()));
  return token;
}

struct Server::Impl {
  Impl(Device& d, ServerOptions o) : device(d), options(std::move(o)) {
    if (options.token.empty()) options.token = NewToken();
    embed = IsLoopback(options.host);
  }

  Device& device;
  ServerOptions options;
  bool embed = true;
  int port = 0;
  httplib::Server http;
  std::thread listener, poller;
  std::timed_mutex device_mutex;
  Events events;
  Prompts prompts;
  std::atomic<bool> observing{false};
  std::atomic<bool> stopping{false};
  std::mutex poll_mutex;
  std::condition_variable poll_cv;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  // Runs `op` with the device to itself and answers with its JSON.
  template <class F>
  void WithDevice(httplib::Response& res, F&& op, int ok_status = 200) {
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
      SendError(res, e.result().transferred ? 409 : 502, std::string("the device: ") + e.what());
    } catch (const std::exception& e) {
      device.host().log().clear();
      SendError(res, 500, e.what());
    }
  }

  bool Authorised(const httplib::Request& req) {
    return req.has_header(kTokenHeader) && ConstantTimeEqual(req.get_header_value(kTokenHeader), options.token);
  }

  // A POST route: the token first, then the body.
  // The token check and body parse every state-changing request goes through;
  // nothing when the request was answered with 403 or 400.
  std::optional<Json> CheckedBody(const httplib::Request& req, httplib::Response& res) {
    if (!Authorised(req)) {
      SendError(res, 403, "this request needs the page's token (header X-VLK-Token)");
      return std::nullopt;
    }
    try {
      return Body(req);
    } catch (const BadRequest& e) {
      SendError(res, 400, e.what());
      return std::nullopt;
    }
  }

  void Post(const std::string& pattern, std::function<Json(const httplib::Request&, const Json&)> op) {
    http.Post(pattern, [this, op](const httplib::Request& req, httplib::Response& res) {
      auto body = CheckedBody(req, res);
      if (!body) return;
      WithDevice(res, [&] { return op(req, *body); });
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
    return configurator::IsLanguageCode(lang) ? lang : "en";
  }

  static TableKind Kind(const httplib::Request& req) {
    auto kind = ParseTableKind(req.matches[1]);
    if (!kind) throw NotFound("no table named '" + std::string(req.matches[1]) + "' (lin or dip)");
    return *kind;
  }

  static Json Dataset(const Json& body) {
    if (!body.contains("dataset")) throw BadRequest("the request carries no \"dataset\"");
    return body["dataset"];
  }

  void Routes() {
    http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    http.set_payload_max_length(8 * 1024 * 1024);

    http.Get("/", [this](const httplib::Request&, httplib::Response& res) {
      const Asset* page = FindAsset("index.html");
      std::string html(reinterpret_cast<const char*>(page->data), page->size);
      auto at = html.find(kTokenPlaceholder);
      if (at != std::string::npos) html.replace(at, std::string(kTokenPlaceholder).size(), embed ? options.token : "");
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Frame-Options", "DENY");
      res.set_content(html, "text/html; charset=utf-8");
    });
    http.Get(R"(/assets/([A-Za-z0-9_./-]+))", [](const httplib::Request& req, httplib::Response& res) {
      std::string name = req.matches[1];
      const Asset* asset = name.find("..") == std::string::npos ? FindAsset(name) : nullptr;
      if (!asset || name == "index.html") {
        SendError(res, 404, "no such file");
        return;
      }
      res.set_content(std::string(reinterpret_cast<const char*>(asset->data), asset->size), asset->type);
    });

    Get("/api/identity", [this](const httplib::Request&) {
      Json j = device.Identity();
      j["token_in_page"] = embed;
      return j;
    });
    Get(R"(/api/menu/([A-Za-z0-9_]+))", [this](const httplib::Request& req) {
      return device.Menu(req.matches[1], req.get_param_value("read") == "1", Lang(req));
    });
    Get(R"(/api/variable/([A-Za-z0-9_]+))", [this](const httplib::Request& req) { return device.Variable(req.matches[1]); });
    Get(R"(/api/method/([A-Za-z0-9_]+))", [this](const httplib::Request& req) {
      return device.Method(req.matches[1], Lang(req));
    });
    Get(R"(/api/table/([a-z]+))", [this](const httplib::Request& req) { return device.Table(Kind(req)); });
    Get("/api/observe", [this](const httplib::Request&) {
      if (options.tick) options.tick();
      return Sample();
    });
    Get("/api/status", [this](const httplib::Request& req) { return device.Status(Lang(req)); });
    Get("/api/find", [this](const httplib::Request& req) { return device.Find(req.get_param_value("q")); });
    http.Get("/api/words", [](const httplib::Request& req, httplib::Response& res) {
      SendJson(res, 200, Device::Words(Lang(req)));
    });

    http.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
      auto seen = std::make_shared<std::uint64_t>(events.Latest());
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider("text/event-stream", [this, seen](std::size_t, httplib::DataSink& sink) {
        std::string out;
        if (!events.Next(*seen, out, std::chrono::seconds(5))) return false;
        if (out.empty()) out = ": idle\n\n";
        return sink.write(out.data(), out.size());
      });
    });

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
      const Json offline = body.value("offline", Json(false));
      if (!offline.is_boolean()) throw BadRequest("\"offline\" must be true or false");
      return device.Write(req.matches[1], body["value"], offline.get<bool>());
    });
    Post("/api/unlock", [this](const httplib::Request&, const Json& body) {
      if (!body.contains("code")) throw BadRequest("the request carries no \"code\"");
      return device.Unlock(body["code"]);
    });
    Post("/api/lock", [this](const httplib::Request&, const Json&) { return device.Lock(); });
    Post(R"(/api/method/([A-Za-z0-9_]+))", [this](const httplib::Request& req, const Json&) {
      return device.RunMethod(req.matches[1]);
    });
    Post(R"(/api/table/([a-z]+)/read)", [this](const httplib::Request& req, const Json&) {
      return device.ReadTable(Kind(req));
    });
    Post(R"(/api/table/([a-z]+)/write)", [this](const httplib::Request& req, const Json& body) {
      if (!body.contains("points")) throw BadRequest("the request carries no \"points\"");
      return device.WriteTable(Kind(req), body["points"]);
    });
    Post("/api/upload", [this](const httplib::Request&, const Json&) { return device.Upload(); });
    Post("/api/download", [this](const httplib::Request&, const Json& body) { return device.Download(Dataset(body)); });
    Post("/api/compare", [this](const httplib::Request&, const Json& body) { return device.Compare(Dataset(body)); });

    // Routes that must not wait for the device.
    http.Post(R"(/api/prompt/([0-9]{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
      auto checked = CheckedBody(req, res);
      if (!checked) return;
      const Json& body = *checked;
      if (!body.contains("ok") || !body["ok"].is_boolean()) {
        SendError(res, 400, "\"ok\" must be true or false");
        return;
      }
      if (!prompts.Answer(std::stoull(std::string(req.matches[1])), body["ok"].get<bool>())) {
        SendError(res, 404, "no prompt waits with that number");
        return;
      }
      SendJson(res, 200, Json{{"ok", body["ok"]}});
    });
    http.Post("/api/observe", [this](const httplib::Request& req, httplib::Response& res) {
      auto checked = CheckedBody(req, res);
      if (!checked) return;
      const Json& body = *checked;
      if (!body.contains("on") || !body["on"].is_boolean()) {
        SendError(res, 400, "\"on\" must be true or false");
        return;
      }
      observing = body["on"].get<bool>();
      poll_cv.notify_all();
      SendJson(res, 200, Json{{"on", observing.load()}});
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty()) SendError(res, res.status, res.status == 404 ? "no such page or request" : "bad request");
    });
  }

  Json Sample() {
    Json j = device.Observe();
    j["t"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return j;
  }

  void Poll() {
    std::unique_lock lock(poll_mutex);
    while (!stopping) {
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
        events.Publish("observe", Json{{"error", e.what()}});
      }
      device.host().log().clear();
    }
  }
};

Server::Server(Device& device, ServerOptions options) : impl_(std::make_unique<Impl>(device, std::move(options))) {
  Impl& s = *impl_;
  device.set_events([&s](const std::string& type, const Json& data) { s.events.Publish(type, data); });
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
  std::string host = s.options.host == "[::1]" ? "::1" : s.options.host;
  if (s.options.port == 0) {
    s.port = s.http.bind_to_any_port(host);
    if (s.port <= 0) throw std::runtime_error("cannot listen on " + s.options.host);
  } else {
    if (!s.http.bind_to_port(host, s.options.port))
      throw std::runtime_error(fmt::format("cannot listen on {}:{}", s.options.host, s.options.port));
    s.port = s.options.port;
  }
  s.listener = std::thread([&s] { s.http.listen_after_bind(); });
  s.poller = std::thread([&s] { s.Poll(); });
}

void Server::Stop() {
  Impl& s = *impl_;
  if (s.stopping.exchange(true)) return;
  s.events.Close();
  s.prompts.Close();
  s.poll_cv.notify_all();
  s.http.stop();
  if (s.listener.joinable()) s.listener.join();
  if (s.poller.joinable()) s.poller.join();
}

int Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->options.token; }
bool Server::token_in_page() const { return impl_->embed; }
std::string Server::url() const {
  const auto& h = impl_->options.host;
  bool v6 = h.find(':') != std::string::npos && h.front() != '[';
  return fmt::format("http://{}:{}/", v6 ? "[" + h + "]" : h, impl_->port);
}

int Serve(Device& device, ServerOptions options, std::ostream& out, std::ostream& err) {
  // SIGINT and SIGTERM are taken by sigwait below, in no other thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Server server(device, std::move(options));
  try {
    server.Start();
  } catch (const std::exception& e) {
    err << "error: serve: " << e.what() << std::endl;
    return 1;
  }
  out << "Open " << server.url() << " in a browser" << std::endl;
  if (!server.token_in_page())
    out << "The page asks for this token at first visit: " << server.token() << std::endl;
  int sig = 0;
  sigwait(&set, &sig);
  out << "serve: stopped" << std::endl;
  server.Stop();
  return 0;
}

}  // namespace vlk::web
