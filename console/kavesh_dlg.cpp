#include "console/kavesh_dlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "console/about_dlg.h"
#include "console/kavesh_app.h"
#include "console/my_static.h"
#include "console/operator_dialogs.h"
#include "console/texts.h"
#include "kavesh/product_models.h"
#include "kavesh/device_library.h"
#include "production/backup.h"
#include "station/checks.h"
#include "station/commands.h"
#include "kavesh/clock.h"
#include "kavesh/net.h"
#include "ui_kavesh_dlg.h"

namespace kavesh {
namespace {

using station::INTERFACE_SETTING;
using station::PATH_SETTING;
using station::VERIFY_SETTING;

// Requests outstanding at once in a write to several devices: the command
// line's default.
constexpr int PARALLEL_WRITES = 16;

bool ends_with_any_case(const QString& name, const QString& tail) {
  return name.right(3).compare(tail, Qt::CaseInsensitive) == 0;
}

void warn(QWidget* parent, StringId id) {
  operator_dialogs().message(parent, text_of(id), MessageIcon::warning, MessageButtons::ok);
}

void fail(QWidget* parent, const QString& text) {
  operator_dialogs().message(parent, text, MessageIcon::error, MessageButtons::ok);
}

QString mac_label(const DeviceSummary& device) { return QString::fromStdString(mac_text(device.mac)).toUpper(); }

// "7/0, 3/1": the items a device holds otherwise than it was sent.
QString items_text(const std::vector<production::ItemDifference>& differences) {
  QStringList items;
  for (const auto& d : differences) items << QStringLiteral("%1/%2").arg(d.type).arg(d.index);
  return items.join(QStringLiteral(", "));
}

QString verification_problem(const production::Verification& v) {
  if (!v.answered) return text_of(StringId::verify_no_answer);
  return v.differences.empty() ? QString() : text_of(StringId::verify_differs).arg(items_text(v.differences));
}

// A table cell takes a message's first paragraph.
QString first_paragraph(const QString& text) {
  return text.section(QStringLiteral("\r\n"), 0, 0, QString::SectionSkipEmpty);
}

QString backup_problem_text(const production::BackupResult& result) {
  switch (result.problem) {
    case production::BackupProblem::none: return {};
    case production::BackupProblem::no_block: return text_of(StringId::backup_no_block);
    case production::BackupProblem::unreadable_block: return text_of(StringId::backup_unreadable);
    case production::BackupProblem::too_long: return text_of(StringId::backup_too_long);
    case production::BackupProblem::cannot_write: return format_system_error(result.system_error);
    case production::BackupProblem::not_read_back: return text_of(StringId::backup_not_read_back);
  }
  return {};
}

// What one device's write came to, as a single write says it: empty when
// it succeeded.
QString attempt_problem(const station::Attempt& outcome) {
  if (outcome.result != 1) return error_text(outcome.error);
  if (outcome.verified != false) return {};
  const production::Verification verification{outcome.verification_answered, outcome.differences};
  return verification_problem(verification);
}

// The word for a write that succeeded: verified only when it was.
QString success_word(const station::Attempt& outcome) {
  if (outcome.answer_lost) return text_of(StringId::result_answer_lost);
  return text_of(outcome.verified ? StringId::result_verified : StringId::result_written);
}

}  // namespace

CKaveshDlg::CKaveshDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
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
  ui_->ipEdit->setText(ip_text_);
  ui_->portEdit->setText(port_text_);
  product_label_ = ui_->productLabel;
  setWindowIcon(QIcon(QStringLiteral(":/kavesh/kavesh.svg")));
  setWindowTitle(text_of(StringId::title));
  ui_->pathEdit->setPlainText(setting_text(settings_, PATH_SETTING));
  job_holder_ = new CLibWnd(station_);
  ui_->searchAllRadio->setChecked(true);
  apply_search_mode();
  progress_ = std::make_unique<CMsgDlg>();
  progress_->setWindowTitle(text_of(StringId::title));
  progress_->hide();
  product_label_->set_colour(QColor(0, 0, 255));
  set_texts();
  fill_interfaces();
  connect(ui_->openButton, &QPushButton::clicked, this, &CKaveshDlg::on_open);
  connect(ui_->searchButton, &QPushButton::clicked, this, &CKaveshDlg::on_search);
  connect(ui_->writeButton, &QPushButton::clicked, this, &CKaveshDlg::on_write);
  connect(ui_->convertButton, &QPushButton::clicked, this, &CKaveshDlg::on_convert);
  connect(ui_->searchAllRadio, &QRadioButton::toggled, this, &CKaveshDlg::apply_search_mode);
  connect(ui_->searchAddressRadio, &QRadioButton::toggled, this, &CKaveshDlg::apply_search_mode);
  connect(ui_->resultsList, &QListWidget::itemDoubleClicked, this, &CKaveshDlg::on_details);
  ui_->verifyCheck->setChecked(setting_text(settings_, VERIFY_SETTING, "true") == QStringLiteral("true"));
  connect(ui_->verifyCheck, &QCheckBox::toggled, this, [this](bool on) {
    set_setting_text(settings_, VERIFY_SETTING, on ? QStringLiteral("true") : QStringLiteral("false"));
  });
}

void CKaveshDlg::set_texts() {
  ui_->fileGroup->setTitle(text_of(StringId::file_group));
  ui_->productCaption->setText(text_of(StringId::product_caption));
  ui_->openButton->setText(text_of(StringId::open_file));
  ui_->searchGroup->setTitle(text_of(StringId::search));
  ui_->searchAllRadio->setText(text_of(StringId::search_all));
  ui_->searchAddressRadio->setText(text_of(StringId::search_by_address));
  ui_->searchButton->setText(text_of(StringId::search));
  ui_->ipLabel->setText(text_of(StringId::address_label));
  ui_->portLabel->setText(text_of(StringId::port_label));
  ui_->resultsGroup->setTitle(text_of(StringId::results_group));
  ui_->writeButton->setText(text_of(StringId::write));
  ui_->interfaceLabel->setText(text_of(StringId::local_interface));
  ui_->verifyCheck->setText(text_of(StringId::verify_after_write));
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
  const int remembered = ui_->interfaceCombo->findData(setting_text(settings_, INTERFACE_SETTING));
  ui_->interfaceCombo->setCurrentIndex(remembered > 0 ? remembered : 0);
}

void CKaveshDlg::apply_search_mode() {
  if (ui_->searchAllRadio->isChecked() || ui_->searchAddressRadio->isChecked()) {
    const bool one_address = ui_->searchAddressRadio->isChecked();
    ui_->ipEdit->setEnabled(one_address);
    ui_->portEdit->setEnabled(one_address);
  }
}

QString CKaveshDlg::path_text() const { return ui_->pathEdit->toPlainText(); }

void CKaveshDlg::accept() {}

void CKaveshDlg::reject() {
  if (!operator_dialogs().message(this, text_of(StringId::confirm_exit), MessageIcon::warning, MessageButtons::yes_no))
    return;
  // A running job still reports; the dialog closes once it has.
  if (job_holder_ && job_holder_->job_running()) {
    close_when_done_ = true;
    return;
  }
  QDialog::reject();
}

void CKaveshDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) return show_about();
  QDialog::keyPressEvent(event);
}

void CKaveshDlg::contextMenuEvent(QContextMenuEvent* event) {
  const QString about = text_of(StringId::about);
  if (about.isEmpty()) return;
  QMenu menu(this);
  if (!ui_->resultsList->selectedItems().isEmpty()) {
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
  progress_->start_bar();
  progress_->show();
  // A job that follows another (a write's verification) keeps the one busy cursor.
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

void CKaveshDlg::on_search() {
  ip_text_ = ui_->ipEdit->text().trimmed();
  port_text_ = ui_->portEdit->text().trimmed();
  JobRecord record{};
  if (ui_->searchAllRadio->isChecked()) {
    record.kind = JOB_SEARCH_ALL;
  } else if (ui_->searchAddressRadio->isChecked()) {
    // What was typed is checked here, so that the operator is told what to
    // type instead of a resolver's code after the search.
    const std::string host = ip_text_.toStdString();
    const std::optional<int> port = station::port_of_text(port_text_.toStdString());
    if (!station::well_formed_host(host) || host.size() >= record.target.host.size()) {
      ui_->ipEdit->setFocus();
      return warn(this, StringId::host_refused);
    }
    if (!port) {
      ui_->portEdit->setFocus();
      return warn(this, StringId::port_refused);
    }
    record.kind = JOB_SEARCH_BY_ADDRESS;
    record.list_kind = 1;
    std::copy(host.begin(), host.end(), record.target.host.begin());
    record.port = *port;
  }
  record.window = this;
  platform::Ipv4Octets filter{};
  platform::parse_dotted(ui_->interfaceCombo->currentData().toString().toStdString(), filter);
  station_.library().set_interface_filter(filter);
  set_setting_text(settings_, INTERFACE_SETTING, ui_->interfaceCombo->currentData().toString());
  show_progress(text_of(StringId::searching), 3);
  start(record);
}

// The file becomes the station's, and its product the label's; a file that
// cannot be read leaves no product shown and nothing to write.
bool CKaveshDlg::open_file_or_report(const QString& path) {
  int system_error = 0;
  const int result = station_.open_file(path.toStdString(), &system_error);
  const std::shared_ptr<const EnvFile> file = station_.file();
  product_label_->setText(file ? QString::fromUtf8(model_name(file->product_code).data()) : QString());
  if (result == ENV_FILE_OK) return true;
  const StringId id = reader_result_string(result);
  fail(this, id != StringId::none ? text_of(id) : format_system_error(system_error));
  return false;
}


void CKaveshDlg::on_open() {
  const QString saved_directory = QDir::currentPath();
  const QString chosen = operator_dialogs().open_file(
      this, QStringLiteral("Environment files (*.kfg *.bin);;*.bin (*.bin);;*.kfg (*.kfg)"),
      setting_text(settings_, PATH_SETTING));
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
  set_setting_text(settings_, PATH_SETTING, info.absoluteFilePath());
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
    return fail(this, format_system_error(error));
  operator_dialogs().message(this, text_of(StringId::write_done), MessageIcon::none, MessageButtons::ok);
}

// The devices of the selected lines, in the list's order. A line left from
// an earlier search may name no device any more: that is said, and nothing
// is returned.
std::vector<DeviceSummary> CKaveshDlg::selected_devices() {
  std::vector<int> lines;
  for (const QListWidgetItem* item : ui_->resultsList->selectedItems()) lines.push_back(ui_->resultsList->row(item));
  std::sort(lines.begin(), lines.end());
  const auto rows = station_.library().rows();
  std::vector<DeviceSummary> devices;
  for (const int line : lines) {
    if (static_cast<std::size_t>(line) >= rows.size()) {
      fail(this, text_of(StringId::no_product_information));
      return {};
    }
    devices.push_back(rows[static_cast<std::size_t>(line)]);
  }
  return devices;
}

bool CKaveshDlg::one_device_selected(DeviceSummary& device) {
  if (ui_->resultsList->selectedItems().size() != 1) return warn(this, StringId::select_product), false;
  const std::vector<DeviceSummary> devices = selected_devices();
  if (devices.empty()) return false;
  device = devices.front();
  return true;
}

void CKaveshDlg::on_write() {
  const QString path = path_text();
  if (path.isEmpty()) return warn(this, StringId::open_file_first);
  if (ui_->resultsList->selectedItems().isEmpty()) return warn(this, StringId::select_product);
  if (!open_file_or_report(path)) return;
  const std::vector<DeviceSummary> devices = selected_devices();
  if (devices.empty()) return;
  if (refuse_other_products(devices)) return;
  const QString count = QString::number(devices.size());
  const QString question = devices.size() > 1 ? text_of(StringId::confirm_write_many).arg(count)
                                              : text_of(StringId::confirm_write);
  if (!operator_dialogs().message(this, question, MessageIcon::none, MessageButtons::yes_no)) return;
  write_devices(devices);
}

// A device of another product would refuse the file, or worse take it:
// nothing is sent, and the operator is told which device and which file.
bool CKaveshDlg::refuse_other_products(const std::vector<DeviceSummary>& devices) {
  const std::shared_ptr<const EnvFile> file = station_.file();
  const auto mismatches = station::product_mismatches(station_.library(), devices, *file);
  if (mismatches.empty()) return false;
  const station::ProductMismatch& first = mismatches.front();
  fail(this, text_of(StringId::product_refused)
                 .arg(mac_label(first.device), QString::fromStdString(first.device_product),
                      QFileInfo(path_text()).fileName(), QString::fromStdString(first.file_product)));
  return true;
}

// The station's write, as the command line's (no report, no retries): one
// device says its outcome in one box, several in one table.
void CKaveshDlg::write_devices(const std::vector<DeviceSummary>& devices) {
  batch_ = {devices, {}};
  const bool verify = ui_->verifyCheck->isChecked();
  const QString target = devices.size() > 1 ? text_of(StringId::devices_count).arg(devices.size())
                                            : mac_label(devices.front());
  start_task(
      text_of(StringId::writing_into).arg(target),
      [this, verify] {
        std::atomic<bool> stop{false};
        batch_.outcomes = station::write_file(station_, station_.library(), batch_.devices,
                                              {.verify = verify, .retries = 0, .parallel = PARALLEL_WRITES, .port = 0},
                                              stop);
      },
      [this] {
        redraw_results_list();
        if (batch_.devices.size() > 1) return operator_dialogs().show_results(this, batch_result_lines());
        show_single_outcome(batch_.outcomes.front());
      });
}

void CKaveshDlg::show_single_outcome(const station::Attempt& outcome) {
  if (const QString problem = attempt_problem(outcome); !problem.isEmpty()) return fail(this, problem);
  const QString text = outcome.verified ? success_word(outcome) : text_of(StringId::write_done);
  operator_dialogs().message(this, text, MessageIcon::none, MessageButtons::ok);
}

std::vector<ResultLine> CKaveshDlg::batch_result_lines() const {
  std::vector<ResultLine> lines;
  for (std::size_t k = 0; k < batch_.devices.size(); ++k) {
    const QString device = QString::fromUtf8(summary_line(batch_.devices[k]).c_str());
    const station::Attempt& outcome = batch_.outcomes[k];
    const QString problem = attempt_problem(outcome);
    if (!problem.isEmpty())
      lines.push_back({device, text_of(StringId::result_failed), first_paragraph(problem), false});
    else
      lines.push_back({device, success_word(outcome), QString(), true});
  }
  return lines;
}

void CKaveshDlg::start_task(const QString& text, std::function<void()> work, std::function<void()> done) {
  JobRecord record{};
  record.window = this;
  record.kind = JOB_TASK;
  record.task = std::move(work);
  task_done_ = std::move(done);
  kept_selection_.clear();
  const auto rows = station_.library().rows();
  for (const QListWidgetItem* item : ui_->resultsList->selectedItems())
    if (const auto line = static_cast<std::size_t>(ui_->resultsList->row(item)); line < rows.size())
      kept_selection_.push_back(rows[line].mac);
  show_progress(text, 3);
  start(record);
}

void CKaveshDlg::on_details() {
  DeviceSummary device{};
  if (!one_device_selected(device)) return;
  const std::optional<std::string> text = station::details_text(station_.library(), device);
  if (!text) return fail(this, text_of(StringId::no_product_information));
  operator_dialogs().show_details(this, text_of(StringId::details_title).arg(mac_label(device)),
                                  QString::fromStdString(*text));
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
      text_of(StringId::searching),
      [this, outcome, device, path = target.toStdString()] {
        *outcome = station::back_up(station_.library(), device, path, platform::local_time_now());
      },
      [this, outcome, device, target] {
        redraw_results_list();
        if (!outcome->search.succeeded()) return fail(this, error_text(outcome->search.error));
        if (!outcome->backup.kept()) return fail(this, backup_problem_text(outcome->backup));
        operator_dialogs().message(this, text_of(StringId::backup_kept).arg(mac_label(device), target),
                                   MessageIcon::none, MessageButtons::ok);
      });
}

int CKaveshDlg::on_job_done(JobRecord* record) {
  end_progress();
  if (record->result == -1) fail(this, error_text(record->error));
  switch (record->kind) {
    case JOB_SEARCH_ALL:
    case JOB_SEARCH_BY_ADDRESS: refill_results_list(); break;
    case JOB_TASK:
      if (task_done_) std::exchange(task_done_, {})();
      break;
    default: break;
  }
  if (close_when_done_) QTimer::singleShot(0, this, [this] { QDialog::reject(); });
  return 0;
}

// The list again as the table now stands (a verifying search may have
// changed it), the devices selected before the task selected; nothing is said.
void CKaveshDlg::redraw_results_list() {
  const std::vector<MacAddress> chosen = std::move(kept_selection_);
  ui_->resultsList->clear();
  for (const DeviceSummary& row : station_.library().rows()) {
    ui_->resultsList->addItem(QString::fromUtf8(summary_line(row).c_str()));
    if (std::find(chosen.begin(), chosen.end(), row.mac) != chosen.end())
      ui_->resultsList->item(ui_->resultsList->count() - 1)->setSelected(true);
  }
}

void CKaveshDlg::refill_results_list() {
  DeviceLibrary& library = station_.library();
  if (library.rows().empty()) return fail(this, text_of(StringId::no_device_found));
  ui_->resultsList->clear();
  for (const DeviceSummary& row : library.rows())
    ui_->resultsList->addItem(QString::fromUtf8(summary_line(row).c_str()));
  // The list holds a fixed number of rows; devices beyond it are named, not dropped silently.
  if (const int left_out = library.devices_left_out(); left_out > 0)
    operator_dialogs().message(this, text_of(StringId::devices_left_out).arg(left_out).arg(library.table_capacity()),
                               MessageIcon::warning, MessageButtons::ok);
}

}  // namespace kavesh
