#include "cli/parser_help.h"

#include <cctype>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/help.h"
#include "cli/messages.h"

namespace kavesh::cli {
namespace {

// Descriptions start in this column, after the option's name.
constexpr std::size_t NAME_COLUMN = 30;

// The last words of the long names of options that take a file.
const std::vector<std::string> FILE_OPTION_ENDINGS = {"file", "output", "report", "targets"};

// The value an option takes as its help names it: the word its check is
// named by (MAC, NAME, DIR) or the set it takes, FILE for a file, N for a
// number, TEXT otherwise; never the parser's types and rules.
std::string value_name(const CLI::Option* option) {
  const std::string type = option->get_type_name();  // TEXT:MAC, INT:INT in [0 - 65536], TEXT:{auto,none}
  const std::size_t colon = type.find(':');
  const std::string check = colon == std::string::npos ? "" : type.substr(colon + 1);
  if (!check.empty() &&
      (check.front() == '{' || check.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos))
    return check;
  const std::string name = option->get_name();
  for (const std::string& ending : FILE_OPTION_ENDINGS)
    if (name.ends_with(ending)) return "FILE";
  const std::string kind = type.substr(0, colon);
  return kind == "INT" || kind == "UINT" || kind == "FLOAT" ? "N" : "TEXT";
}

// A line of a list: the name, then its description folded beside it, two
// spaces apart at least (the manual pages split the columns there); a name
// too wide puts the description under the column.
std::string two_columns(const std::string& name, const std::string& description) {
  if (description.empty()) return name + "\n";
  const std::string indent(NAME_COLUMN, ' ');
  std::string line =
      name.size() + 2 <= NAME_COLUMN ? name + std::string(NAME_COLUMN - name.size(), ' ') : name + "\n" + indent;
  for (const char c : fold_text(description, HELP_COLUMNS - NAME_COLUMN))
    line += c == '\n' ? "\n" + indent : std::string(1, c);
  return line + "\n";
}

class FoldingFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    return two_columns("  " + make_option_name(option, is_positional) + make_option_opts(option),
                       make_option_desc(option));
  }
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_positional() || option->get_items_expected_max() == 0) return "";
    const std::string text = " " + value_name(option) + (option->get_items_expected_max() > 1 ? " ..." : "");
    return option->get_required() ? text + " (required)" : text;
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return two_columns("  " + sub->get_name(), sub->get_description());
  }
  std::string make_description(const CLI::App* app) const override {
    return fold_text(CLI::Formatter::make_description(app), HELP_COLUMNS);
  }
};

std::vector<const CLI::App*> commands_of(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : commands_of(app)) names.push_back(sub->get_name());
  return names;
}

const CLI::App* command_named(const CLI::App& app, const std::string& word) {
  for (const CLI::App* sub : commands_of(app))
    if (sub->get_name() == word) return sub;
  return nullptr;
}

// The command's words after the tool's name: "record push"; empty for the tool.
std::string path_of(const CLI::App& command) {
  const CLI::App* parent = command.get_parent();
  if (parent == nullptr) return "";
  const std::string above = path_of(*parent);
  return above.empty() ? command.get_name() : above + " " + command.get_name();
}

// The option as the parser finds it: the command's own or, as options fall
// through, one of a command above it.
const CLI::Option* option_named(const CLI::App& command, const std::string& name) {
  for (const CLI::App* at = &command; at != nullptr; at = at->get_parent())
    if (const CLI::Option* option = at->get_option_no_throw(name)) return option;
  return nullptr;
}

std::vector<std::string> option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::App* at = &command; at != nullptr; at = at->get_parent())
    for (const CLI::Option* option : at->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
      for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
  return names;
}

// As the parser tells them: --name, --name=value, -x, -xvalue; a dash before
// a digit starts a value (a negative number).
bool is_option_word(const std::string& word) {
  if (word.starts_with("--")) return word.size() > 2;
  return word.size() >= 2 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1]));
}

std::string option_name_of(const std::string& word) {
  return word.starts_with("--") ? word.substr(0, word.find('=')) : word.substr(0, 2);
}

}  // namespace

void use_folded_help(CLI::App& app) {
  auto formatter = std::make_shared<FoldingFormatter>();
  formatter->column_width(NAME_COLUMN);
  app.formatter(formatter);
}

std::string help_of(const CLI::App& command) {
  const std::string path = path_of(command);
  return command.get_formatter()->make_help(&command, path.empty() ? "kavesh-cli" : "kavesh-cli " + path,
                                            CLI::AppFormatMode::Normal);
}

void add_help_command(CLI::App& app, std::function<int()>& run) {
  CLI::App* help = app.add_subcommand("help", "Show the commands, or one command's options");
  auto topic = std::make_shared<std::vector<std::string>>();
  help->add_option("COMMAND", *topic, "The command whose options to show (record push: one of record's)");
  help->callback([&app, &run, topic] {
    run = [&app, topic] {
      const CLI::App* shown = &app;
      for (const std::string& word : *topic) {
        const CLI::App* sub = command_named(*shown, word);
        if (sub == nullptr) {
          std::cerr << "kavesh-cli: " << unknown_command_text(word, command_names(*shown), path_of(*shown)) << "\n";
          return EXIT_USAGE;
        }
        shown = sub;
      }
      // Not app.help(): that shows the help of the command being run, this one.
      std::cout << help_of(*shown);
      return EXIT_OK;
    };
  });
}

WordsRead read_words(const CLI::App& app, int argc, const char* const* argv) {
  WordsRead read{&app, "", false};
  for (int i = 1; i < argc && read.error.empty(); ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (is_option_word(word)) {
      const std::string name = option_name_of(word);
      const CLI::Option* option = option_named(*read.command, name);
      if (option == nullptr) {
        read.error = unknown_option_text(name, option_names(*read.command), path_of(*read.command));
        continue;
      }
      read.asks_itself |= name == "--help" || name == "-h" || name == "--version";
      if (option->get_items_expected_max() == 0 || name != word) continue;
      // A value not joined to its option is the next word, unless that is an option.
      if (i + 1 == argc || is_option_word(argv[i + 1])) read.error = name + " needs a value";
      ++i;
      continue;
    }
    // Any other word of a command without commands of its own is one of its arguments.
    if (commands_of(*read.command).empty()) continue;
    if (const CLI::App* sub = command_named(*read.command, word))
      read.command = sub;
    else
      read.error = unknown_command_text(word, command_names(*read.command), path_of(*read.command));
  }
  return read;
}

bool lacks_its_command(const CLI::App& command) { return !commands_of(command).empty(); }

std::string failure_text(const CLI::App* app, const CLI::Error& e) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e) == nullptr) return "kavesh-cli: " + quoted_text(e.what()) + "\n";
  // The parser lists the words it did not expect last first: said in the order given.
  std::string words;
  for (const std::string& word : app->remaining(true)) words += (words.empty() ? "'" : ", '") + quoted_text(word) + "'";
  return "kavesh-cli: not expected: " + words + "\n";
}

}  // namespace kavesh::cli
