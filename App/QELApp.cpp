#include "QELApp.h"

#include "DiagAppDelegate.h"
#include "DiagnosticHost.h"

#include "QELChatUI/Rotation/QELRotation.h"
#include "QELChatUI/Shell/ChatQtTexts.h"
#include "QELChatUI/Shell/ChatSingleStart.h"
#include "QELChatUI/Shell/ChatsScene.h"
#include "QELClassicAccount/ClassicAccount.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickView>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace qel {

int QELApp::run(int argc, char** argv) {
    ::setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 0);
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("QEL"));
    QGuiApplication::setApplicationName(QStringLiteral("qel-chat"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QEL"));
    if (!installQtTexts(application)) {
        std::fprintf(stderr, "qel-chat: Qt's Russian translations are not installed; its dialogs speak English\n");
    }

    // One app per user and data folder: a second start raises the first's
    // window and ends before it opens any of the account's data.
    const std::filesystem::path data = ClassicAccount::applicationSupport();
    std::optional<ChatSingleStart> single;
    QQuickView* window = nullptr;
    try {
        single.emplace(ChatSingleStart::forFolder(data, std::getenv("XDG_RUNTIME_DIR")));
        switch (single->claim([&window] {
            std::fprintf(stderr, "qel-chat: another start asked for this window; raising it\n");
            if (window == nullptr) return;
            if (window->windowStates().testFlag(Qt::WindowMinimized)) {
                window->showNormal();
            } else {
                window->show();
            }
            window->raise();
            window->requestActivate();
        })) {
        case ChatSingleStart::Outcome::first:
            if (!single->listening()) {
                std::fprintf(stderr, "qel-chat: a second start cannot reach this one to raise its window\n");
            }
            break;
        case ChatSingleStart::Outcome::raised:
            std::fprintf(stderr, "qel-chat: already running for %s; its window was raised\n", data.c_str());
            return EXIT_SUCCESS;
        case ChatSingleStart::Outcome::unanswered: {
            const std::optional<long> holder = single->lock().holder();
            const std::string who = holder ? "another qel-chat (pid " + std::to_string(*holder) + ")" : "another qel-chat";
            std::fprintf(stderr, "qel-chat: %s holds %s but did not answer; end it or wait for it, then start again\n",
                         who.c_str(), data.c_str());
            return EXIT_FAILURE;
        }
        }
    } catch (const std::exception& e) {
        // Without the lock file the app runs as it would alone.
        std::fprintf(stderr, "qel-chat: cannot check for another start in %s: %s\n", data.c_str(), e.what());
    }

    // The background check registers its task first, before the delegate;
    // protected data reads as available until the delegate watches it.
    DiagAppDelegate* watching = nullptr;
    DiagnosticHost diagnostics([&watching] { return watching == nullptr || watching->protectedDataAvailable(); });
    diagnostics.background().registerFrom("App.init");
    DiagAppDelegate delegate(diagnostics);
    watching = &delegate;
    delegate.didFinishLaunching();
    // The client view's diagnostics page shows the tester screen.
    delegate.chatSession().setDiagnostics(&diagnostics.desk());

    QQmlEngine engine;
    QJSEngine::setObjectOwnership(&delegate.chatSession(), QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(&delegate.chatSettings(), QJSEngine::CppOwnership);
    ChatsScene::Parts parts;
    parts.engine = &engine;
    parts.client = &delegate.chatSession();
    parts.session = &delegate.sceneSession();
    parts.privacy = &delegate.scenePrivacy();
    parts.settings = &delegate.chatSettings();
    parts.events = &delegate.sceneEvents();
    parts.refreshRotation = [] { QELRotation::shared().refresh(); };
    ChatsScene scene(parts);
    if (!scene.errors().isEmpty()) {
        std::fprintf(stderr, "qel-chat: the root view did not load:\n%s", qPrintable(scene.errors()));
        return EXIT_FAILURE;
    }
    window = &scene.window();
    scene.show();
    const int status = QGuiApplication::exec();
    window = nullptr;
    // The model's tasks stop and its session ends while the views, the
    // application object and the actors' thread are all still there.
    delegate.chatSession().shutdown();
    return status;
}

}  // namespace qel
