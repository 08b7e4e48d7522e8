/*
 * Turns a mistyped command or option into an error message that suggests the closest known names.
 * Both message builders rank the candidates with nearest_commands, which counts typing slips, and
 * join the survivors with either_of. When nothing is near enough the joined text is empty, and the
 * message points to the help command instead.
 */
#include "cli/help.h"

#include <algorithm>
#include <string>

#include "kavesh/device_summary.h"

namespace kavesh::cli {
namespace {

// A word this many typing slips from a command (or a prefix of one) is
// taken for it.
constexpr std::size_t SLIPS_ALLOWED = 2;

// Counts the insertions, deletions and replacements that turn `a` into `b`, keeping a single row
// of the table. Two swapped letters count as two: "mca" to "mac" gives 2.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old value is kept before it is overwritten, as the next column needs it as its
      // diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// A prefix of two or more letters counts as no slip, so "pus" finds "push" first; a single letter
// is measured by distance like any other word.
std::vector<std::string> nearest_commands(const std::string& word, const std::vector<std::string>& known) {
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const std::string& name : known) {
    const std::size_t slips = word.size() >= 2 && name.starts_with(word) ? 0 : edit_distance(word, name);
    // The second test drops names that would match only by replacing every letter: a one-letter
    // name needs 0 slips, a two-letter name at most 1.
    if (slips <= SLIPS_ALLOWED && slips < name.size()) near.emplace_back(slips, name);
  }
  // The stable sort keeps names with equal slips in the order of `known`.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (const auto& [slips, name] : near) names.push_back(name);
  return names;
}

namespace {

// "'a', 'b' or 'c'", each name after `prefix`.
std::string either_of(const std::vector<std::string>& names, const std::string& prefix) {
  // No names give an empty text, which callers take as having no hint.
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + ("'" + prefix + names[i] + "'");
  return text;
}

std::string with_space(const std::string& path) { return path.empty() ? path : path + " "; }

}  // namespace

std::string unknown_command_text(const std::string& word, const std::vector<std::string>& commands,
                                 const std::string& path) {
  const std::string hint = either_of(nearest_commands(word, commands), with_space(path));
  return "unknown command '" + with_space(path) + quoted_text(word) + "'; " +
         (hint.empty() ? "'kavesh-cli help" + (path.empty() ? "" : " " + path) + "' lists the commands"
                       : "did you mean " + hint + "?");
}

std::string unknown_option_text(const std::string& option, const std::vector<std::string>& options,
                                const std::string& path) {
  // Compared without their dashes: every long name shares the first two.
  auto bare = [](const std::string& name) { return name.substr(std::min(name.find_first_not_of('-'), name.size())); };
  // A name of dashes alone becomes empty: min turns npos into the name's size, which substr
  // accepts.
  std::vector<std::string> names;
  for (const std::string& name : options) names.push_back(bare(name));
  std::vector<std::string> near = nearest_commands(bare(option), names);
  // The dashes are put back by length, one for a single letter and two otherwise, so "--o" is
  // answered with "-o".
  for (std::string& name : near) name = (name.size() == 1 ? "-" : "--") + name;
  const std::string hint = either_of(near, "");
  return "unknown option '" + quoted_text(option) + "'" + (path.empty() ? "" : " for '" + path + "'") + "; " +
         (hint.empty() ? "'kavesh-cli help" + (path.empty() ? "" : " " + path) + "' lists the options"
                       : "did you mean " + hint + "?");
}

}  // namespace kavesh::cli
