// Finding items of the description by what a person remembers of them, and
// the names suggested for one that names nothing.
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configurator/find.h"
#include "refhost/refhost.h"

namespace vlk::configurator {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class FindTest : public ::testing::Test {
 protected:
  // The index of the description, built once (offline: no device).
  static void SetUpTestSuite() {
    session_ = new Session(refhost::LinkedComponent);
    index_ = new ItemIndex(*session_);
  }
  static void TearDownTestSuite() {
    delete index_;
    delete session_;
  }
  static const ItemIndex& Index() { return *index_; }

 private:
  static Session* session_;
  static ItemIndex* index_;
};
Session* FindTest::session_ = nullptr;
ItemIndex* FindTest::index_ = nullptr;

TEST_F(FindTest, ByNameLabelOrHelpInAnyLanguage) {
  struct Case {
    const char* typed;
    const char* first;
  };
  const Case cases[] = {
      {"empty calibr", "EmptyCalibration"},
      {"EmptyCalibration", "EmptyCalibration"},
      {"emptycal", "EmptyCalibration"},
      {"LÄNGENEINHEIT", "DistanceUnit"},               // the German label, in capitals
      {"distance   unit!", "DistanceUnit"},            // blanks and punctuation do not count
      {"the configuration changed flag of the device", "__VLK__ResetCCFMethod"},  // its help
      {"Clear Configuration", "__VLK__ResetCCFMethod"},  // a method's label
      {"safety settings", "safety_settings_1_MENU"},      // a menu's label
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto hits = Index().Search(c.typed);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front()->name, c.first);
  }
  EXPECT_THAT(Index().Search("zzqqxx"), IsEmpty());
  EXPECT_THAT(Index().Search(" .,; "), IsEmpty());
  EXPECT_EQ(Index().Search("e", 5).size(), 5u) << "at most the limit";
}

TEST_F(FindTest, WhereTheMenusShowIt) {
  const auto* empty = Index().Find("EmptyCalibration");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Index().PathText(*empty, "en"), "MATRIX GROUP SEL. › basic setup › empty calibr.");
  EXPECT_EQ(empty->menu, "basic_setup_1_MENU");
  EXPECT_FALSE(empty->offline);
  EXPECT_THAT(Index().PathText(*empty, "de"), StartsWith("MATRIXGRUPPENAUSWAHL › "));
  // A menu no tree links is a top of its own.
  const auto* clear = Index().Find("__VLK__ResetCCFMethod");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(Index().PathText(*clear, "en"), "diagnostics › Clear Configuration Changed Flag");
  // What only the host's upload menu lists is in no menu for people.
  const auto* level = Index().Find("LocalDistanceUnit_LinTbl");
  ASSERT_NE(level, nullptr);
  EXPECT_FALSE(level->in_menu);
  EXPECT_EQ(Index().PathText(*level, "en"), "");
  // Methods know the variables that run them.
  const auto* notice = Index().Find("give_update_notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_THAT(notice->action_of, ::testing::Contains("DistanceUnit"));
}

TEST_F(FindTest, NearestNamesForOneThatNamesNothing) {
  const host::ItemKind variables[] = {host::ItemKind::Variable};
  struct Case {
    const char* typed;
    const char* nearest;
  };
  const Case cases[] = {
      {"damping", "OutputDamping"},          // part of the name
      {"output damping", "OutputDamping"},   // the label
      {"DistanceUnt", "DistanceUnit"},       // a typing error
      {"distanceunit", "DistanceUnit"},      // the case
      {"Ausgangsdämpfung", nullptr},         // nothing near
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto near = Index().Nearest(c.typed, variables);
    if (!c.nearest) {
      EXPECT_THAT(near, IsEmpty());
      continue;
    }
    ASSERT_FALSE(near.empty());
    EXPECT_EQ(near.front()->name, c.nearest);
    EXPECT_LE(near.size(), 3u);
  }
  EXPECT_EQ(Index().DidYouMean("damping", variables, "en"), "; did you mean OutputDamping (output damping)?");
  EXPECT_EQ(Index().DidYouMean("zzqqxx", variables, "en"), "");
  // Only the kinds asked for.
  const host::ItemKind methods[] = {host::ItemKind::Method};
  for (const auto* m : Index().Nearest("damping", methods)) EXPECT_EQ(m->kind, host::ItemKind::Method);
}

TEST_F(FindTest, LabelsThatTwoVariablesShareAreToldApart) {
  const std::vector<std::string> names = {"ProtSoftVersionString", "ProtSoftVersionNumber", "DistanceUnit"};
  const auto labels = Index().DistinctLabels(names, "en");
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_THAT(labels[0], StartsWith("protocol+sw-no. ("));
  EXPECT_THAT(labels[1], StartsWith("protocol+sw-no. ("));
  EXPECT_NE(labels[0], labels[1]);
  EXPECT_EQ(labels[2], "distance unit");
}

TEST(FoldText, CaseBlanksAndPunctuation) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case cases[] = {
      {"Empty Calibr.", "empty calibr"}, {"FÜLLSTAND", "füllstand"}, {"  a--b  ", "a b"},
      {"x.xx", "x xx"},                  {"日本", "日本"},            {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldText(c.text), c.folded) << c.text;
}

}  // namespace
}  // namespace vlk::configurator
