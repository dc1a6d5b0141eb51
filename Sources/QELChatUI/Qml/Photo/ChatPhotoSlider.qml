import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// One colour slider: the level's title, a slider over −100…100 and the
// level's value. The slider shows the draft's live colour; a drag is one
// slide of the draft (begun on press, ended on release), so the whole drag
// is one undo step; a move without a drag (keys, assistive technology) is
// a step of its own.
//
// Object names: photo-level-N (the slider; N 0 brightness, 1 contrast,
// 2 saturation), photo-level-title-N and photo-level-value-N (texts).
RowLayout {
    id: row

    required property ChatPhotoDraft draft
    required property int level
    property classicPalette colors: ClassicTheme.day

    readonly property string title: ChatPhotoEditorRules.levels[row.level] ?? ""
    readonly property int value: [row.draft.brightness, row.draft.contrast, row.draft.saturation][row.level] ?? 0

    spacing: 8
    Layout.minimumHeight: 40

    Text {
        objectName: "photo-level-title-" + row.level
        textFormat: Text.PlainText
        Layout.preferredWidth: 108
        text: row.title
        maximumLineCount: 1
        font.pixelSize: 13 * ClassicTextScale.scale
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8 * ClassicTextScale.scale
        color: row.colors.ink
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Slider {
        id: slider
        objectName: "photo-level-" + row.level
        Layout.fillWidth: true
        from: -100
        to: 100
        stepSize: 1
        value: row.value
        Accessible.name: row.title

        // The track in the outline tone (it alone shows where the slider
        // runs: 3:1 on the sheet in both looks), filled in the accent tone
        // from the middle (no change) to the thumb.
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            implicitWidth: 160
            implicitHeight: 4
            width: slider.availableWidth
            height: implicitHeight
            radius: 2
            color: row.colors.outline

            Rectangle {
                x: Math.min(0.5, slider.visualPosition) * parent.width
                width: Math.abs(slider.visualPosition - 0.5) * parent.width
                height: parent.height
                radius: 2
                color: row.colors.tone(0x005E78, 0x87E6F5)
            }
        }
        // The thumb is the sheet's own colour in the light look, marked out
        // by its ring in the outline tone; in the dark look its light fill.
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            implicitWidth: 24
            implicitHeight: 24
            radius: 12
            color: row.colors.tone(0xFFFFFF, 0xE9EEF7)
            border.width: 1
            border.color: row.colors.outline
        }

        onPressedChanged: {
            if (slider.pressed) {
                row.draft.beginSlide();
            } else {
                row.draft.endSlide();
                slider.value = Qt.binding(() => row.value);
            }
        }
        onMoved: {
            // Once undo or a filter chip has committed the slide under the
            // finger, the rest of that drag (its release included, which Qt
            // reports as a move back to the finger) writes nothing.
            if (!slider.pressed || row.draft.isSliding)
                row.draft.slide(row.title, ChatPhotoEditorRules.levelValue(slider.value));
            // Back to what the draft holds: the whole number it took, or
            // the old value when it refused.
            slider.value = Qt.binding(() => row.value);
        }
        // A value written from outside, with no drag and no move: assistive
        // technology's increment, decrement or value. It is a step of its
        // own like a key's, and the slider goes back to what the draft holds.
        onValueChanged: {
            if (slider.pressed || slider.value === row.value) return;
            row.draft.slide(row.title, ChatPhotoEditorRules.levelValue(slider.value));
            slider.value = Qt.binding(() => row.value);
        }
    }

    Text {
        objectName: "photo-level-value-" + row.level
        textFormat: Text.PlainText
        Layout.preferredWidth: 40
        horizontalAlignment: Text.AlignRight
        text: row.value
        font.pixelSize: 13 * ClassicTextScale.scale
        color: row.colors.tone(0x43566B, 0xCAD7E7)
        Accessible.ignored: true
    }
}
