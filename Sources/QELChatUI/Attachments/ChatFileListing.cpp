#include "Attachments/ChatFileListing.h"

#include "Attachments/ChatFilePortal.h"

#include "QELClassicMessaging/Files/ClassicFileLimits.h"

#include <QLocale>

#include <algorithm>

namespace qel {

QString ChatFileListing::sizeText(qint64 bytes) {
    return QString::fromStdString(ClassicFileLimits::shown(std::max<qint64>(bytes, 0)));
}

QString ChatFileListing::dateText(const QDateTime& when) {
    if (!when.isValid()) return {};
    return QLocale(QLocale::Russian, QLocale::Russia).toString(when, QLocale::ShortFormat);
}

QString ChatFileListing::details(qint64 bytes, const QDateTime& when) {
    const QString date = dateText(when);
    return date.isEmpty() ? sizeText(bytes) : sizeText(bytes) + QStringLiteral(" · ") + date;
}

QUrl ChatFileListing::homeFolder() { return ChatFilePortal::homeFolder(); }

QUrl ChatFileListing::picturesFolder() { return ChatFilePortal::picturesFolder(); }

}  // namespace qel
