// Progress in words: the table methods' status codes and the steps of an
// upload or download, without the protocol's symbols.
#include <gtest/gtest.h>

#include "configurator/progress.h"

namespace vlk::configurator {
namespace {

// Status codes of the table methods: 7 reads, 9 writes, 8 and 14 are done, 3 cancelled, 21 an
// invalid table, 11 prepares the upload; code 0 or an unknown table gives no words.
TEST(Progress, TableMethodsInWords) {
  struct Case {
    const char* table;
    std::int64_t status, points;
    const char* en;
    const char* de;
  };
  // The words always count points out of 32, whatever points holds.
  const Case cases[] = {
      {"StdLin", 7, 12, "reading linearisation table: point 12 of 32", "Linearisierungstabelle lesen: Punkt 12 von 32"},
      {"DipTbl", 9, 3, "writing dip table: point 3 of 32", "Peiltabelle schreiben: Punkt 3 von 32"},
      {"StdLin", 8, 32, "done", "fertig"},
      {"StdLin", 14, 0, "done", "fertig"},
      {"DipTbl", 3, 5, "cancelled", "abgebrochen"},
      {"StdLin", 21, 0, "the table is not valid", "die Tabelle ist ungültig"},
      {"StdLin", 11, 0, "preparing the upload", "Auslesen vorbereiten"},
      {"StdLin", 0, 0, "", ""},
      {"Other", 7, 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.status));
    MethodProgress p;
    p.table = c.table;
    p.status_code = c.status;
    p.points = c.points;
    const auto w = ProgressWords(p);
    EXPECT_EQ(w.Say("en"), c.en);
    EXPECT_EQ(w.Say("de"), c.de);
  }
}

// The phase decides the words; "pre-upload" names the table when what is one and the preparation
// otherwise, and an unknown phase says nothing.
TEST(Progress, StepsOfTransfersInWords) {
  struct Case {
    const char* phase;
    std::size_t done, total;
    const char* what;
    const char* en;
  };
  const Case cases[] = {
      {"reading", 12, 120, "DistanceUnit", "reading values: 12 of 120"},
      {"pre-upload", 0, 0, "__VLK__pre_upload", "preparing the upload"},
      {"pre-upload", 7, 32, "StdLin", "reading linearisation table: point 7 of 32"},
      {"post-download", 32, 32, "DipTbl", "writing dip table: point 32 of 32"},
      {"reading back", 1, 2, "tag", "reading back: 1 of 2"},
      {"something else", 1, 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    EXPECT_EQ(StepWords(c.phase, c.done, c.total, c.what).Say("en"), c.en);
  }
  // Json gives the message key and its arguments, with n as text and the table argument itself a
  // key, so a client can translate every part.
  const auto j = StepWords("pre-upload", 7, 32, "StdLin").Json();
  EXPECT_EQ(j["key"], "progress.reading_table");
  EXPECT_EQ(j["args"]["n"], "7");
  EXPECT_EQ(j["args"]["table"]["key"], "progress.table.lin");
}

}  // namespace
}  // namespace vlk::configurator
