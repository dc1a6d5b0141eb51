#pragma once

// What the app's own file chooser shows: a file's size as the cards give
// it, its date in Russian, and the folders it starts in.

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
};

}  // namespace qel
