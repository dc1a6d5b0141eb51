import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The recording panel over the composer. While the finger still holds the
// microphone button the panel lets touches through to it.
Rectangle {
    id: root

    required property ClassicNotePanel panel
    property classicPalette colors: ClassicTheme.day

    objectName: "note-panel"
    visible: root.panel.shown
    color: root.colors.tone(0xFFFFFF, 0x142032)
    // As high as its content at the user's text size.
    implicitHeight: row.implicitHeight + 14

    // Takes the touches that reach the panel once the recording is locked.
    MouseArea {
        objectName: "note-panel-guard"
        anchors.fill: parent
        enabled: root.panel.takesTouches
    }

    component PanelButton: AbstractButton {
        id: control
        property string symbol
        property color tint
        implicitWidth: 46
        implicitHeight: 46
        Accessible.name: control.text
        contentItem: Text {
            textFormat: Text.PlainText
            text: control.symbol
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: control.tint
        }
        background: Item {}
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 7
        anchors.bottomMargin: 7
        spacing: 10

        // The delete mark is the app's own icon, so that it shows without
        // any emoji font.
        AbstractButton {
            id: deleteButton
            objectName: "note-delete"
            visible: root.panel.leading === "delete"
            implicitWidth: 46
            implicitHeight: 46
            text: ClassicNoteLabels.label("delete")
            Accessible.name: deleteButton.text
            onClicked: root.panel.remove()
            contentItem: Item {
                ClassicToolIcon {
                    objectName: "note-delete-icon"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    source: "qrc:/qt/qml/QEL/ChatUI/Icons/Notes/trash.svg"
                    color: root.colors.tone(0xA1263A, 0xFF8A8A)
                }
            }
            background: Item {}
        }

        ClassicNoteMicrophoneMark {
            objectName: "note-microphone"
            visible: root.panel.leading === "microphone"
            side: 22
            color: root.colors.tone(0xA1263A, 0xFF8A8A)
            Accessible.ignored: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                // The time and the hint are elements of their own for a
                // screen reader, whenever the panel is made.
                Text {
                    id: timeText
                    objectName: "note-time"
                    textFormat: Text.PlainText
                    text: root.panel.time
                    Accessible.role: Accessible.StaticText
                    Accessible.name: timeText.text
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.family: "monospace"
                    color: root.colors.ink
                }

                Rectangle {
                    objectName: "note-level"
                    visible: root.panel.levelShown
                    Layout.fillWidth: true
                    Layout.preferredHeight: 6
                    radius: 3
                    color: root.colors.tone(0xB6C6D5, 0x293A51)
                    Accessible.ignored: true

                    Rectangle {
                        width: parent.width * root.panel.level
                        height: parent.height
                        radius: 3
                        color: root.colors.tone(0x005E78, 0x87E6F5)
                    }
                }
            }

            Text {
                id: hintText
                objectName: "note-hint"
                textFormat: Text.PlainText
                visible: root.panel.hint !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: root.panel.hint
                Accessible.role: Accessible.StaticText
                Accessible.name: hintText.text
                font.pixelSize: 13 * ClassicTextScale.scale
                color: root.colors.tone(0x43566B, 0xCAD7E7)
            }
        }

        PanelButton {
            objectName: "note-listen"
            visible: root.panel.trailing === "draft"
            text: root.panel.playLabel
            symbol: root.panel.draftPlaying ? "■" : "▶"
            tint: root.colors.tone(0x152439, 0xE9EEF7)
            onClicked: root.panel.listen()
        }

        PanelButton {
            objectName: "note-stop"
            visible: root.panel.trailing === "locked"
            text: ClassicNoteLabels.label("stop")
            symbol: "■"
            tint: root.colors.tone(0x152439, 0xE9EEF7)
            onClicked: root.panel.stop()
        }

        PanelButton {
            objectName: "note-send"
            visible: root.panel.trailing === "draft" || root.panel.trailing === "locked"
            text: ClassicNoteLabels.label("send")
            symbol: "→"
            tint: root.colors.tone(0x005E78, 0x87E6F5)
            onClicked: root.panel.sendNote()
        }

        BusyIndicator {
            objectName: "note-progress"
            visible: root.panel.trailing === "progress"
            running: visible
            implicitWidth: 32
            implicitHeight: 32
        }
    }
}
