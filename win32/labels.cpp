/*
 * Puts the string table's words on the main window. One function walks a constant table that pairs
 * control ids with strings and keys, the other builds the device table's headings; both fetch text
 * through the caller's function, so whatever that function reads from must exist before either is
 * called.
 */
#include "win32/labels.h"

#include "station/access_key.h"
#include "win32/resource.h"
#include "win32/wide.h"

namespace kavesh::win32 {
namespace {

// No key: the label of a group or of a box's caption.
constexpr char NO_KEY = '\0';

struct Label {
  int id;
  StringId text;
  char key;
};

// The letters differ from one another: Windows only moves the focus between controls that share an
// access key, instead of clicking one. A string may repeat, as search does, plain on the group and
// with 'S' on the button.
constexpr Label LABELS[] = {{IDC_FILE_GROUP, StringId::file_group, NO_KEY},
                            {IDC_PRODUCT_CAPTION, StringId::product_caption, NO_KEY},
                            {IDC_OPEN, StringId::open_file, 'O'},
                            {IDC_SEARCH_GROUP, StringId::search, NO_KEY},
                            {IDC_SEARCH_ALL, StringId::search_all, 'A'},
                            {IDC_SEARCH_ADDRESS, StringId::search_by_address, 'I'},
                            {IDC_SEARCH, StringId::search, 'S'},
                            {IDC_ADDRESS_LABEL, StringId::address_label, NO_KEY},
                            {IDC_PORT_LABEL, StringId::port_label, NO_KEY},
                            {IDC_RESULTS_GROUP, StringId::results_group, NO_KEY},
                            {IDC_WRITE, StringId::write, 'W'},
                            {IDC_LINE, StringId::line_mode, 'N'},
                            {IDC_INTERFACE_LABEL, StringId::local_interface, NO_KEY},
                            {IDC_VERIFY, StringId::verify_after_write, 'V'},
                            {IDC_DETAILS, StringId::details, 'D'},
                            {IDC_BACK_UP, StringId::back_up, 'B'},
                            {IDC_SAVE_LOG, StringId::save_log, 'L'}};

}  // namespace

void set_labels(HWND dialog, const TextOf& text_of) {
  for (const Label& l : LABELS) {
    // Entries with NO_KEY take their text unchanged; with_access_key gets only real letters.
    const std::string label = l.key == NO_KEY ? text_of(l.text) : station::with_access_key(text_of(l.text), l.key);
    SetDlgItemTextW(dialog, l.id, wide(label).c_str());
  }
}

// Position decides the column. Fewer titles than COLUMN_COUNT would still compile and leave the
// last headings empty.
std::array<std::wstring, COLUMN_COUNT> column_titles(const TextOf& text_of) {
  return {wide(text_of(StringId::column_mac)),      wide(text_of(StringId::column_address)),
          wide(text_of(StringId::column_model)),    wide(text_of(StringId::column_comment)),
          wide(text_of(StringId::column_firmware)), wide(text_of(StringId::column_adapter)),
          wide(text_of(StringId::column_status))};
}

}  // namespace kavesh::win32
