// Work on a data set without a device: values edited as an online edit is
// checked (the variable computed under the set's own values: writable at
// some unlock level, the type, the size, the range and entries), and new
// data sets from the description's defaults.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "configurator/dataset.h"
#include "configurator/session.h"
#include "configurator/transfer.h"
#include "configurator/value.h"

namespace vlk::configurator {

struct OfflineChange {
  std::string name;
  std::string label;
  std::string before_text, after_text;  // with the unit; before empty where the set had no value
};

struct OfflineEditResult {
  // What was taken otherwise than typed (lower case for a packed-ASCII tag).
  std::vector<std::string> notes;
  // What is wrong with the edits, each by its name; when any, the data set
  // is left as it was.
  std::vector<DataSetIssue> issues;
  std::vector<OfflineChange> changes;
};

// Applies `edits` (NAME and the text typed) to `data_set`, in order, each
// checked under the set's values with the edits before it. The session is
// offline and holds the set's values (ValidateDataSet found nothing). The
// data set changes only when every edit passes.
OfflineEditResult EditDataSet(Session& session, DataSet& data_set, const std::vector<NamedText>& edits);

struct NewDataSetResult {
  DataSet data_set;
  // Variables of the upload menu the description gives no allowed value for
  // (left out of the set).
  std::vector<std::string> left_out;
};

// A data set of the description's own values (those the host holds before
// any device is asked) for every device value of the upload menu, access
// codes and values the device measures aside; device id 0 and no tag.
NewDataSetResult NewDataSet(Session& session);

// Offline values kept between runs (the web configurator's Offline tab):
// one file per device in the state folder, private to the user (0600),
// replaced as a whole:
//   { "format": "ddhost-offline/1", "values": { NAME: value as a data set holds it } }
// The file of the device `id`, or nothing when there is no state folder.
std::optional<std::string> OfflineValuesPath(const Identity& id);
// The values; none where the file does not exist. Names that are no
// variable of the description, and values of the wrong form, are left out.
// std::runtime_error naming the file when it is not such a file.
std::map<std::string, host::Variant> ReadOfflineValues(Session& session, const std::string& path);
void WriteOfflineValues(Session& session, const std::string& path, const std::map<std::string, host::Variant>& values);

}  // namespace vlk::configurator
