// The process entry of qel-chat.

#include "QELApp.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QEL_ChatUIPlugin)
Q_IMPORT_QML_PLUGIN(QEL_DiagnosticsPlugin)

int main(int argc, char** argv) { return qel::QELApp::run(argc, argv); }
