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
    Component.onCompleted: {
        full.video.setWide(width > height);
        full.forceActiveFocus();
    }
    // The view holds the keyboard while it shows (it comes in at once or
    // fades in); Tab and Backtab take it to the controls.
    onVisibleChanged: {
        if (visible) full.forceActiveFocus();
    }
    // The controls hidden take the keyboard with them: it comes back to
    // the view rather than falling to what lies under it.
    readonly property bool controlsShown: full.video.controls
    onControlsShownChanged: {
        if (!full.controlsShown && full.visible) full.forceActiveFocus();
    }
    Keys.onTabPressed: event => {
        full.step(null, true);
        event.accepted = true;
    }
    Keys.onBacktabPressed: event => {
        full.step(null, false);
        event.accepted = true;
    }

    QELTurnsModifier {
        enabled: true
    }

    // Over the face and the whole app: while it is up only the view is
    // read, in the whole window, and the keyboard is the view's.
    ClassicAccessibleCover {
        alone: full
        covered: full.visible
    }

    // The keyboard goes round the controls shown and enabled, on from
    // `from` (none: from the view itself), and never on to the call's
    // buttons under it.
    function holds(item: Item): bool {
        for (let at = item.parent; at !== null; at = at.parent) {
            if (at === full) return true;
        }
        return false;
    }
    function step(from: Item, forward: bool) {
        const start = from === null ? full : from;
        let next = start;
        for (let steps = 0; steps < 256; ++steps) {
            next = next.nextItemInFocusChain(forward);
            if (next === null || next === start) return;
            if (full.holds(next)) {
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason);
                return;
            }
        }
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
        // Within the view's margins: at a large text size the line breaks
        // rather than running past the edges.
        width: parent.width - 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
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
                id: collapse
                objectName: "call-video-collapse"
                onStepped: forward => full.step(collapse, forward)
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
                id: muteButton
                objectName: "call-full-mute"
                onStepped: forward => full.step(muteButton, forward)
                iconName: full.video.muteIcon
                label: full.video.muteLabel
                enabled: full.video.muteEnabled
                onClicked: full.video.mute()
            }
            ClassicCallFullRound {
                id: cameraButton
                objectName: "call-full-camera"
                onStepped: forward => full.step(cameraButton, forward)
                iconName: full.video.cameraIcon
                label: full.video.cameraLabel
                enabled: full.video.cameraEnabled
                onClicked: full.video.camera()
            }
            ClassicCallFullRound {
                id: switchButton
                objectName: "call-full-switch"
                onStepped: forward => full.step(switchButton, forward)
                visible: full.video.showsSwitch
                iconName: "arrow.triangle.2.circlepath.camera"
                label: "Сменить камеру"
                onClicked: full.video.switchCamera()
            }
            ClassicCallFullRound {
                id: turnButton
                objectName: "call-full-turn"
                onStepped: forward => full.step(turnButton, forward)
                visible: full.video.showsTurn
                iconName: "rotate.right"
                label: "Повернуть изображение"
                onClicked: full.video.turn()
            }
            ClassicCallFullRound {
                id: endButton
                objectName: "call-full-end"
                onStepped: forward => full.step(endButton, forward)
                iconName: "phone.down.fill"
                label: "Завершить"
                fill: ClassicVoiceLook.red
                onClicked: full.video.end()
            }
        }
    }
}
