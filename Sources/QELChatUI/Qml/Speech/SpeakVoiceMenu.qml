import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The voice menu over `voices`: a button, the loading row, the menu of
// voices, the empty text or the failure with a retry.
Item {
    id: root

    required property ClassicSpeakVoiceList voices
    property bool automatic: false
    property classicPalette colors: ClassicTheme.day

    // Which of the rows below shows. The list may go before the menu does
    // (its page closing): then the menu reads as idle.
    readonly property int shown: {
        switch (root.voices?.menuState ?? "idle") {
        case "idle": return root.automatic ? 1 : 0
        case "loading": return 1
        case "voices": return 2
        case "empty": return 3
        default: return 4
        }
    }
    implicitWidth: root.shown === 0 ? showButton.implicitWidth : root.shown === 1 ? loadingRow.implicitWidth
                 : root.shown === 2 ? menuButton.implicitWidth : root.shown === 3 ? emptyText.implicitWidth
                 : failureRow.implicitWidth
    implicitHeight: root.shown === 0 ? showButton.implicitHeight : root.shown === 1 ? loadingRow.implicitHeight
                  : root.shown === 2 ? menuButton.implicitHeight : root.shown === 3 ? emptyText.implicitHeight
                  : failureRow.implicitHeight
    // Loads (with `automatic`) when the menu comes on screen, not when it is
    // made inside a hidden panel.
    function arrive() {
        if (root.visible && root.voices) root.voices.appeared(root.automatic)
    }
    Component.onCompleted: root.arrive()
    onVisibleChanged: arriving.restart()

    Timer {
        id: arriving
        interval: 0
        onTriggered: root.arrive()
    }

    Item {
        id: content
        anchors.fill: parent

        Button {
            id: showButton
            visible: root.shown === 0
            objectName: "speak-show-voices"
            Accessible.name: text
            flat: true
            text: ClassicSpeechLabels.label("showVoices")
            font.pixelSize: 13 * ClassicTextScale.scale
            onClicked: root.voices.reload()
        }
        RowLayout {
            id: loadingRow
            visible: root.shown === 1
            spacing: 8
            BusyIndicator {
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Text {
                objectName: "speak-voices-loading"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: ClassicSpeechLabels.label("loadingVoices")
                font.pixelSize: 13 * ClassicTextScale.scale
                color: root.colors.tone(0x152439, 0xE9EEF7)
            }
        }
        Button {
            id: menuButton
            visible: root.shown === 2
            objectName: "speak-voice"
            Accessible.name: text
            flat: true
            text: root.voices?.menuLabel ?? ""
            font.pixelSize: 13 * ClassicTextScale.scale
            // Plain text: a voice is named by the server.
            contentItem: Text {
                text: menuButton.text
                textFormat: Text.PlainText
                font: menuButton.font
                color: menuButton.palette.buttonText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
            onClicked: menu.open()
            Menu {
                id: menu
                // Body text at the user's text size for the stock controls inside
                // (a popup takes no font from the items it is declared in).
                font.pixelSize: 17 * ClassicTextScale.scale
                Repeater {
                    model: root.voices
                    delegate: MenuItem {
                        id: voiceItem
                        required property string voiceId
                        required property string name
                        required property bool selected
                        required property ClassicSpeakVoiceList list
                        objectName: "speak-voice-" + voiceId
                        text: selected ? "✓ " + name : name
                        contentItem: Text {
                            text: voiceItem.text
                            textFormat: Text.PlainText
                            font: voiceItem.font
                            color: voiceItem.palette.text
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        onTriggered: list.choose(voiceId)
                    }
                }
            }
            // While the menu is open only it is read, in the whole window.
            ClassicAccessibleCover {
                alone: menu
                covered: menu.visible
            }
        }
        Text {
            id: emptyText
            textFormat: Text.PlainText
            visible: root.shown === 3
            objectName: "speak-voices-empty"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: ClassicSpeechLabels.label("noVoices")
            font.pixelSize: 13 * ClassicTextScale.scale
            color: root.colors.tone(0x152439, 0xE9EEF7)
        }
        RowLayout {
            id: failureRow
            visible: root.shown === 4
            spacing: 12
            Text {
                objectName: "speak-voices-failure"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: root.voices?.failure ?? ""
                wrapMode: Text.Wrap
                Layout.maximumWidth: 260
                font.pixelSize: 13 * ClassicTextScale.scale
                color: root.colors.tone(0x152439, 0xE9EEF7)
            }
            Button {
                objectName: "speak-voices-retry"
                Accessible.name: text
                flat: true
                text: ClassicSpeechLabels.label("retry")
                font.pixelSize: 13 * ClassicTextScale.scale
                onClicked: root.voices.reload()
            }
        }
    }
}
