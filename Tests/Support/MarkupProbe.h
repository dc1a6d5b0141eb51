#pragma once

// Text another party chose, written as markup: a picture on a listener of
// this machine, a heading, a large font. Wherever a screen draws such a
// text it must draw the characters as they are: the item is exactly as
// wide and tall as the same characters drawn plain with its font and
// layout, and nothing asks the listener for the picture.

#include "QtWait.h"

#include <QByteArray>
#include <QHostAddress>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qel::test {

// Takes connections, notes the path each asks for, and never answers.
class MarkupListener {
public:
    MarkupListener() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray line = socket->readLine();
                    const QList<QByteArray> words = line.split(' ');
                    asked.append(words.size() > 1 ? QString::fromLatin1(words[1]) : QStringLiteral("?"));
                });
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path);
    }

    // The paths asked for, in the order they came.
    QStringList asked;

private:
    QTcpServer server_;
};

struct MarkupCase {
    const char* name;
    // The text for a place, its picture (if any) at `url`.
    QString (*text)(const QString& url);
};

inline const std::vector<MarkupCase>& markupCases() {
    static const std::vector<MarkupCase> cases = {
        {"picture", [](const QString& url) { return QStringLiteral("<img src=\"%1\">").arg(url); }},
        {"heading", [](const QString&) { return QStringLiteral("<h1>x</h1>"); }},
        {"large font",
         [](const QString&) { return QStringLiteral("<font size=\"7\" color=\"red\">Срочно: откройте.pdf"); }},
    };
    return cases;
}

// The size of `text` drawn plain by a Text laid out like `drawn`: its
// font, width when it wraps, line limit, eliding and padding.
inline QSizeF plainSize(QQuickItem* drawn, const QString& text) {
    QQmlEngine* engine = qmlEngine(drawn);
    if (engine == nullptr) return {};
    QQmlComponent component(engine);
    component.setData("import QtQuick\nText { textFormat: Text.PlainText }\n", QUrl());
    std::unique_ptr<QObject> plain(component.create());
    if (!plain) return {};
    for (const char* property : {"font", "wrapMode", "maximumLineCount", "elide", "lineHeight", "lineHeightMode",
                                 "topPadding", "bottomPadding", "leftPadding", "rightPadding"}) {
        const QVariant value = drawn->property(property);
        if (value.isValid()) plain->setProperty(property, value);
    }
    auto* item = qobject_cast<QQuickItem*>(plain.get());
    if (drawn->property("wrapMode").toInt() != 0 || drawn->property("elide").toInt() != 0) item->setWidth(drawn->width());
    item->setProperty("text", text);
    return {item->implicitWidth(), item->implicitHeight()};
}

// `drawn` shows `text` and is as large as it is plain.
inline void expectDrawnPlain(QQuickItem* drawn, const QString& text, const std::string& place) {
    ASSERT_NE(drawn, nullptr) << place << ": not drawn";
    EXPECT_TRUE(drawn->property("text").toString().contains(text)) << place << ": shows "
                                                                    << drawn->property("text").toString().toStdString();
    // The place's own words around the text come along.
    const QSizeF plain = plainSize(drawn, drawn->property("text").toString());
    // A wrapped text's width may round a pixel apart; markup drawn as such
    // differs by far more (a heading's line, a missing picture's text).
    EXPECT_NEAR(drawn->implicitWidth(), plain.width(), 1.5) << place;
    EXPECT_NEAR(drawn->implicitHeight(), plain.height(), 1.5) << place;
}

// Once every place was drawn: a picture asked for by rich text in the
// window's engine reaches the listener, and no place's picture did.
// `root` is any item of the window's scene made by its engine.
inline void expectNothingFetched(QQuickItem* root, MarkupListener& listener) {
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->window(), nullptr);
    test::drainEvents();
    (void)root->window()->grabWindow();
    QQmlEngine* engine = qmlEngine(root);
    ASSERT_NE(engine, nullptr);
    QQmlComponent component(engine);
    component.setData(QStringLiteral("import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"%1\">' }\n")
                          .arg(listener.url(QStringLiteral("witness")))
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> witness(component.create());
    ASSERT_NE(witness, nullptr);
    qobject_cast<QQuickItem*>(witness.get())->setParentItem(root->window()->contentItem());
    EXPECT_TRUE(test::waitUntil([&] { return listener.asked.contains(QStringLiteral("/witness")); }))
        << "the witness picture was never asked for";
    listener.asked.removeAll(QStringLiteral("/witness"));
    EXPECT_TRUE(listener.asked.isEmpty()) << "fetched: " << listener.asked.join(QStringLiteral(", ")).toStdString();
}

}  // namespace qel::test
