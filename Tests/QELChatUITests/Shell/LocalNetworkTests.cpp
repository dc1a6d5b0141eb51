// The app's QML engine reaches no host: whatever a page asks to load from
// a remote URL, a listener on this machine is asked for none of it, while
// the same page in a bare engine does ask it.

#include "ShellFakes.h"

#include "MarkupProbe.h"
#include "QtWait.h"

#include "QELChatUI/Shell/ChatLocalNetwork.h"
#include "QELChatUI/Shell/ChatScenePrivacy.h"
#include "QELChatUI/Shell/ChatSettings.h"
#include "QELChatUI/Shell/ChatsScene.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace qel {
namespace {

struct RemoteLoad {
    const char* name;
    // The page's body; URL stands for the listener's address.
    const char* body;
    // True once the load has come to an end either way.
    const char* settled;
};

const RemoteLoad remoteLoads[] = {
    {"picture", R"(Image { id: load; source: "URL/picture" })",
     "load.status === Image.Error || load.status === Image.Ready"},
    // The picture a rich text names is asked for before the one after it.
    {"picture in a text",
     R"(Text { textFormat: Text.RichText; text: '<img src="URL/inline">' }
    Image { id: load; source: "URL/after" })",
     "load.status === Image.Error || load.status === Image.Ready"},
    {"moving picture", R"(AnimatedImage { id: load; source: "URL/moving" })",
     "load.status === Image.Error || load.status === Image.Ready"},
    {"component", R"(Loader { id: load; source: "URL/Remote.qml" })",
     "load.status === Loader.Error || load.status === Loader.Ready"},
    {"font", R"(FontLoader { id: load; source: "URL/font.ttf" })",
     "load.status === FontLoader.Error || load.status === FontLoader.Ready"},
    {"script request",
     R"(property bool answered: false
    Component.onCompleted: {
        const request = new XMLHttpRequest();
        request.onreadystatechange = () => { if (request.readyState === XMLHttpRequest.DONE) root.answered = true; };
        request.open("GET", "URL/script");
        request.send();
    })",
     "root.answered"},
};

class LocalNetwork : public testing::Test {
protected:
    class Preference final : public ChatLoginPreference {
    public:
        bool read() const override { return false; }
        void set(bool) override {}
    };

    LocalNetwork() : settings(std::make_shared<Preference>()), privacy(session, events, data, inhibitor) {}

    // A root view holding `load`, written where the scene can read it. Its
    // URLs lie under `under`: a font being fetched is shared by every
    // engine, so each engine asks for one of its own.
    QUrl page(const RemoteLoad& load, const char* under) {
        QString body = QString::fromUtf8(load.body);
        body.replace(QStringLiteral("URL/"), listener.url(QString::fromLatin1(under)) + QLatin1Char('/'));
        const QString text = QStringLiteral(
                                 "import QtQuick\n"
                                 "Item {\n"
                                 "    id: root\n"
                                 "    required property QtObject client\n"
                                 "    required property QtObject settings\n"
                                 "    readonly property bool settled: %1\n"
                                 "    %2\n"
                                 "}\n")
                                 .arg(QString::fromUtf8(load.settled), body);
        const QString path = folder.filePath(QString::fromLatin1(under) + QLatin1Char('-') +
                                             QString::fromLatin1(load.name).replace(QLatin1Char(' '), QLatin1Char('-')) +
                                             QStringLiteral(".qml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return QUrl::fromLocalFile(path);
    }

    // The paths `load` asks for under `under`.
    static QStringList paths(const RemoteLoad& load, const char* under) {
        QStringList out;
        const QRegularExpression url(QStringLiteral("URL/([\\w.]+)"));
        for (const auto& match : url.globalMatch(QString::fromUtf8(load.body)))
            out << QStringLiteral("/%1/%2").arg(QString::fromLatin1(under), match.captured(1));
        return out;
    }

    test::MarkupListener listener;
    QTemporaryDir folder;
    QObject client;
    test::FakeSceneEvents events;
    test::RecordingSession session;
    test::FakeProtectedData data;
    test::FakeInhibitor inhibitor;
    ChatSettings settings;
    ChatScenePrivacy privacy;
};

TEST_F(LocalNetwork, TheScenesEngineRefusesEveryRemoteLoad) {
    ASSERT_TRUE(folder.isValid());
    for (const RemoteLoad& load : remoteLoads) {
        SCOPED_TRACE(load.name);
        // A bare engine reaches the listener: the page does load remotely.
        {
            QQuickView bare;
            bare.setInitialProperties({{QStringLiteral("client"), QVariant::fromValue(&client)},
                                       {QStringLiteral("settings"), QVariant::fromValue(&client)}});
            bare.setSource(page(load, "bare"));
            ASSERT_EQ(bare.status(), QQuickView::Ready);
            const QStringList asked = paths(load, "bare");
            EXPECT_TRUE(test::waitUntil([&] {
                return std::all_of(asked.begin(), asked.end(), [&](const QString& path) { return listener.asked.contains(path); });
            })) << "asked for: " << listener.asked.join(QStringLiteral(", ")).toStdString();
        }
        QQmlEngine engine;
        ChatsScene::Parts parts;
        parts.engine = &engine;
        parts.client = &client;
        parts.session = &session;
        parts.privacy = &privacy;
        parts.settings = &settings;
        parts.events = &events;
        parts.root = page(load, "scene");
        ChatsScene scene(parts);
        ASSERT_TRUE(scene.errors().isEmpty()) << scene.errors().toStdString();
        QQuickItem* view = scene.window().rootObject();
        ASSERT_NE(view, nullptr);
        // The load ends, refused, and nothing reached the listener.
        EXPECT_TRUE(test::waitUntil([&] { return view->property("settled").toBool(); }));
        test::drainEvents();
        for (const QString& path : paths(load, "scene")) EXPECT_FALSE(listener.asked.contains(path)) << path.toStdString();
    }
}

TEST(LocalNetworkRule, OnlyTheAppsOwnKindsOfUrl) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"qrc:/qt/qml/QEL/ChatUI/Qml/Root/ClassicClientView.qml", true},
        {"file:///usr/share/fonts/a.ttf", true},
        {"data:image/png;base64,iVBORw0KGgo=", true},
        {"http://127.0.0.1/x", false},
        {"https://example.org/x.png", false},
        {"HTTP://example.org/x", false},
        {"ftp://example.org/x", false},
        {"ws://example.org/", false},
        {"file://server/share/x.png", false},
        {"//example.org/x.png", false},
        {"x.png", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ChatLocalNetwork::allowed(QUrl(QString::fromUtf8(c.url))), c.allowed);
    }
}

}  // namespace
}  // namespace qel
