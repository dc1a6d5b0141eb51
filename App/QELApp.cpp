#include "QELApp.h"

#include "DiagAppDelegate.h"
#include "DiagnosticHost.h"

#include "QELChatUI/Rotation/QELRotation.h"
#include "QELChatUI/Shell/ChatQtTexts.h"
#include "QELChatUI/Shell/ChatsScene.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>

#include <cstdio>
#include <cstdlib>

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
    scene.show();
    const int status = QGuiApplication::exec();
    // The model's tasks stop and its session ends while the views, the
    // application object and the actors' thread are all still there.
    delegate.chatSession().shutdown();
    return status;
}

}  // namespace qel
