// The web configurator against hostile pages, hostile bodies, slow clients
// and the network: foreign Host and Origin, body limits, bounded reads, the
// stream cap, slow clients, a port in use, and the login over HTTPS.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/web/rig.h"
#include "web/tls.h"

namespace vlk::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

std::string Request(const std::string& method, const std::string& path, const std::string& host,
                    const std::string& more = "") {
  return method + " " + path + " HTTP/1.1\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") + more +
         "Connection: close\r\n\r\n";
}

int Status(const std::string& response) {
  return response.size() > 12 && response.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(response.substr(9, 3)) : 0;
}

TEST(WebHost, ForeignNamesGetNeitherPageNorToken) {
  ServerOptions options;
  options.allow_hosts = {"Proxy.Example"};
  Rig rig(options);
  const std::string port = std::to_string(rig.server->port());
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LOCALHOST:" + port, 200},
      {"[::1]:" + port, 200},
      {"proxy.example", 200},
      {"proxy.example:443", 200},
      // DNS rebinding: the attacker's name for this computer.
      {"evil.example:" + port, 421},
      {"127.0.0.1.evil.example:" + port, 421},
      {"127.0.0.1:1" + port, 421},
      {"127.0.0.1", 421},
      {"127.0.0.1:" + port + "@evil.example", 421},
      {"", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    for (const char* path : {"/", "/api/identity", "/api/variable/tag"}) {
      RawClient raw(rig.server->port());
      const std::string response = raw.ReadAll(raw.Send(Request("GET", path, c.host)) ? 10s : 0s);
      EXPECT_EQ(Status(response), c.status) << path << "\n" << response;
      if (c.status != 200) {
        EXPECT_THAT(response, Not(HasSubstr(rig.server->token())));
        EXPECT_THAT(response, Not(HasSubstr("Altiro")));
        EXPECT_THAT(response, HasSubstr("\"error\""));
      }
    }
  }
  // With the token taken from a page of the right name, a foreign name still
  // changes nothing.
  const auto before = rig.sim->Parameter("OperationCode");
  auto r = rig.client->Post("/api/unlock", {{"X-VLK-Token", rig.server->token()}, {"Host", "evil.example:" + port}},
                            R"({"code":347})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 421);
  EXPECT_EQ(rig.sim->Parameter("OperationCode"), before);
}

TEST(WebOrigin, ChangesAndStreamsFromOtherSitesAreRefused) {
  Rig rig;
  const std::string own = "http://127.0.0.1:" + std::to_string(rig.server->port());
  const auto before = rig.sim->Parameter("OperationCode");
  struct Case {
    httplib::Headers headers;
    int status;
  };
  const Case cases[] = {
      {{{"Origin", "http://evil.example:" + std::to_string(rig.server->port())}}, 403},
      {{{"Origin", "null"}}, 403},
      {{{"Origin", "http://127.0.0.1:1" + std::to_string(rig.server->port())}}, 403},
      {{{"Origin", "file://"}}, 403},
      {{{"Referer", "http://evil.example/page"}}, 403},
      {{{"Referer", own + ".evil.example/"}}, 403},
      {{{"Origin", own}}, 200},
      // Behind a reverse proxy that speaks HTTPS to the browser.
      {{{"Origin", "https" + own.substr(4)}}, 200},
      {{{"Referer", own + "/"}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.begin()->first + ": " + c.headers.begin()->second);
    auto headers = c.headers;
    headers.emplace("X-VLK-Token", rig.server->token());
    auto lock = rig.client->Post("/api/lock", headers, "{}", "application/json");
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->status, c.status) << lock->body;
    EventStream events(rig.server->port(), c.headers);
    if (c.status == 403) {
      EXPECT_TRUE(events.WaitFor([&] { return events.ended(); }));
      EXPECT_EQ(events.status(), 403);
    } else {
      EXPECT_THAT(events.text(), HasSubstr(": open"));
    }
  }
  EXPECT_EQ(rig.sim->Parameter("OperationCode"), before);
}

TEST(WebBody, OverALimitIsAnErrorAndNothingIsWritten) {
  ServerOptions options;
  options.max_body_bytes = 256 * 1024;
  options.max_body_elements = 1000;
  Rig rig(options);
  rig.client->set_keep_alive(true);
  const auto before = rig.sim->Parameter("DistanceUnit");
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  std::string many = "{\"value\": [0";
  for (int i = 0; i < 2000; ++i) many += ",0";
  many += "]}";
  struct Case {
    std::string path;
    std::string body;
    int status;
    const char* what;
  };
  const Case cases[] = {
      {"/api/variable/DistanceUnit", deep, 400, "nested deeper than 32 levels"},
      {"/api/download", "{\"dataset\": " + deep + "}", 400, "nested deeper"},
      {"/api/compare", deep, 400, "nested deeper"},
      {"/api/variable/DistanceUnit", many, 413, "more than 1000 elements"},
      {"/api/variable/DistanceUnit", std::string(300 * 1024, ' '), 413, "larger than 262144 bytes"},
      {"/api/variable/DistanceUnit", "{\"value\": 44", 400, "no JSON"},
      {"/api/variable/DistanceUnit", "[44]", 400, "must be a JSON object"},
      {"/api/nothing", "{}", 404, "no such request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.substr(0, 20));
    auto r = rig.client->Post(c.path.c_str(), rig.Token(), c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_THAT(Rig::J(r)["error"].get<std::string>(), HasSubstr(c.what));
  }
  // Chunked, so that no length says in advance how much comes.
  auto chunked = rig.client->Post(
      "/api/variable/DistanceUnit", rig.Token(),
      [sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
        const std::string piece(16 * 1024, ' ');
        if (sent >= 1024 * 1024) {
          sink.done();
          return true;
        }
        sent += piece.size();
        return sink.write(piece.data(), piece.size());
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 413);
  EXPECT_THAT(Rig::J(chunked)["error"].get<std::string>(), HasSubstr("larger than"));
  // A body where none belongs.
  RawClient raw(rig.server->port());
  raw.Send(Request("GET", "/api/identity", "127.0.0.1:" + std::to_string(rig.server->port()),
                   "Transfer-Encoding: chunked\r\n"));
  EXPECT_EQ(Status(raw.ReadAll()), 400);

  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), before);
  auto alive = rig.client->Get("/api/identity");
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->status, 200);
}

TEST(WebRead, NamesEachVariableOnceAndNoMore) {
  Rig rig;
  auto twice = rig.Post("/api/read", {{"names", {"tag", "DistanceUnit", "tag"}}});
  EXPECT_EQ(twice->status, 400);
  EXPECT_THAT(Rig::J(twice)["error"].get<std::string>(), HasSubstr("\"tag\" is named twice"));
  nlohmann::json names = nlohmann::json::array();
  for (int i = 0; i < 60000; ++i) names.push_back(std::to_string(i));
  const auto start = std::chrono::steady_clock::now();
  auto many = rig.Post("/api/read", {{"names", names}});
  EXPECT_EQ(many->status, 400);
  EXPECT_THAT(Rig::J(many)["error"].get<std::string>(), HasSubstr("more than the description has variables"));
  // Refused before any of it reaches the device (the machine may be busy:
  // a generous bound, far below what 60,000 reads take).
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  auto one = rig.Post("/api/read", {{"names", {"tag"}}});
  EXPECT_EQ(one->status, 200);
}

TEST(WebStreams, CappedWithAHeartbeatAndFreedWhenTheClientGoes) {
  ServerOptions options;
  options.max_event_streams = 2;
  options.heartbeat = 200ms;
  Rig rig(options);
  auto a = std::make_unique<EventStream>(rig.server->port());
  EventStream b(rig.server->port());
  ASSERT_FALSE(a->ended());
  EventStream refused(rig.server->port());
  EXPECT_TRUE(refused.WaitFor([&] { return refused.ended(); }));
  EXPECT_EQ(refused.status(), 503);
  EXPECT_TRUE(b.WaitFor([&] { return b.text().find(": idle") != std::string::npos; }));
  // One page goes: its stream ends on the server and a new one opens.
  a->Stop();
  EXPECT_TRUE(WaitFor([&] { return rig.server->event_streams() == 1; }, 5s));
  EventStream c(rig.server->port());
  EXPECT_FALSE(c.ended());
  EXPECT_EQ(rig.server->event_streams(), 2u);
}

TEST(WebLiveness, SlowClientsAndOpenStreamsLeaveReadsAnswered) {
  ServerOptions options;
  options.listener.head_timeout = 2s;
  options.heartbeat = 1s;
  Rig rig(options);
  const int port = rig.server->port();
  // 64 clients that send a request a byte at a time, and 64 open streams.
  std::vector<std::unique_ptr<RawClient>> slow;
  const std::string head = Request("GET", "/api/identity", "127.0.0.1:" + std::to_string(port));
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(slow.back()->Send(head.substr(0, 1)));
  }
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 64; ++i) streams.push_back(std::make_unique<EventStream>(port));
  for (auto& s : streams) ASSERT_FALSE(s->ended());

  auto client = NewClient(port, false);
  const auto start = std::chrono::steady_clock::now();
  auto r = client->Get("/api/identity");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(took, 1s);

  // However steadily they trickle, the slow clients are dropped once the
  // head's time is up.
  std::size_t at = 1;
  const auto until = std::chrono::steady_clock::now() + 6s;
  std::size_t closed = 0;
  while (std::chrono::steady_clock::now() < until && closed < slow.size()) {
    closed = 0;
    for (auto& s : slow) {
      if (s->Closed()) {
        ++closed;
        continue;
      }
      s->Send(head.substr(at % (head.size() - 4), 1));
    }
    ++at;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(closed, slow.size());
}

TEST(WebListen, ConnectionsBeyondTheCapAndStalledBodiesAreDropped) {
  ServerOptions options;
  options.listener.max_connections = 4;
  options.listener.body_timeout = 300ms;
  Rig rig(options);
  const int port = rig.server->port();
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawClient>(port));
    held.back()->Send("G");
  }
  ASSERT_TRUE(WaitFor([&] { return rig.server->connections() == 4; }, 5s));
  RawClient beyond(port);
  const std::string refused = beyond.ReadAll(5s);
  EXPECT_EQ(Status(refused), 503) << refused;
  EXPECT_THAT(refused, HasSubstr("too many connections"));
  held.clear();
  ASSERT_TRUE(WaitFor([&] { return rig.server->connections() == 0; }, 5s));
  // A body that stops coming.
  RawClient stalled(port);
  stalled.Send(Request("POST", "/api/lock", "127.0.0.1:" + std::to_string(port),
                       "X-VLK-Token: " + rig.server->token() + "\r\nContent-Length: 100\r\n") +
               "{\"a\":");
  stalled.ReadAll(5s);
  EXPECT_TRUE(stalled.Closed());
}

TEST(WebListen, APortInUseIsAnError) {
  Rig first;
  configurator::Session session(refhost::LinkedComponent);
  Device device(session, refhost::HartLink::InProcess(std::make_shared<sim::Simulator>()));
  ServerOptions options;
  options.port = first.server->port();
  Server second(device, options);
  try {
    second.Start();
    FAIL() << "a second server started on the port";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("127.0.0.1:" + std::to_string(first.server->port())));
    EXPECT_THAT(e.what(), HasSubstr("in use"));
  }
  // Plain HTTP beyond loopback is not started without being asked for.
  options.host = "0.0.0.0";
  options.port = 0;
  Server open(device, options);
  EXPECT_THROW(open.Start(), std::runtime_error);
  EXPECT_EQ(first.client->Get("/api/identity")->status, 200);
}

class WebTls : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vlk-web-tls-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(WebTls, TheSelfSignedCertificateIsMadeOnceAndKeptPrivate) {
  const std::string file = Path("state/serve-tls.pem");
  bool made = false;
  auto first = TlsContext::SelfSigned(file, {"localhost", "127.0.0.1", "::1", "bad name,DNS:evil"}, made);
  EXPECT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(first->fingerprint(), ::testing::MatchesRegex("([0-9A-F]{2}:){31}[0-9A-F]{2}"));
  auto again = TlsContext::SelfSigned(file, {"localhost"}, made);
  EXPECT_FALSE(made);
  EXPECT_EQ(again->fingerprint(), first->fingerprint());

  std::ofstream(Path("broken.pem")) << "-----BEGIN PRIVATE KEY-----\nnot a key\n";
  try {
    TlsContext::SelfSigned(Path("broken.pem"), {}, made);
    FAIL() << "a broken file was taken";
  } catch (const TlsError& e) {
    EXPECT_THAT(e.what(), HasSubstr("broken.pem"));
  }
  EXPECT_THROW(TlsContext::FromFiles(Path("missing.pem"), file), TlsError);
  EXPECT_THROW(TlsContext::FromFiles(file, Path("missing.pem")), TlsError);
  EXPECT_EQ(TlsContext::FromFiles(file, file)->fingerprint(), first->fingerprint());
}

TEST_F(WebTls, BeyondLoopbackEveryRouteNeedsALogin) {
  bool made = false;
  ServerOptions options;
  options.tls = TlsContext::SelfSigned(Path("serve-tls.pem"), {"127.0.0.1"}, made);
  options.login = true;
  options.wrong_token_pause = 300ms;
  Rig rig(options);
  ASSERT_TRUE(rig.server->tls());
  EXPECT_FALSE(rig.server->token_in_page());
  EXPECT_THAT(rig.server->url(), HasSubstr("https://"));
  const std::string own = "https://127.0.0.1:" + std::to_string(rig.server->port());

  // The page and its files, and nothing else, without a login; no token in it.
  auto page = rig.client->Get("/");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, Not(HasSubstr(rig.server->token())));
  EXPECT_EQ(rig.client->Get("/assets/app.js")->status, 200);
  for (const char* path : {"/api/identity", "/api/variable/tag", "/api/status", "/api/events"})
    EXPECT_EQ(rig.client->Get(path)->status, 401) << path;
  EXPECT_EQ(rig.client->Post("/api/lock", "{}", "application/json")->status, 401);

  // A wrong token waits before its answer.
  const auto start = std::chrono::steady_clock::now();
  auto wrong = rig.client->Post("/api/login", R"({"token":"00000000000000000000000000000000"})", "application/json");
  EXPECT_EQ(wrong->status, 403);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto login = rig.client->Post("/api/login", {{"Origin", own}}, nlohmann::json{{"token", rig.server->token()}}.dump(),
                                "application/json");
  ASSERT_EQ(login->status, 200);
  const std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_THAT(cookie, HasSubstr("; HttpOnly"));
  EXPECT_THAT(cookie, HasSubstr("; Secure"));
  EXPECT_THAT(cookie, HasSubstr("; SameSite=Strict"));
  const std::string session = cookie.substr(0, cookie.find(';'));
  const httplib::Headers with{{"Cookie", "other=1; " + session}};
  auto identity = rig.client->Get("/api/identity", with);
  ASSERT_EQ(identity->status, 200);
  EXPECT_EQ(Rig::J(identity)["token_in_page"], false);
  EventStream events(rig.server->port(), with, true);
  EXPECT_THAT(events.text(), HasSubstr(": open"));
  // The session does not carry a request from another site.
  httplib::Headers cross = with;
  cross.emplace("Origin", "https://evil.example");
  EXPECT_EQ(rig.client->Post("/api/lock", cross, "{}", "application/json")->status, 403);
  EXPECT_EQ(rig.client->Post("/api/lock", with, "{}", "application/json")->status, 200);
  // The token in its header serves as well.
  EXPECT_EQ(rig.client->Get("/api/status", rig.Token())->status, 200);

  auto logout = rig.client->Post("/api/logout", with, "{}", "application/json");
  EXPECT_EQ(logout->status, 200);
  EXPECT_EQ(rig.client->Get("/api/identity", with)->status, 401);

  // Plain HTTP gets no answer from the TLS port.
  auto plain = NewClient(rig.server->port(), false);
  plain->set_read_timeout(3, 0);
  auto none = plain->Get("/");
  EXPECT_TRUE(!none || none->status != 200);
}

}  // namespace
}  // namespace vlk::web
