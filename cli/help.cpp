#include "cli/help.h"

#include <algorithm>
#include <iostream>

#include "cli/messages.h"

namespace kavesh::cli {
namespace {

// Descriptions start in this column, after the option's name.
constexpr std::size_t NAME_COLUMN = 30;

// A word this many typing slips from a command (or a prefix of one) is
// taken for it.
constexpr std::size_t SLIPS_ALLOWED = 2;

class FoldingFormatter : public CLI::Formatter {
 public:
  std::string make_option_desc(const CLI::Option* option) const override {
    return fold_text(CLI::Formatter::make_option_desc(option), HELP_COLUMNS - NAME_COLUMN);
  }
  // A command's line of the list: its name, then its description folded
  // beside it.
  std::string make_subcommand(const CLI::App* sub) const override {
    std::string name = "  " + sub->get_name();
    std::string line = name.size() < NAME_COLUMN ? name + std::string(NAME_COLUMN - name.size(), ' ')
                                                 : name + "\n" + std::string(NAME_COLUMN, ' ');
    for (const char c : fold_text(sub->get_description(), HELP_COLUMNS - NAME_COLUMN))
      line += c == '\n' ? "\n" + std::string(NAME_COLUMN, ' ') : std::string(1, c);
    return line + "\n";
  }
  std::string make_description(const CLI::App* app) const override {
    return fold_text(CLI::Formatter::make_description(app), HELP_COLUMNS);
  }
};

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

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) names.push_back(sub->get_name());
  return names;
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

void use_folded_help(CLI::App& app) {
  auto formatter = std::make_shared<FoldingFormatter>();
  formatter->column_width(NAME_COLUMN);
  app.formatter(formatter);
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

bool is_command(const CLI::App& app, const std::string& word) {
  const std::vector<std::string> names = command_names(app);
  return std::find(names.begin(), names.end(), word) != names.end();
}

void say_unknown_command(const CLI::App& app, const std::string& word) {
  const std::vector<std::string> near = nearest_commands(word, command_names(app));
  std::string hint;
  for (std::size_t i = 0; i < near.size(); ++i)
    hint += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + ("'" + near[i] + "'");
  std::cerr << "kavesh-cli: unknown command '" << word << "'; "
            << (hint.empty() ? "'kavesh-cli help' lists the commands" : "did you mean " + hint + "?") << "\n";
}

void add_help_command(CLI::App& app, std::function<int()>& run) {
  CLI::App* help = app.add_subcommand("help", "Show the commands, or one command's options");
  auto topic = std::make_shared<std::string>();
  help->add_option("COMMAND", *topic, "The command whose options to show");
  help->callback([&app, &run, topic] {
    run = [&app, topic] {
      // Not app.help(): that shows the help of the command being run, this one.
      const auto normal = CLI::AppFormatMode::Normal;
      if (topic->empty()) return std::cout << app.get_formatter()->make_help(&app, app.get_name(), normal), EXIT_OK;
      for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->get_name() == *topic)
          return std::cout << sub->get_formatter()->make_help(sub, app.get_name() + " " + *topic, normal), EXIT_OK;
      say_unknown_command(app, *topic);
      return EXIT_USAGE;
    };
  });
}

}  // namespace kavesh::cli
