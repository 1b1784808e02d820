// The web configurator's API over HTTP on 127.0.0.1, served from ddhost's
// session with the component linked in and the simulated transmitter
// in-process.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "configurator/device.h"
#include "sim/generic_device.h"
#include "tests/web/rig.h"

namespace vlk::web {
namespace {

using host::Variant;
namespace fs = std::filesystem;

TEST(WebLoopback, LoopbackAddressesAreRecognised) {
  EXPECT_TRUE(IsLoopback("127.0.0.1"));
  EXPECT_TRUE(IsLoopback("127.1.2.3"));
  EXPECT_TRUE(IsLoopback("::1"));
  EXPECT_TRUE(IsLoopback("localhost"));
  EXPECT_FALSE(IsLoopback("0.0.0.0"));
  EXPECT_FALSE(IsLoopback("192.168.1.10"));
  EXPECT_FALSE(IsLoopback("::"));
}

TEST(WebToken, FreshRandomTokens) {
  auto a = NewToken(), b = NewToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
}

TEST(WebToken, PageCarriesTheTokenOnLoopback) {
  Rig rig;
  EXPECT_TRUE(rig.server->token_in_page());
  auto r = rig.client->Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find(rig.server->token()), std::string::npos);
  EXPECT_EQ(r->body.find("{{VLK_TOKEN}}"), std::string::npos);
}

TEST(WebToken, NotEmbeddedWhenListeningBeyondLoopback) {
  configurator::Session session(refhost::LinkedComponent);
  auto sim = std::make_shared<sim::Simulator>();
  Device device(session, refhost::HartLink::InProcess(sim));
  ServerOptions options;
  options.host = "0.0.0.0";  // never started: nothing listens beyond loopback in tests
  Server server(device, options);
  EXPECT_FALSE(server.token_in_page());
}

TEST(WebToken, StateChangingRequestsWithoutTheTokenAreRefused) {
  Rig rig;
  const auto before = rig.sim->Parameter("OperationCode");
  // No token, a wrong token, the token in the body: 403 and nothing changes.
  auto none = rig.client->Post("/api/unlock", R"({"code":347})", "application/json");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 403);
  EXPECT_NE(Rig::J(none)["error"].get<std::string>().find("token"), std::string::npos);
  auto wrong =
      rig.client->Post("/api/unlock", {{"X-VLK-Token", std::string(32, '0')}}, R"({"code":347})", "application/json");
  EXPECT_EQ(wrong->status, 403);
  auto in_body =
      rig.client->Post("/api/unlock", R"({"code":347,"token":")" + rig.server->token() + R"("})", "application/json");
  EXPECT_EQ(in_body->status, 403);
  for (const char* path : {"/api/lock", "/api/method/Restart_Device", "/api/table/lin/read", "/api/upload",
                           "/api/variable/DistanceUnit", "/api/observe", "/api/prompt/1", "/api/token"}) {
    auto r = rig.client->Post(path, "{}", "application/json");
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 403) << path;
  }
  EXPECT_EQ(rig.sim->Parameter("OperationCode"), before);
  EXPECT_EQ(rig.Post("/api/token", nlohmann::json::object())->status, 200);
}

TEST(WebApi, AssetsAreServed) {
  Rig rig;
  auto js = rig.client->Get("/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->status, 200);
  EXPECT_NE(js->get_header_value("Content-Type").find("javascript"), std::string::npos);
  EXPECT_EQ(rig.client->Get("/assets/vendor/uPlot.iife.min.js")->status, 200);
  EXPECT_EQ(rig.client->Get("/assets/nothing.js")->status, 404);
  EXPECT_EQ(rig.client->Get("/assets/../server.cpp")->status, 404);
}

TEST(WebApi, OnlineAndOfflineTrees) {
  Rig rig;
  auto root = rig.client->Get("/api/menu/root_menu");
  ASSERT_EQ(root->status, 200);
  auto j = Rig::J(root);
  ASSERT_EQ(j["entries"].size(), 2u);
  EXPECT_EQ(j["entries"][0]["ref"], "matrix_parameters");
  EXPECT_EQ(j["entries"][0]["label"], "|en|MATRIX GROUP SEL.|de|MATRIXGRUPPENAUSWAHL");
  auto offline = Rig::J(rig.client->Get("/api/menu/menu_Print_Offline"));
  EXPECT_EQ(offline["entries"][0]["ref"], "matrix_parameters_OFFLINE");
  EXPECT_EQ(rig.client->Get("/api/menu/no_such_menu")->status, 404);
  // The entries of a group menu: variables with value, enumeration and lock.
  auto sys = Rig::J(rig.client->Get("/api/menu/system_parameter_1_MENU?read=1"));
  nlohmann::json unit;
  for (auto& e : sys["entries"])
    if (e["ref"] == "DistanceUnit") unit = e["variable"];
  ASSERT_FALSE(unit.is_null());
  EXPECT_EQ(unit["value"], rig.sim->Parameter("DistanceUnit").as_int().value());
  EXPECT_FALSE(unit["writable"].get<bool>());
  EXPECT_EQ(unit["unlock_level"], "user");
  EXPECT_EQ(unit["type"]["enums"].size(), 4u);
}

TEST(WebApi, InvalidVariablesAreHidden) {
  Rig rig;
  // MeasuredValue heads basic setup only while PrintActivate is set: absent here.
  auto basic = Rig::J(rig.client->Get("/api/menu/basic_setup_1_MENU"));
  for (auto& e : basic["entries"]) EXPECT_NE(e["ref"], "MeasuredValue");
  for (auto& e : basic["entries"]) {
    if (e.contains("variable")) {
      EXPECT_TRUE(e["variable"]["validity"].get<bool>()) << e["ref"];
    }
  }
}

TEST(WebApi, UnlockEditAndRefresh) {
  Rig rig;
  // Locked: the write is refused and the device keeps its unit.
  const auto before = rig.sim->Parameter("DistanceUnit");
  auto locked = rig.Post("/api/variable/DistanceUnit", {{"value", 44}});
  EXPECT_EQ(locked->status, 400);
  EXPECT_NE(Rig::J(locked)["error"].get<std::string>().find("locked"), std::string::npos);
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), before);

  auto unlock = rig.Post("/api/unlock", {{"code", 347}});
  ASSERT_EQ(unlock->status, 200) << unlock->body;
  EXPECT_EQ(Rig::J(unlock)["access"], "user");
  // The response never repeats the access code.
  EXPECT_EQ(unlock->body.find("347"), std::string::npos);

  // Not an entry of the enumeration: 400, nothing written.
  auto bad = rig.Post("/api/variable/DistanceUnit", {{"value", 46}});
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), before);

  auto ok = rig.Post("/api/variable/DistanceUnit", {{"value", 44}});
  ASSERT_EQ(ok->status, 200) << ok->body;
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), Variant::Long(44));
  auto j = Rig::J(ok);
  EXPECT_EQ(j["variable"]["value"], 44);
  // Values in the distance unit now carry "ft".
  auto cal = Rig::J(rig.client->Get("/api/variable/EmptyCalibration"));
  EXPECT_EQ(cal["unit"], "|en|ft");

  auto lock = rig.Post("/api/lock", nlohmann::json::object());
  ASSERT_EQ(lock->status, 200);
  EXPECT_NE(Rig::J(lock)["access"], "user");
}

TEST(WebApi, BadRequestsAreRefusedClearly) {
  Rig rig;
  ASSERT_EQ(rig.Post("/api/unlock", {{"code", 347}})->status, 200);
  const auto before = rig.sim->Parameter("DistanceUnit");
  auto not_json = rig.client->Post("/api/variable/DistanceUnit", rig.Token(), "{value: 44", "application/json");
  EXPECT_EQ(not_json->status, 400);
  EXPECT_EQ(Rig::J(not_json)["error"].get<std::string>().rfind("the request body: no JSON: parse error at line 1", 0),
            0u);
  EXPECT_EQ(rig.Post("/api/variable/DistanceUnit", nlohmann::json::object())->status, 400);
  EXPECT_EQ(rig.Post("/api/variable/DistanceUnit", {{"value", "ft"}})->status, 400);
  EXPECT_EQ(rig.Post("/api/variable/DistanceUnit", {{"value", 44.5}})->status, 400);
  EXPECT_EQ(rig.Post("/api/variable/DistanceUnit", {{"value", 44}, {"offline", "yes"}})->status, 400);
  EXPECT_EQ(rig.Post("/api/variable/NoSuchVariable", {{"value", 1}})->status, 404);
  EXPECT_EQ(rig.Post("/api/unlock", {{"code", "347"}})->status, 400);
  EXPECT_EQ(rig.Post("/api/table/lin/write", {{"points", {{1, 2}}}})->status, 400);
  EXPECT_EQ(rig.Post("/api/table/xyz/read", nlohmann::json::object())->status, 404);
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), before);
  // The tag is text of at most 8 characters.
  EXPECT_EQ(rig.Post("/api/variable/tag", {{"value", "TOO-LONG-TAG"}})->status, 400);
}

TEST(WebApi, TableReadPushesEveryPoint) {
  Rig rig;
  EventStream events(rig.server->port());
  auto r = rig.Post("/api/table/lin/read", nlohmann::json::object());
  ASSERT_EQ(r->status, 200) << r->body;
  auto j = Rig::J(r);
  EXPECT_FALSE(j["run"]["aborted"].get<bool>());
  ASSERT_EQ(j["points"].size(), 32u);
  auto progress = [&] {
    std::vector<int> seen;
    for (auto& e : events.Events("progress"))
      if (e["variable"] == "ProgressCallback_StdLin") seen.push_back(e["value"].get<int>());
    return seen;
  };
  std::vector<int> expected{0};
  for (int i = 1; i <= 32; ++i) expected.push_back(i);
  expected.push_back(0);
  // The events arrive on their own connection: wait until the run's last one is there.
  events.WaitFor([&] { return progress().size() >= expected.size(); });
  EXPECT_EQ(progress(), expected);
  bool read_status = false;
  for (auto& e : events.Events("status"))
    if (e["value"] == 7) read_status = e["text"] == "ENTRY_READ_TABLE";
  EXPECT_TRUE(read_status);
  // In words for the page: the table and the point.
  bool words = false;
  for (auto& e : events.Events("progress"))
    if (e["value"] == 12)
      words = e["words"]["key"] == "progress.reading_table" && e["words"]["args"]["n"] == "12" &&
              e["words"]["args"]["table"]["key"] == "progress.table.lin";
  EXPECT_TRUE(words) << events.text();
}

// A table written from the page is a method's batch in the history, and
// undo writes the former points back with the table's methods.
TEST(WebApi, TableWriteGoesToTheDeviceAndIsUndone) {
  Rig rig;
  ASSERT_EQ(rig.Post("/api/unlock", {{"code", 347}})->status, 200);
  const auto former = Rig::J(rig.Post("/api/table/lin/read", nlohmann::json::object()))["points"];
  const auto mode = rig.sim->Parameter("Linearisation");
  nlohmann::json points = nlohmann::json::array();
  for (int k = 0; k < 32; ++k) points.push_back({k * 0.5, k * 10.0});
  auto r = rig.Post("/api/table/lin/write", {{"points", points}});
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(Rig::J(r)["status"], 10);  // EXIT_WRITE_TABLE
  EXPECT_FALSE(Rig::J(r)["run"].contains("history_error")) << r->body;
  auto back = Rig::J(rig.Post("/api/table/lin/read", nlohmann::json::object()));
  EXPECT_DOUBLE_EQ(back["points"][31][0].get<double>(), 15.5);
  EXPECT_DOUBLE_EQ(back["points"][31][1].get<double>(), 310.0);

  auto history = Rig::J(rig.client->Get("/api/history"))["batches"];
  ASSERT_EQ(history.size(), 1u) << "reading the table changed nothing";
  EXPECT_EQ(history[0]["origin"], "method");
  EXPECT_EQ(history[0]["method"], "WriteTableToDevice_StdLin");
  std::set<std::string> names;
  for (const auto& v : history[0]["values"]) names.insert(v["name"]);
  EXPECT_TRUE(names.contains("XValue31_StdLin") && names.contains("YValue31_StdLin")) << history.dump();
  EXPECT_FALSE(names.contains("XValue00_StdLin")) << "the first point did not change";

  auto undo = rig.Post("/api/undo", nlohmann::json::object());
  ASSERT_EQ(undo->status, 200) << undo->body;
  EXPECT_TRUE(Rig::J(undo)["failures"].empty()) << undo->body;
  EXPECT_EQ(Rig::J(rig.Post("/api/table/lin/read", nlohmann::json::object()))["points"], former);
  EXPECT_EQ(rig.sim->Parameter("Linearisation"), mode) << "the mode the table's write set is undone after it";
  EXPECT_TRUE(Rig::J(rig.client->Get("/api/history"))["batches"].empty());
}

TEST(WebApi, PromptsAreAnsweredFromThePage) {
  Rig rig;
  EventStream events(rig.server->port());
  int run_status = 0;
  std::string run_body;
  std::thread runner([&] {
    httplib::Client c("127.0.0.1", rig.server->port());
    c.set_read_timeout(60, 0);
    auto r = c.Post("/api/method/Reset_Config_changed_Flag", rig.Token(), "{}", "application/json");
    if (r) {
      run_status = r->status;
      run_body = r->body;
    }
  });
  const bool prompted = events.WaitFor([&] { return events.text().find("event: prompt\n") != std::string::npos; });
  std::vector<nlohmann::json> asked;
  if (prompted) asked = events.Events("prompt");
  if (!asked.empty()) {
    const std::string id = asked.front().at("id").dump();
    const std::string text = asked.front().at("text").get<std::string>();
    EXPECT_EQ(text, "Do you want to reset the 'Config Changed Flag' ?");
    httplib::Client answer("127.0.0.1", rig.server->port());
    const std::string path = "/api/prompt/" + id;
    auto a = answer.Post(path.c_str(), rig.Token(), R"({"ok":false})", "application/json");
    EXPECT_EQ(a->status, 200);
  }
  runner.join();
  ASSERT_TRUE(prompted) << events.text();
  ASSERT_EQ(run_status, 200) << run_body;
  EXPECT_EQ(nlohmann::json::parse(run_body)["prompts"].size(), 1u);
}

TEST(WebApi, MethodDescriptions) {
  Rig rig;
  auto m = Rig::J(rig.client->Get("/api/method/Restart_Device"));
  EXPECT_EQ(m["label"], "Restart Device");
  EXPECT_EQ(rig.client->Get("/api/method/restart_device")->status, 404);
  EXPECT_EQ(rig.Post("/api/method/NoSuchMethod", nlohmann::json::object())->status, 404);
}

TEST(WebApi, DataSetUploadCompareDownload) {
  Rig rig;
  auto up = rig.Post("/api/upload", nlohmann::json::object());
  ASSERT_EQ(up->status, 200) << up->body;
  auto dataset = Rig::J(up);
  EXPECT_EQ(dataset["format"], "ddhost-dataset/1");  // the file of ddhost upload / download / diff
  EXPECT_EQ(dataset["device"]["manufacturer_id"], 17);
  EXPECT_EQ(dataset["device"]["device_type"], 31);
  ASSERT_TRUE(dataset["values"].contains("DistanceUnit"));
  ASSERT_TRUE(dataset["values"].contains("tag"));

  // Same as the device: nothing differs.
  auto same = Rig::J(rig.Post("/api/compare", {{"dataset", dataset}}));
  EXPECT_EQ(same["differ"], 0) << same.dump();

  // A wrong value anywhere: nothing at all is written.
  auto edited = dataset;
  edited["values"]["tag"] = "DATASET";
  edited["values"]["DistanceUnit"] = 46;
  auto tag = [&] { return Rig::J(rig.Post("/api/read", {{"names", {"tag"}}}))[0]["value"]; };
  const auto tag_before = tag();
  rig.Post("/api/unlock", {{"code", 347}});
  auto refused = rig.Post("/api/download", {{"dataset", edited}});
  EXPECT_EQ(refused->status, 400);
  EXPECT_FALSE(Rig::J(refused)["problems"].empty());
  EXPECT_EQ(tag(), tag_before);

  // A good one: written, compared equal afterwards; the access code is skipped.
  // (Another distance unit would want every length of the set in it too.)
  edited["values"]["DistanceUnit"] = 45;
  edited["values"]["CurOutputOnAlarm"] = 1;
  edited["values"]["OperationCode"] = 736;
  auto diff = Rig::J(rig.Post("/api/compare", {{"dataset", edited}}));
  EXPECT_GE(diff["differ"].get<int>(), 2);
  auto done = rig.Post("/api/download", {{"dataset", edited}});
  ASSERT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(rig.sim->Parameter("CurOutputOnAlarm"), Variant::Long(1));
  EXPECT_EQ(tag(), "DATASET");
  EXPECT_NE(rig.sim->Parameter("OperationCode"), Variant::Long(736));
  bool skipped = false;
  const auto done_json = Rig::J(done);
  for (auto& s : done_json["skipped"]) skipped = skipped || s["name"] == "OperationCode";
  EXPECT_TRUE(skipped);

  // Not a data set of this device.
  EXPECT_EQ(rig.Post("/api/download", {{"dataset", {{"format", "other"}}}})->status, 400);
  EXPECT_EQ(rig.Post("/api/download", {{"dataset", 5}})->status, 400);
  auto other = dataset;
  other["device"]["device_type"] = 32;
  EXPECT_EQ(rig.Post("/api/download", {{"dataset", other}})->status, 400);
  EXPECT_EQ(rig.Post("/api/download", nlohmann::json::object())->status, 400);
}

// Offline work: a set loaded, edited offline, saved under the tag's name
// without a write, and downloaded from there.
TEST(WebApi, OfflineSetLoadEditSaveDownload) {
  Rig rig;
  auto dataset = Rig::J(rig.Post("/api/upload", nlohmann::json::object()));
  dataset.erase("suggested_name");
  dataset["values"]["BackToHome"] = 31;
  ASSERT_EQ(rig.Post("/api/offline/load", {{"dataset", dataset}})->status, 200);
  // Reads of the device (the unlock's) leave the offline values as they are.
  ASSERT_EQ(rig.Post("/api/unlock", {{"code", 347}})->status, 200);
  ASSERT_EQ(rig.Post("/api/variable/CurOutputOnAlarm", {{"value", 1}, {"offline", true}})->status, 200);
  const auto state = rig.sim->ToJson();
  auto saved = Rig::J(rig.Post("/api/offline/save", nlohmann::json::object()));
  EXPECT_EQ(rig.sim->ToJson()["parameters"], state["parameters"]) << "saving writes nothing";
  EXPECT_EQ(saved["values"]["BackToHome"], 31);
  EXPECT_EQ(saved["values"]["CurOutputOnAlarm"], 1);
  EXPECT_EQ(saved["device"]["device_id"], dataset["device"]["device_id"]);
  EXPECT_EQ(saved["suggested_name"].get<std::string>().rfind("LT-101_", 0), 0u) << saved.dump();
  // They outlive the server: the next one (a session of its own) has them.
  {
    configurator::Session again{refhost::LinkedComponent};
    Device next(again, rig.link);
    next.Connect();
    const auto kept = next.OfflineDataSet();
    EXPECT_EQ(kept["values"]["BackToHome"], 31);
    EXPECT_EQ(kept["values"]["CurOutputOnAlarm"], 1);
    for (const auto& e : std::filesystem::directory_iterator(Rig::StateFolder() + "/ddhost/offline"))
      EXPECT_EQ(e.status().permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  saved.erase("suggested_name");
  saved.erase("left_out");
  ASSERT_EQ(rig.Post("/api/download", {{"dataset", saved}})->status, 200);
  EXPECT_EQ(rig.sim->Parameter("BackToHome"), Variant::Long(31));
  EXPECT_EQ(rig.sim->Parameter("CurOutputOnAlarm"), Variant::Long(1));

  // A value of the wrong form: refused, the host keeps what it held.
  auto bad = dataset;
  bad["values"]["BackToHome"] = "soon";
  auto refused = rig.Post("/api/offline/load", {{"dataset", bad}});
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("not loaded"), std::string::npos) << refused->body;
}

// As ddhost downloads: a device locked by its access code is unlocked by the
// download's own steps and gets its code back afterwards; one locked by
// itself stops the download with the description's text, nothing written.
// The page's plan before a download equals what the download writes; the
// changes bar's batch is checked as a whole, written, kept and undone.
TEST(WebApi, PlanBatchAndUndo) {
  Rig rig;
  auto dataset = Rig::J(rig.Post("/api/upload", nlohmann::json::object()));
  const std::string name = dataset["suggested_name"];
  EXPECT_NE(name.find("LT-101_"), std::string::npos) << name;
  dataset.erase("suggested_name");
  dataset["values"]["CurOutputOnAlarm"] = 1;  // MIN
  dataset["values"]["BackToHome"] = 30;
  const auto state = rig.sim->ToJson();
  auto plan = rig.Post("/api/download/plan", {{"dataset", dataset}});
  ASSERT_EQ(plan->status, 200) << plan->body;
  EXPECT_EQ(rig.sim->ToJson()["parameters"], state["parameters"]) << "a plan writes nothing";
  const auto writes = Rig::J(plan)["writes"];
  std::vector<std::string> planned;
  for (const auto& w : writes) planned.push_back(w["name"]);
  EXPECT_EQ(planned, (std::vector<std::string>{"BackToHome", "CurOutputOnAlarm"}));
  // In the page's language.
  auto tagged = dataset;
  tagged["values"]["tag"] = "PLAN";
  const auto german = Rig::J(rig.Post("/api/download/plan?lang=de", {{"dataset", tagged}}));
  EXPECT_NE(german["writes"].dump().find("\"Messstelle\""), std::string::npos) << german.dump();
  auto done = rig.Post("/api/download", {{"dataset", dataset}});
  ASSERT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(Rig::J(done)["written"], nlohmann::json(planned));

  ASSERT_EQ(rig.Post("/api/unlock", {{"code", 347}})->status, 200);
  // One value not allowed: nothing of the batch is written.
  auto bad = rig.Post(
      "/api/write",
      {{"values", {{{"name", "DistanceUnit"}, {"value", 44}}, {{"name", "EmptyCalibration"}, {"value", 99}}}}});
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), Variant::Long(45));
  auto batch = rig.Post(
      "/api/write", {{"values", {{{"name", "DistanceUnit"}, {"value", 44}}, {{"name", "BackToHome"}, {"value", 45}}}}});
  ASSERT_EQ(batch->status, 200) << batch->body;
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), Variant::Long(44));
  auto history = Rig::J(rig.client->Get("/api/history"));
  ASSERT_EQ(history["batches"].size(), 2u);
  EXPECT_EQ(history["batches"][0]["origin"], "page");
  EXPECT_EQ(history["batches"][0]["values"].size(), 2u);
  EXPECT_EQ(history["batches"][1]["origin"], "download");

  auto undo = rig.Post("/api/undo", nlohmann::json::object());
  ASSERT_EQ(undo->status, 200) << undo->body;
  EXPECT_EQ(rig.sim->Parameter("DistanceUnit"), Variant::Long(45));
  EXPECT_EQ(rig.sim->Parameter("BackToHome"), Variant::Long(30)) << "as the download left it";
  ASSERT_EQ(rig.Post("/api/undo", nlohmann::json::object())->status, 200);
  EXPECT_EQ(rig.sim->ToJson()["parameters"]["CurOutputOnAlarm"], state["parameters"]["CurOutputOnAlarm"]);
  EXPECT_EQ(rig.sim->ToJson()["parameters"]["BackToHome"], state["parameters"]["BackToHome"]);
  EXPECT_EQ(Rig::J(rig.client->Get("/api/history"))["batches"].size(), 0u);
  EXPECT_EQ(rig.Post("/api/undo", nlohmann::json::object())->status, 409);

  // A length beside a new unit is in that unit, in whatever order the page
  // lists them.
  auto in_mm = rig.Post("/api/write", {{"values",
                                        {{{"name", "EmptyCalibration"}, {"value", 12500}},
                                         {{"name", "DistanceUnit"}, {"value", 49}}}}});
  ASSERT_EQ(in_mm->status, 200) << in_mm->body;
  EXPECT_EQ(Rig::J(rig.client->Get("/api/variable/EmptyCalibration"))["value"], 12500.0);

  // The page's report: the same document as ddhost report --out FILE.html.
  auto report = rig.client->Get("/api/report");
  ASSERT_EQ(report->status, 200);
  EXPECT_EQ(report->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(report->body.find("empty calibr."), std::string::npos);
  EXPECT_NE(report->body.find("LT-101"), std::string::npos);
}

TEST(WebApi, DownloadIntoALockedDevice) {
  struct Case {
    const char* name;
    bool write_protect;
    int status;
    const char* says;
    bool written;
  };
  const Case cases[] = {
      {"locked by its access code", false, 200, "\"written\":[\"CurOutputOnAlarm\"]", true},
      {"write protected", true, 409, "Download aborted, device is in write protect mode.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto dataset = Rig::J(rig.Post("/api/upload", nlohmann::json::object()));
    dataset["values"]["CurOutputOnAlarm"] = 1;  // MIN
    rig.sim->state().write_protect = c.write_protect;
    const auto code = rig.sim->Parameter("OperationCode");
    auto r = rig.Post("/api/download", {{"dataset", dataset}});
    EXPECT_EQ(r->status, c.status) << r->body;
    EXPECT_NE(r->body.find(c.says), std::string::npos) << r->body;
    EXPECT_EQ(rig.sim->Parameter("CurOutputOnAlarm") == Variant::Long(1), c.written);
    EXPECT_EQ(rig.sim->Parameter("OperationCode"), code);
  }
}

// Reading a value from the page runs its post-read actions, as ddhost's
// reads do: DistanceUnit's copies it into the tables' own unit variables
// (held in the host), whichever way the page reads it.
TEST(WebApi, PageReadsRunThePostReadActions) {
  struct Case {
    const char* name;
    std::function<httplib::Result(Rig&)> read;
  };
  const Case cases[] = {
      {"POST /api/read",
       [](Rig& rig) {
         return rig.Post("/api/read", {{"names", {"DistanceUnit"}}});
       }},
      {"the online tree", [](Rig& rig) { return rig.client->Get("/api/menu/system_parameter_1_MENU?read=1"); }},
      {"GET /api/variable", [](Rig& rig) { return rig.client->Get("/api/variable/DistanceUnit"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto local = [&](const char* name) {
      return Rig::J(rig.client->Get(std::string("/api/variable/") + name))["value"];
    };
    // Set on the device behind the page's back: the host holds the factory unit.
    rig.sim->SetParameter("DistanceUnit", Variant::Long(44));
    ASSERT_NE(local("LocalDistanceUnit_LinTbl"), 44);
    auto r = c.read(rig);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(local("LocalDistanceUnit_LinTbl"), 44);
    EXPECT_EQ(local("LocalDistanceUnit_DipTbl"), 44);
  }
}

// A value the variable does not take gets the verdict ddhost gives it, from
// the same check, and nothing is written.
TEST(WebApi, BadValuesGetDdhostsVerdict) {
  struct Case {
    const char* name;
    nlohmann::json value;  // as the page sends it
    const char* typed;     // as ddhost set is given it
  };
  const Case cases[] = {
      {"DistanceUnit", 46, "46"},
      {"CommAddress", 300, "300"},
      {"CommAddress", 16, "16"},
      {"Preambles", -1, "-1"},
      {"EmptyCalibration", 1e6, "1e6"},
      {"tag", "TOO-LONG-TAG", "TOO-LONG-TAG"},
      {"date", "2024-02-30", "2024-02-30"},
  };
  Rig rig;
  ASSERT_EQ(rig.Post("/api/unlock", {{"code", 347}})->status, 200);
  // ddhost's session over the same transmitter.
  configurator::Session ddhost(refhost::LinkedComponent);
  ddhost.Attach(refhost::HartLink::InProcess(rig.sim));
  ddhost.Connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.typed);
    const auto before = rig.sim->ToJson();
    auto v = ddhost.Describe(c.name);
    auto verdict = ddhost.Check(v, ddhost.Parse(v, c.typed));
    ASSERT_TRUE(verdict);
    auto r = rig.Post(std::string("/api/variable/") + c.name, {{"value", c.value}});
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(Rig::J(r)["error"], std::string(c.name) + ": " + *verdict);
    EXPECT_EQ(rig.sim->ToJson(), before);
  }
}

// Text and dates travel as text; a date the page sends is written.
TEST(WebApi, DatesAreWrittenAsText) {
  Rig rig;
  ASSERT_EQ(rig.Post("/api/unlock", {{"code", 347}})->status, 200);
  auto r = rig.Post("/api/variable/date", {{"value", "2025-03-01"}});
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(Rig::J(r)["variable"]["value"], "2025-03-01");
  EXPECT_EQ(Rig::J(rig.Post("/api/read", {{"names", {"date"}}}))[0]["value"], "2025-03-01");
}

// The access code is shown by the access it gives, whichever way the page
// gets the variable, and a wrong one is refused without being repeated.
TEST(WebApi, AccessCodesAreNeverEchoed) {
  Rig rig;
  ASSERT_EQ(rig.Post("/api/unlock", {{"code", 736}})->status, 200);
  auto var = rig.client->Get("/api/variable/OperationCode");
  ASSERT_EQ(var->status, 200);
  EXPECT_TRUE(Rig::J(var)["value"].is_null());
  EXPECT_EQ(Rig::J(var)["access"], "debug level");
  struct Case {
    const char* name;
    std::function<httplib::Result(Rig&)> get;
  };
  const Case cases[] = {
      {"GET /api/variable", [](Rig& r) { return r.client->Get("/api/variable/OperationCode"); }},
      {"POST /api/read",
       [](Rig& r) {
         return r.Post("/api/read", {{"names", {"OperationCode"}}});
       }},
      {"the online tree", [](Rig& r) { return r.client->Get("/api/menu/diagnostics_1_MENU?read=1"); }},
      {"a wrong code",
       [](Rig& r) {
         return r.Post("/api/variable/OperationCode", {{"value", 60000}});
       }},
      {"a wrong unlock",
       [](Rig& r) {
         return r.Post("/api/unlock", {{"code", 60001}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.get(rig);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.find("736"), std::string::npos) << r->body;
    EXPECT_EQ(r->body.find("6000"), std::string::npos) << r->body;
  }
  EXPECT_EQ(rig.sim->Parameter("OperationCode"), Variant::Long(736));
}

// The status as ddhost status reads it, with the primary variable, for the
// page's header and its diagnostics.
TEST(WebApi, StatusSaysWhatIsSet) {
  Rig rig;
  auto r = rig.client->Get("/api/status?lang=de");
  ASSERT_EQ(r->status, 200) << r->body;
  auto j = Rig::J(r);
  EXPECT_EQ(j["summary"], "Gerät OK");
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["pv"]["name"], "MeasuredValue");
  EXPECT_EQ(j["bits"].size(), 36u);
  rig.sim->state().xmtr_status = {0, 0x08, 0x20, 0};
  j = Rig::J(rig.client->Get("/api/status"));
  EXPECT_EQ(j["summary"], "1 alarm, 1 error, 1 warning") << "the alarm sets the malfunction bit too";
  EXPECT_EQ(j["failed"], true);
  EXPECT_EQ(j["alarms"][0]["code"], "A231");
  EXPECT_EQ(j["warnings"][0]["code"], "W681");
  // Every bit carries its text in every language for the page to pick.
  bool a231 = false;
  for (const auto& b : j["bits"])
    if (b["code"] == "A231")
      a231 = b["set"] == true && b["description"].get<std::string>().find("|de|") != std::string::npos;
  EXPECT_TRUE(a231);
}

TEST(WebApi, FindOpensWhereTheMenusShowIt) {
  Rig rig;
  auto j = Rig::J(rig.client->Get("/api/find?q=empty%20calibr"));
  ASSERT_FALSE(j["hits"].empty()) << j.dump();
  const auto& hit = j["hits"][0];
  EXPECT_EQ(hit["name"], "EmptyCalibration");
  EXPECT_EQ(hit["kind"], "variable");
  EXPECT_EQ(hit["menu"], "basic_setup_1_MENU");
  ASSERT_EQ(hit["path"].size(), 2u);
  EXPECT_EQ(hit["path"][1]["name"], "basic_setup_1_MENU");
  EXPECT_EQ(hit["variable"]["value"], 10.0);
  EXPECT_TRUE(Rig::J(rig.client->Get("/api/find?q="))["hits"].empty());
}

TEST(WebApi, ThePagesOwnWords) {
  Rig rig;
  auto de = Rig::J(rig.client->Get("/api/words?lang=de"));
  EXPECT_EQ(de["words"]["tab.tables"], "Tabellen");
  EXPECT_EQ(de["languages"].size(), 6u);
  auto fallback = Rig::J(rig.client->Get("/api/words?lang=<x>"));
  EXPECT_EQ(fallback["lang"], "en");
  EXPECT_EQ(fallback["words"]["tab.tables"], "Tables");
}

// A code that opens nothing: said as such, the device stays locked; a
// method that cannot run now says why, in the page's language.
TEST(WebApi, AWrongCodeAndAMethodNotOfferedNow) {
  Rig rig;
  auto wrong = rig.Post("/api/unlock", {{"code", 123}});
  ASSERT_EQ(wrong->status, 200) << wrong->body;
  EXPECT_EQ(Rig::J(wrong)["unlocked"], false);
  EXPECT_EQ(Rig::J(wrong)["access"], "locked");
  auto right = Rig::J(rig.Post("/api/unlock", {{"code", 347}}));
  EXPECT_EQ(right["unlocked"], true);
  auto m = Rig::J(rig.client->Get("/api/method/__VLK__ResetCCFMethod?lang=de"));
  EXPECT_EQ(m["validity"], false);
  EXPECT_EQ(m["condition"], "nur bei gesperrtem Gerät (jetzt: Benutzerebene)");
}

// The page hears what can make it stale: a restart the device reports, a
// change of its configuration, and a change another program made to the
// simulated transmitter's state file while the server let it go.
TEST(WebApi, ThePageHearsOfChangesToTheDevice) {
  const std::string path = ::testing::TempDir() + "web_changes_" + std::to_string(::getpid()) + ".json";
  std::remove(path.c_str());
  configurator::DeviceTarget target;
  target.state_path = path;
  target.text = "sim:" + path;
  auto opened = configurator::Device::Open(target);
  configurator::Session session(refhost::LinkedComponent);
  Device device(session, *opened);
  device.Begin(std::chrono::seconds(5));
  device.Connect();
  device.End();
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  Server server(device, options);
  server.Start();
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(30, 0);
  EventStream events(server.port());
  auto changed = [&](const std::string& what) {
    return events.WaitFor([&] {
      for (const auto& e : events.Events("device"))
        if (e["changed"] == what) return true;
      return false;
    });
  };

  // Another program between two requests: the server reads the device anew.
  {
    auto other = configurator::Device::Open(target, {});
    other->simulator()->state().tag = "OTHER";
    other->Save();
  }
  auto tag = nlohmann::json::parse(client.Get("/api/variable/tag")->body);
  EXPECT_EQ(tag["value"], "OTHER");
  EXPECT_TRUE(changed("elsewhere")) << events.text();

  // The device restarts (here by another program's hand): the next reply
  // reports it.
  {
    auto other = configurator::Device::Open(target, {});
    other->simulator()->Restart();
    other->Save();
  }
  ASSERT_EQ(client.Get("/api/status")->status, 200);
  EXPECT_TRUE(changed("restart")) << events.text();

  // A write changes the configuration.
  const httplib::Headers token{{"X-VLK-Token", server.token()}};
  ASSERT_EQ(client.Post("/api/unlock", token, R"({"code":347})", "application/json")->status, 200);
  ASSERT_EQ(client.Post("/api/variable/tag", token, R"({"value":"PAGE"})", "application/json")->status, 200);
  EXPECT_TRUE(changed("configuration")) << events.text();
  server.Stop();
  EXPECT_EQ(configurator::LoadSimulator(path)->state().tag, "PAGE") << "saved after every request";
  std::remove(path.c_str());
  std::remove((path + ".lock").c_str());
}

TEST(WebApi, LiveValuesOfTheObserveMenu) {
  std::atomic<int> ticks{0};
  ServerOptions options;
  options.tick = [&] { ++ticks; };
  options.observe_interval = std::chrono::milliseconds(50);
  Rig rig(options);
  auto one = Rig::J(rig.client->Get("/api/observe"));
  ASSERT_EQ(one["values"].size(), 7u);
  EXPECT_EQ(one["values"][0]["name"], "MeasuredValue");
  EventStream events(rig.server->port());
  ASSERT_EQ(rig.Post("/api/observe", {{"on", true}})->status, 200);
  ASSERT_TRUE(events.WaitFor([&] { return events.Events("observe").size() >= 2; }));
  ASSERT_EQ(rig.Post("/api/observe", {{"on", false}})->status, 200);
  EXPECT_GE(ticks.load(), 2);
}

}  // namespace
}  // namespace vlk::web

namespace vlk::web {
namespace {

// A device the description is not for: the page learns why, gets the
// universal view, and nothing of the description goes out.
TEST(WebOtherDevice, ShowsTheMismatchAndTheUniversalViewOnly) {
  configurator::Session session{refhost::LinkedComponent};
  auto generic = std::make_shared<sim::GenericDevice>();
  Device device(session, refhost::HartLink::InProcess(generic));
  device.Connect();
  ServerOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  Server server(device, options);
  server.Start();
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(30, 0);

  auto id = client.Get("/api/identity");
  ASSERT_TRUE(id);
  auto j = nlohmann::json::parse(id->body);
  EXPECT_EQ(j["description_fits"], false);
  EXPECT_NE(j["mismatch"].get<std::string>().find("another device"), std::string::npos);
  EXPECT_EQ(j["device_identity"]["device_type"], sim::kGenericDeviceType);

  for (const char* path : {"/api/menu/root_menu?read=1", "/api/variable/DistanceUnit", "/api/status", "/api/observe"}) {
    SCOPED_TRACE(path);
    auto r = client.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(nlohmann::json::parse(r->body)["error"], j["mismatch"]);
  }
  const httplib::Headers token{{"X-VLK-Token", server.token()}};
  auto upload = client.Post("/api/upload", token, "{}", "application/json");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 409);

  auto universal = client.Get("/api/universal");
  ASSERT_TRUE(universal);
  ASSERT_EQ(universal->status, 200) << universal->body;
  auto u = nlohmann::json::parse(universal->body);
  EXPECT_EQ(u["parts"][0]["values"]["unit_text"], "Cum/h");
  auto write = client.Post("/api/universal", token, R"({"name": "tag", "value": "FT-8"})", "application/json");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->status, 200) << write->body;
  auto bad = client.Post("/api/universal", token, R"({"name": "tag", "value": "far too long"})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  server.Stop();
  EXPECT_EQ(generic->state().tag, "FT-8");
  for (const auto& e : generic->log()) EXPECT_NE(e.command, 172);
}

}  // namespace
}  // namespace vlk::web
