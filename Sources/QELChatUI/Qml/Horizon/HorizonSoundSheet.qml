import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The sound sheet of the My data screen: the sound's name, a position
// slider with the two times, previous, 15 s back, play or pause, 15 s
// forward and next, the speed picker, the player's problem and a progress
// indicator while the desk fetches. It loads the desk's sound when it
// appears and stops the player when it goes away.
Item {
    id: sheet

    required property ClassicHorizonDesk desk
    required property HorizonPlayer player
    property classicPalette colors: ClassicTheme.day
    // The sheet's own icons: they show without any emoji font.
    readonly property string icons: "qrc:/qt/qml/QEL/ChatUI/Icons/Horizon/"

    objectName: "horizon-sound-sheet"
    // The sheet's controls draw in the sheet's own look, which turns with the
    // screen's: what the dialog around it hands down is not passed on again
    // when the look changes.
    palette.window: sheet.colors.surface
    palette.windowText: sheet.colors.ink
    palette.base: sheet.colors.surface
    palette.text: sheet.colors.ink
    palette.button: sheet.colors.fill
    palette.buttonText: sheet.colors.ink
    palette.mid: sheet.colors.border
    implicitWidth: 390
    implicitHeight: column.implicitHeight + 48

    Component.onCompleted: sheet.player.attach(sheet.desk)
    Component.onDestruction: sheet.player.detach()

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 24
        spacing: 20

        ClassicToolIcon {
            objectName: "horizon-sound-mark"
            Layout.alignment: Qt.AlignHCenter
            // A fixed 44, not a text style.
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            source: sheet.icons + "waveform.svg"
            color: sheet.colors.accent
            Accessible.ignored: true
        }

        Label {
            objectName: "horizon-sound-name"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: sheet.player.name
            font.pixelSize: 17 * ClassicTextScale.scale
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: sheet.colors.ink
        }

        Slider {
            id: slider
            objectName: "horizon-sound-slider"
            // Named by the sound it moves through.
            Accessible.name: sheet.player.name
            Layout.fillWidth: true
            from: 0
            to: sheet.player.sliderTo
            value: sheet.player.position
            // Its groove and its handle's ring are all that show it on the
            // sheet: both in the outline tone (3:1 in both looks), the part
            // played in the accent.
            palette.midlight: sheet.colors.outline
            palette.mid: sheet.colors.outline
            palette.dark: sheet.colors.accent
            onMoved: sheet.player.seek(slider.value)
            // Let go, the handle shows where the player stands, whether or
            // not the player took the place asked (nothing loaded takes none).
            onPressedChanged: {
                if (!slider.pressed) slider.value = Qt.binding(() => sheet.player.position)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "horizon-sound-position"
                textFormat: Text.PlainText
                text: sheet.player.positionText
                font.pixelSize: 12 * ClassicTextScale.scale
                font.family: "monospace"
                color: sheet.colors.muted
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "horizon-sound-length"
                textFormat: Text.PlainText
                text: sheet.player.lengthText
                font.pixelSize: 12 * ClassicTextScale.scale
                font.family: "monospace"
                color: sheet.colors.muted
            }
        }

        // The five controls in the title-2 style, 26 apart and centred as
        // one row; at a large text size they wrap onto the next line rather
        // than run past the sheet. Each stands as tall as the play button,
        // its mark centred on the row. The 26 lies between the marks: the
        // buttons add no padding beside them.
        Flow {
            id: controls
            objectName: "horizon-sound-controls"
            readonly property real rowWidth: previousButton.implicitWidth + backButton.implicitWidth + playButton.implicitWidth +
                                             forwardButton.implicitWidth + nextButton.implicitWidth + 4 * controls.spacing
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(column.width, controls.rowWidth)
            spacing: 26

            ToolButton {
                id: previousButton
                horizontalPadding: 0
                height: playButton.implicitHeight
                objectName: "horizon-sound-previous"
                text: HorizonLabels.label("previous")
                display: AbstractButton.IconOnly
                icon.source: sheet.icons + "backward.end.fill.svg"
                // The title-2 size at the user's text size, as the jumps beside it.
                icon.width: 22 * ClassicTextScale.scale
                icon.height: 22 * ClassicTextScale.scale
                icon.color: sheet.colors.ink
                enabled: sheet.player.previousEnabled
                Accessible.name: HorizonLabels.label("previous")
                onClicked: sheet.player.previous()
            }
            ToolButton {
                id: backButton
                horizontalPadding: 0
                height: playButton.implicitHeight
                objectName: "horizon-sound-back"
                text: "↺15"
                font.pixelSize: 22 * ClassicTextScale.scale
                Accessible.name: HorizonLabels.label("back")
                onClicked: sheet.player.back()
            }
            ToolButton {
                id: playButton
                horizontalPadding: 0
                objectName: "horizon-sound-play"
                text: sheet.player.playLabel
                display: AbstractButton.IconOnly
                icon.source: sheet.icons + (sheet.player.playing ? "pause.fill.svg" : "play.fill.svg")
                // A fixed 58, larger than the marks beside it.
                icon.width: 58
                icon.height: 58
                icon.color: sheet.colors.ink
                Accessible.name: sheet.player.playLabel
                onClicked: sheet.player.toggle()
            }
            ToolButton {
                id: forwardButton
                horizontalPadding: 0
                height: playButton.implicitHeight
                objectName: "horizon-sound-forward"
                text: "15↻"
                font.pixelSize: 22 * ClassicTextScale.scale
                Accessible.name: HorizonLabels.label("forward")
                onClicked: sheet.player.forward()
            }
            ToolButton {
                id: nextButton
                horizontalPadding: 0
                height: playButton.implicitHeight
                objectName: "horizon-sound-next"
                text: HorizonLabels.label("next")
                display: AbstractButton.IconOnly
                icon.source: sheet.icons + "forward.end.fill.svg"
                // The title-2 size at the user's text size, as the jumps beside it.
                icon.width: 22 * ClassicTextScale.scale
                icon.height: 22 * ClassicTextScale.scale
                icon.color: sheet.colors.ink
                enabled: sheet.player.nextEnabled
                Accessible.name: HorizonLabels.label("next")
                onClicked: sheet.player.next()
            }
        }

        // Four equal segments while the widest label fits one; at a larger
        // text size each segment is as wide as its label, the room left
        // shared out among them, so no label is cut.
        TabBar {
            id: speeds
            objectName: "horizon-sound-speed"
            // Measured on the column: the bar's own width follows the tabs'.
            readonly property real room: column.width - speeds.leftPadding - speeds.rightPadding -
                                         Math.max(speeds.count - 1, 0) * speeds.spacing
            readonly property real share: speeds.count > 0 ? speeds.room / speeds.count : 0
            readonly property var labelWidths: {
                const widths = [];
                for (let i = 0; i < speeds.count; ++i) {
                    const tab = speeds.itemAt(i);
                    widths.push(tab ? tab.implicitWidth : 0);
                }
                return widths;
            }
            readonly property bool even: speeds.labelWidths.every(w => w <= speeds.share)
            readonly property real spare: speeds.count > 0
                                          ? Math.max(0, speeds.room - speeds.labelWidths.reduce((a, w) => a + w, 0)) / speeds.count
                                          : 0
            Layout.fillWidth: true
            Accessible.name: HorizonLabels.label("speed")
            currentIndex: sheet.player.speed
            // qmllint disable unqualified
            Repeater {
                model: sheet.player.speedLabels
                TabButton {
                    id: speedButton
                    required property string modelData
                    required property int index
                    objectName: "horizon-sound-speed-" + index
                    width: speeds.even ? speeds.share : speedButton.implicitWidth + speeds.spare
                    text: modelData
                    onClicked: sheet.player.setSpeed(index)
                    // Chosen by Return as by Space.
                    Keys.onReturnPressed: speedButton.clicked()
                    Keys.onEnterPressed: speedButton.clicked()
                }
            }
            // qmllint enable unqualified
        }

        Label {
            objectName: "horizon-sound-problem"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: sheet.player.problem !== ""
            text: sheet.player.problem
            font.pixelSize: 13 * ClassicTextScale.scale
            wrapMode: Text.Wrap
            color: sheet.colors.muted
        }

        BusyIndicator {
            objectName: "horizon-sound-busy"
            Layout.alignment: Qt.AlignHCenter
            running: sheet.player.busy
            visible: running
        }
    }
}
