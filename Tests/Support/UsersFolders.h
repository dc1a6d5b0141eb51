#pragma once

// A home of the test's own for the file dialogs: HOME and the XDG config
// folder (where the user's folder names are kept) point into a temporary
// folder holding a file at home and the files asked for (their folders made
// too); the environment comes back afterwards. And the texts a dialog draws
// on the window's popup overlay, and a click on one of them.

#include "QtWait.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <functional>
#include <vector>

namespace qel::test {

class OwnHome {
public:
    // Files under the home besides "notes-at-home.txt", such as
    // "Downloads/fetched-before.txt".
    explicit OwnHome(const QStringList& files = {}) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
        touch(QStringLiteral("notes-at-home.txt"));
        for (const QString& file : files) touch(file);
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    }
    ~OwnHome() {
        for (const Saved& s : saved_) {
            if (s.set) {
                qputenv(s.name, s.value);
            } else {
                qunsetenv(s.name);
            }
        }
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

    QString path(const QString& inside = {}) const { return inside.isEmpty() ? home.path() : home.filePath(inside); }
    QUrl folder(const QString& inside = {}) const { return QUrl::fromLocalFile(path(inside)); }

    QTemporaryDir home;

private:
    void touch(const QString& inside) const {
        QDir(home.path()).mkpath(QFileInfo(path(inside)).path());
        QFile file(path(inside));
        if (file.open(QIODevice::WriteOnly)) file.write("x");
    }
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> saved_;
};

// Every text drawn on the window's popup overlay.
inline QStringList overlayTexts(QQuickWindow& window) {
    QStringList texts;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) return;
        const QVariant text = item->property("text");
        if (text.isValid() && !text.toString().isEmpty()) texts << text.toString();
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    for (QQuickItem* layer : window.contentItem()->childItems()) {
        if (layer->inherits("QQuickOverlay")) walk(layer);
    }
    return texts;
}

// Clicks the middle of the first item drawn on the popup overlay with this
// text (a dialog's button, a folder of its path); false when there is none.
inline bool clickOverlayText(QQuickWindow& window, const QString& text) {
    QQuickItem* found = nullptr;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (found != nullptr || !item->isVisible()) return;
        if (item->property("text").toString() == text && item->width() > 0 && item->height() > 0) {
            found = item;
            return;
        }
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    for (QQuickItem* layer : window.contentItem()->childItems()) {
        if (layer->inherits("QQuickOverlay")) walk(layer);
    }
    if (found == nullptr) return false;
    const QPointF middle = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    return true;
}

// Clicks a text drawn on the popup overlay until `done` holds. A click
// given while the dialog still slides into place can miss, so it is given
// again, at most every half second.
template <class Done>
bool clickOverlayTextUntil(QQuickWindow& window, const QString& text, Done done) {
    QDeadlineTimer again(0);
    return waitUntil([&] {
        if (done()) return true;
        if (again.hasExpired()) {
            clickOverlayText(window, text);
            again.setRemainingTime(500);
        }
        return false;
    });
}

}  // namespace qel::test
