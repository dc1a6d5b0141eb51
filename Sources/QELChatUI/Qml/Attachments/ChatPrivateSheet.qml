import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// A sheet's root: its content takes touches only while the app is in
// front; otherwise an opaque cover with "QEL" hides it. No swipe back of
// the page under it starts on it.
Item {
    id: sheet

    default property alias content: slot.data
    // Whether the app is in front; the application state unless set (read
    // through a plain value: the lint's type data lacks the state member).
    readonly property var application: Qt.application
    property bool active: application ? application.state === Qt.ApplicationActive : false

    // A swipe back of the page under the sheet never starts on it: a
    // stroke or a drag to the right stays with what the sheet shows.
    ChatSwipeRegion.excluding: true

    // The keyboard is the sheet's while it is up: it takes the focus unless
    // its content took it already; Tab and Backtab go round its own
    // controls and never out to the screen under it (a popup the sheet opens
    // over the window may take it); and the focus goes back to where it was
    // when the sheet goes. A sheet that is a popup's content leaves all this
    // to its popup (`keyboard` false).
    property bool keyboard: true
    focus: keyboard
    property Item before: null
    property Item last: null
    // The window's layer of popups: the focus in a popup over the window
    // has not left the sheet's keeping.
    readonly property Item popupLayer: Overlay.overlay
    Component.onCompleted: {
        if (!sheet.keyboard) return;
        const at = sheet.Window.activeFocusItem;
        if (!sheet.inside(at)) {
            sheet.before = at;
            sheet.forceActiveFocus();
        }
    }
    Component.onDestruction: if (sheet.before !== null) sheet.before.forceActiveFocus()
    Connections {
        target: sheet.Window.window
        enabled: sheet.keyboard
        function onActiveFocusItemChanged() {
            const at = sheet.Window.activeFocusItem;
            if (at === null || sheet.inside(at)) {
                sheet.last = at;
                return;
            }
            for (let up = at; up !== null; up = up.parent) {
                if (up === sheet.popupLayer) return;
            }
            const from = sheet.last;
            if (from === null || !sheet.visible) return;
            sheet.round(from.nextItemInFocusChain(true) === at);
        }
    }

    function inside(item: Item): bool {
        for (let at = item; at !== null; at = at.parent) {
            if (at === sheet) return true;
        }
        return false;
    }
    // To the sheet's first control, or its last one.
    function round(forward: bool) {
        const own = [];
        for (let at = sheet.nextItemInFocusChain(true); at !== null && at !== sheet && sheet.inside(at)
             && own.indexOf(at) < 0 && own.length < 256; at = at.nextItemInFocusChain(true)) {
            own.push(at);
        }
        const next = own.length === 0 ? sheet : forward ? own[0] : own[own.length - 1];
        next.forceActiveFocus(Qt.TabFocusReason);
    }

    Item {
        id: slot
        anchors.fill: parent
        enabled: sheet.active
    }
    ClassicAccessibleCover {
        target: slot
        covered: !sheet.active
    }

    Rectangle {
        objectName: "private-sheet-cover"
        anchors.fill: parent
        visible: !sheet.active
        color: Qt.rgba(0.07, 0.14, 0.23, 1)
        Text {
            anchors.centerIn: parent
            text: "QEL"
            color: "white"
            font.pixelSize: 34 * ClassicTextScale.scale
            font.bold: true
        }
        MouseArea { anchors.fill: parent }
    }
}
