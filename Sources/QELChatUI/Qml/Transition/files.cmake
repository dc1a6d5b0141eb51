list(APPEND QEL_CHATUI_QML Qml/Transition/QELConversationTransition.qml)
