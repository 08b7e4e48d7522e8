/*
 * Brings the Qt application up and runs its one dialog. The constructor registers the resources,
 * installs Qt's Korean texts when the interface is Korean, and sets the names and the icon.
 * init_instance then starts the sockets, configures the key base and runs the dialog; it returns 1
 * if either step before the dialog fails, otherwise 0.
 */
#include "console/kavesh_app.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMessageBox>

#include "console/kavesh_dlg.h"
#include "console/texts.h"
#include "kavesh/key_base.h"
#include "kavesh/net.h"

// The icon lives in this static library's resources, which a program that
// links the library registers before their first use (the macro works only
// outside any namespace).
static void register_kavesh_qrc() { Q_INIT_RESOURCE(kavesh); }

namespace kavesh {

void register_console_resources() {
  // The static's initialiser runs once per process, so later calls, such as the dialog's own, cost
  // nothing.
  static const bool registered = (register_kavesh_qrc(), true);
  (void)registered;
}

QObject* install_qt_translations(QCoreApplication& app) {
  if (console_language() != Language::korean) return nullptr;
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Korean), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    // Without this the application, its parent, would keep the unused translator until exit.
    delete translator;
    return nullptr;
  }
  return translator;
}

CKaveshApp::CKaveshApp(int& argc, char** argv) : QApplication(argc, argv) {
  register_console_resources();
  install_qt_translations(*this);
  setOrganizationName(QStringLiteral("VarnelSystems"));
  setApplicationName(QStringLiteral("kavesh"));
  setWindowIcon(QIcon(QStringLiteral(":/kavesh/kavesh.svg")));
}

int CKaveshApp::init_instance() {
  if (platform::start_socket_library() != 0) {
    QMessageBox::information(nullptr, applicationName(), text_of(StringId::sockets_failed));
    return 1;
  }
  if (const std::string error = configure_key_base(); !error.empty()) {
    QMessageBox::critical(nullptr, text_of(StringId::title), QString::fromStdString(error));
    platform::stop_socket_library();
    return 1;
  }
  {
    // The inner block destroys the dialog, and its session with it, before the socket library
    // stops.
    CKaveshDlg dialog;
    dialog.exec();
  }
  platform::stop_socket_library();
  return 0;
}

}  // namespace kavesh
