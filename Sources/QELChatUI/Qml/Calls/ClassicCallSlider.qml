import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The incoming call's slider: the prompt, a capsule with the decline cap
// "|0⟩" on the left, the accept cap "|1⟩" on the right and the photon on
// its wave between them, and the hint row. Dragging the photon 0.7 of the
// travel towards a cap, or tapping a cap, calls `accepted` or `declined`.
//
// Object names: "call-slider", "call-slider-prompt", "call-slider-decline",
// "call-slider-accept", "call-slider-grip", "call-slider-wave",
// "call-slider-clock" (the wave's frames), "call-slider-hints".
Column {
    id: slider
    objectName: "call-slider"

    property classicPalette colors: ClassicTheme.day
    // Reduce motion, or a scene that is not active: the wave stands still.
    property bool still: false
    // Reduce motion: the photon jumps back instead of easing back.
    property bool reduced: false
    signal accepted()
    signal declined()

    readonly property ClassicCallSliderRule rule: rule
    readonly property real travelPoints: rule.travel
    // The drag as drawn: the finger's while it drags, then eased back to 0.
    property real shownDragging: rule.dragging
    readonly property real p: rule.progressOf(slider.shownDragging)

    Behavior on shownDragging {
        enabled: rule.returning
        NumberAnimation {
            duration: rule.returnDuration
            easing.type: Easing.InOutQuad
        }
    }

    spacing: 10
    // The wave's time starts when the slider comes on screen.
    Component.onCompleted: rule.epoch = Date.now()
    onPChanged: wave.requestPaint()

    ClassicCallSliderRule {
        id: rule
        trackWidth: track.width
        still: slider.still
        reduced: slider.reduced
        onAccepted: slider.accepted()
        onDeclined: slider.declined()
    }

    Text {
        objectName: "call-slider-prompt"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        anchors.horizontalCenter: parent.horizontalCenter
        font.pixelSize: 17 * ClassicTextScale.scale
        color: slider.colors.tone(0x43566B, 0xCAD7E7)
        text: "выберите состояние"
    }

    Item {
        id: track
        width: slider.width
        height: 64

        // The capsule; the caps are the parts of it they occupy, cut to its
        // round ends and straight where they meet the middle.
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: slider.colors.tone(0xFFFFFF, 0x142032)

            AbstractButton {
                objectName: "call-slider-decline"
                width: track.width * 0.26
                height: parent.height
                text: "|0⟩"
                Accessible.name: "Отклонить"
                background: ClassicRoundedFill {
                    shape: Qt.rect(0, 0, track.width, track.height)
                    radius: track.height / 2
                    color: ClassicVoiceLook.red
                    veil: Qt.rgba(1, 1, 1, 0.32 * Math.max(-slider.p, 0))
                }
                contentItem: Text {
                    text: "|0⟩"
                    font.family: "serif"
                    font.pixelSize: 29
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: rule.tapDecline()
            }
            // The slider's first control for the keyboard: it is on the
            // answer as the call rings in, the decline one Backtab away.
            AbstractButton {
                objectName: "call-slider-accept"
                focus: true
                x: track.width - width
                width: track.width * 0.26
                height: parent.height
                text: "|1⟩"
                Accessible.name: "Принять"
                background: ClassicRoundedFill {
                    shape: Qt.rect(width - track.width, 0, track.width, track.height)
                    radius: track.height / 2
                    color: ClassicVoiceLook.green
                    veil: Qt.rgba(1, 1, 1, 0.32 * Math.max(slider.p, 0))
                }
                contentItem: Text {
                    text: "|1⟩"
                    font.family: "serif"
                    font.pixelSize: 29
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: rule.tapAccept()
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: slider.colors.tone(0xB6C6D5, 0x293A51)
        }

        Canvas {
            id: wave
            objectName: "call-slider-wave"
            anchors.fill: parent
            Accessible.ignored: true
            onPaint: {
                const ctx = getContext("2d");
                const w = width;
                const h = height;
                ctx.reset();
                const light = !slider.colors.night;
                const t = rule.time;
                const m = 0.26 * w + 10;
                const gradient = ctx.createLinearGradient(m, 0, w - m, 0);
                for (const at of [0, 0.25, 0.5, 0.75, 1]) gradient.addColorStop(at, rule.color(at, light, slider.p));
                const lines = [[true, 1.3, 110 / 255], [false, 2, 1]];
                for (const line of lines) {
                    const points = rule.wave(w, h, slider.p, t, line[0]);
                    ctx.globalAlpha = line[2];
                    ctx.lineWidth = line[1];
                    ctx.strokeStyle = gradient;
                    ctx.beginPath();
                    ctx.moveTo(points[0].x, points[0].y);
                    for (let i = 1; i < points.length; ++i) ctx.lineTo(points[i].x, points[i].y);
                    ctx.stroke();
                }
                ctx.globalAlpha = 1;
                const q = 0.5 + 0.5 * Math.sin(Math.PI * t);
                const c = 0.72 * h;
                const cx = w / 2 + 0.37 * w * slider.p;
                const cy = h / 2;
                const halo = rule.color(0.5, light, slider.p);
                ctx.globalAlpha = (55 + 60 * q) / 255;
                ctx.fillStyle = halo;
                ctx.beginPath();
                ctx.arc(cx, cy, c * (1.18 + 0.16 * q) / 2, 0, 2 * Math.PI);
                ctx.fill();
                ctx.globalAlpha = 1;
                ctx.fillStyle = "white";
                ctx.beginPath();
                ctx.arc(cx, cy, c / 2, 0, 2 * Math.PI);
                ctx.fill();
                ctx.fillStyle = Qt.rgba(217 / 255, 111 / 255, 10 / 255, 1);
                ctx.beginPath();
                ctx.arc(cx, cy, 0.15 * c, 0, 2 * Math.PI);
                ctx.fill();
            }
        }
        Connections {
            target: rule
            function onChanged() { wave.requestPaint(); }
        }
        Timer {
            objectName: "call-slider-clock"
            interval: rule.frameInterval
            repeat: true
            triggeredOnStart: true
            running: !slider.still && slider.visible
            onTriggered: rule.tick(Date.now())
        }

        Item {
            id: grip
            objectName: "call-slider-grip"
            width: 0.936 * track.height
            height: track.height
            x: track.width / 2 + slider.p * slider.travelPoints - width / 2
            Accessible.ignored: true

            DragHandler {
                id: drag
                target: null
                xAxis.enabled: true
                yAxis.enabled: false
                dragThreshold: 0
                property real lastX: 0
                // How the running drag ended: 0 not yet, 1 released, 2 taken
                // away (the page scrolling instead, any other grab). A
                // release lets go of the grab, a drag taken away loses it,
                // and either says "no longer active" first and may say
                // "canceled" after; so the first change of the grab decides,
                // and the end is settled once the event is through.
                property int ending: 0
                onTranslationChanged: if (active) {
                    lastX = translation.x;
                    rule.move(translation.x);
                }
                onGrabChanged: (transition, point) => {
                    if (ending !== 0) return;
                    if (transition === PointerDevice.UngrabExclusive) ending = 1;
                    else if (transition === PointerDevice.CancelGrabExclusive) ending = 2;
                }
                onActiveChanged: {
                    if (active) {
                        ending = 0;
                        return;
                    }
                    settle.restart();
                }
            }
            // Settles the end on the next turn of the event loop: only a
            // release chooses; otherwise the photon just goes back.
            Timer {
                id: settle
                interval: 0
                onTriggered: {
                    if (drag.ending === 1) rule.release(drag.lastX);
                    else rule.cancel();
                }
            }
        }
    }

    Row {
        objectName: "call-slider-hints"
        width: slider.width
        Accessible.ignored: true
        Text {
            width: parent.width / 2
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 15 * ClassicTextScale.scale
            color: slider.colors.tone(0x43566B, 0xCAD7E7)
            text: "← отклонить"
        }
        Text {
            width: parent.width / 2
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 15 * ClassicTextScale.scale
            color: slider.colors.tone(0x43566B, 0xCAD7E7)
            text: "принять →"
        }
    }
}
