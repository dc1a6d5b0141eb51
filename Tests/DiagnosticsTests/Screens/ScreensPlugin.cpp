// The tester screen's QML module and the interface's, whose controls the
// screen uses, linked in statically.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QEL_DiagnosticsPlugin)
Q_IMPORT_QML_PLUGIN(QEL_ChatUIPlugin)
