#include "console/kavesh_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "console/about_dlg.h"
#include "console/kavesh_app.h"
#include "console/my_static.h"
#include "console/operator_dialogs.h"
#include "console/texts.h"
#include "kavesh/clock.h"
#include "kavesh/device_library.h"
#include "kavesh/net.h"
#include "kavesh/product_models.h"
#include "production/backup.h"
#include "station/checks.h"
#include "station/commands.h"
#include "station/messages.h"
#include "ui_kavesh_dlg.h"

namespace kavesh {
namespace {


bool ends_with_any_case(const QString& name, const QString& tail) {
  return name.right(3).compare(tail, Qt::CaseInsensitive) == 0;
}

void warn(QWidget* parent, StringId id) {
  operator_dialogs().message(parent, text_of(id), MessageIcon::warning, MessageButtons::ok);
}

void fail(QWidget* parent, const QString& text) {
  operator_dialogs().message(parent, text, MessageIcon::error, MessageButtons::ok);
}

// A button's text with an access key: the text's own '&' when it has one,
// else the letter marked where it first appears, else "(&L)" after the
// text (the Korean texts).
QString with_access_key(const QString& text, QChar key) {
  if (text.contains('&')) return text;
  const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
  if (at >= 0) return QString(text).insert(at, '&');
  return text + "(&" + key.toUpper() + ")";
}

// A table cell takes a message's first paragraph.
QString first_paragraph(const QString& text) {
  return text.section(QStringLiteral("\r\n"), 0, 0, QString::SectionSkipEmpty);
}

// A text of the station's in the dialog's language.
template <typename Make>
QString station_text(Make make) {
  return QString::fromStdString(make(console_language()));
}

// Why a device's write failed; empty when it succeeded.
QString attempt_problem(const station::Attempt& outcome) {
  return station_text([&](Language l) { return station::outcome_problem(outcome, l); });
}

QString outcome_word(const station::Attempt& outcome) {
  return station_text([&](Language l) { return station::outcome_word(outcome, l); });
}

QString now_text() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

}  // namespace

CKaveshDlg::CKaveshDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::KaveshDialog>()) {
  register_console_resources();
  ui_->setupUi(this);
  init_dialog();
}

// The job holder goes with its device library: the devices found and the
// last data read are released with it.
CKaveshDlg::~CKaveshDlg() {
  delete job_holder_;
  job_holder_ = nullptr;
}

void CKaveshDlg::init_dialog() {
  product_label_ = ui_->productLabel;
  setWindowIcon(QIcon(QStringLiteral(":/kavesh/kavesh.svg")));
  setWindowTitle(text_of(StringId::title));
  ui_->pathEdit->setPlainText(setting_text(settings_, station::PATH_SETTING));
  job_holder_ = new CLibWnd(station_);
  progress_ = std::make_unique<CMsgDlg>();
  progress_->setWindowTitle(text_of(StringId::title));
  progress_->hide();
  product_label_->set_colour(QColor(0, 0, 255));
  init_table();
  set_texts();
  fill_interfaces();
  restore_settings();
  connect_commands();
}

void CKaveshDlg::init_table() {
  model_ = new DeviceTableModel(this);
  shown_ = new QSortFilterProxyModel(this);
  shown_->setSourceModel(model_);
  shown_->setFilterKeyColumn(-1);
  shown_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  ui_->resultsTable->setModel(shown_);
  ui_->resultsTable->verticalHeader()->hide();
  // Rows as high as a line of text: a search of hundreds fills the screen with devices.
  ui_->resultsTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  ui_->resultsTable->horizontalHeader()->setStretchLastSection(true);
  ui_->resultsTable->sortByColumn(static_cast<int>(DeviceColumn::mac), Qt::AscendingOrder);
  const int rows = setting_text(settings_, station::ROWS_SETTING).toInt();
  station_.library().set_table_capacity(rows > 0 ? rows : station::DIALOG_TABLE_ROWS);
  connect(ui_->filterEdit, &QLineEdit::textChanged, shown_, &QSortFilterProxyModel::setFilterFixedString);
  connect(ui_->resultsTable, &QTableView::doubleClicked, this, &CKaveshDlg::on_details);
}

void CKaveshDlg::connect_commands() {
  connect(ui_->openButton, &QPushButton::clicked, this, &CKaveshDlg::on_open);
  connect(ui_->searchButton, &QPushButton::clicked, this, &CKaveshDlg::on_search);
  connect(ui_->writeButton, &QPushButton::clicked, this, &CKaveshDlg::on_write);
  connect(ui_->convertButton, &QPushButton::clicked, this, &CKaveshDlg::on_convert);
  connect(ui_->detailsButton, &QPushButton::clicked, this, &CKaveshDlg::on_details);
  connect(ui_->backUpButton, &QPushButton::clicked, this, &CKaveshDlg::on_back_up);
  connect(ui_->saveLogButton, &QPushButton::clicked, this, &CKaveshDlg::on_save_log);
  connect(ui_->logButton, &QPushButton::toggled, this, &CKaveshDlg::show_log);
  connect(ui_->searchAllRadio, &QRadioButton::toggled, this, &CKaveshDlg::apply_search_mode);
  connect(ui_->searchAddressRadio, &QRadioButton::toggled, this, &CKaveshDlg::apply_search_mode);
  connect(ui_->verifyCheck, &QCheckBox::toggled, this, [this](bool on) {
    set_setting_text(settings_, station::VERIFY_SETTING, on ? QStringLiteral("true") : QStringLiteral("false"));
  });
}

void CKaveshDlg::set_texts() {
  ui_->fileGroup->setTitle(text_of(StringId::file_group));
  ui_->productCaption->setText(text_of(StringId::product_caption));
  ui_->openButton->setText(with_access_key(text_of(StringId::open_file), 'O'));
  ui_->searchGroup->setTitle(text_of(StringId::search));
  ui_->searchAllRadio->setText(with_access_key(text_of(StringId::search_all), 'A'));
  ui_->searchAddressRadio->setText(with_access_key(text_of(StringId::search_by_address), 'I'));
  ui_->searchButton->setText(with_access_key(text_of(StringId::search), 'S'));
  ui_->ipLabel->setText(text_of(StringId::address_label));
  ui_->portLabel->setText(text_of(StringId::port_label));
  ui_->resultsGroup->setTitle(text_of(StringId::results_group));
  ui_->filterEdit->setPlaceholderText(text_of(StringId::filter_placeholder));
  ui_->writeButton->setText(with_access_key(text_of(StringId::write), 'W'));
  ui_->detailsButton->setText(with_access_key(text_of(StringId::details), 'D'));
  ui_->backUpButton->setText(with_access_key(text_of(StringId::back_up), 'B'));
  ui_->logButton->setText(with_access_key(text_of(StringId::activity_log), 'L'));
  ui_->logGroup->setTitle(text_of(StringId::activity_log));
  ui_->saveLogButton->setText(text_of(StringId::save_log));
  ui_->interfaceLabel->setText(text_of(StringId::local_interface));
  ui_->verifyCheck->setText(with_access_key(text_of(StringId::verify_after_write), 'V'));
}

// "All interfaces" (the default, exactly the searches of old) and each
// adapter the searches use, by name and address; the choice is remembered.
void CKaveshDlg::fill_interfaces() {
  ui_->interfaceCombo->addItem(text_of(StringId::all_interfaces), QString());
  std::vector<platform::HostAddress> adapters;
  list_usable_adapters(adapters);
  for (const platform::HostAddress& a : adapters) {
    const QString address = QString::fromStdString(platform::dotted(a.address));
    ui_->interfaceCombo->addItem(QString::fromStdString(a.name) + " (" + address + ")", address);
  }
  const int remembered = ui_->interfaceCombo->findData(setting_text(settings_, station::INTERFACE_SETTING));
  ui_->interfaceCombo->setCurrentIndex(remembered > 0 ? remembered : 0);
}

// The window, the search and the verification as the operator left them.
void CKaveshDlg::restore_settings() {
  const QByteArray geometry = QByteArray::fromBase64(setting_text(settings_, station::GEOMETRY_SETTING).toLatin1());
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const bool by_address = setting_text(settings_, station::SEARCH_MODE_SETTING) == QStringLiteral("address");
  (by_address ? ui_->searchAddressRadio : ui_->searchAllRadio)->setChecked(true);
  ui_->ipEdit->setText(setting_text(settings_, station::ADDRESS_SETTING, "10.1.0.1"));
  ui_->portEdit->setText(setting_text(settings_, station::PORT_SETTING, "50005"));
  ui_->verifyCheck->setChecked(setting_text(settings_, station::VERIFY_SETTING, "true") == QStringLiteral("true"));
  apply_search_mode();
}

void CKaveshDlg::keep_settings() {
  set_setting_text(settings_, station::GEOMETRY_SETTING, QString::fromLatin1(saveGeometry().toBase64()));
  set_setting_text(settings_, station::SEARCH_MODE_SETTING,
                   ui_->searchAddressRadio->isChecked() ? QStringLiteral("address") : QStringLiteral("all"));
  set_setting_text(settings_, station::ADDRESS_SETTING, ui_->ipEdit->text());
  set_setting_text(settings_, station::PORT_SETTING, ui_->portEdit->text());
}

void CKaveshDlg::apply_search_mode() {
  const bool one_address = ui_->searchAddressRadio->isChecked();
  ui_->ipEdit->setEnabled(one_address);
  ui_->portEdit->setEnabled(one_address);
}

QString CKaveshDlg::path_text() const { return ui_->pathEdit->toPlainText(); }

void CKaveshDlg::accept() {}

void CKaveshDlg::reject() {
  if (!operator_dialogs().message(this, text_of(StringId::confirm_exit), MessageIcon::warning, MessageButtons::yes_no))
    return;
  keep_settings();
  // A running job still reports; the dialog closes once it has.
  if (job_holder_ && job_holder_->job_running()) {
    close_when_done_ = true;
    return;
  }
  QDialog::reject();
}

// Enter runs the command of the group that has the focus: Search in the
// search group, Write in the list; elsewhere it does nothing.
void CKaveshDlg::keyPressEvent(QKeyEvent* event) {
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

void CKaveshDlg::show_about() {
  CAboutDlg about(this);
  about.exec();
}

void CKaveshDlg::show_progress(const QString& text, int seconds) {
  const QRect main = frameGeometry();
  const QSize size = progress_->sizeHint();
  progress_->resize(size);
  progress_->move(main.left() + (main.width() - size.width()) / 2, main.top() + (main.height() - size.height()) / 2);
  progress_->set_text(text);
  progress_->set_seconds(seconds);
  progress_->show_elapsed(false);
  progress_->offer_cancel({});
  progress_->start_bar();
  progress_->show();
  if (isEnabled()) QApplication::setOverrideCursor(Qt::WaitCursor);
  setEnabled(false);
}

void CKaveshDlg::end_progress() {
  if (!isEnabled()) QApplication::restoreOverrideCursor();
  setEnabled(true);
  progress_->stop_bar();
  progress_->hide();
}

bool CKaveshDlg::start(const JobRecord& record) {
  if (const int error = job_holder_->start_job(record); error != 0) {
    end_progress();
    fail(this, format_system_error(error));
    return false;
  }
  return true;
}

// The log takes room of its own: the window grows by it rather than
// squeezing the table.
void CKaveshDlg::show_log(bool on) {
  if (!ui_->logGroup->isHidden() == on) return;
  const int room = ui_->logGroup->sizeHint().height() + layout()->spacing();
  ui_->logGroup->setVisible(on);
  if (isVisible() && !isMaximized()) resize(width(), height() + (on ? room : -room));
}

void CKaveshDlg::note(const QString& line) { ui_->logPane->appendPlainText(now_text() + "  " + line); }

void CKaveshDlg::on_search() {
  JobRecord record{};
  if (ui_->searchAllRadio->isChecked()) {
    record.kind = JOB_SEARCH_ALL;
  } else {
    // What was typed is checked here, so that the operator is told what to
    // type instead of a resolver's code after the search.
    station::SearchRequest typed;
    const StringId refusal = station::check_typed_search(ui_->ipEdit->text().trimmed().toStdString(),
                                                         ui_->portEdit->text().trimmed().toStdString(), typed);
    if (refusal != StringId::none) {
      (refusal == StringId::port_refused ? ui_->portEdit : ui_->ipEdit)->setFocus();
      return warn(this, refusal);
    }
    record.kind = JOB_SEARCH_BY_ADDRESS;
    record.list_kind = 1;
    std::copy(typed.host->begin(), typed.host->end(), record.target.host.begin());
    record.port = typed.port;
  }
  record.window = this;
  platform::Ipv4Octets filter{};
  platform::parse_dotted(ui_->interfaceCombo->currentData().toString().toStdString(), filter);
  station_.library().set_interface_filter(filter);
  set_setting_text(settings_, station::INTERFACE_SETTING, ui_->interfaceCombo->currentData().toString());
  keep_settings();
  show_progress(text_of(StringId::searching), 3);
  start(record);
}

// The open file becomes the station's, and its product the label's; a file
// that cannot be read leaves no product shown and nothing to write.
bool CKaveshDlg::open_file_or_report(const QString& path) {
  int system_error = 0;
  const int result = station_.open_file(path.toStdString(), &system_error);
  const std::shared_ptr<const EnvFile> file = station_.file();
  const QString product = file ? QString::fromUtf8(model_name(file->product_code).data()) : QString();
  product_label_->setText(product);
  if (result == ENV_FILE_OK) return note(text_of(StringId::log_opened).arg(path, product)), true;
  const StringId id = reader_result_string(result);
  const QString problem =
      id != StringId::none ? text_of(id) : QString::fromStdString(station::file_problem(system_error));
  note(path + ": " + problem);
  fail(this, problem);
  return false;
}

void CKaveshDlg::on_open() {
  const QString saved_directory = QDir::currentPath();
  const QString chosen = operator_dialogs().open_file(
      this, text_of(StringId::file_filter) + QStringLiteral(";;*.bin (*.bin);;*.kfg (*.kfg)"),
      setting_text(settings_, station::PATH_SETTING));
  if (!chosen.isEmpty()) ui_->pathEdit->setPlainText(QFileInfo(chosen).absoluteFilePath());
  QDir::setCurrent(saved_directory);
  const QString path = path_text();
  if (path.isEmpty()) return;
  open_file_or_report(path);
  update();
}

void CKaveshDlg::drop_paths(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const QFileInfo info(paths.first());
  if (!info.exists() || info.isDir()) return;
  if (!ends_with_any_case(info.fileName(), "kfg") && !ends_with_any_case(info.fileName(), "bin")) return;
  ui_->pathEdit->setPlainText(info.absoluteFilePath());
  set_setting_text(settings_, station::PATH_SETTING, info.absoluteFilePath());
  // The label named the file the path box held before; the new one is read
  // when it is written.
  product_label_->setText(QString());
}

void CKaveshDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CKaveshDlg::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  drop_paths(paths);
  event->acceptProposedAction();
}

void CKaveshDlg::on_convert() {
  const QString path = path_text();
  if (path.isEmpty()) return warn(this, StringId::open_file_first);
  if (!ends_with_any_case(path, "bin")) return warn(this, StringId::not_a_bin_file);
  if (!open_file_or_report(path)) return;
  const QString saved_directory = QDir::currentPath();
  const QString target = operator_dialogs().save_file(this, QStringLiteral("*.kfg (*.kfg)"),
                                                      QString::fromStdString(kfg_name_for(path.toStdString())));
  QDir::setCurrent(saved_directory);
  if (target.isEmpty()) return;
  if (const int error = write_kfg_file(target.toStdString(), *station_.file(), platform::local_time_now()); error != 0)
    return fail(this, QString::fromStdString(station::file_problem(error)));
  operator_dialogs().message(this, text_of(StringId::write_done), MessageIcon::none, MessageButtons::ok);
}

std::vector<int> CKaveshDlg::shown_rows() const {
  std::vector<int> rows;
  for (int row = 0; row < shown_->rowCount(); ++row) rows.push_back(shown_->mapToSource(shown_->index(row, 0)).row());
  return rows;
}

void CKaveshDlg::select_devices(const std::vector<MacAddress>& macs) {
  QItemSelection selection;
  for (const MacAddress& mac : macs) {
    const std::optional<int> row = model_->row_of(mac);
    if (!row) continue;
    const QModelIndex shown = shown_->mapFromSource(model_->index(*row, 0));
    if (shown.isValid()) selection.select(shown, shown);
  }
  ui_->resultsTable->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
  if (!selection.isEmpty()) ui_->resultsTable->scrollTo(selection.indexes().front());
}

// The devices of the selected rows, in the table's order, as the library
// lists them now; a row the library no longer lists (a verifying search
// that ended once its devices answered) as the table keeps it: a write
// searches such a device again by its hardware address.
std::vector<DeviceSummary> CKaveshDlg::selected_devices() {
  QModelIndexList selected = ui_->resultsTable->selectionModel()->selectedRows();
  std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<DeviceSummary> devices;
  for (const QModelIndex& index : selected) {
    const DeviceSummary& kept = model_->device(shown_->mapToSource(index).row());
    const DeviceSummary* now = station_.library().find_row(kept.mac);
    devices.push_back(now ? *now : kept);
  }
  return devices;
}

bool CKaveshDlg::one_device_selected(DeviceSummary& device) {
  if (ui_->resultsTable->selectionModel()->selectedRows().size() != 1) return warn(this, StringId::select_product), false;
  const std::vector<DeviceSummary> devices = selected_devices();
  if (devices.empty()) return false;
  device = devices.front();
  return true;
}

void CKaveshDlg::on_write() {
  const QString path = path_text();
  if (path.isEmpty()) return warn(this, StringId::open_file_first);
  if (!ui_->resultsTable->selectionModel()->hasSelection()) return warn(this, StringId::select_product);
  if (!open_file_or_report(path)) return;
  const std::vector<DeviceSummary> devices = selected_devices();
  if (devices.empty()) return;
  if (refuse_other_products(devices)) return;
  if (!operator_dialogs().message(this, write_question(devices), MessageIcon::none, MessageButtons::yes_no)) return;
  write_devices(devices);
}

// A device of another product would refuse the file, or worse take it:
// nothing is sent, and the operator is told which device and which file.
bool CKaveshDlg::refuse_other_products(const std::vector<DeviceSummary>& devices) {
  const auto mismatches = station::product_mismatches(station_.library(), devices, *station_.file());
  if (mismatches.empty()) return false;
  const QString refusal = station_text([&](Language language) {
    return station::product_refusal(mismatches.front(), QFileInfo(path_text()).fileName().toStdString(), language);
  });
  note(refusal);
  fail(this, refusal);
  return true;
}

QString CKaveshDlg::write_question(const std::vector<DeviceSummary>& devices) const {
  return station_text([&](Language language) {
    return station::write_question(devices, QFileInfo(path_text()).fileName().toStdString(),
                                   product_label_->text().toStdString(), language);
  });
}

// The station's write, as the command line's (no retries): one device says
// its outcome in one box, several in one table; each device's row shows its
// outcome until the next search.
void CKaveshDlg::write_devices(const std::vector<DeviceSummary>& devices) {
  batch_ = {devices, {}, {}, 0, 0, platform::tick_ms()};
  const bool verify = ui_->verifyCheck->isChecked();
  const bool several = devices.size() > 1;
  const QString target = several ? text_of(StringId::devices_count).arg(devices.size()) : mac_label(devices.front().mac);
  const auto on_this_thread = [this](std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
  };
  const station::WriteHooks hooks{
      .device_done =
          [this, on_this_thread](const DeviceSummary& device, const station::Attempt& outcome) {
            on_this_thread([this, device, outcome] { device_written(device, outcome); });
          },
      .verifying =
          [this, on_this_thread] {
            on_this_thread([this] {
              progress_->set_text(text_of(StringId::verifying));
              progress_->start_bar();
            });
          },
      .record_said = [this](const std::string& said) { batch_.record_notes.push_back(said); }};
  start_task(
      text_of(StringId::writing_into).arg(target), station::DIALOG_WRITE_SECONDS,
      [this, verify, hooks](std::atomic<bool>& stop) {
        batch_.outcomes = station::write_file(
            station_, station_.library(), batch_.devices, {},
            {.verify = verify, .retries = 0, .parallel = station::DIALOG_PARALLEL_WRITES, .port = 0}, stop, hooks);
      },
      [this] { show_write_result(); });
  if (several) progress_->offer_cancel([this] { station_.request_stop(); });
  else progress_->show_elapsed(true);
}

// One device is done: its row, the log and the progress window say how.
void CKaveshDlg::device_written(const DeviceSummary& device, const station::Attempt& outcome) {
  const QString problem = attempt_problem(outcome);
  model_->set_status(device.mac, {outcome_word(outcome) + (problem.isEmpty() ? QString() : ": " + first_paragraph(problem)),
                                  now_text(), !problem.isEmpty()});
  note(mac_label(device.mac) + ": " + outcome_word(outcome) + (problem.isEmpty() ? QString() : " - " + first_paragraph(problem)));
  batch_.count(outcome);
  if (batch_.devices.size() < 2) return;
  progress_->set_detail(text_of(StringId::batch_progress)
                            .arg(batch_.done)
                            .arg(batch_.devices.size())
                            .arg(batch_.failed)
                            .arg(QString::number(batch_.devices_per_second(platform::tick_ms()), 'f', 1)));
}

void CKaveshDlg::show_write_result() {
  std::vector<MacAddress> written;
  for (const DeviceSummary& d : batch_.devices) written.push_back(d.mac);
  model_->refresh(station_.library(), written);
  ui_->resultsTable->resizeColumnToContents(static_cast<int>(DeviceColumn::status));
  for (const std::string& said : batch_.record_notes) note(QString::fromStdString(said));
  if (batch_.devices.size() > 1) {
    const std::vector<ResultLine> lines = batch_result_lines();
    note(results_summary(lines));
    return operator_dialogs().show_results(this, lines, [this](const std::vector<MacAddress>& macs) {
      select_devices(macs);
    });
  }
  if (!batch_.outcomes.empty()) show_single_outcome(batch_.outcomes.front());
}

void CKaveshDlg::show_single_outcome(const station::Attempt& outcome) {
  if (const QString problem = attempt_problem(outcome); !problem.isEmpty()) return fail(this, problem);
  const QString text = outcome.verified ? outcome_word(outcome) : text_of(StringId::write_done);
  operator_dialogs().message(this, text, MessageIcon::none, MessageButtons::ok);
}

std::vector<ResultLine> CKaveshDlg::batch_result_lines() const {
  std::vector<ResultLine> lines;
  for (std::size_t k = 0; k < batch_.devices.size() && k < batch_.outcomes.size(); ++k) {
    const DeviceSummary& device = batch_.devices[k];
    const station::Attempt& outcome = batch_.outcomes[k];
    lines.push_back({QString::fromStdString(summary_line(device)), outcome_word(outcome),
                     first_paragraph(attempt_problem(outcome)), outcome.succeeded(), station::outcome_of(outcome),
                     device.mac});
  }
  return lines;
}

void CKaveshDlg::start_task(const QString& text, int seconds, std::function<void(std::atomic<bool>&)> work,
                            std::function<void()> done) {
  JobRecord record{};
  record.window = this;
  record.kind = JOB_TASK;
  record.task = std::move(work);
  task_done_ = std::move(done);
  kept_selection_.clear();
  for (const QModelIndex& index : ui_->resultsTable->selectionModel()->selectedRows())
    kept_selection_.push_back(model_->device(shown_->mapToSource(index).row()).mac);
  show_progress(text, seconds);
  start(record);
}

void CKaveshDlg::on_details() {
  DeviceSummary device{};
  if (!one_device_selected(device)) return;
  const std::optional<std::string> text = station::details_text(station_, device, console_language());
  if (!text) return fail(this, text_of(StringId::no_product_information));
  operator_dialogs().show_details(this, text_of(StringId::details_title).arg(mac_label(device.mac)),
                                  QString::fromStdString(station::with_mac_label(*text, device.mac)));
}

// What the device holds now, searched for again first, kept where the
// operator says.
void CKaveshDlg::on_back_up() {
  DeviceSummary device{};
  if (!one_device_selected(device)) return;
  const QString proposed = QDir::current().filePath(QString::fromStdString(production::backup_name(device.mac)));
  const QString target = operator_dialogs().save_file(this, QStringLiteral("*.kfg (*.kfg)"), proposed);
  if (target.isEmpty()) return;
  auto outcome = std::make_shared<station::BackupOutcome>();
  start_task(
      text_of(StringId::searching), 3,
      [this, outcome, device, path = target.toStdString()](std::atomic<bool>&) {
        *outcome = station::back_up(station_.library(), device, path, platform::local_time_now());
      },
      [this, outcome, device, target] {
        model_->refresh(station_.library(), {device.mac});
        QString problem;
        if (!outcome->search.succeeded()) problem = error_text(outcome->search.error);
        else if (!outcome->backup.kept())
          problem = station_text([&](Language l) { return station::backup_problem(outcome->backup, l); });
        const QString kept = text_of(StringId::backup_kept).arg(mac_label(device.mac), target);
        note(problem.isEmpty() ? kept : mac_label(device.mac) + ": " + first_paragraph(problem));
        if (!problem.isEmpty()) return fail(this, problem);
        operator_dialogs().message(this, kept, MessageIcon::none, MessageButtons::ok);
      });
}

// The writes since the program started, in the command line's report form.
void CKaveshDlg::on_save_log() {
  const QString target = operator_dialogs().save_file(this, text_of(StringId::log_files),
                                                      QDir::current().filePath(QStringLiteral("kavesh-log.jsonl")));
  if (target.isEmpty()) return;
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(this, file.errorString());
  for (const std::string& line : station_.record().kept_lines())
    if (file.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()))
      return fail(this, file.errorString());
  if (!file.flush()) return fail(this, file.errorString());
  operator_dialogs().message(this, text_of(StringId::log_saved).arg(target), MessageIcon::none, MessageButtons::ok);
}

int CKaveshDlg::on_job_done(JobRecord* record) {
  end_progress();
  if (record->result == -1) fail(this, error_text(record->error));
  switch (record->kind) {
    case JOB_SEARCH_ALL:
    case JOB_SEARCH_BY_ADDRESS: show_search_result(record->result == 1, record->kind == JOB_SEARCH_BY_ADDRESS); break;
    case JOB_TASK:
      if (task_done_) std::exchange(task_done_, {})();
      select_devices(std::exchange(kept_selection_, {}));
      break;
    default: break;
  }
  if (close_when_done_) QTimer::singleShot(0, this, [this] { QDialog::reject(); });
  return 0;
}

// The table holds what the search found, and nothing from before: a search
// that finds nothing, or fails, empties it (and says so).
void CKaveshDlg::show_search_result(bool answered, bool by_address) {
  DeviceLibrary& library = station_.library();
  // A search by address lists the device it found, not those of an earlier search.
  model_->replace_all(library, answered, by_address ? std::optional<int>(LIST_DIRECTED) : std::nullopt);
  ui_->resultsTable->resizeColumnsToContents();
  ui_->resultsTable->horizontalHeader()->setStretchLastSection(true);
  note(text_of(StringId::log_search).arg(model_->rowCount()));
  if (!answered) return;
  if (model_->rowCount() == 0) return fail(this, text_of(StringId::no_device_found));
  // The table holds a set number of rows; devices beyond it are named, not dropped silently.
  if (const int left_out = library.devices_left_out(); left_out > 0)
    operator_dialogs().message(this, text_of(StringId::devices_left_out).arg(left_out).arg(library.table_capacity()),
                               MessageIcon::warning, MessageButtons::ok);
}

}  // namespace kavesh
