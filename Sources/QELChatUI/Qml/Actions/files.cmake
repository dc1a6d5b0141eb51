# The delete controls: the chat header's "Ещё" menu, the delete question and
# the delete switch's alerts.
list(APPEND QEL_CHATUI_QML
    Qml/Actions/ChatMoreButton.qml
    Qml/Actions/ClassicDeleteDialog.qml
    Qml/Actions/ClassicDeleteAlertDialog.qml)
