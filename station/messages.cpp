/*
 * Turns string ids, result codes and write outcomes into finished texts for the operator. An error
 * code is looked up in a fixed order: the string table, then the library's own code texts, then
 * the system's message. Texts with numbered marks go through fill_text, which the questions,
 * summaries and refusals share, while outcome_of decides which wording a device's write gets. The
 * functions keep no state of their own here and can be called in any order; check_typed_search is
 * the one that also fills an object of its caller.
 */
#include "station/messages.h"

#include <cctype>
#include <cerrno>
#include <iterator>

#include "strings/string_table.h"
#include "kavesh/key_base.h"
#include "kavesh/system_error.h"

namespace kavesh::station {

std::string text_of(StringId id) {
  const std::string_view table_text = string_text(id);
  std::string text;
  // Drops a '\r' only when a '\n' follows, so "a\r\nb" becomes "a\nb" while a lone '\r' stays. The
  // length test keeps the look at the next character inside the view when '\r' comes last.
  for (std::size_t i = 0; i < table_text.size(); ++i)
    if (!(table_text[i] == '\r' && i + 1 < table_text.size() && table_text[i + 1] == '\n')) text += table_text[i];
  return text;
}

std::string error_message(int code) {
  if (const StringId id = error_string(code); id != StringId::none) return text_of(id);
  // Reached only when the string table has no entry for the code. An empty view means the library
  // does not know it either, which leaves the system's formatter as the last resort.
  if (const std::string_view text = library_code_text(code); !text.empty())
    return platform::format_code_text(code, text);
  return platform::format_system_error(code);
}

// Looks in the same order as error_message, but passes the language to the table and to the
// library's texts. Only the system's message has its CRLF pairs taken out; a table string comes
// back with the breaks it has.
std::string error_text(int code, Language language) {
  if (const StringId id = error_string(code); id != StringId::none) return std::string(string_text(id, language));
  if (const std::string_view words = library_code_text(code, language); !words.empty())
    return platform::format_code_text(code, words);
  std::string text = platform::format_system_error(code);
  // Each pass shortens the text by two characters, so the loop ends. Searching again from the
  // start also catches a pair that an erasure has just joined: "\r\r\n\n" becomes "\r\n", then
  // nothing. No space is put where a pair stood.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n")) text.erase(at, 2);
  return text;
}

namespace {

// "7/0, 3/1": the items a device holds otherwise than it was sent.
std::string items_text(const std::vector<production::ItemDifference>& differences) {
  std::string text;
  for (const auto& d : differences) {
    // The separator goes before each item but the first, so one item has no comma and an empty
    // list gives an empty text.
    if (!text.empty()) text += ", ";
    text.append(std::to_string(d.type)).append("/").append(std::to_string(d.index));
  }
  return text;
}

// How a verified write came about: answered, its answer lost, or a device
// that held the file already.
StringId verified_string(const Attempt& attempt) {
  // Tested first, so a device that held the file already is reported as such even when answer_lost
  // is set too.
  if (attempt.already_held) return StringId::result_already_held;
  return attempt.answer_lost ? StringId::result_answer_lost : StringId::result_verified;
}

// Why a device was not sent: a stop before it, a record that cannot be
// used, or a block that could not be planned.
std::string not_sent_problem(const Attempt& attempt, Language language) {
  // A record problem takes precedence over a plan problem. With both texts empty, the device
  // counts as stopped before its turn.
  if (!attempt.record_problem.empty())
    return fill_text(string_text(StringId::not_sent_record, language), {attempt.record_problem});
  if (!attempt.plan_problem.empty())
    return fill_text(string_text(StringId::not_sent_plan, language), {attempt.plan_problem});
  return std::string(string_text(StringId::not_sent_stopped, language));
}

}  // namespace

// Makes a single pass over the template and appends the arguments to a separate output, so an
// argument is never scanned for marks: "%1 of %2" with "%2" and "5" gives "%2 of 5".
std::string fill_text(std::string_view text, const std::vector<std::string>& arguments) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::size_t number = 0, end = at + 1;
    // Reads at most two digits after the current position, so marks run from %1 to %99 and "%10"
    // is always mark ten, never %1 followed by a zero. The digits count only if the character at
    // `at` proves to be '%'.
    while (end < text.size() && end - at <= 2 && text[end] >= '0' && text[end] <= '9')
      number = number * 10 + static_cast<std::size_t>(text[end++] - '0');
    // A mark without an argument, such as "%0" or "%3" with two arguments, is copied as it stands,
    // and so is a bare '%'. There is no escape: "%%1" gives a '%' and then the first argument.
    if (text[at] == '%' && number >= 1 && number <= arguments.size()) {
      out += arguments[number - 1];
      // The loop's own ++at follows, so this stops on the mark's last digit: for "%1x", end is 2,
      // at becomes 1, and the next pass reads the 'x'.
      at = end - 1;
    } else {
      out += text[at];
    }
  }
  return out;
}

std::string outcome_word(const Attempt& attempt, Language language) {
  switch (outcome_of(attempt)) {
    case Outcome::verified: return std::string(string_text(verified_string(attempt), language));
    case Outcome::written: return std::string(string_text(StringId::result_written, language));
    case Outcome::not_sent: return std::string(string_text(StringId::result_not_sent, language));
    case Outcome::unknown: return std::string(string_text(StringId::result_unknown, language));
    // Leaves the switch for the final return, which thus serves failed and any value outside the
    // enumerators.
    case Outcome::failed: break;
  }
  return std::string(string_text(StringId::result_failed, language));
}

std::string outcome_problem(const Attempt& attempt, Language language) {
  switch (outcome_of(attempt)) {
    case Outcome::verified:
    case Outcome::written: return {};
    case Outcome::not_sent: return not_sent_problem(attempt, language);
    case Outcome::unknown: return std::string(string_text(StringId::unknown_problem, language));
    case Outcome::failed: break;
  }
  // From here the write has failed, and the order of the tests picks the reason. A result other
  // than 1 is explained by its error code; with result 1 the verification is to blame, either
  // because nothing answered it or because items differ. Differences of type 7, index 0 and type
  // 3, index 1 fill the mark with "7/0, 3/1".
  if (attempt.not_confirmed) return std::string(string_text(StringId::result_not_confirmed, language));
  if (attempt.result != 1) return error_text(attempt.error, language);
  if (!attempt.verification_answered) return std::string(string_text(StringId::verify_no_answer, language));
  return fill_text(string_text(StringId::verify_differs, language), {items_text(attempt.differences)});
}

std::string outcome_summary(const std::vector<Outcome>& outcomes, Language language) {
  // In the order of Outcome's values.
  constexpr StringId WORDS[] = {StringId::summary_verified, StringId::summary_written, StringId::summary_failed,
                                StringId::summary_not_sent, StringId::summary_unknown};
  constexpr int KINDS = static_cast<int>(std::size(WORDS));
  // Stops the build when a value is added before `unknown` without a word for it. It does not
  // notice two values changing places, so WORDS must then be reordered by hand.
  static_assert(static_cast<int>(Outcome::unknown) == KINDS - 1);
  int counts[KINDS] = {};
  // The outcome's value is used as the index without a range test, so each one must be an
  // enumerator that WORDS covers. Two verified and one failed give counts of 2, 0, 1, 0, 0, and
  // the zeros are skipped below.
  for (const Outcome outcome : outcomes) ++counts[static_cast<int>(outcome)];
  std::string text;
  for (int k = 0; k < KINDS; ++k) {
    if (counts[k] == 0) continue;
    if (!text.empty()) text += ", ";
    text += fill_text(string_text(WORDS[k], language), {std::to_string(counts[k])});
  }
  return text;
}

std::string mac_label(const MacAddress& mac) {
  std::string label = mac_text(mac);
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return label;
}

std::string with_mac_label(std::string text, const MacAddress& mac) {
  const std::string lower = mac_text(mac), upper = mac_label(mac);
  // The search resumes behind the replaced address. For an address without letters both spellings
  // are equal, and searching from `at` again would find the same place forever.
  for (std::size_t at = text.find(lower); at != std::string::npos; at = text.find(lower, at + upper.size()))
    text.replace(at, lower.size(), upper);
  return text;
}

std::string write_question(const std::vector<DeviceSummary>& devices, const std::string& file_name,
                           const std::string& product, Language language) {
  const std::string count = std::to_string(devices.size());
  // Only the question for several devices takes the count; one device, or an empty list, gets the
  // plain question.
  std::string text = devices.size() > 1 ? fill_text(string_text(StringId::confirm_write_many, language), {count})
                                        : std::string(string_text(StringId::confirm_write, language));
  text.append("\n\n").append(fill_text(string_text(StringId::confirm_file, language), {file_name, product}));
  text.append("\n").append(fill_text(string_text(StringId::confirm_devices, language), {count}));
  for (std::size_t k = 0; k < devices.size() && k < DIALOG_NAMED_IN_QUESTION; ++k)
    text.append("\n  ").append(summary_line(devices[k]));
  // Gives the number of devices not named above: if the limit were 5, 8 devices would give five
  // lines and then a 3. At exactly the limit no such line is added.
  if (devices.size() > DIALOG_NAMED_IN_QUESTION)
    text.append("\n  ").append(fill_text(string_text(StringId::confirm_more, language),
                                              {std::to_string(devices.size() - DIALOG_NAMED_IN_QUESTION)}));
  return text;
}

std::string not_among_answers(const MacAddress& mac, std::size_t answered, Language language) {
  if (answered == 0) return {};
  return fill_text(string_text(StringId::device_not_among, language), {mac_text(mac), std::to_string(answered)});
}

std::string not_among_answers(const std::string& host, std::size_t answered, Language language) {
  // An empty result tells the caller to add nothing; OperatorSession's search result tests for it
  // before appending the sentence to the error.
  if (answered == 0) return {};
  return fill_text(string_text(StringId::host_not_among, language), {quoted_text(host), std::to_string(answered)});
}

// The marks are %1 the device's address, %2 its product, %3 the file's name and %4 the file's
// product. A translation may place them in any order, but this list must keep its own.
std::string product_refusal(const ProductMismatch& mismatch, const std::string& file_name, Language language) {
  return fill_text(string_text(StringId::product_refused, language),
                        {mac_label(mismatch.device.mac), mismatch.device_product, file_name, mismatch.file_product});
}

std::string backup_problem(const production::BackupResult& result, Language language) {
  switch (result.problem) {
    case production::BackupProblem::none:
      return {};
    case production::BackupProblem::no_block:
      return std::string(string_text(StringId::backup_no_block, language));
    case production::BackupProblem::unreadable_block:
      return std::string(string_text(StringId::backup_unreadable, language));
    case production::BackupProblem::too_long:
      return std::string(string_text(StringId::backup_too_long, language));
    case production::BackupProblem::cannot_write:
      // The one problem worded from the system's error number, through file_problem; the others
      // have fixed strings in the table.
      return file_problem(result.system_error);
    case production::BackupProblem::not_read_back:
      return std::string(string_text(StringId::backup_not_read_back, language));
  }
  return {};
}

production::ViewWords view_words(Language language) {
  // Pairs each member of ViewWords with its string through a pointer to member, so one loop fills
  // them all. A word added to ViewWords needs a row here, or it keeps its default value.
  const struct {
    std::string production::ViewWords::*word;
    StringId id;
  } WORDS[] = {
      {&production::ViewWords::device, StringId::view_device},
      {&production::ViewWords::sender, StringId::view_sender},
      {&production::ViewWords::model, StringId::view_model},
      {&production::ViewWords::firmware, StringId::view_firmware},
      {&production::ViewWords::enciphered, StringId::view_enciphered},
      {&production::ViewWords::capabilities, StringId::view_capabilities},
      {&production::ViewWords::product, StringId::view_product},
      {&production::ViewWords::ip_address, StringId::view_ip_address},
      {&production::ViewWords::subnet_mask, StringId::view_subnet_mask},
      {&production::ViewWords::comment, StringId::view_comment},
      {&production::ViewWords::port, StringId::view_port},
      {&production::ViewWords::io, StringId::view_io},
      {&production::ViewWords::wireless, StringId::view_wireless},
      {&production::ViewWords::yes, StringId::view_yes},
      {&production::ViewWords::no, StringId::view_no},
      {&production::ViewWords::none, StringId::view_none},
      {&production::ViewWords::family, StringId::view_family},
      {&production::ViewWords::baud, StringId::view_baud},
      {&production::ViewWords::max, StringId::view_max},
      {&production::ViewWords::local_port, StringId::view_local_port},
      {&production::ViewWords::inputs, StringId::view_inputs},
      {&production::ViewWords::outputs, StringId::view_outputs},
      {&production::ViewWords::modbus_port, StringId::view_modbus_port},
      {&production::ViewWords::addresses, StringId::view_addresses},
      {&production::ViewWords::ssid, StringId::view_ssid},
      {&production::ViewWords::passphrase, StringId::view_passphrase},
      {&production::ViewWords::key, StringId::view_key},
  };
  production::ViewWords words;
  // The dot binds tighter than .*, so this reads as words.*(w.word): the member of `words` that
  // the row points at.
  for (const auto& w : WORDS) words.*w.word = std::string(string_text(w.id, language));
  return words;
}

StringId check_typed_search(const std::string& host, const std::string& port, SearchRequest& request) {
  const std::optional<int> number = port_of_text(port);
  // The address is judged before the port, so with both wrong the operator is sent to the address
  // first. The request is written only after both tests pass; a refusal leaves it as it was.
  if (!well_formed_host(host) || host.size() > MAX_HOST_TEXT) return StringId::host_refused;
  if (!number) return StringId::port_refused;
  request.host = host;
  request.port = *number;
  return StringId::none;
}

std::string reader_message(const EnvFile& file, const std::string& path) {
  const std::string name = quoted_text(path);
  if (file.result == ENV_FILE_SYSTEM_ERROR) return name + ": " + file_problem(file.system_error);
  if (file.result == ENV_FILE_NO_KEY_BASE) {
    std::string why;
    // Called for the reason it writes into `why`; its return value is not used. If the reason
    // stays empty, the general wording below stands in.
    key_base_in_force(&why);
    return name + ": cannot be deciphered: " + (why.empty() ? "no key base is in force" : why);
  }
  // The reader's own texts (size, check, key base) stand as they are; the
  // file's name tells which of the command's files it was.
  if (const StringId id = reader_result_string(file.result); id != StringId::none) return name + ": " + text_of(id);
  return name + ": not an environment file";
}

std::string file_problem(int code) {
  // Both codes are matched before the system is asked, so their wording here replaces the system's
  // own; every other code gets the system's text.
  if (code == EINVAL) return "not a regular file (a FIFO, a device or a socket)";
  if (code == EISDIR) return "not a regular file but a folder";
  return platform::system_error_text(code);
}

}  // namespace kavesh::station
