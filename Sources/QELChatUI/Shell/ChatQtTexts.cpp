/*
 * Makes Russian the default locale and installs translators for Qt's texts: a small built-in one
 * for two file dialog labels, then Qt's own catalogues. The application owns the translators that
 * stay installed.
 */
#include "QELChatUI/Shell/ChatQtTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace qel {

namespace {

// The app's own file dialog's labels, which Qt's Russian translations lack.
class DialogTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    // An empty result means "no translation here", and Qt goes on to the other installed
    // translators.
    QString translate(const char* context, const char* source, const char*, int) const override {
        if (context == nullptr || source == nullptr || std::strcmp(context, "FileDialog") != 0) return {};
        if (std::strcmp(source, "Filter") == 0) return QStringLiteral("Фильтр");
        if (std::strcmp(source, "File name") == 0) return QStringLiteral("Имя файла");
        return {};
    }
    // With no catalogue loaded the base class would report itself empty, and installTranslator()
    // treats an empty translator as a failure.
    bool isEmpty() const override { return false; }
};

}  // namespace

bool installQtTexts(QCoreApplication& application) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    QCoreApplication::installTranslator(new DialogTexts(&application));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool loaded = true;
    // The base (standard buttons, formats) and the QML types.
    for (const char* catalogue : {"qtbase", "qtdeclarative"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(russian, QString::fromLatin1(catalogue), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator)) {
            continue;
        }
        // One missing catalogue does not stop the other from loading, but the result is then
        // false.
        delete translator;
        loaded = false;
    }
    return loaded;
}

}  // namespace qel
