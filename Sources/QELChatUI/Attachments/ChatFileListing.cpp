/*
 * Turns sizes, dates, folders and typed names into what a file chooser shows or opens. The
 * functions keep no state, and those that look for a folder fall back to home when it is missing.
 * A name to save under should pass nameFits before fileIn builds its URL.
 */
#include "Attachments/ChatFileListing.h"

#include "Attachments/ChatFilePortal.h"

#include "QELClassicMessaging/Files/ClassicFileLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>

#include <sys/stat.h>

namespace qel {

QString ChatFileListing::sizeText(qint64 bytes) {
    // A negative size is shown as zero.
    return QString::fromStdString(ClassicFileLimits::shown(std::max<qint64>(bytes, 0)));
}

QString ChatFileListing::dateText(const QDateTime& when) {
    if (!when.isValid()) return {};
    // The locale is fixed, so the system's language does not change the format.
    return QLocale(QLocale::Russian, QLocale::Russia).toString(when, QLocale::ShortFormat);
}

QString ChatFileListing::details(qint64 bytes, const QDateTime& when) {
    const QString date = dateText(when);
    return date.isEmpty() ? sizeText(bytes) : sizeText(bytes) + QStringLiteral(" · ") + date;
}

QUrl ChatFileListing::homeFolder() { return ChatFilePortal::homeFolder(); }

QUrl ChatFileListing::picturesFolder() { return ChatFilePortal::picturesFolder(); }

QUrl ChatFileListing::downloadsFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty() || !QFileInfo(downloads).isDir()) return homeFolder();
    return QUrl::fromLocalFile(downloads);
}

QUrl ChatFileListing::folderOf(const QUrl& file) {
    if (!file.isLocalFile()) return homeFolder();
    const QFileInfo info(file.toLocalFile());
    // The folder is tested, not the file, so a deleted file still leads to its folder.
    if (!info.absoluteDir().exists()) return homeFolder();
    return QUrl::fromLocalFile(info.absolutePath());
}

bool ChatFileListing::nameFits(const QString& name) {
    const QString trimmed = name.trimmed();
    // The trimmed name is judged, as fileIn trims too: " .. " is refused, "..." fits.
    return !trimmed.isEmpty() && trimmed != QStringLiteral(".") && trimmed != QStringLiteral("..") &&
           !trimmed.contains(QLatin1Char('/')) && !trimmed.contains(QChar(0));
}

QUrl ChatFileListing::fileIn(const QUrl& folder, const QString& name) {
    // filePath returns an absolute name unchanged, so only a name without a leading slash stays
    // inside the folder.
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(name.trimmed()));
}

bool ChatFileListing::exists(const QUrl& file) {
    // A link counts itself, also one that points nowhere: saving there
    // replaces the link.
    struct stat status {};
    return file.isLocalFile() && ::lstat(QFile::encodeName(file.toLocalFile()).constData(), &status) == 0;
}

// Unlike exists, this follows links: a link to a folder is a folder.
bool ChatFileListing::isFolder(const QUrl& file) { return file.isLocalFile() && QFileInfo(file.toLocalFile()).isDir(); }

}  // namespace qel
