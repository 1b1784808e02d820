// ddhost end to end: the built program, run as a user would.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/run_program.h"

#include "refhost/operations.h"
#include "refhost/refhost.h"

// Passed to every run so that ddhost starts with the same environment as the test process.
extern char** environ;

namespace vlk::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

using vlk::testing::Lines;
using vlk::testing::Result;
using vlk::testing::Slurp;

// Each test gets its own directory, named by process id and test name, so concurrent runs and
// separate tests never share output files. The program under test is the path given in VLK_DDHOST.
class DdhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* ddhost = std::getenv("VLK_DDHOST");
    // Without VLK_DDHOST the test fails here rather than running against nothing.
    ASSERT_NE(ddhost, nullptr);
    program_ = ddhost;
    dir_ = fs::temp_directory_path() / ("ddhost_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Removes the directory together with the stdout and stderr files that Run leaves in it.
  void TearDown() override { fs::remove_all(dir_); }

  // Runs ddhost with `args`; standard output and error are caught in files.
  Result Run(std::vector<std::string> args) { return vlk::testing::RunProgram(program_, std::move(args), environ, dir_); }

  std::string program_;
  fs::path dir_;
};

// Checks the identity of the linked component twice: once as plain text and once as the JSON that
// `info --json` prints.
TEST_F(DdhostTest, InfoShowsTheIdentity) {
  auto r = Run({"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Vorlant"));
  EXPECT_THAT(r.out, HasSubstr("Altiro S / KLV 320 / V01.01.xx"));
  EXPECT_THAT(r.out, HasSubstr("__VLK__connection_menu"));

  auto j = Run({"info", "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  auto doc = nlohmann::json::parse(j.out);
  EXPECT_EQ(doc["version"], " 1.4.188.39");
  // The standard menu entries come as an object keyed by number in string form, so "1" is a key
  // and not an array index.
  EXPECT_EQ(doc["std_menu_entries"].size(), 12u);
  EXPECT_EQ(doc["std_menu_entries"]["1"], "UploadMenuDTM");
  EXPECT_EQ(doc["icons"]["device"]["width"], 48);
}

// The export is checked against an in-process reference host that has the same component attached,
// not against a fixed list of names.
TEST_F(DdhostTest, ExportListsEveryItemInRegistrationOrder) {
  auto r = Run({"export"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["format"], "ddhost-export/1");
  EXPECT_EQ(doc["identity"]["manufacturer"], "Vorlant");
  // With no --set, the state is an empty object, not null or missing.
  EXPECT_EQ(doc["state"], nlohmann::json::object());

  // The order the component registers its items in, per kind.
  refhost::Host host(refhost::HostOptions{false});
  host.Attach(refhost::LinkedComponent(host.factory()));
  host.RegisterAll();
  struct List {
    const char* key;
    std::int32_t kind;
    std::size_t count;
  };
  // Each row holds the export key, the item kind it collects, and the expected count. The counts
  // sum to 483+25+67+50+4+53+12+15 = 709, which is the total checked below.
  const List lists[] = {{"variables", 0, 483}, {"commands", 1, 25},      {"menus", 2, 67},
                        {"methods", 4, 50},    {"unit_relations", 6, 4}, {"refresh_relations", 5, 53},
                        {"arrays", 8, 12},     {"collections", 9, 15}};
  std::size_t total = 0;
  for (const auto& list : lists) {
    SCOPED_TRACE(list.key);
    std::vector<std::string> expected, got;
    // Because `expected` keeps the host's registration order, `got == expected` checks the order
    // as well as the membership.
    for (const auto& item : host.registered())
      if (item.kind == list.kind) expected.push_back(item.name);
    for (const auto& item : doc[list.key]) got.push_back(item["name"]);
    EXPECT_EQ(got.size(), list.count);
    EXPECT_EQ(got, expected);
    total += got.size();
    // Only the variables and methods lists, kinds 0 and 4, are required to carry a boolean
    // validity.
    if (list.kind == 0 || list.kind == 4) {
      for (const auto& item : doc[list.key]) EXPECT_TRUE(item["validity"].is_boolean());
    }
  }
  EXPECT_EQ(total, 709u);
  EXPECT_EQ(doc["variables"].front()["name"], "__VLK__DynAvailTime");
  EXPECT_EQ(doc["variables"].back()["name"], "__VLK__DTM_is_online");
  EXPECT_TRUE(doc["reports"].is_array());
}

TEST_F(DdhostTest, ExportEchoesTheSetValuesAsParsed) {
  // Covers three value forms: a hex integer, a quoted string that contains a space, and a decimal
  // with a fraction.
  auto r = Run({"export", "--set", "OperationCode=0x15B", "--set", "tag=\"TANK 1\"", "--set", "dummy_float=2.5"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  auto state = doc["state"];
  ASSERT_EQ(state.size(), 3u);
  // The hex value 0x15B parses to 347, and it must come out as a JSON integer, not as a float.
  EXPECT_EQ(state["OperationCode"], 347);
  EXPECT_TRUE(state["OperationCode"].is_number_integer());
  EXPECT_EQ(state["tag"], "TANK 1");
  EXPECT_EQ(state["dummy_float"], 2.5);
  // The document keeps the order given.
  EXPECT_THAT(r.out.find("\"OperationCode\""), ::testing::Lt(r.out.find("\"dummy_float\"")));
}

// A file already holding "old" must be replaced entirely by the same bytes a plain `export`
// prints, and nothing may go to stdout.
TEST_F(DdhostTest, ExportWritesTheFileWhole) {
  auto file = dir_ / "export.json";
  std::ofstream(file) << "old";
  auto r = Run({"export", "--out", file.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, IsEmpty());
  auto stdout_run = Run({"export"});
  EXPECT_EQ(Slurp(file), stdout_run.out);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Only the target file and Run's two capture files remain, so the write leaves no temporary file
  // beside the target.
  EXPECT_THAT(left, ElementsAre("export.json", "stderr", "stdout"));

  // A path that cannot be written is a runtime failure with exit status 1, unlike the usage
  // errors, which exit with 2.
  auto bad = Run({"export", "--out", (dir_ / "no" / "such" / "dir.json").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, StartsWith("error: export --out "));
}

// An unknown name is not an error: the status is 0 and both streams stay empty. GetCompilerAttrs
// takes no name and logs exactly one call.
TEST_F(DdhostTest, TraceOfAnUnknownNamePrintsNothing) {
  for (const char* op : {"ComputeVarAttrs", "ComputeCmdAttrs", "ExecuteMethodBody", "ComputeMenuAttrs"}) {
    SCOPED_TRACE(op);
    auto r = Run({"trace", op, "NoSuchName"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, IsEmpty());
  }
  auto r = Run({"trace", "GetCompilerAttrs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "new ICollection []\n");
}

// Each case runs the operation in an in-process host and compares that host's call log line by
// line with ddhost's trace output.
TEST_F(DdhostTest, TraceMatchesTheHostsOwnRecord) {
  struct Case {
    const char* op;
    const char* name;
    std::vector<std::pair<std::string, host::Variant>> state;
  };
  const Case cases[] = {
      {"ComputeVarAttrs", "DistanceUnit", {{"OperationCode", host::Variant::Long(347)}}},
      {"ComputeVarValidity", "DistanceUnit", {}},
      {"ComputeCmdAttrs", "read_index_parameter", {{"variable_array_index", host::Variant::Long(25)}}},
      {"ComputeArrayAttrs", "format_table", {}},
      {"ComputeMenuAttrs", "menu_Lock", {{"OperationCode", host::Variant::Long(57214)}}},
      {"ComputeUnitSpecifier", "DistanceUnit_relation", {}},
      {"ExecuteMethodBody", "give_update_notice", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.name);
    std::vector<std::string> args = {"trace", c.op, c.name};
    refhost::Host host;
    host.Attach(refhost::LinkedComponent(host.factory()));
    // Logging is off while items are registered and the state is set, so the expected lines hold
    // only the operation's own calls.
    host.log().set_enabled(false);
    host.RegisterAll();
    for (const auto& [name, value] : c.state) {
      host.SetValue(name, value);
      args.push_back("--set");
      // Every state value in the table is a Long, so as_int is set. It prints in decimal, for
      // example `OperationCode=57214`.
      args.push_back(name + "=" + std::to_string(*value.as_int()));
    }
    host.log().set_enabled(true);
    refhost::RunOperation(host, refhost::FindOperation(c.op)->op, c.name);
    std::vector<std::string> expected;
    for (const auto& call : host.log().calls()) expected.push_back(call.Line());

    auto r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), expected);
    // Each line is "Interface.Member" followed by a space and a JSON array. Splitting at " [" and
    // keeping everything from the '[' onward must parse as an array.
    for (const auto& line : Lines(r.out)) {
      auto space = line.find(" [");
      ASSERT_NE(space, std::string::npos) << line;
      EXPECT_TRUE(nlohmann::json::parse(line.substr(space + 1)).is_array()) << line;
    }
  }
}

// Each case must exit with 2, print nothing on stdout, and start stderr with the given text.
TEST_F(DdhostTest, UsageErrorsExitWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    const char* error_start;
  };
  // Where the expected text ends just after a colon, only the context is fixed and the rest of the
  // message may vary. 4294967296 is 2^32, one past what 32 bits hold.
  const Case cases[] = {
      {{"frobnicate"}, "error: ddhost: unknown command 'frobnicate'"},
      {{}, "error: ddhost: no command given"},
      {{"export", "--set", "OperationCode=1", "DistanceUnit=2"}, "error: ddhost: "},
      {{"trace", "ComputeEverything", "tag"}, "error: trace: unknown operation 'ComputeEverything'"},
      {{"trace", "ComputeVarAttrs"}, "error: trace ComputeVarAttrs: "},
      {{"trace", "ComputeVarAttrs", "tag", "--yes", "--no"}, "error: "},
      {{"export", "--set", "NoSuchVariable=1"}, "error: --set NoSuchVariable=1: no variable named 'NoSuchVariable'"},
      {{"export", "--set", "OperationCode=abc"}, "error: --set OperationCode=abc: "},
      {{"export", "--set", "OperationCode=4294967296"}, "error: --set OperationCode=4294967296: "},
      {{"export", "--set", "OperationCode"}, "error: --set OperationCode: "},
      {{"trace", "ComputeVarAttrs", "tag", "--set", "tag=unquoted"}, "error: --set tag=unquoted: "},
      {{"export", "--bogus"}, "error: "},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, StartsWith(c.error_start));
    EXPECT_THAT(r.out, IsEmpty());
  }
}

TEST_F(DdhostTest, HelpForEveryCommand) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"info", "--help"}, {"export", "--help"}, {"trace", "--help"}}) {
    SCOPED_TRACE(args.front());
    auto r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("Usage"));
  }
  // Beyond printing a usage line, trace help must also list the operations,
  // ComputeWriteAsOneSpecifier among them.
  EXPECT_THAT(Run({"trace", "--help"}).out, HasSubstr("ComputeWriteAsOneSpecifier"));
}

// A component library that cannot be loaded counts as a bad command line (status 2). The message
// names the command that needed it.
TEST_F(DdhostTest, AMissingComponentLibraryIsABadCommandLine) {
  auto r = Run({"--component", "/nonexistent/lib.so", "info"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, StartsWith("error: info: cannot load component library /nonexistent/lib.so: "));
}

// The fake component's "Broken" routine resolves a variable nobody registered. The calls made
// before the failure are still printed, and then the trace ends with status 1.
TEST_F(DdhostTest, AHostFailureEndsTheTraceWithStatus1) {
  auto r = Run({"--component", VLK_FAKE_COMPONENT, "trace", "ComputeVarAttrs", "Broken"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(Lines(r.out),
              ElementsAre("IVariable.Label [\"before the failure\"]", "new ItemRef []",
                          "ItemRef.Init [\"Unregistered\",0]", "IKernel.ResolveVariable [[\"Unregistered\",0]]"));
  EXPECT_THAT(r.err, StartsWith("error: trace ComputeVarAttrs Broken: "));
  EXPECT_THAT(r.err, HasSubstr("'Unregistered'"));
}

// The fake "ask" method assigns 2 when the prompt was not aborted and 1 when it was. So --yes
// yields 2, --no yields 1, and giving no flag behaves like --yes.
TEST_F(DdhostTest, PromptsAreAnsweredByYesAndNo) {
  auto expected = [](int value) {
    return std::vector<std::string>{"IComponentModel.CreateMethodRuntime [\"<IItem>\",\"ask\"]",
                                    "IMethodRuntime.Acknowledge [\"Go on?\",0]", "IMethodRuntime.Aborted []",
                                    "IMethodRuntime.AssignInt [\"Known\"," + std::to_string(value) + "]"};
  };
  for (auto [flag, value] : {std::pair{"--yes", 2}, {"--no", 1}, {"", 2}}) {
    SCOPED_TRACE(flag);
    std::vector<std::string> args = {"--component", VLK_FAKE_COMPONENT, "trace", "ExecuteMethodBody", "ask"};
    // An empty flag means no answer flag is passed at all.
    if (*flag) args.push_back(flag);
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), expected(value));
  }
}

}  // namespace
}  // namespace vlk::cli
