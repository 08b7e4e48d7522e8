#include "cli/help.h"

#include <algorithm>

#include "kavesh/device_summary.h"

namespace kavesh::cli {
namespace {

// A word this many typing slips from a command (or a prefix of one) is
// taken for it.
constexpr std::size_t SLIPS_ALLOWED = 2;

std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string fold_text(const std::string& text, std::size_t width) {
  std::string folded;
  std::size_t line_length = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n') {
      folded += '\n';
      line_length = 0;
      ++at;
      continue;
    }
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string word = text.substr(at, end - at);
    if (line_length > 0 && line_length + 1 + word.size() > width) {
      folded += '\n';
      line_length = 0;
    } else if (line_length > 0) {
      folded += ' ';
      ++line_length;
    }
    folded += word;
    line_length += word.size();
    at = end;
  }
  return folded;
}

std::vector<std::string> nearest_commands(const std::string& word, const std::vector<std::string>& known) {
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const std::string& name : known) {
    const std::size_t slips = word.size() >= 2 && name.starts_with(word) ? 0 : edit_distance(word, name);
    if (slips <= SLIPS_ALLOWED && slips < name.size()) near.emplace_back(slips, name);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (const auto& [slips, name] : near) names.push_back(name);
  return names;
}

std::optional<std::string> command_word(int argc, const char* const* argv, const std::vector<std::string>& with_value) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (std::find(with_value.begin(), with_value.end(), arg) != with_value.end()) {
      ++i;
      continue;
    }
    if (!arg.starts_with("-")) return arg;
  }
  return std::nullopt;
}

std::string unknown_command_text(const std::string& word, const std::vector<std::string>& commands) {
  const std::vector<std::string> near = nearest_commands(word, commands);
  std::string hint;
  for (std::size_t i = 0; i < near.size(); ++i)
    hint += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + ("'" + near[i] + "'");
  return "unknown command '" + quoted_text(word) + "'; " +
         (hint.empty() ? "'kavesh-cli help' lists the commands" : "did you mean " + hint + "?");
}

}  // namespace kavesh::cli
