/*
 * Draws the operator session and turns widget events into its commands. The button handlers read
 * the path, the search form and the selected rows from the widgets and pass them on; the session
 * answers through the view methods further down. What its worker has to tell is queued to the
 * dialog's thread. The session counts rows as the device model does, while the table shows a
 * sorted and filtered proxy, so selections are mapped between the two. Closing is a round trip:
 * reject asks the session, and close_window ends the dialog.
 */
#include "console/kavesh_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "console/about_dlg.h"
#include "console/kavesh_app.h"
#include "console/my_static.h"
#include "console/texts.h"
#include "station/access_key.h"
#include "ui_kavesh_dlg.h"

namespace kavesh {
namespace {

// The most lines the activity log keeps: the oldest go first.
constexpr int LOG_LINES = 20000;

// A command's text from the table, with its access key marked.
QString keyed(StringId id, char key) { return qt(station::with_access_key(string_text(id, console_language()), key)); }

}  // namespace

// With no prompts given, prompts_ refers to own_prompts_, which must therefore be declared before
// it in the class. In the same way settings_ is declared before session_, which is built on it and
// has to be gone first.
CKaveshDlg::CKaveshDlg(QWidget* parent, station::OperatorPrompts* prompts)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::KaveshDialog>()),
      prompts_(prompts ? *prompts : own_prompts_) {
  // Needed here as well as in the application: a dialog built under a plain QApplication would
  // otherwise not find its icon.
  register_console_resources();
  ui_->setupUi(this);
  // The worker hands its news to this thread and never waits for it.
  session_ = std::make_unique<station::OperatorSession>(
      settings_, prompts_, *this,
      [this](std::function<void()> work) { QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection); },
      console_language());
  // Both callbacks look session_ up when they run, so the progress window works only while the
  // session exists.
  progress_ = std::make_unique<CMsgDlg>(this, [this] { session_->tick(); }, [this] { session_->cancel(); });
  product_label_ = ui_->productLabel;
  product_label_->set_colour(QColor(0, 0, 255));
  setWindowIcon(QIcon(QStringLiteral(":/kavesh/kavesh.svg")));
  setWindowTitle(text_of(StringId::title));
  // The order matters from here on. init_line creates the button that set_texts labels, and
  // fill_interfaces adds the adapters among which restore_settings looks for the remembered one.
  // connect_commands comes last, so that ticking the verify box during the restore does not call
  // keep_settings and store a half-restored form.
  init_table();
  init_line();
  set_texts();
  fill_interfaces();
  restore_settings();
  connect_commands();
}

CKaveshDlg::~CKaveshDlg() { session_.reset(); }

void CKaveshDlg::init_table() {
  model_ = new DeviceTableModel(this);
  shown_ = new QSortFilterProxyModel(this);
  shown_->setSourceModel(model_);
  shown_->setSortRole(SORT_ROLE);
  // Column -1 makes the filter look in every column, so one box finds a device by address, model
  // or comment alike.
  shown_->setFilterKeyColumn(-1);
  shown_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  ui_->resultsTable->setModel(shown_);
  ui_->resultsTable->verticalHeader()->hide();
  // Rows as high as a line of text: a search of hundreds fills the screen with devices.
  ui_->resultsTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  ui_->resultsTable->horizontalHeader()->setStretchLastSection(true);
  ui_->resultsTable->sortByColumn(static_cast<int>(DeviceColumn::mac), Qt::AscendingOrder);
  ui_->logPane->setMaximumBlockCount(LOG_LINES);
  // The filter is a fixed string, not a pattern: the dots of a typed address match only dots.
  connect(ui_->filterEdit, &QLineEdit::textChanged, shown_, &QSortFilterProxyModel::setFilterFixedString);
  connect(ui_->resultsTable, &QTableView::doubleClicked, this, &CKaveshDlg::on_details);
}

// Line mode's panel takes the search's and the table's place while a line
// runs; its command stands beside Write.
void CKaveshDlg::init_line() {
  line_panel_ = new CLinePanel(this, [this] { session_->cancel(); }, [this] { session_->retry_failed(); });
  line_panel_->hide();
  // The cast is unchecked: the form's top-level layout must stay a box layout, since insertWidget
  // with a stretch is called on it.
  auto* main = static_cast<QBoxLayout*>(layout());
  // The panel sits directly below the results group, so it appears in that place once the group is
  // hidden.
  main->insertWidget(main->indexOf(ui_->resultsGroup) + 1, line_panel_, 3);
  line_button_ = new QPushButton(this);
  // Push buttons in a QDialog are auto-default, and Enter could then press this one; keyPressEvent
  // is to decide what Enter does.
  line_button_->setAutoDefault(false);
  ui_->writeLayout->insertWidget(ui_->writeLayout->indexOf(ui_->writeButton) + 1, line_button_);
}

void CKaveshDlg::connect_commands() {
  connect(ui_->openButton, &QPushButton::clicked, this, &CKaveshDlg::on_open);
  connect(ui_->searchButton, &QPushButton::clicked, this, &CKaveshDlg::on_search);
  connect(ui_->writeButton, &QPushButton::clicked, this, &CKaveshDlg::on_write);
  connect(ui_->convertButton, &QPushButton::clicked, this, &CKaveshDlg::on_convert);
  connect(ui_->detailsButton, &QPushButton::clicked, this, &CKaveshDlg::on_details);
  connect(ui_->backUpButton, &QPushButton::clicked, this, &CKaveshDlg::on_back_up);
  connect(ui_->saveLogButton, &QPushButton::clicked, this, &CKaveshDlg::on_save_log);
  connect(line_button_, &QPushButton::clicked, this, &CKaveshDlg::on_line);
  connect(ui_->logButton, &QPushButton::toggled, this, &CKaveshDlg::show_log);
  // Switching the mode toggles both radio buttons, so apply_search_mode runs twice. It reads the
  // state afresh each time, and the last call settles it.
  connect(ui_->searchAllRadio, &QRadioButton::toggled, this, &CKaveshDlg::apply_search_mode);
  connect(ui_->searchAddressRadio, &QRadioButton::toggled, this, &CKaveshDlg::apply_search_mode);
  connect(ui_->verifyCheck, &QCheckBox::toggled, this, [this] { keep_settings(); });
  auto* filter = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F), this);
  connect(filter, &QShortcut::activated, ui_->filterEdit, [this] { ui_->filterEdit->setFocus(); });
}

// The access keys must stay distinct within the window: with a shared letter Qt only moves the
// focus between the candidates and presses neither. Besides the letters used here, F belongs to
// the filter's shortcut, and T and R to the line panel.
void CKaveshDlg::set_texts() {
  ui_->fileGroup->setTitle(text_of(StringId::file_group));
  ui_->productCaption->setText(text_of(StringId::product_caption));
  ui_->openButton->setText(keyed(StringId::open_file, 'O'));
  ui_->convertButton->setText(keyed(StringId::bin_to_kfg, 'K'));
  ui_->searchGroup->setTitle(text_of(StringId::search));
  ui_->searchAllRadio->setText(keyed(StringId::search_all, 'A'));
  ui_->searchAddressRadio->setText(keyed(StringId::search_by_address, 'I'));
  ui_->searchButton->setText(keyed(StringId::search, 'S'));
  ui_->ipLabel->setText(text_of(StringId::address_label));
  ui_->portLabel->setText(text_of(StringId::port_label));
  ui_->resultsGroup->setTitle(text_of(StringId::results_group));
  ui_->filterEdit->setPlaceholderText(text_of(StringId::filter_placeholder) + " (Alt+F)");
  ui_->writeButton->setText(keyed(StringId::write, 'W'));
  line_button_->setText(keyed(StringId::line_mode, 'N'));
  ui_->detailsButton->setText(keyed(StringId::details, 'D'));
  ui_->backUpButton->setText(keyed(StringId::back_up, 'B'));
  ui_->logButton->setText(keyed(StringId::activity_log, 'L'));
  ui_->logGroup->setTitle(text_of(StringId::activity_log));
  ui_->saveLogButton->setText(keyed(StringId::save_log, 'G'));
  ui_->interfaceLabel->setText(text_of(StringId::local_interface));
  ui_->verifyCheck->setText(keyed(StringId::verify_after_write, 'V'));
}

// The operator sees the label; the address goes along as the item's data, which search_form reads
// and restore_settings searches.
void CKaveshDlg::fill_interfaces() {
  for (const station::AdapterChoice& choice : session_->adapters())
    ui_->interfaceCombo->addItem(qt(choice.label), qt(choice.address));
}

// The window, the search and the verification as the operator left them.
void CKaveshDlg::restore_settings() {
  const station::RememberedForm form = session_->remembered();
  // The geometry is binary while the setting holds text, so it is kept as base64. An empty
  // setting, as on a first run, leaves the form's own size and position.
  const QByteArray geometry =
      QByteArray::fromBase64(qt(session_->settings().value(station::GEOMETRY_SETTING, "")).toLatin1());
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  (form.search.by_address ? ui_->searchAddressRadio : ui_->searchAllRadio)->setChecked(true);
  ui_->ipEdit->setText(qt(form.search.host));
  ui_->portEdit->setText(qt(form.search.port));
  // findData returns -1 for an adapter that is no longer there, and the choice falls back to entry
  // 0. An adapter found at entry 2 is selected as 2.
  const int adapter = ui_->interfaceCombo->findData(qt(form.search.interface_address));
  ui_->interfaceCombo->setCurrentIndex(adapter > 0 ? adapter : 0);
  ui_->verifyCheck->setChecked(form.verify);
  ui_->pathEdit->setPlainText(qt(form.path));
  // Called by hand because the radio buttons are not connected yet at this point.
  apply_search_mode();
}

// Runs before each search, when the verify box is toggled and when closing is requested. The path
// is not among the values passed.
void CKaveshDlg::keep_settings() {
  session_->keep(search_form(), ui_->verifyCheck->isChecked());
  session_->settings().set_value(station::GEOMETRY_SETTING, saveGeometry().toBase64().toStdString());
}

station::SearchForm CKaveshDlg::search_form() const {
  return {ui_->searchAddressRadio->isChecked(), ui_->ipEdit->text().trimmed().toStdString(),
          ui_->portEdit->text().trimmed().toStdString(), ui_->interfaceCombo->currentData().toString().toStdString()};
}

void CKaveshDlg::apply_search_mode() {
  const bool one_address = ui_->searchAddressRadio->isChecked();
  ui_->ipEdit->setEnabled(one_address);
  ui_->portEdit->setEnabled(one_address);
}

std::string CKaveshDlg::path_text() const { return ui_->pathEdit->toPlainText().toStdString(); }

// The log takes its room from the table: the window keeps its size, so it
// never grows past the screen, and the size remembered is the window's own.
void CKaveshDlg::show_log(bool on) { ui_->logGroup->setVisible(on); }

// Left empty so that accepting the dialog never closes it; the way out is reject.
void CKaveshDlg::accept() {}

// The first call only stores the settings and asks the session to close, and the dialog stays
// open. The session ends it through close_window, which sets closing_; from then on a reject goes
// straight to QDialog.
void CKaveshDlg::reject() {
  if (closing_) return QDialog::reject();
  keep_settings();
  session_->close();
}

// Enter runs the command of the group that has the focus: Search in the
// search group, Write in the list; elsewhere it does nothing.
void CKaveshDlg::keyPressEvent(QKeyEvent* event) {
  // The keys handled here return at once, so QDialog does not see them. The others go on to it,
  // Escape among them, which it turns into reject.
  if (event->key() == Qt::Key_F1) return show_about();
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    const QWidget* focus = focusWidget();
    if (focus && ui_->searchGroup->isAncestorOf(focus)) return on_search();
    if (focus && ui_->resultsGroup->isAncestorOf(focus)) return on_write();
  }
  QDialog::keyPressEvent(event);
}

void CKaveshDlg::contextMenuEvent(QContextMenuEvent* event) {
  const QString about = text_of(StringId::about);
  // Without an About text no menu appears at all, not even the commands for selected devices.
  if (about.isEmpty()) return;
  QMenu menu(this);
  if (ui_->resultsTable->selectionModel()->hasSelection()) {
    menu.addAction(text_of(StringId::details), this, &CKaveshDlg::on_details);
    menu.addAction(text_of(StringId::back_up), this, &CKaveshDlg::on_back_up);
    menu.addSeparator();
  }
  menu.addAction(about, this, &CKaveshDlg::show_about);
  menu.exec(event->globalPos());
}

void CKaveshDlg::show_about() { CAboutDlg(this).exec(); }

void CKaveshDlg::dragEnterEvent(QDragEnterEvent* event) {
  // Links of any sort are accepted while dragging; dropEvent then keeps only those that name local
  // files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CKaveshDlg::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  drop_paths(paths);
  event->acceptProposedAction();
}

void CKaveshDlg::drop_paths(const QStringList& paths) {
  std::vector<std::string> dropped;
  for (const QString& path : paths) dropped.push_back(path.toStdString());
  session_->drop(dropped);
}

// ---- the commands ----

void CKaveshDlg::on_open() { session_->open(path_text()); }
void CKaveshDlg::on_convert() { session_->convert(path_text()); }
void CKaveshDlg::on_search() {
  // The form is stored before the search starts, so it is remembered however the search ends.
  keep_settings();
  session_->search(search_form());
}
void CKaveshDlg::on_write() { session_->write(path_text(), selected_rows(), ui_->verifyCheck->isChecked()); }
void CKaveshDlg::on_details() { session_->details(selected_rows()); }
void CKaveshDlg::on_back_up() { session_->back_up(selected_rows()); }
void CKaveshDlg::on_save_log() { session_->save_log(); }
void CKaveshDlg::on_line() { session_->start_line(path_text()); }

// Returns the model's row number for each table row from the top. Three devices shown in the
// reverse of the session's order give 2, 1, 0.
std::vector<int> CKaveshDlg::shown_rows() const {
  std::vector<int> rows;
  for (int row = 0; row < shown_->rowCount(); ++row) rows.push_back(shown_->mapToSource(shown_->index(row, 0)).row());
  return rows;
}

// The selected rows in the order the table shows them.
std::vector<std::size_t> CKaveshDlg::selected_rows() const {
  // Qt lists selected rows in no promised order, so they are sorted by table position first and
  // mapped to the session's numbers afterwards. Clicking table row 4 and then row 1 gives the
  // device of row 1 first. Sorting after the mapping would give the session's order instead.
  QModelIndexList selected = ui_->resultsTable->selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : selected) rows.push_back(static_cast<std::size_t>(shown_->mapToSource(index).row()));
  return rows;
}

// ---- the view ----

void CKaveshDlg::show_path(const std::string& path) { ui_->pathEdit->setPlainText(qt(path)); }

void CKaveshDlg::show_product(const std::string& product) { product_label_->setText(qt(product)); }

void CKaveshDlg::show_rows(const std::vector<station::DeviceRow>& rows) {
  model_->set_rows(rows);
  ui_->resultsTable->resizeColumnsToContents();
  ui_->resultsTable->horizontalHeader()->setStretchLastSection(true);
}

// Changes one row in place and leaves the column widths alone, unlike show_rows, which measures
// the columns again.
void CKaveshDlg::show_row(std::size_t index, const station::DeviceRow& row) { model_->set_row(index, row); }

void CKaveshDlg::add_log_line(const std::string& line) { ui_->logPane->appendPlainText(qt(line)); }

void CKaveshDlg::show_progress(const station::ProgressState& state) { progress_->show_state(state); }

void CKaveshDlg::end_progress() { progress_->finish(); }

// Locks the commands while the session works. The log button is not in the list, so the activity
// log can still be opened and closed.
void CKaveshDlg::set_busy(bool busy) {
  for (QWidget* command : std::initializer_list<QWidget*>{ui_->fileGroup, ui_->searchGroup, ui_->resultsGroup,
                                                         ui_->writeButton, line_button_, ui_->detailsButton,
                                                         ui_->backUpButton,
                                                         ui_->verifyCheck, ui_->saveLogButton})
    command->setEnabled(!busy);
  // A dropped file is a command too, so drops are refused for the same time.
  setAcceptDrops(!busy);
  // Qt stacks override cursors, so each call with true needs one with false. If show_line has
  // already taken the waiting cursor off, the restore finds an empty stack and does nothing.
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
}

// Replaces the selection with the given devices; an empty list clears it. Addresses that the model
// does not hold are passed over.
void CKaveshDlg::select_devices(const std::vector<MacAddress>& macs) {
  QItemSelection selection;
  for (const MacAddress& mac : macs) {
    const std::optional<int> row = model_->row_of(mac);
    if (!row) continue;
    // A device hidden by the filter has no row in the proxy; its index comes back invalid and it
    // is left out.
    const QModelIndex shown = shown_->mapFromSource(model_->index(*row, 0));
    if (shown.isValid()) selection.select(shown, shown);
  }
  // The selection holds only the cells of column 0; the Rows flag widens it to whole rows, which
  // selectedRows needs to report them.
  ui_->resultsTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
  if (!selection.isEmpty()) ui_->resultsTable->scrollTo(selection.indexes().front());
}

void CKaveshDlg::focus(station::Field field) {
  (field == station::Field::port ? ui_->portEdit : ui_->ipEdit)->setFocus();
}

// Called for each new state of the board, but the groups are swapped only on the first. The test
// is isHidden rather than isVisible, because isVisible is also false while the dialog itself is
// not shown, and the swap would then repeat and take off a further cursor.
void CKaveshDlg::show_line(const station::LineBoard& board) {
  if (line_panel_->isHidden()) {
    // The search has nothing to do while the line searches for itself.
    ui_->searchGroup->hide();
    ui_->resultsGroup->hide();
    line_panel_->show();
    // A line runs for hours: the operator's pointer is not a waiting one.
    QApplication::restoreOverrideCursor();
  }
  line_panel_->show_board(board);
}

// Puts the groups back but does not touch the cursor, which show_line has already restored.
void CKaveshDlg::end_line() {
  line_panel_->hide();
  ui_->searchGroup->show();
  ui_->resultsGroup->show();
}

// One beep for a PASS, three for a FAIL: told apart without looking.
void CKaveshDlg::sound(station::Verdict verdict) {
  if (verdict == station::Verdict::skipped) return;
  QApplication::beep();
  if (verdict == station::Verdict::pass) return;
  // With the beep above this makes three, at 0, 200 and 400 ms. The timers are tied to the dialog,
  // so none fires after it is destroyed.
  for (const int after_ms : {200, 400}) QTimer::singleShot(after_ms, this, [] { QApplication::beep(); });
}

// The flag is set first, so that a reject arriving while the dialog closes does not ask the
// session again.
void CKaveshDlg::close_window() {
  closing_ = true;
  QDialog::reject();
}

}  // namespace kavesh
