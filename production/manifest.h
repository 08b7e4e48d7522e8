#pragma once
// A provisioning manifest: a CSV table keyed by hardware address whose
// header names its columns (mac, file, ip, mask, gateway, comment,
// password_file; mac first or anywhere, the others as needed). An empty
// cell keeps the file's value. The table may come as spreadsheets write it:
// a UTF-8 byte-order mark, CRLF line ends, quoted cells ("a, b", "say ""x""").

#include <optional>
#include <string>
#include <vector>

#include "kavesh/env_record.h"

namespace kavesh::production {

struct ManifestRow {
  int line = 0;  // in the file, from 1 (the header)
  MacAddress mac{};
  bool bound = true;  // names its device; a row with an empty mac cell goes to the next new device
  std::string file;  // empty: the command's default file
  std::optional<Ipv4> ip;
  std::optional<Ipv4> mask;
  std::optional<std::string> comment;
  std::string password_file;  // empty: no password
};

// The rows of `text`. False with "LINE:COLUMN: reason" in `error` for a
// header without mac, an unknown or repeated column, a row with another
// number of cells than the header, a cell that cannot be read, an address
// that is not a dotted IPv4 address, a gateway (the environment names no
// gateway field), a comment over 63 characters, a hardware address that is
// malformed or names no device, or one given twice, or one device address
// given twice.
// With `unbound_rows`, a row's mac cell (and the header's mac column) may be
// empty: the row then names no device.
bool read_manifest(const std::string& text, std::vector<ManifestRow>& rows, std::string& error,
                   bool unbound_rows = false);

}  // namespace kavesh::production
