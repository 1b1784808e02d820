/*
 * Turns progress reports into Words: a message key with named arguments, some of which are
 * themselves message keys. ProgressWords reads the status codes the table methods set, and
 * StepWords reads the phase names of a transfer. Both use table wording when the table's suffix is
 * recognised. Words::Say translates the nested keys first and then fills the message. Json hands
 * the page the key and its arguments, with a nested key as {"key": ...}, so that the page can
 * render them in its own language.
 */
#include "configurator/progress.h"

#include "configurator/messages.h"
#include "configurator/tables.h"

namespace vlk::configurator {
namespace {

// The status codes the table methods set, by what they mean.
enum Status : std::int64_t {
  kIdle = 0,
  kUploadStarted = 1,
  kUploadEnded = 2,
  kUploadCancelled = 3,
  kDownloadStarted = 4,
  kDownloadEnded = 5,
  kDownloadCancelled = 6,
  kEntryReadTable = 7,
  kExitReadTable = 8,
  kEntryWriteTable = 9,
  kExitWriteTable = 10,
  kEntryPreUpload = 11,
  kExitPreUpload = 12,
  kEntryPostUpload = 13,
  kExitPostUpload = 14,
  kEntryPreDownload = 15,
  kExitPreDownload = 16,
  kEntryPostDownload = 17,
  kExitPostDownload = 18,
  kInvalid = 21,
};

Words Points(std::string_view key, const TableSpec& table, std::int64_t n, std::size_t total) {
  // The table's words are marked as a message, so they are translated into the reader's language
  // as well.
  return Words{std::string(key),
               {{"table", std::string(table.words), true},
                {"n", std::to_string(n)},
                {"total", std::to_string(total)}}};
}

}  // namespace

std::string Words::Say(std::string_view lang) const {
  // Empty Words, which both functions give for what they do not know, say nothing.
  if (key.empty()) return {};
  std::vector<std::pair<std::string, std::string>> filled;
  // An argument marked as a message is said first: {"table", X, true} is filled with Say(X, lang).
  for (const auto& a : args) filled.emplace_back(a.name, a.message ? configurator::Say(a.value, lang) : a.value);
  return configurator::Say(key, lang, std::span<const std::pair<std::string, std::string>>(filled));
}

nlohmann::ordered_json Words::Json() const {
  nlohmann::ordered_json a = nlohmann::ordered_json::object();
  for (const auto& arg : args)
    a[arg.name] = arg.message ? nlohmann::ordered_json{{"key", arg.value}} : nlohmann::ordered_json(arg.value);
  // For example {"key": "progress.reading_table", "args": {"table": {"key": ...}, "n": "3",
  // "total": ...}}.
  return {{"key", key}, {"args", a}};
}

Words ProgressWords(const MethodProgress& p) {
  const auto kind = TableOfSuffix(p.table);
  // An unknown table suffix gives empty Words whatever the status.
  if (!kind) return {};
  const auto& table = Spec(*kind);
  switch (p.status_code) {
    case kUploadStarted:
    // Started and entry codes report p.points out of kTablePoints.
    case kEntryReadTable: return Points("progress.reading_table", table, p.points, kTablePoints);
    case kDownloadStarted:
    case kEntryWriteTable: return Points("progress.writing_table", table, p.points, kTablePoints);
    case kUploadEnded:
    case kDownloadEnded:
    case kExitReadTable:
    case kExitWriteTable:
    case kExitPreUpload:
    case kExitPostUpload:
    case kExitPreDownload:
    case kExitPostDownload: return {"progress.done", {}};
    case kUploadCancelled:
    case kDownloadCancelled: return {"progress.cancelled", {}};
    case kEntryPreUpload: return {"progress.preparing_upload", {}};
    case kEntryPostUpload: return {"progress.finishing_upload", {}};
    case kEntryPreDownload: return {"progress.preparing_download", {}};
    case kEntryPostDownload: return {"progress.finishing_download", {}};
    case kInvalid: return {"progress.invalid", {}};
    // Any code not listed, 19 and 20 among them, gives empty Words.
    default: return {};
  }
}

Words StepWords(std::string_view phase, std::size_t done, std::size_t total, std::string_view what) {
  if (auto kind = TableOfSuffix(what)) {
    // Only these phases count as writing; every other phase with a table suffix is worded as
    // reading.
    const bool writing = phase == "pre-download" || phase == "post-download" || phase == "writing";
    return Points(writing ? "progress.writing_table" : "progress.reading_table", Spec(*kind),
                  static_cast<std::int64_t>(done), total);
  }
  struct Phase {
    std::string_view phase, key;
    bool counted;
  };
  constexpr Phase kPhases[] = {
      {"connecting", "progress.connecting", false},
      {"pre-upload", "progress.preparing_upload", false},
      {"post-upload", "progress.finishing_upload", false},
      {"init-download", "progress.checking_device", false},
      {"pre-download", "progress.preparing_download", false},
      {"post-download", "progress.finishing_download", false},
      {"reading", "progress.reading", true},
      {"checking", "progress.checking", true},
      {"comparing", "progress.comparing", true},
      {"writing", "progress.writing", true},
      {"reading back", "progress.reading_back", true},
  };
  for (const auto& p : kPhases)
    if (p.phase == phase) {
      Words w{std::string(p.key), {}};
      // Only counted phases carry n and total; the others carry no arguments.
      if (p.counted) w.args = {{"n", std::to_string(done)}, {"total", std::to_string(total)}};
      return w;
    }
  // A phase not in the list gives empty Words.
  return {};
}

}  // namespace vlk::configurator
