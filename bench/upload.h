// A full upload from the simulated transmitter through the reference host's
// device session: every variable of the upload menu that a command of the
// device reads, then every point of both tables, over the in-process HART
// link with the 1200 bit/s timing model.
//
// Alongside it, the least set of transactions that reads each of those
// variables once: one per distinct read command and transaction, one per
// device parameter (command 172 by index), one per table point (both
// coordinates travel together), and the frame time of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vlk::bench {

struct UploadOptions {
  // One read per route (variables that travel together are read once);
  // false reads every variable on its own, as single reads would.
  bool one_read_per_route = true;
};

struct UploadFigures {
  std::size_t variables = 0;       // device variables read
  std::size_t local = 0;           // upload menu variables no command reads
  std::uint64_t transactions = 0;  // requests on the wire, connection included
  std::size_t least = 0;           // transactions of the least set
  std::int64_t micros = 0;         // estimated time of the upload
  std::int64_t least_micros = 0;   // sum of the least set's frame times
  // Transactions beyond the least set, by command ("command 13", "command
  // 172 by Lin2index").
  std::map<std::string, int> repeated;
};

// The names the upload reads, in upload order, each once: the upload menu's
// variables (the table points among them), then any table point the menu
// does not list.
std::vector<std::string> UploadNames();

UploadFigures Upload(const UploadOptions& options = {});

// The same upload (one read per route) over a simulated serial line at 1200
// bit/s: the serial transport on a pseudo-terminal, the simulated
// transmitter on the line's other end with the loop's timing. The times are
// the wall clock's: micros is how long the upload took.
UploadFigures UploadOverSerialLine();

// What `ddhost upload` does (configurator::Upload: the upload hooks, the menu's
// variables the host does not know yet, their post-read actions) against the
// same simulated transmitter over the same timed link.
struct DdhostUploadFigures {
  std::size_t read = 0;            // variables the upload read or the hooks brought
  std::uint64_t transactions = 0;  // requests on the wire, connection included
  std::int64_t micros = 0;         // estimated time of the upload
};
DdhostUploadFigures DdhostUpload();

}  // namespace vlk::bench
