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
#include <cstdlib>

#include "console/about_dlg.h"
#include "console/kavesh_app.h"
#include "console/my_static.h"
#include "console/operator_dialogs.h"
#include "console/texts.h"
#include "envdata/product_models.h"
#include "operations/device_library.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "ui_kavesh_dlg.h"

namespace kavesh {
namespace {

const QString PATH_KEY = QStringLiteral("ENV/PATH");
const QString FIRMWARE_KEY = QStringLiteral("ENV/FIRMWARE");
const QString INTERFACE_KEY = QStringLiteral("ENV/INTERFACE");

bool ends_with_any_case(const QString& name, const QString& tail) {
  return name.right(3).compare(tail, Qt::CaseInsensitive) == 0;
}

void warn(QWidget* parent, StringId id) {
  operator_dialogs().message(parent, text_of(id), MessageIcon::warning, MessageButtons::ok);
}

void fail(QWidget* parent, const QString& text) {
  operator_dialogs().message(parent, text, MessageIcon::error, MessageButtons::ok);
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
  process_library().forget_data_read();
  register_console_resources();
  ui_->setupUi(this);
  init_dialog();
}

CKaveshDlg::~CKaveshDlg() {
  delete job_holder_;
  job_holder_ = nullptr;
  process_library().forget_devices();
}

void CKaveshDlg::init_dialog() {
  ui_->ipEdit->setText(ip_text_);
  ui_->portEdit->setText(port_text_);
  product_label_ = ui_->productLabel;
  setWindowIcon(QIcon(QStringLiteral(":/kavesh/kavesh.svg")));
  setWindowTitle(text_of(StringId::title));
  ui_->pathEdit->setPlainText(settings_.value(PATH_KEY).toString());
  job_holder_ = new CLibWnd();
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
  const int remembered = ui_->interfaceCombo->findData(settings_.value(INTERFACE_KEY).toString());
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
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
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
  process_library().set_interface_filter(filter);
  settings_.setValue(INTERFACE_KEY, ui_->interfaceCombo->currentData().toString());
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
                                                      settings_.value(PATH_KEY).toString());
  if (!chosen.isEmpty()) {
    ui_->pathEdit->setPlainText(QFileInfo(chosen).absoluteFilePath());
    settings_.setValue(FIRMWARE_KEY, QFileInfo(chosen).absoluteFilePath());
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
  settings_.setValue(PATH_KEY, info.absoluteFilePath());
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

void CKaveshDlg::on_write() {
  const QString path = path_text();
  if (path.isEmpty()) return warn(this, StringId::open_file_first);
  const int selected = ui_->resultsList->currentRow();
  if (selected < 0 || !ui_->resultsList->currentItem() || !ui_->resultsList->currentItem()->isSelected())
    return warn(this, StringId::select_product);
  if (!read_file_or_report(path, *loaded_file_)) return;
  // A line left from an earlier search may name no device any more: that is
  // said before the operator is asked to confirm a write to it.
  const auto rows = process_library().rows();
  if (static_cast<std::size_t>(selected) >= rows.size()) return fail(this, text_of(StringId::no_product_information));
  if (!operator_dialogs().message(this, text_of(StringId::confirm_write), MessageIcon::none, MessageButtons::yes_no)) return;
  JobRecord record{};
  const DeviceSummary& row = rows[static_cast<std::size_t>(selected)];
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
  show_progress(text_of(StringId::writing_into).arg(QString::fromStdString(mac_text(row.mac)).toUpper()), 3);
  start(record);
}

int CKaveshDlg::on_job_done(JobRecord* record) {
  end_progress();
  if (record->result == -1) fail(this, error_text(record->error));
  switch (record->kind) {
    case JOB_SEARCH_ALL:
    case JOB_SEARCH_BY_ADDRESS: refill_results_list(); break;
    case JOB_STORE_DEVICE_RECORD:
    case JOB_WRITE_FACTORY_DEFAULTS:
    case JOB_SEND_ENVIRONMENT_DATA: show_write_outcome(*record); break;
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

void CKaveshDlg::refill_results_list() {
  DeviceLibrary& library = process_library();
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
