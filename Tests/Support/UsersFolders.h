#pragma once

// A home of the test's own for the file dialogs: HOME and the XDG config
// folder (where the user's folder names are kept) point into a temporary
// folder holding a file at home and the files asked for (their folders made
// too); the environment comes back afterwards. And the texts a dialog draws
// on the window's popup overlay.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTemporaryDir>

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

}  // namespace qel::test
