#pragma once
// The one place where the station turns result codes into the operator's
// texts, for every face.

#include <string>
#include <string_view>

#include <vector>

#include "kavesh/env_file.h"
#include "production/backup.h"
#include "production/record_view.h"
#include "station/checks.h"
#include "station/commands.h"
#include "station/line_write.h"
#include "strings/string_table.h"

namespace kavesh::station {
// A string's English text, with its line breaks as this terminal writes them.
std::string text_of(StringId id);

// A text with its marks %1, %2, ... replaced by the arguments, every mark
// wherever it stands; an argument's own text is left as it is.
std::string fill_text(std::string_view text, const std::vector<std::string>& arguments);

// The message for a library error code: its string, or the "[code] text" of
// a system or resolver error.
std::string error_message(int code);
// The same in the operator's language, on one line as a dialog shows it.
std::string error_text(int code, Language language);

// The message for a file the reader refused: the file's name, then its
// string (133 to 137) or, as file_problem says it, the system error that
// kept it from being opened.
std::string reader_message(const EnvFile& file, const std::string& path);

// The word a dialog shows for a device's write ("Written and verified",
// "Written (answer lost), verified", "Failed", ...).
std::string outcome_word(const Attempt& attempt, Language language);
// Why a device's write failed (its refusal, a verification that did not
// hold), why it was not sent, or why its outcome is unknown; empty when it
// succeeded.
std::string outcome_problem(const Attempt& attempt, Language language);
// "254 written and verified, 2 failed": the counts that are not zero.
std::string outcome_summary(const std::vector<Outcome>& outcomes, Language language);

// What the dialogs say, in the operator's language:
// "00:1A:2B:00:00:05", a hardware address as they write it everywhere;
std::string mac_label(const MacAddress& mac);
// a text (a device's details) with the device's address written so;
std::string with_mac_label(std::string text, const MacAddress& mac);
// the question before a write: the plain question, then the file with its
// product and the devices (the first few by their lines, then how many more);
std::string write_question(const std::vector<DeviceSummary>& devices, const std::string& file_name,
                           const std::string& product, Language language);
// the sentence that follows the no-response text when devices answered a
// search of every device but not the one looked for, by its hardware
// address or at its address ("No device 00:1a:2b:00:00:01 among the 3 that
// answered."): the cable and the firewall are not to blame then; empty when
// none answered, where the text's advice stands as it is;
std::string not_among_answers(const MacAddress& mac, std::size_t answered, Language language);
std::string not_among_answers(const std::string& host, std::size_t answered, Language language);
// the refusal of a device of another product than the file's;
std::string product_refusal(const ProductMismatch& mismatch, const std::string& file_name, Language language);
// why a back-up was not kept (empty when it was).
std::string backup_problem(const production::BackupResult& result, Language language);

// The words of a device's decoded view in the operator's language.
production::ViewWords view_words(Language language);

// Which box a typed search is refused for: the address (host_refused), the
// port (port_refused), or none, with the request filled in.
StringId check_typed_search(const std::string& host, const std::string& port, SearchRequest& request);

// Why a file given on the command line cannot be used, from the system's
// error number: "not a regular file ..." for the FIFOs and devices that the
// file layer refuses, else the system's text without its number ("No such
// file or directory"): the operator acts on the words, not on errno.
std::string file_problem(int code);

}  // namespace kavesh::station
