import QtQuick

// Stands in for the root view in the scene's tests: a plain coloured page
// that keeps what it was given.
Rectangle {
    required property QtObject client
    required property QtObject settings
    readonly property QtObject clientSeen: client
    readonly property QtObject settingsSeen: settings
    color: "#d03030"
    Text {
        anchors.centerIn: parent
        text: "content"
        color: "#d03030"
    }
}
