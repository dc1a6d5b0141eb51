#pragma once

// What the app's own file chooser shows: a file's size as the cards give
// it, its date in Russian, the folders it starts in, and what it needs to
// know of a name typed in to save under.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace qel {

class ChatFileListing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "0 Б", "1,5 КБ", "32 МБ": the size text of the attachment cards.
    Q_INVOKABLE static QString sizeText(qint64 bytes);
    // The short Russian date and time ("29.12.2026 15:40").
    Q_INVOKABLE static QString dateText(const QDateTime& when);
    // The line under a file's name: its size and date.
    Q_INVOKABLE static QString details(qint64 bytes, const QDateTime& when);
    // The user's home, and the pictures folder (home where there is none).
    Q_INVOKABLE static QUrl homeFolder();
    Q_INVOKABLE static QUrl picturesFolder();
    // The user's downloads folder (home where there is none).
    Q_INVOKABLE static QUrl downloadsFolder();
    // The folder `file` lies in where it exists, else home.
    Q_INVOKABLE static QUrl folderOf(const QUrl& file);

    // Whether `name` can be a file's name in a folder: not blank, no
    // slash, not "." or "..".
    Q_INVOKABLE static bool nameFits(const QString& name);
    // The file `name` in `folder`.
    Q_INVOKABLE static QUrl fileIn(const QUrl& folder, const QString& name);
    // Whether something is at `file` already: a file, a folder, or a link,
    // also one that points nowhere.
    Q_INVOKABLE static bool exists(const QUrl& file);
    Q_INVOKABLE static bool isFolder(const QUrl& file);
};

}  // namespace qel
