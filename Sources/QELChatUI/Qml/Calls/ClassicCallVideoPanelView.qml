import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The camera block of an active call: the pictures (black while the
// full-screen video shows them), the video state's lines and the camera,
// switch and watch buttons. Every text and rule is the panel's. The lines
// are in the subheadline and footnote styles, at the user's text size.
//
// Object names: "call-video-panel", "call-video-picture",
// "call-video-content" (what fades for the full-screen video),
// "call-video-main", "call-video-waiting", "call-video-inset",
// "call-video-expand", "call-video-tcp", "call-video-message",
// "call-camera", "call-camera-switch", "call-video-offer",
// "call-video-watch", "call-video-sending", "call-video-denial".
ColumnLayout {
    id: block
    objectName: "call-video-panel"

    required property ClassicCallVideoPanel panel
    property color textTone: "black"

    readonly property string iconRoot: "qrc:/qt/qml/QEL/ChatUI/Icons/Calls/"

    spacing: 10

    Rectangle {
        id: pictures
        objectName: "call-video-picture"
        Layout.fillWidth: true
        Layout.preferredHeight: 220
        visible: block.panel.showsPictures
        // Rounded by its own shape and its pictures' (a clip would only
        // cut to the bounding box).
        radius: 12
        color: "black"

        // What the pictures view shows over its black; it fades out while
        // the full-screen video shows the pictures, and back, at the face's
        // pace (at once with reduced motion or when the video stopped).
        Item {
            objectName: "call-video-content"
            anchors.fill: parent
            opacity: block.panel.expanded ? 0 : 1
            visible: opacity > 0
            Behavior on opacity {
                enabled: block.panel.expandFade > 0
                NumberAnimation {
                    duration: block.panel.expandFade
                    easing.type: Easing.InOutQuad
                }
            }

            ClassicCallPictureItem {
                objectName: "call-video-main"
                anchors.fill: parent
                radius: pictures.radius
                visible: block.panel.mainPicture
                // qmllint disable type
                image: block.panel.mainImage
                // qmllint enable type
                mirrored: block.panel.mainMirrored
            }
            Text {
                objectName: "call-video-waiting"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                visible: !block.panel.mainPicture
                color: "white"
                font.pixelSize: 15 * ClassicTextScale.scale
                text: block.panel.waitingText
            }
            Rectangle {
                objectName: "call-video-inset"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                width: 75
                height: 100
                radius: 8
                color: "black"
                visible: block.panel.insetPicture
                Accessible.name: "Ваша камера"

                ClassicCallPictureItem {
                    anchors.fill: parent
                    radius: 8
                    // qmllint disable type
                    image: block.panel.insetImage
                    // qmllint enable type
                    mirrored: block.panel.insetMirrored
                }
                // The white outline over the picture.
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.color: "white"
                    border.width: 1
                }
            }
        }
        TapHandler {
            onDoubleTapped: block.panel.expand()
        }
        AbstractButton {
            objectName: "call-video-expand"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            width: 44
            height: 44
            Accessible.name: "Развернуть на весь экран"
            onClicked: block.panel.expand()
            background: Rectangle {
                radius: 22
                color: Qt.rgba(0, 0, 0, 0.45)
            }
            contentItem: Item {
                ClassicToolIcon {
                    anchors.centerIn: parent
                    width: 17
                    height: 17
                    source: block.iconRoot + "arrow.up.left.and.arrow.down.right.svg"
                    color: "white"
                }
            }
        }
    }

    Text {
        objectName: "call-video-tcp"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        font.pixelSize: 15 * ClassicTextScale.scale
        color: block.textTone
        text: block.panel.tcpText
    }
    Text {
        objectName: "call-video-message"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        font.pixelSize: 13 * ClassicTextScale.scale
        color: block.textTone
        text: block.panel.messageText
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        visible: block.panel.showsCameraRow

        Button {
            objectName: "call-camera"
            Accessible.name: text
            text: block.panel.cameraText
            icon.source: block.iconRoot + block.panel.cameraIcon + ".svg"
            enabled: block.panel.cameraEnabled
            onClicked: block.panel.toggleCamera()
        }
        Button {
            objectName: "call-camera-switch"
            visible: block.panel.showsSwitch
            Layout.minimumWidth: 44
            Layout.minimumHeight: 44
            icon.source: block.iconRoot + "arrow.triangle.2.circlepath.camera.svg"
            display: AbstractButton.IconOnly
            text: "Сменить камеру"
            Accessible.name: "Сменить камеру"
            onClicked: block.panel.switchCamera()
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: block.panel.showsWatch
        spacing: 10

        Text {
            objectName: "call-video-offer"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: block.panel.showsOffer
            font.pixelSize: 15 * ClassicTextScale.scale
            color: block.textTone
            text: "Собеседник включил камеру"
        }
        Button {
            objectName: "call-video-watch"
            Accessible.name: text
            Layout.alignment: Qt.AlignHCenter
            text: block.panel.watchText
            icon.source: block.iconRoot + block.panel.watchIcon + ".svg"
            onClicked: block.panel.toggleWatch()
        }
    }
    Text {
        objectName: "call-video-sending"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        font.pixelSize: 13 * ClassicTextScale.scale
        color: block.textTone
        text: block.panel.sendingText
    }
    Text {
        objectName: "call-video-denial"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: text !== ""
        font.pixelSize: 13 * ClassicTextScale.scale
        color: block.textTone
        text: block.panel.denial
    }
}
