// The process entry of qel-chat.

#include "QELApp.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QEL_ChatUIPlugin)

int main(int argc, char** argv) { return qel::QELApp::run(argc, argv); }
