/*
 * Builds the application's long-lived objects in dependency order and, at launch, joins the
 * background check to the scene events. Registering the check, writing its launch line and
 * starting the privacy object all wait for didFinishLaunching. From then on a scene entering the
 * background reaches the check through the connection made there.
 */
#include "DiagAppDelegate.h"

#include "DiagnosticHost.h"

#include "QELChatUI/Model/ClassicSpeechSetting.h"
#include "QELChatUI/Rotation/QELRotation.h"

namespace qel {

// The model's callback keeps a bare pointer to the protected-data object, so protectedData_ is
// declared ahead of chatSession_: it is built earlier and destroyed later.
DiagAppDelegate::DiagAppDelegate(DiagnosticHost& diagnostics)
    : diagnostics_(diagnostics),
      protectedData_(std::make_unique<SecretServiceProtectedData>()),
      chatSession_(std::make_unique<ClassicClientModel>([data = protectedData_.get()] { return data->available(); },
                                                        ClassicSpeechSetting::fromEnvironment())),
      chatSettings_(std::make_unique<ChatSettings>()),
      sceneSession_(std::make_unique<ClientSceneSession>(*chatSession_)),
      sceneEvents_(std::make_unique<QtSceneEvents>()) {}

DiagAppDelegate::~DiagAppDelegate() = default;

ChatScenePrivacy& DiagAppDelegate::scenePrivacy() {
    if (scenePrivacy_ == nullptr) {
        scenePrivacy_ = std::make_unique<ChatScenePrivacy>(*sceneSession_, *sceneEvents_, *protectedData_,
                                                           LogindSleepInhibitor::shared());
    }
    return *scenePrivacy_;
}

bool DiagAppDelegate::didFinishLaunching() {
    diagnostics_.background().registerFrom("didFinishLaunching");
    diagnostics_.background().logLaunch();
    scenePrivacy().start();
    // sceneEvents_ is also the context object, so the connection ends with it.
    QObject::connect(sceneEvents_.get(), &ChatSceneEvents::enteredBackground, sceneEvents_.get(),
                     [this] { diagnostics_.background().sceneDidEnterBackground(); });
    return true;
}

QELOrientationMask DiagAppDelegate::supportedOrientations() const { return QELRotation::shared().mask(); }

}  // namespace qel
