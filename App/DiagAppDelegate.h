#pragma once

// The application delegate: owns, for the life of the process, the client
// model, the settings object and (made on first use) the scene-privacy
// object, with the platform sources they read.

#include "QELChatUI/Model/ClassicClientModel.h"
#include "QELChatUI/Rotation/QELRotationScene.h"
#include "QELChatUI/Shell/ChatProtectedData.h"
#include "QELChatUI/Shell/ChatSceneEvents.h"
#include "QELChatUI/Shell/ChatSceneSession.h"
#include "QELChatUI/Shell/ChatScenePrivacy.h"
#include "QELChatUI/Shell/ChatSettings.h"
#include "QELChatUI/Shell/LogindBackgroundTime.h"

#include <memory>

namespace qel {

class DiagnosticHost;

class DiagAppDelegate {
public:
    // Builds the client model (which connects nothing yet) with the speech
    // host the environment names, then the settings object (which reads
    // the notification-login preference).
    explicit DiagAppDelegate(DiagnosticHost& diagnostics);
    ~DiagAppDelegate();

    ClassicClientModel& chatSession() { return *chatSession_; }
    ChatSettings& chatSettings() { return *chatSettings_; }
    ChatSceneSession& sceneSession() { return *sceneSession_; }
    ChatSceneEvents& sceneEvents() { return *sceneEvents_; }
    // Made on first use and kept.
    ChatScenePrivacy& scenePrivacy();

    // Launch finished: the background check registers (when the application
    // did not already) and writes its launch line, the privacy object starts
    // observing, and a scene leaving for the background asks for a run.
    bool didFinishLaunching();
    // Whether protected data can be read now.
    bool protectedDataAvailable() { return protectedData_->available(); }
    // The orientations a window may take: the shared rotation policy's.
    QELOrientationMask supportedOrientations() const;

private:
    DiagnosticHost& diagnostics_;
    std::unique_ptr<SecretServiceProtectedData> protectedData_;
    std::unique_ptr<ClassicClientModel> chatSession_;
    std::unique_ptr<ChatSettings> chatSettings_;
    std::unique_ptr<ClientSceneSession> sceneSession_;
    std::unique_ptr<QtSceneEvents> sceneEvents_;
    std::unique_ptr<ChatScenePrivacy> scenePrivacy_;
};

}  // namespace qel
