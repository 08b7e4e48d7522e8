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
#include <cstdlib>

#include "console/about_dlg.h"
#include "console/kavesh_app.h"
#include "console/my_static.h"
#include "console/operator_dialogs.h"
#include "console/texts.h"
#include "kavesh/product_models.h"
#include "kavesh/device_library.h"
#include "production/backup.h"
#include "production/record_view.h"
#include "kavesh/clock.h"
#include "kavesh/net.h"
#include "ui_kavesh_dlg.h"

namespace kavesh {
namespace {

constexpr const char* PATH_KEY = "ENV/PATH";
constexpr const char* FIRMWARE_KEY = "ENV/FIRMWARE";
constexpr const char* INTERFACE_KEY = "ENV/INTERFACE";
constexpr const char* VERIFY_KEY = "ENV/VERIFY";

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

// A device found by address answers on the port it was found at; the others on the defaults.
int search_port(const DeviceSummary& device) { return device.list_kind == LIST_DIRECTED ? device.sender_port : 0; }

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

}  // namespace

int port_from_text(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return static_cast<int>(std::strtol(bytes.constData(), nullptr, 10));
}

CKaveshDlg::CKaveshDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::KaveshDialog>()),
      loaded_file_(std::make_unique<EnvFile>()) {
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
  ui_->pathEdit->setPlainText(setting_text(settings_, PATH_KEY));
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
  ui_->verifyCheck->setChecked(setting_text(settings_, VERIFY_KEY, "true") == QStringLiteral("true"));
  connect(ui_->verifyCheck, &QCheckBox::toggled, this, [this](bool on) {
    set_setting_text(settings_, VERIFY_KEY, on ? QStringLiteral("true") : QStringLiteral("false"));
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
  const int remembered = ui_->interfaceCombo->findData(setting_text(settings_, INTERFACE_KEY));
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
  ip_text_ = ui_->ipEdit->text();
  port_text_ = ui_->portEdit->text();
  JobRecord record{};
  if (ui_->searchAllRadio->isChecked()) {
    record.kind = JOB_SEARCH_ALL;
  } else if (ui_->searchAddressRadio->isChecked()) {
    record.kind = JOB_SEARCH_BY_ADDRESS;
    record.list_kind = 1;
    const QByteArray host = ip_text_.toUtf8().left(static_cast<qsizetype>(record.target.host.size() - 1));
    std::copy(host.begin(), host.end(), record.target.host.begin());
    record.port = port_from_text(port_text_);
  }
  record.window = this;
  platform::Ipv4Octets filter{};
  platform::parse_dotted(ui_->interfaceCombo->currentData().toString().toStdString(), filter);
  job_holder_->library().set_interface_filter(filter);
  set_setting_text(settings_, INTERFACE_KEY, ui_->interfaceCombo->currentData().toString());
  show_progress(text_of(StringId::searching), 3);
  start(record);
}

bool CKaveshDlg::read_file_or_report(const QString& path, EnvFile& file) {
  const int result = read_env_file(path.toStdString(), file);
  if (result == ENV_FILE_OK) return true;
  const StringId id = reader_result_string(result);
  fail(this, id != StringId::none ? text_of(id) : format_system_error(file.system_error));
  return false;
}

void CKaveshDlg::on_open() {
  const QString saved_directory = QDir::currentPath();
  const QString chosen = operator_dialogs().open_file(
      this, QStringLiteral("Environment files (*.kfg *.bin);;*.bin (*.bin);;*.kfg (*.kfg)"),
                                                      setting_text(settings_, PATH_KEY));
  if (!chosen.isEmpty()) {
    ui_->pathEdit->setPlainText(QFileInfo(chosen).absoluteFilePath());
    set_setting_text(settings_, FIRMWARE_KEY, QFileInfo(chosen).absoluteFilePath());
  }
  QDir::setCurrent(saved_directory);
  const QString path = path_text();
  if (path.isEmpty()) return;
  auto checked = std::make_unique<EnvFile>();
  if (!read_file_or_report(path, *checked)) return;
  product_label_->setText(QString::fromUtf8(model_name(checked->product_code).data()));
  update();
}

void CKaveshDlg::drop_paths(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const QFileInfo info(paths.first());
  if (!info.exists() || info.isDir()) return;
  if (!ends_with_any_case(info.fileName(), "kfg") && !ends_with_any_case(info.fileName(), "bin")) return;
  ui_->pathEdit->setPlainText(info.absoluteFilePath());
  set_setting_text(settings_, PATH_KEY, info.absoluteFilePath());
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
  if (!read_file_or_report(path, *loaded_file_)) return;
  const QString saved_directory = QDir::currentPath();
  const QString target = operator_dialogs().save_file(this, QStringLiteral("*.kfg (*.kfg)"),
                                                      QString::fromStdString(kfg_name_for(path.toStdString())));
  QDir::setCurrent(saved_directory);
  if (target.isEmpty()) return;
  if (const int error = write_kfg_file(target.toStdString(), *loaded_file_, platform::local_time_now()); error != 0)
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
  const auto rows = job_holder_->library().rows();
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
  if (!read_file_or_report(path, *loaded_file_)) return;
  const std::vector<DeviceSummary> devices = selected_devices();
  if (devices.empty()) return;
  if (devices.size() > 1) return write_many(devices);
  if (!operator_dialogs().message(this, text_of(StringId::confirm_write), MessageIcon::none, MessageButtons::yes_no)) return;
  JobRecord record{};
  const DeviceSummary& row = devices.front();
  written_device_ = row;
  batch_ = {};
  record.window = this;
  record.kind = JOB_SEND_ENVIRONMENT_DATA;
  record.list_kind = row.list_kind;
  record.port = row.sender_port;
  record.param = loaded_file_->product_code;
  record.target.mac = row.mac;
  record.data = loaded_file_->data.data();
  record.data_length = static_cast<std::int32_t>(loaded_file_->data_length);
  // One job at a time: the dialog takes no command until this one reports,
  // and says what it does meanwhile.
  show_progress(text_of(StringId::writing_into).arg(mac_label(row)), 3);
  start(record);
}

// One confirmation for all, the batch exchange, then one table of outcomes.
void CKaveshDlg::write_many(const std::vector<DeviceSummary>& devices) {
  const QString count = QString::number(devices.size());
  if (!operator_dialogs().message(this, text_of(StringId::confirm_write_many).arg(count), MessageIcon::none,
                                  MessageButtons::yes_no))
    return;
  batch_ = {devices, {}};
  written_device_ = {};
  const bool verify = ui_->verifyCheck->isChecked();
  start_task(
      text_of(StringId::writing_into).arg(text_of(StringId::devices_count).arg(count)),
      [this, verify] {
        // The station's line write, as the command line's: no report and no
        // retries here; each device's outcome goes into its history.
        std::vector<station::PlannedWrite> plans;
        for (const DeviceSummary& d : batch_.devices)
          plans.push_back({d, {loaded_file_->block().begin(), loaded_file_->block().end()}, {}});
        station::WriteReport no_report;
        std::atomic<bool> stop{false};
        const station::WriteRun run{
            .library = station_.library(),
            .options = {.verify = verify, .retries = 0, .parallel = PARALLEL_WRITES, .port = 0},
            .file = *loaded_file_,
            .file_name = path_text().toStdString(),
            .file_sha256 = {},
            .report = no_report,
            .device_done = [this](const DeviceSummary& row, const station::Attempt& last,
                                  std::size_t) { station_.note(row.mac, last); },
            .stop = stop,
            .report_failed = {}};
        for (const auto& attempts : station::write_with_retries(run, plans)) batch_.outcomes.push_back(attempts.back());
      },
      [this] {
        redraw_results_list();
        operator_dialogs().show_results(this, batch_result_lines());
      });
}

std::vector<ResultLine> CKaveshDlg::batch_result_lines() const {
  std::vector<ResultLine> lines;
  for (std::size_t k = 0; k < batch_.devices.size(); ++k) {
    const QString device = QString::fromUtf8(summary_line(batch_.devices[k]).c_str());
    const station::Attempt& outcome = batch_.outcomes[k];
    if (outcome.result != 1) {
      lines.push_back({device, text_of(StringId::result_failed), first_paragraph(error_text(outcome.error)), false});
    } else if (!outcome.verified) {
      lines.push_back({device, text_of(StringId::result_written), QString(), true});
    } else {
      const production::Verification verification{outcome.verification_answered,
                                                   outcome.verification_answered ? outcome.differences
                                                                                 : std::vector<production::ItemDifference>{}};
      const QString problem = verification_problem(verification);
      lines.push_back({device, text_of(problem.isEmpty() ? StringId::result_verified : StringId::result_failed),
                       problem, problem.isEmpty()});
    }
  }
  return lines;
}

void CKaveshDlg::start_task(const QString& text, std::function<void()> work, std::function<void()> done) {
  JobRecord record{};
  record.window = this;
  record.kind = JOB_TASK;
  record.task = std::move(work);
  task_done_ = std::move(done);
  show_progress(text, 3);
  start(record);
}

// The device just written is searched again and what it reports compared
// with what it was sent.
void CKaveshDlg::verify_written_device() {
  start_task(
      text_of(StringId::writing_into).arg(mac_label(written_device_)),
      [this] {
        verification_ =
            production::verify_by_search(job_holder_->library(), written_device_, loaded_file_->block(), search_port(written_device_));
      },
      [this] {
        redraw_results_list();
        show_verification(verification_);
      });
}

void CKaveshDlg::show_verification(const production::Verification& verification) {
  const QString problem = verification_problem(verification);
  if (problem.isEmpty())
    operator_dialogs().message(this, text_of(StringId::write_done), MessageIcon::none, MessageButtons::ok);
  else
    fail(this, problem);
}

void CKaveshDlg::on_details() {
  DeviceSummary device{};
  if (!one_device_selected(device)) return;
  auto details = std::make_unique<DeviceDetails>();
  if (!job_holder_->library().details(device, *details)) return fail(this, text_of(StringId::no_product_information));
  const std::string text = production::device_view_text(device, *details);
  operator_dialogs().show_details(this, text_of(StringId::details_title).arg(mac_label(device)),
                                  QString::fromStdString(text));
}

void CKaveshDlg::on_back_up() {
  DeviceSummary device{};
  if (!one_device_selected(device)) return;
  auto details = std::make_unique<DeviceDetails>();
  if (!job_holder_->library().details(device, *details)) return fail(this, text_of(StringId::no_product_information));
  const QString proposed = QDir::current().filePath(QString::fromStdString(production::backup_name(device.mac)));
  const QString target = operator_dialogs().save_file(this, QStringLiteral("*.kfg (*.kfg)"), proposed);
  if (target.isEmpty()) return;
  const production::BackupResult result =
      production::back_up(*details, target.toStdString(), platform::local_time_now());
  if (!result.kept()) return fail(this, backup_problem_text(result));
  operator_dialogs().message(this, text_of(StringId::backup_kept).arg(mac_label(device), target), MessageIcon::none,
                             MessageButtons::ok);
}

int CKaveshDlg::on_job_done(JobRecord* record) {
  // The verification of a write is a job of its own, started once this
  // one's worker has ended; the dialog stays busy until then.
  const bool verify_next = record->kind == JOB_SEND_ENVIRONMENT_DATA && record->result == 1 &&
                           ui_->verifyCheck->isChecked() && !close_when_done_;
  if (verify_next) {
    QTimer::singleShot(0, this, &CKaveshDlg::verify_written_device);
    return 0;
  }
  end_progress();
  if (record->result == -1) fail(this, error_text(record->error));
  switch (record->kind) {
    case JOB_SEARCH_ALL:
    case JOB_SEARCH_BY_ADDRESS: refill_results_list(); break;
    case JOB_STORE_DEVICE_RECORD:
    case JOB_WRITE_FACTORY_DEFAULTS:
    case JOB_SEND_ENVIRONMENT_DATA: show_write_outcome(*record); break;
    case JOB_TASK:
      if (task_done_) std::exchange(task_done_, {})();
      break;
    default: break;
  }
  if (close_when_done_) QTimer::singleShot(0, this, [this] { QDialog::reject(); });
  return 0;
}

void CKaveshDlg::show_write_outcome(const JobRecord& record) {
  if (record.result == 1)
    operator_dialogs().message(this, text_of(StringId::write_done), MessageIcon::none, MessageButtons::ok);
  else
    fail(this, text_of(StringId::write_failed));
}

// The list again as the table now stands (a verifying search may have
// changed it), the same devices selected; nothing is said.
void CKaveshDlg::redraw_results_list() {
  std::vector<MacAddress> chosen;
  for (const DeviceSummary& d : batch_.devices) chosen.push_back(d.mac);
  chosen.push_back(written_device_.mac);
  ui_->resultsList->clear();
  for (const DeviceSummary& row : job_holder_->library().rows()) {
    ui_->resultsList->addItem(QString::fromUtf8(summary_line(row).c_str()));
    if (std::find(chosen.begin(), chosen.end(), row.mac) != chosen.end())
      ui_->resultsList->item(ui_->resultsList->count() - 1)->setSelected(true);
  }
}

void CKaveshDlg::refill_results_list() {
  DeviceLibrary& library = job_holder_->library();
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
