import QtQuick
import QtQuick.Layouts
import QEL.ChatUI

// The call's camera video over the whole screen, its collapse control and
// its bar of round controls, which fade out when the controls hide. A tap
// toggles the controls, a double tap or a swipe down closes the view.
// Every rule is the full-screen video's.
//
// Object names: "call-video-full", "call-full-main", "call-full-waiting",
// "call-full-inset", "call-video-collapse", "call-full-bar",
// "call-full-mute", "call-full-camera", "call-full-switch",
// "call-full-turn", "call-full-end".
Rectangle {
    id: full
    objectName: "call-video-full"

    required property ClassicCallFullVideo video
    // How long the controls take to show or hide (ms): the call face's
    // pace, 0 for at once.
    property int fade: 0

    color: "black"
    Accessible.role: Accessible.Dialog

    onWidthChanged: full.video.setWide(width > height)
    onHeightChanged: full.video.setWide(width > height)
    Component.onCompleted: full.video.setWide(width > height)

    QELTurnsModifier {
        enabled: true
    }

    ClassicCallPictureItem {
        objectName: "call-full-main"
        anchors.fill: parent
        visible: full.video.hasMain
        // qmllint disable type
        image: full.video.mainImage
        // qmllint enable type
        mirrored: full.video.mainMirrored
        // The quarter turn eases at the face's pace when the user asks for
        // it, and is at once when the screen or the picture changes.
        turn: full.video.mainTurned ? 1 : 0
        Behavior on turn {
            enabled: full.video.turnFade > 0
            NumberAnimation {
                duration: full.video.turnFade
                easing.type: Easing.InOutQuad
            }
        }
    }
    Text {
        objectName: "call-full-waiting"
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.centerIn: parent
        visible: !full.video.hasMain
        color: "white"
        font.pixelSize: 17 * ClassicTextScale.scale
        text: full.video.waitingText
    }

    Item {
        anchors.fill: parent
        Accessible.ignored: true

        TapHandler {
            onSingleTapped: full.video.tap()
            onDoubleTapped: full.video.doubleTap()
        }
        DragHandler {
            id: swipe
            target: null
            dragThreshold: 24
            property vector2d last
            onTranslationChanged: last = translation
            onActiveChanged: {
                if (!active) full.video.dragEnded(last.x, last.y);
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop

            ClassicCallFullRound {
                objectName: "call-video-collapse"
                Layout.alignment: Qt.AlignTop
                iconName: "arrow.down.right.and.arrow.up.left"
                label: "Свернуть"
                opacity: full.video.controls ? 1 : 0
                enabled: full.video.controls
                onClicked: full.video.collapse()
                Behavior on opacity {
                    enabled: full.fade > 0
                    NumberAnimation {
                        duration: full.fade
                        easing.type: Easing.InOutQuad
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            Rectangle {
                objectName: "call-full-inset"
                Layout.alignment: Qt.AlignTop
                Layout.margins: 8
                implicitWidth: 75
                implicitHeight: 100
                radius: 8
                color: "black"
                visible: full.video.showsInset
                Accessible.name: "Ваша камера"

                ClassicCallPictureItem {
                    anchors.fill: parent
                    radius: 8
                    // qmllint disable type
                    image: full.video.insetImage
                    // qmllint enable type
                    mirrored: full.video.insetMirrored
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
        Item {
            Layout.fillHeight: true
        }
        RowLayout {
            objectName: "call-full-bar"
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            opacity: full.video.controls ? 1 : 0
            enabled: full.video.controls
            Behavior on opacity {
                enabled: full.fade > 0
                NumberAnimation {
                    duration: full.fade
                    easing.type: Easing.InOutQuad
                }
            }

            ClassicCallFullRound {
                objectName: "call-full-mute"
                iconName: full.video.muteIcon
                label: full.video.muteLabel
                enabled: full.video.muteEnabled
                onClicked: full.video.mute()
            }
            ClassicCallFullRound {
                objectName: "call-full-camera"
                iconName: full.video.cameraIcon
                label: full.video.cameraLabel
                enabled: full.video.cameraEnabled
                onClicked: full.video.camera()
            }
            ClassicCallFullRound {
                objectName: "call-full-switch"
                visible: full.video.showsSwitch
                iconName: "arrow.triangle.2.circlepath.camera"
                label: "Сменить камеру"
                onClicked: full.video.switchCamera()
            }
            ClassicCallFullRound {
                objectName: "call-full-turn"
                visible: full.video.showsTurn
                iconName: "rotate.right"
                label: "Повернуть изображение"
                onClicked: full.video.turn()
            }
            ClassicCallFullRound {
                objectName: "call-full-end"
                iconName: "phone.down.fill"
                label: "Завершить"
                fill: ClassicVoiceLook.red
                onClicked: full.video.end()
            }
        }
    }
}
