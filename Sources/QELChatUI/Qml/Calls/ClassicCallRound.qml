import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// One round control of the call face: a 64-point circle with its icon over
// a caption that may wrap; the caption is the accessibility label.
AbstractButton {
    id: round

    property string iconName
    property string caption
    property color iconColor
    property color circleColor
    property color captionColor
    property string accessibleValue

    implicitWidth: 72
    implicitHeight: contentItem.implicitHeight
    padding: 0
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.45
    text: caption
    Accessible.name: caption
    Accessible.description: accessibleValue

    background: Item {}
    contentItem: Column {
        spacing: 7
        width: round.width

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 32
            color: round.circleColor
            Accessible.ignored: true

            ClassicToolIcon {
                anchors.centerIn: parent
                width: 28
                height: 28
                source: round.iconName === "" ? "" : "qrc:/qt/qml/QEL/ChatUI/Icons/Calls/" + round.iconName + ".svg"
                color: round.iconColor
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 15 * ClassicTextScale.scale
            color: round.captionColor
            text: round.caption
            Accessible.ignored: true
        }
    }
}
