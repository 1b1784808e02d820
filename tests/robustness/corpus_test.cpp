// Every input of every fuzz corpus (fuzz/corpus/<target>/: the seeds, and
// every input that once broke a target) through its target, compiled into
// this program with the ordinary compiler: a property a target states that
// an input breaks aborts the run, naming the property and the input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
// Entry points of the fuzz targets, linked in so each corpus input can be fed straight to its
// target.
int FuzzOneInput_hart_frame_fuzz(const std::uint8_t* data, std::size_t size);
int FuzzOneInput_hart_reply_fuzz(const std::uint8_t* data, std::size_t size);
int FuzzOneInput_hartip_message_fuzz(const std::uint8_t* data, std::size_t size);
int FuzzOneInput_hartip_session_fuzz(const std::uint8_t* data, std::size_t size);
int FuzzOneInput_cli_value_fuzz(const std::uint8_t* data, std::size_t size);
int FuzzOneInput_dataset_fuzz(const std::uint8_t* data, std::size_t size);
}

namespace vlk::robustness {
namespace {

// Pairs a corpus directory name with the entry point that takes that directory's inputs.
struct Target {
  const char* name;
  int (*one_input)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
    {"hart_frame_fuzz", FuzzOneInput_hart_frame_fuzz},
    {"hart_reply_fuzz", FuzzOneInput_hart_reply_fuzz},
    {"hartip_message_fuzz", FuzzOneInput_hartip_message_fuzz},
    {"hartip_session_fuzz", FuzzOneInput_hartip_session_fuzz},
    {"cli_value_fuzz", FuzzOneInput_cli_value_fuzz},
    {"dataset_fuzz", FuzzOneInput_dataset_fuzz},
};

// Lets gtest print a parameter as its target name rather than as raw bytes.
void PrintTo(const Target& t, std::ostream* os) {
  *os << t.name;
}

// The input being run, for the abort handler.
char current_input[512];

// Writes only through write() and strlen, then restores the default action and re-raises, so the
// run still ends by the same signal after naming the input.
void NameInputOnAbort(int signal) {
  const char prefix[] = "while running corpus input ";
  [[maybe_unused]] auto a = write(STDERR_FILENO, prefix, sizeof prefix - 1);
  [[maybe_unused]] auto b = write(STDERR_FILENO, current_input, std::strlen(current_input));
  [[maybe_unused]] auto c = write(STDERR_FILENO, "\n", 1);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputKeepsEveryProperty) {
  const Target& target = GetParam();
  // Each target's inputs sit under the corpus root in a directory named after the target.
  const std::filesystem::path dir = std::filesystem::path(VLK_FUZZ_CORPUS) / target.name;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  // Sorted so inputs always run in the same order, whatever order the directory listing gives.
  std::sort(inputs.begin(), inputs.end());
  EXPECT_GE(inputs.size(), 5u) << "a seed corpus of a few inputs";

  auto previous = std::signal(SIGABRT, NameInputOnAbort);
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Copies at most 511 bytes into the zero-initialized global, so the last byte stays a
    // terminator and longer paths are cut short.
    std::strncpy(current_input, path.c_str(), sizeof current_input - 1);
    // The return value is ignored; only an abort from a broken property fails the run.
    target.one_input(bytes.data(), bytes.size());
  }
  std::signal(SIGABRT, previous);
}

// The name generator makes each test instance carry its target's name.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vlk::robustness
