// The history of changes: the newest batches kept, the file private and
// replaced whole, a damaged file said and left alone.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/files.h"
#include "configurator/history.h"

namespace vlk::configurator {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test gets its own folder under the temp directory, removed before and after, so no history
// survives from one test to the next.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps two runs of this test binary at the same time from
    // sharing one history file.
    dir_ = fs::temp_directory_path() / ("history_test_" + std::to_string(getpid()));
    // Clears anything left behind by an earlier run that stopped before TearDown.
    fs::remove_all(dir_);
    // The file sits two folders below dir_, and neither folder exists yet, so the first
    // AppendHistory in a test must create them.
    path_ = (dir_ / "history" / "11-1f-01e240.json").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Odd n gives a method's batch and even n a plain set; each batch holds one value whose before
  // is n, so that number shows which appends survived.
  static HistoryBatch Batch(int n) {
    if (n % 2 == 1)
      return {"2026-12-13T10:00:00Z", "method", {{"XValue01_StdLin", "input level", n, n + 1, "1", "2"}},
              "WriteTableToDevice_StdLin"};
    return {"2026-12-13T10:00:00Z", "set", {{"DistanceUnit", "distance unit", n, n + 1, "m", "mm"}}, ""};
  }
  fs::path dir_;
  std::string path_;
};

TEST_F(HistoryTest, KeepsTheNewestBatchesInAPrivateFile) {
  EXPECT_TRUE(ReadHistory(path_).empty()) << "no file: no history";
  AppendHistory(path_, HistoryBatch{"t", "set", {}, ""});
  EXPECT_FALSE(fs::exists(path_)) << "a batch without values is not kept";
  // kHistoryLength + 5 appends with before values 0 to kHistoryLength + 4; only the newest
  // kHistoryLength stay, so the five oldest (0 to 4) are dropped.
  for (int i = 0; i < static_cast<int>(kHistoryLength) + 5; ++i) AppendHistory(path_, Batch(i));
  auto batches = ReadHistory(path_);
  ASSERT_EQ(batches.size(), kHistoryLength);
  EXPECT_EQ(batches.front().values[0].before, 5);
  EXPECT_EQ(batches.back().values[0].before, static_cast<int>(kHistoryLength) + 4);
  EXPECT_EQ(batches.back().method, "") << "a set names no method";
  // The oldest batch kept is Batch(5), and 5 is odd, so it is a method's batch.
  EXPECT_EQ(batches.front().method, "WriteTableToDevice_StdLin") << "a method's batch names it";
  // Masking with perms::all leaves only the permission bits, and these must be exactly owner read
  // and write.
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // What an undo could not write back stays; the rest goes.
  HistoryBatch rest = Batch(99);
  // The newest batch is swapped for the one given, so the count stays at kHistoryLength.
  ReplaceNewestBatch(path_, rest);
  batches = ReadHistory(path_);
  ASSERT_EQ(batches.size(), kHistoryLength);
  EXPECT_EQ(batches.back().values[0].before, 99);
  // An empty batch removes the newest batch instead of storing it.
  ReplaceNewestBatch(path_, HistoryBatch{});
  EXPECT_EQ(ReadHistory(path_).size(), kHistoryLength - 1);
}

TEST_F(HistoryTest, ADamagedFileIsSaidAndLeftAlone) {
  MakeFolders(FolderOf(path_));
  // An unclosed object, an array where an object belongs, a foreign format, and the right format
  // with a batch that lacks its fields.
  for (const char* text : {"{", "[]", R"({"format": "other"})", R"({"format": "ddhost-history/1", "batches": [{}]})"}) {
    SCOPED_TRACE(text);
    std::ofstream(path_) << text;
    try {
      ReadHistory(path_);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(path_));
    }
    // Appending to a damaged file fails too, and the check below shows its text was not rewritten.
    EXPECT_THROW(AppendHistory(path_, Batch(1)), std::runtime_error);
    EXPECT_EQ(ReadTextFile(path_), text);
  }
}

}  // namespace
}  // namespace vlk::configurator
