import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The voice part of a message bubble, drawn from `bubble`. Its title, time
// and kept place are read by a screen reader as well as its buttons.
ColumnLayout {
    id: root

    required property ClassicNoteBubble bubble
    property classicPalette colors: ClassicTheme.day

    spacing: 6

    RowLayout {
        spacing: 10

        AbstractButton {
            id: play
            objectName: "note-play"
            implicitWidth: 44
            implicitHeight: 44
            enabled: root.bubble.playEnabled
            text: root.bubble.playLabel
            Accessible.name: root.bubble.playLabel
            onClicked: root.bubble.tapPlay()
            // Pressed by Return as by Space.
            Keys.onReturnPressed: play.clicked()
            Keys.onEnterPressed: play.clicked()
            contentItem: Text {
                textFormat: Text.PlainText
                text: root.bubble.playIcon === "pause" ? "❚❚" : "▶"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Qt.rgba(34 / 255, 21 / 255, 3 / 255, 1)
            }
            background: Rectangle {
                radius: width / 2
                color: Qt.rgba(1, 180 / 255, 84 / 255, play.enabled ? 1 : 0.56)
            }
        }

        ColumnLayout {
            spacing: 4
            Text {
                objectName: "note-title"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: ClassicNoteLabels.label("voiceNote")
                font.pixelSize: 17 * ClassicTextScale.scale
                color: root.colors.ink
            }
            Text {
                objectName: "note-position"
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: root.bubble.time
                font.pixelSize: 12 * ClassicTextScale.scale
                font.family: "monospace"
                color: root.colors.tone(0x43566B, 0xCAD7E7)
            }
        }

        AbstractButton {
            id: speed
            objectName: "note-speed"
            implicitWidth: Math.max(44, speed.contentItem.implicitWidth + 16)
            // At least 32 high, and as high as its caption.
            implicitHeight: Math.max(32, speed.contentItem.implicitHeight)
            text: root.bubble.speedLabel
            Accessible.name: root.bubble.speedLabel
            onClicked: root.bubble.cycleSpeed()
            // Pressed by Return as by Space.
            Keys.onReturnPressed: speed.clicked()
            Keys.onEnterPressed: speed.clicked()
            contentItem: Text {
                textFormat: Text.PlainText
                text: root.bubble.speed
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 12 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                color: root.colors.tone(0x152439, 0xE9EEF7)
            }
            background: Rectangle {
                radius: height / 2
                color: root.colors.tone(0xE3EBF2, 0x22334A)
            }
        }
    }

    // The slider has no label: its track and knob are what show it, so both
    // stand out at 3:1 from either bubble (the peer's and one's own) in
    // both looks; the played part of the track is in the accent.
    Slider {
        id: seek
        objectName: "note-slider"
        visible: root.bubble.sliderShown
        Layout.maximumWidth: 230
        Layout.fillWidth: true
        from: 0
        to: Math.max(root.bubble.length, 0.001)
        value: root.bubble.sliderValue
        Accessible.name: ClassicNoteLabels.label("place")
        // Read out as the value: the time of the place, not its seconds.
        property string accessibleValue: root.bubble.sliderText
        onMoved: root.bubble.slide(value)
        onPressedChanged: root.bubble.setDragging(pressed)

        background: Rectangle {
            objectName: "note-slider-track"
            x: seek.leftPadding
            y: seek.topPadding + (seek.availableHeight - height) / 2
            implicitWidth: 200
            implicitHeight: 4
            width: seek.availableWidth
            height: implicitHeight
            radius: 2
            color: root.colors.tone(0x5F7389, 0x7A8CA1)

            Rectangle {
                width: seek.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: root.colors.accent
            }
        }
        handle: Rectangle {
            objectName: "note-slider-knob"
            x: seek.leftPadding + seek.visualPosition * (seek.availableWidth - width)
            y: seek.topPadding + (seek.availableHeight - height) / 2
            implicitWidth: 20
            implicitHeight: 20
            radius: 10
            color: seek.pressed ? Qt.darker(root.colors.accent, 1.15) : root.colors.accent
            border.width: seek.visualFocus ? 2 : 0
            border.color: root.colors.ink
        }
    }

    AbstractButton {
        objectName: "note-series"
        visible: root.bubble.sliderShown
        id: series
        // At least 32 high, and as high as its caption.
        implicitHeight: Math.max(32, series.contentItem.implicitHeight)
        implicitWidth: series.contentItem.implicitWidth
        text: ClassicNoteLabels.label("series")
        Accessible.name: ClassicNoteLabels.label("series")
        property string accessibleValue: root.bubble.seriesValue
        onClicked: root.bubble.toggleSeries()
        // Pressed by Return as by Space.
        Keys.onReturnPressed: series.clicked()
        Keys.onEnterPressed: series.clicked()
        contentItem: RowLayout {
            spacing: 6
            Text {
                textFormat: Text.PlainText
                text: root.bubble.seriesOn ? "●" : "○"
                font.pixelSize: 12 * ClassicTextScale.scale
                color: root.colors.tone(0x005E78, 0x87E6F5)
            }
            Text {
                textFormat: Text.PlainText
                text: ClassicNoteLabels.label("series")
                font.pixelSize: 12 * ClassicTextScale.scale
                color: root.colors.tone(0x152439, 0xE9EEF7)
            }
        }
        background: Item {}
    }

    ColumnLayout {
        visible: root.bubble.offerShown
        spacing: 4
        Text {
            objectName: "note-offer"
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: root.bubble.offer
            font.pixelSize: 12 * ClassicTextScale.scale
            color: root.colors.tone(0x43566B, 0xCAD7E7)
        }
        RowLayout {
            spacing: 14
            Button {
                objectName: "note-resume"
                flat: true
                text: ClassicNoteLabels.label("resume")
                font.pixelSize: 12 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                enabled: root.bubble.enabled
                onClicked: root.bubble.resumeKept()
            }
            Button {
                objectName: "note-from-start"
                flat: true
                text: ClassicNoteLabels.label("restart")
                font.pixelSize: 12 * ClassicTextScale.scale
                font.weight: Font.DemiBold
                enabled: root.bubble.enabled
                onClicked: root.bubble.fromStart()
            }
        }
    }
}
