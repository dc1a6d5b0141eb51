import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The call face: the peer's avatar and login, the state line, the running
// or frozen duration, the status lines of an active call, the
// no-microphone prompt or the controls of the phase (the slider while a
// call rings in), the chat button and the error line, over the screen
// background and its tile, inside the capture shield. Every text and rule
// is the face's; this file only draws them and forwards taps.
//
// Object names: "voice-call-screen", "call-avatar", "call-peer",
// "call-state", "call-duration", "call-route", "call-encryption",
// "call-peer-muted", "call-peer-speaker", "call-no-microphone",
// "call-prompt", "call-prompt-continue", "call-prompt-cancel",
// "call-controls", "call-mute", "call-cancel", "call-place", "call-close",
// "call-end", "call-speaker", "call-slider", "call-open-chat",
// "call-error", "call-tile" (the chat tile behind the column),
// "call-column", "call-full-layer" (what holds the full-screen video while
// it fades in and out); the camera and shared-screen panels, the
// full-screen video ("call-video-full") and the shared-screen viewer
// ("call-screen-viewer") name their own parts.
Item {
    id: view
    objectName: "voice-call-screen"

    required property ClassicCallFace face
    property classicPalette colors: ClassicTheme.day

    readonly property color background: colors.tone(0xF8FAFC, 0x0B1421)
    readonly property color routeTone: colors.tone(0x005E78, 0x87E6F5)
    readonly property color amberTone: colors.tone(0x784400, 0xFFD18E)
    readonly property color errorTone: colors.tone(0xA1263A, 0xFF8A8A)
    readonly property color captionTone: colors.tone(0x152439, 0xE9EEF7)
    readonly property color plainCircle: colors.tone(0xE3EBF2, 0x22334A)
    readonly property color switchedIcon: colors.tone(0xF8FAFC, 0x0B1421)

    Rectangle {
        anchors.fill: parent
        color: view.face.fullOpen && view.face.fullAllowed || view.face.screenShown ? "black" : view.background
    }

    ChatCaptureProtected {
        anchors.fill: parent
        isProtected: true
        colors: view.colors

        // The face: what the shield leaves under its capture lines.
        Item {
            id: face
            anchors.fill: parent

            Rectangle {
                anchors.fill: parent
                color: view.background
            }
            // The chat tile repeated at 11/30 in the tile tint.
            ClassicChatPattern {
                objectName: "call-tile"
                anchors.fill: parent
                color: view.colors.tone(0xD3DFE9, 0x2C5F93)
                opacity: 0.39
                Accessible.ignored: true
            }

            // Under the full-screen video and the shared screen nothing of the
            // face is read.
            ClassicAccessibleCover {
                target: scroller
                covered: view.face.fullOpen || view.face.screenShown
            }

            Flickable {
                id: scroller
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.height + 44
                clip: true
                ScrollBar.vertical: ScrollBar {}

                // At least as tall as the face less its padding, so that
                // the spacer above the controls takes them to the bottom.
                ColumnLayout {
                    id: column
                    objectName: "call-column"
                    x: Math.max(16, (scroller.width - width) / 2)
                    y: 22
                    width: Math.min(530, scroller.width - 32)
                    height: Math.max(implicitHeight, face.height - 44, 0)
                    spacing: 8

                    // The two spacers share what the column has to spare.
                    Item {
                        Layout.preferredHeight: 16
                        Layout.minimumHeight: 16
                        Layout.fillHeight: true
                    }
                    ClassicAvatar {
                        objectName: "call-avatar"
                        Layout.alignment: Qt.AlignHCenter
                        visible: view.face.showsAvatar
                        name: view.face.peer
                        side: 100
                        developer: view.face.avatarDeveloper
                    }
                    // The texts down to the status lines are in the title, third title
                    // and body styles, at the user's text size.
                    Text {
                        objectName: "call-peer"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 28 * ClassicTextScale.scale
                        font.bold: true
                        color: view.captionTone
                        text: view.face.peerTitle
                    }
                    Text {
                        objectName: "call-state"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 20 * ClassicTextScale.scale
                        color: view.captionTone
                        text: view.face.stateText
                    }
                    Text {
                        objectName: "call-duration"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        visible: text !== ""
                        font.pixelSize: 17 * ClassicTextScale.scale
                        font.family: "monospace"
                        color: view.captionTone
                        text: view.face.durationText
                    }
                    Text {
                        objectName: "call-route"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: text !== ""
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: view.routeTone
                        text: view.face.routeText
                    }
                    Text {
                        objectName: "call-encryption"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        visible: view.face.showsEncryption
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: view.routeTone
                        text: "Сквозное шифрование"
                    }
                    Text {
                        objectName: "call-peer-muted"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: text !== ""
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: view.amberTone
                        text: view.face.peerMutedText
                    }
                    Text {
                        objectName: "call-peer-speaker"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: text !== ""
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: view.routeTone
                        text: view.face.peerSpeakerText
                    }
                    Text {
                        objectName: "call-no-microphone"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: text !== ""
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: view.amberTone
                        text: view.face.noMicrophoneText
                    }
                    Text {
                        objectName: "call-speaker-problem"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: text !== ""
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: view.amberTone
                        text: view.face.speakerProblemText
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: view.face.videoPanel !== null
                        visible: active
                        // qmllint disable unqualified
                        sourceComponent: ClassicCallVideoPanelView {
                            panel: view.face.videoPanel
                            textTone: view.captionTone
                        }
                        // qmllint enable unqualified
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: view.face.screenPanel !== null
                        visible: active
                        // qmllint disable unqualified
                        sourceComponent: ClassicCallScreenPanelView {
                            panel: view.face.screenPanel
                            textTone: view.captionTone
                        }
                        // qmllint enable unqualified
                    }
                    Item {
                        Layout.preferredHeight: 25
                        Layout.fillHeight: true
                        Layout.minimumHeight: 25
                    }

                    ColumnLayout {
                        objectName: "call-prompt"
                        Layout.fillWidth: true
                        visible: view.face.warning
                        spacing: 8
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            // The body style at the user's text size.
                            font.pixelSize: 17 * ClassicTextScale.scale
                            color: view.captionTone
                            text: "Микрофон недоступен. Можно слушать собеседника без микрофона."
                        }
                        Button {
                            id: promptContinue
                            objectName: "call-prompt-continue"
                            Accessible.name: text
                            Layout.alignment: Qt.AlignHCenter
                            // At a large text size the label wraps inside
                            // the face rather than widen it past the window.
                            Layout.maximumWidth: parent.width
                            flat: true
                            text: "Продолжить без микрофона"
                            contentItem: Text {
                                textFormat: Text.PlainText
                                text: promptContinue.text
                                font: promptContinue.font
                                color: promptContinue.palette.windowText
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: view.face.start(false)
                        }
                        Button {
                            objectName: "call-prompt-cancel"
                            Accessible.name: text
                            Layout.alignment: Qt.AlignHCenter
                            flat: true
                            text: "Отмена"
                            onClicked: view.face.cancelPrompt()
                        }
                    }

                    // Made afresh each time the call rings in; the keyboard
                    // comes to its answer as the face shows.
                    Loader {
                        Layout.fillWidth: true
                        active: view.face.showsSlider
                        visible: active
                        focus: true
                        // qmllint disable unqualified
                        sourceComponent: ClassicCallSlider {
                            colors: view.colors
                            still: view.face.reduced || !view.face.sceneActive
                            reduced: view.face.reduced
                            onAccepted: view.face.ask()
                            onDeclined: view.face.end()
                        }
                        // qmllint enable unqualified
                    }

                    RowLayout {
                        objectName: "call-controls"
                        Layout.fillWidth: true
                        visible: view.face.showsRow
                        spacing: 8

                        ClassicCallRound {
                            objectName: "call-mute"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            visible: view.face.showsMute
                            enabled: view.face.microphoneEnabled
                            iconName: view.face.muted ? "mic.slash.fill" : "mic.fill"
                            caption: view.face.muted ? "Микрофон выкл." : "Микрофон"
                            iconColor: view.face.muted ? view.switchedIcon : view.captionTone
                            circleColor: view.face.muted ? view.captionTone : view.plainCircle
                            captionColor: view.captionTone
                            onClicked: view.face.toggleMute()
                        }
                        ClassicCallRound {
                            objectName: "call-cancel"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            visible: view.face.showsCancel
                            iconName: "xmark"
                            caption: "Отмена"
                            iconColor: view.captionTone
                            circleColor: view.plainCircle
                            captionColor: view.captionTone
                            onClicked: view.face.end()
                        }
                        ClassicCallRound {
                            objectName: "call-place"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            visible: view.face.showsCall
                            enabled: view.face.callEnabled
                            iconName: "phone.fill"
                            caption: "Позвонить"
                            iconColor: "white"
                            circleColor: ClassicVoiceLook.green
                            captionColor: view.captionTone
                            onClicked: view.face.ask()
                        }
                        ClassicCallRound {
                            objectName: "call-close"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            visible: view.face.showsClose
                            iconName: "xmark"
                            caption: "Закрыть"
                            iconColor: view.captionTone
                            circleColor: view.plainCircle
                            captionColor: view.captionTone
                            onClicked: view.face.end()
                        }
                        ClassicCallRound {
                            objectName: "call-end"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            visible: view.face.showsEnd
                            iconName: "phone.down.fill"
                            caption: "Завершить"
                            iconColor: "white"
                            circleColor: ClassicVoiceLook.red
                            captionColor: view.captionTone
                            onClicked: view.face.end()
                        }
                        ClassicCallRound {
                            objectName: "call-speaker"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            visible: view.face.showsSpeaker
                            iconName: "speaker.wave.3.fill"
                            caption: "Громкая связь"
                            accessibleValue: view.face.speakerOn ? "Включена" : "Выключена"
                            iconColor: view.face.speakerOn ? view.switchedIcon : view.captionTone
                            circleColor: view.face.speakerOn ? view.routeTone : view.plainCircle
                            captionColor: view.captionTone
                            onClicked: view.face.toggleSpeaker()
                        }
                    }

                    Button {
                        objectName: "call-open-chat"
                        Accessible.name: text
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 6
                        Layout.bottomMargin: 6
                        visible: view.face.showsChat
                        flat: true
                        text: "В чат"
                        icon.source: "qrc:/qt/qml/QEL/ChatUI/Icons/Calls/bubble.left.and.bubble.right.svg"
                        onClicked: view.face.openChat()
                    }
                    Text {
                        objectName: "call-error"
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: text !== ""
                        // The body style at the user's text size.
                        font.pixelSize: 17 * ClassicTextScale.scale
                        color: view.errorTone
                        text: view.face.error
                    }
                }
            }
        }
    }

    // The full-screen video fades in and out at the face's pace (at once
    // with reduced motion, or when the video stopped being allowed).
    Item {
        id: fullLayer
        objectName: "call-full-layer"
        anchors.fill: parent
        opacity: view.face.showsFull ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
                enabled: view.face.fullFade > 0
            NumberAnimation {
                duration: view.face.fullFade
                easing.type: Easing.InOutQuad
            }
        }

        Loader {
            anchors.fill: parent
            active: view.face.showsFull || fullLayer.visible
            // qmllint disable unqualified
            sourceComponent: ClassicCallFullVideoView {
                video: view.face.fullVideo
                fade: view.face.fullFade
            }
            // qmllint enable unqualified
        }
    }
    Loader {
        anchors.fill: parent
        active: view.face.screenViewer !== null
        // qmllint disable unqualified
        sourceComponent: ClassicCallScreenViewerView {
            screen: view.face.screenViewer
        }
        // qmllint enable unqualified
    }
}
