// The tester screen's QML module, linked in statically beside the
// interface's.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QEL_DiagnosticsPlugin)
