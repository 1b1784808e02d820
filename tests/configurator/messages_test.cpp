// The configurator's own words: every message in every language of the
// table, with the placeholders of the English text, and filled as asked.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "configurator/messages.h"

namespace vlk::configurator {
namespace {

// Collects the names in braces made of lowercase letters, e.g. "from {min} to {max}" gives {max,
// min}; as a set, order and repeats do not count.
std::set<std::string> Placeholders(std::string_view text) {
  std::set<std::string> out;
  static const std::regex kPlaceholder(R"(\{([a-z]+)\})");
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), kPlaceholder); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1]);
  return out;
}

// Each key appears once, and each of its five translations is non-empty and uses the same
// placeholders as its English text.
TEST(Messages, EveryMessageInEveryLanguageWithTheSamePlaceholders) {
  std::set<std::string_view> keys;
  for (const auto& m : Messages()) {
    SCOPED_TRACE(std::string(m.key));
    EXPECT_TRUE(keys.insert(m.key).second) << "a key twice";
    for (std::string_view text : {m.de, m.fr, m.it, m.es, m.nl}) {
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(Placeholders(text), Placeholders(m.en)) << text;
    }
  }
  // Six languages: English first, then the five translations.
  EXPECT_EQ(MessageLanguages().size(), 6u);
  EXPECT_EQ(MessageLanguages().front(), "en");
}

TEST(Messages, SaidInTheLanguageAsked) {
  EXPECT_EQ(Say("status.alarm.many", "de", {{"n", "3"}}), "3 Alarme");
  EXPECT_EQ(Say("check.range", "en", {{"min", "0"}, {"max", "20"}}), "from 0 to 20");
  EXPECT_EQ(Say("status.ok", "ja"), "device OK") << "English where the table has no text";
  // A placeholder with no argument is left in the text as written.
  EXPECT_EQ(Say("check.range", "en", {{"min", "0"}}), "from 0 to {max}") << "a placeholder not given stays";
  // An unknown key comes back as the key itself.
  EXPECT_EQ(Say("no.such.message", "en"), "no.such.message");
  const auto table = MessageTable("fr");
  EXPECT_EQ(table["tab.tables"], "Tableaux");
  // The table has one entry for each message.
  EXPECT_EQ(table.size(), Messages().size());
}

}  // namespace
}  // namespace vlk::configurator
