import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The composer's round attach button with the ion glyph: the resting fill,
// the pressed fill over it (no animation with reduced motion) and the
// glyph of three orbits, a core and a plus.
Button {
    id: attach

    required property bool night
    property bool reduceMotion: false
    property classicPalette colors: ClassicTheme.palette(night)
    readonly property color glyph: colors.tone(0x005E78, 0x87E6F5)

    signal open()

    objectName: "conversation-attach"
    implicitWidth: 56
    implicitHeight: 56
    padding: 0
    // A press takes the keyboard focus from the composer's field before the
    // chooser is asked for.
    focusPolicy: Qt.StrongFocus
    Accessible.name: "Добавить вложение"
    onClicked: attach.open()

    background: Rectangle {
        radius: 14
        color: attach.colors.tone(0xE3EBF2, 0x22334A)
        Rectangle {
            objectName: "conversation-attach-pressed"
            anchors.fill: parent
            radius: 14
            color: attach.colors.tone(0xB7D9EF, 0x315770)
            opacity: attach.down ? 1 : 0
            Behavior on opacity {
                enabled: !attach.reduceMotion
                NumberAnimation { duration: 150; easing.type: Easing.OutQuad }
            }
        }
    }

    contentItem: Item {
        Item {
            objectName: "conversation-attach-glyph"
            x: (parent.width - width) / 2 - 2
            y: (parent.height - height) / 2 + 1
            width: 30
            height: 30
            Accessible.ignored: true
            // Three orbits: ellipses of 22 × 9.2 about the centre, turned
            // by 0°, 60° and 120°.
            Canvas {
                objectName: "conversation-attach-orbits"
                anchors.fill: parent
                property color tint: attach.glyph
                onTintChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = tint
                    ctx.lineWidth = 1.45
                    for (const angle of [0, 60, 120]) {
                        ctx.save()
                        ctx.translate(width / 2, height / 2)
                        ctx.rotate(angle * Math.PI / 180)
                        ctx.beginPath()
                        ctx.ellipse(-11, -4.6, 22, 9.2)
                        ctx.stroke()
                        ctx.restore()
                    }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 4.7
                height: 4.7
                radius: 2.35
                color: attach.glyph
            }
            Item {
                x: parent.width / 2 + 12.5 - 4.5
                y: parent.height / 2 - 10.5 - 4.5
                width: 9
                height: 9
                Rectangle { x: 1.5 - 1.1; y: 4.5 - 1.1; width: 6 + 2.2; height: 2.2; radius: 1.1; color: attach.glyph }
                Rectangle { x: 4.5 - 1.1; y: 1.5 - 1.1; width: 2.2; height: 6 + 2.2; radius: 1.1; color: attach.glyph }
            }
        }
    }
}
