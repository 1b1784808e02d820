/*
 * Explains why a method cannot be run now by asking the session's own validity rule again under
 * other values of what the method depends on, and putting the answer in the message table's words
 * for `lang`. Availability walks the method's dependencies: the access variable is tried at each
 * unlock level and then at code 0, and an enumeration is tried at each of its entries. The
 * conditions found are joined with "; ", and a general condition stands in when none is found.
 * StartsProcedure is a fixed list of names, matched exactly.
 */
#include "configurator/methods.h"

#include "configurator/messages.h"
#include "configurator/text.h"

namespace vlk::configurator {
namespace {

// The access an access code gives, in the configurator's own words.
std::string AccessWords(const host::Variant& code, std::string_view lang) {
  // as_int is empty for a value that is not an integer; no level can match then, and AccessText
  // decides the words.
  const auto v = code.as_int();
  for (const auto& level : UnlockLevels())
    if (v && *v == level.code) return Say("access." + std::string(level.name), lang);
  const std::string text = AccessText(code);
  // Only AccessText's "locked" is put into the configurator's words; any other text is passed on
  // as it is.
  return text == "locked" ? Say("access.locked", lang) : text;
}

// The first level, in UnlockLevels' order, that makes the method valid gives the condition. Code 0
// is tried only when no level does, and it gives the locked condition. The result is empty when no
// access value helps.
std::string AccessCondition(Session& s, const std::string& method, std::string_view lang) {
  const std::string access(kAccessVariable);
  const std::string now = AccessWords(s.host().Value(access), lang);
  for (const auto& level : UnlockLevels())
    if (s.MethodValidWith(method, access, host::Variant::Long(level.code)))
      return Say("condition.level", lang, {{"level", Say("access." + std::string(level.name), lang)}, {"now", now}});
  if (s.MethodValidWith(method, access, host::Variant::Long(0))) return Say("condition.locked", lang, {{"now", now}});
  return {};
}

// The entries of an enumeration that make the method valid.
std::string EntryCondition(Session& s, const std::string& method, const std::string& variable, std::string_view lang) {
  const auto v = s.Describe(variable, false);
  // Only a variable of type code 4 that has entries is asked; anything else adds no condition.
  if (v.type_code != 4 || v.entries.empty()) return {};
  std::string values;
  for (const auto& e : v.entries)
    if (s.MethodValidWith(method, variable, host::Variant::Long(static_cast<std::int32_t>(e.value))))
      values += (values.empty() ? "" : Say("condition.or", lang)) + e.text;
  if (values.empty()) return {};
  return Say("condition.values", lang,
             {{"what", v.label}, {"values", values}, {"now", s.ValueText(v, s.host().Value(variable))}});
}

}  // namespace

MethodAvailability Availability(Session& s, const std::string& method, std::string_view lang) {
  const auto m = s.DescribeMethod(method);
  // A valid method gets the defaults: available, with an empty condition.
  if (m.valid) return {};
  MethodAvailability a;
  a.available = false;
  for (const auto& d : m.depends_on) {
    // Dependencies that are no variable of the session are skipped.
    if (!s.IsVariable(d)) continue;
    const std::string why =
        d == kAccessVariable ? AccessCondition(s, method, lang) : EntryCondition(s, method, d, lang);
    if (!why.empty()) a.condition += (a.condition.empty() ? "" : "; ") + why;
  }
  // This keeps an unavailable method from ever having an empty condition.
  if (a.condition.empty()) a.condition = Say("condition.other", lang);
  return a;
}

bool StartsProcedure(std::string_view variable) {
  static constexpr std::string_view kProcedures[] = {"StartMappingRecord",     "Reset",
                                                     "ClearLastError",         "AcknowledgeAlarm",
                                                     "DipTableStorePoint",     "DipTableDeletePoint",
                                                     "DipTableDeleteAllPoints"};
  for (auto p : kProcedures)
    if (p == variable) return true;
  return false;
}

}  // namespace vlk::configurator
