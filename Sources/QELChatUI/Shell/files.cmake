list(APPEND QEL_CHATUI_SOURCES
    Shell/ClassicPalette.h Shell/ClassicPalette.cpp
    Shell/ClassicKeyedRows.h Shell/ClassicKeyedRows.cpp
    Shell/ClassicKeyedList.h Shell/ClassicKeyedList.cpp
    Shell/ClassicLabels.h
    Shell/ClassicThemeMode.h Shell/ClassicThemeMode.cpp
    Shell/ChatCaptureRole.h
    Shell/ChatCaptureMonitor.h Shell/ChatCaptureMonitor.cpp
    Shell/ChatLocalNetwork.h Shell/ChatLocalNetwork.cpp
    Shell/ChatCaptureProtected.h Shell/ChatCaptureProtected.cpp
    Shell/ChatCaptureBlur.h Shell/ChatCaptureBlur.cpp
    Shell/ClassicAvatarRule.h Shell/ClassicAvatarRule.cpp
    Shell/ClassicAvatarPicture.h Shell/ClassicAvatarPicture.cpp
    Shell/ClassicChatPattern.h Shell/ClassicChatPattern.cpp
    Shell/ClassicThemeTime.h
    Shell/ClassicThemeClock.h Shell/ClassicThemeClock.cpp
    Shell/ClassicAppearance.h Shell/ClassicAppearance.cpp
    Shell/ClassicReduceMotion.h Shell/ClassicReduceMotion.cpp
    Shell/PortalDesktopMotion.h
    Shell/ClassicTextSize.h Shell/ClassicTextSize.cpp
    Shell/ClassicTextScale.h Shell/ClassicTextScale.cpp
    Shell/ClassicAccessibleCover.h Shell/ClassicAccessibleCover.cpp
    Shell/ClassicSecretField.h Shell/ClassicSecretField.cpp
    Shell/ClassicModalName.h Shell/ClassicModalName.cpp
    Shell/ClassicAccessibleButton.h Shell/ClassicAccessibleButton.cpp
    Shell/ClassicReturnPress.h Shell/ClassicReturnPress.cpp
    Shell/ClassicCallFirst.h Shell/ClassicCallFirst.cpp
    Shell/ClassicRoundedFill.h Shell/ClassicRoundedFill.cpp
    Shell/ClassicTabPlace.h Shell/ClassicTabPlace.cpp
    Shell/ClassicTabKeys.h Shell/ClassicTabKeys.cpp
    Shell/PortalDesktopTextScale.h
    Shell/ChatSettings.h Shell/ChatSettings.cpp
    Shell/ChatSingleStart.h Shell/ChatSingleStart.cpp
    Shell/LogindBackgroundTime.h Shell/LogindBackgroundTime.cpp
    Shell/ChatProtectedData.h Shell/ChatProtectedData.cpp
    Shell/ChatSceneEvents.h Shell/ChatSceneEvents.cpp
    Shell/ChatSceneSession.h Shell/ChatSceneSession.cpp
    Shell/ChatPrivacyCover.h Shell/ChatPrivacyCover.cpp
    Shell/ChatScenePrivacy.h Shell/ChatScenePrivacy.cpp
    Shell/ChatSceneRender.h Shell/ChatSceneRender.cpp
    Shell/ChatQtTexts.h Shell/ChatQtTexts.cpp
    Shell/ClassicEmojiText.h Shell/ClassicEmojiText.cpp
    Shell/ChatsScene.h Shell/ChatsScene.cpp)
