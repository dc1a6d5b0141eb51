list(APPEND QEL_CHATUI_QML Qml/Registration/ClassicRegistrationPage.qml)
