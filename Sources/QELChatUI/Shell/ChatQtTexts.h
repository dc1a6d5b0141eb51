#pragma once

// Qt's own texts in the app's language: the standard buttons, the app's own
// file dialog and the dates and sizes Qt formats.

class QCoreApplication;

namespace qel {

// Loads Qt's Russian translations (from Qt's translations folder) into the
// application and makes Russian the default locale. False where Qt's
// translations are not installed; Qt's texts stay in English then.
bool installQtTexts(QCoreApplication& application);

}  // namespace qel
