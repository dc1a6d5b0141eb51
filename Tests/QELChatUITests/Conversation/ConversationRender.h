#pragma once

// The conversation screen's QML in an offscreen window over a view fed by
// the fake mailbox: items by object name, their texts, clicks, and grabs
// that must not be blank (saved as PNG when QEL_SCREENSHOTS names a folder).

#include "QtWait.h"

#include "QELChatUI/Conversation/ClassicConversationView.h"
#include "QELChatUI/Shell/ClassicPalette.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

namespace qel::testing {

inline const QUrl conversationSource{
    QStringLiteral("qrc:/qt/qml/QEL/ChatUI/Qml/Conversation/ClassicConversationScreen.qml")};

// Searches the items under `object` and the objects each one owns (menus).
inline QObject* findIn(QObject* object, const QString& name) {
    if (object == nullptr) return nullptr;
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
        if (QObject* found = findIn(child, name)) return found;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            if (child->parent() == item) continue;
            if (QObject* found = findIn(child, name)) return found;
        }
    }
    return nullptr;
}

struct ConversationWindow {
    // `filePortal`, where given, is the desktop's file chooser the screen asks.
    explicit ConversationWindow(ClassicConversationView& view, bool night = false, QObject* filePortal = nullptr) {
        window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QVariantMap properties{{QStringLiteral("view"), QVariant::fromValue(&view)},
                               {QStringLiteral("colors"), QVariant::fromValue(ClassicPalette(night))}};
        if (filePortal != nullptr) properties.insert(QStringLiteral("filePortal"), QVariant::fromValue(filePortal));
        window.setInitialProperties(properties);
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(390, 700);
        window.setSource(conversationSource);
        errors = window.errors().isEmpty() ? QString() : window.errors().first().toString();
        ready = window.status() == QQuickView::Ready && window.rootObject() != nullptr;
        if (ready) window.show();
    }

    QObject* find(const QString& name) { return findIn(window.contentItem(), name); }
    QQuickItem* item(const QString& name) { return qobject_cast<QQuickItem*>(find(name)); }
    // The item is there and drawn (it and every parent visible).
    bool shows(const QString& name) {
        QQuickItem* found = item(name);
        return found != nullptr && found->isVisible() && found->opacity() > 0;
    }
    QString text(const QString& name) {
        QObject* found = find(name);
        return found ? found->property("text").toString() : QString();
    }
    // A named item inside another one (bubbles share their children's names).
    QObject* inside(const QString& outer, const QString& name) { return findIn(find(outer), name); }
    QString textInside(const QString& outer, const QString& name) {
        QObject* found = inside(outer, name);
        return found ? found->property("text").toString() : QString();
    }
    void click(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        ASSERT_TRUE(found->isVisible()) << name.toStdString();
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        test::drainEvents();
    }
    // A grab with more than a handful of colours; saved under `name` when asked.
    void expectDrawn(const std::string& name) {
        test::drainEvents();
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 16; y += 3) {
            for (int x = 0; x < image.width() && colours.size() < 16; x += 3) colours.insert(image.pixel(x, y));
        }
        EXPECT_GE(colours.size(), 3u) << name << ": the grab is blank";
        if (const char* folder = std::getenv("QEL_SCREENSHOTS"); folder != nullptr && *folder != '\0') {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            image.save(
                QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromStdString("conversation-" + name + ".png")));
        }
    }

    QQuickView window;
    bool ready = false;
    QString errors;
};

}  // namespace qel::testing
