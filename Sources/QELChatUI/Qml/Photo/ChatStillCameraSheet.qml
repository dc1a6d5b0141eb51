import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The camera sheet: the live picture over the whole sheet, cancel and the
// shutter below it. It opens the camera when shown and only calls the
// camera's operations; the one report goes to the conversation through the
// camera's callback, which closes the sheet.
Rectangle {
    id: sheet

    required property ChatStillCamera camera
    property classicPalette colors: ClassicTheme.day

    objectName: "photo-camera"
    color: sheet.colors.tone(0x0B1421, 0x000000)
    // A swipe back of the page under the sheet never starts on it.
    ChatSwipeRegion.excluding: true
    // The keyboard stays with the sheet: a field under it (the
    // conversation's composer) takes no key while it is up.
    Component.onCompleted: {
        sheet.forceActiveFocus();
        sheet.camera.open();
    }
    // Escape is the cancel, as the bar's cancel is: not while a shot is
    // being prepared.
    Keys.onEscapePressed: event => {
        event.accepted = true;
        if (!sheet.camera.shooting) sheet.camera.cancel();
    }

    ClassicCallPictureItem {
        objectName: "photo-camera-preview"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.top
        // qmllint disable type
        image: sheet.camera.preview
        // qmllint enable type
        Accessible.role: Accessible.Graphic
        Accessible.name: ChatPhotoLabels.label("camera")
    }

    Rectangle {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 112
        color: sheet.colors.tone(0x0B1421, 0x000000)

        ChatPhotoWord {
            objectName: "photo-camera-cancel"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            // The bar is dark in both looks: the word takes the dark
            // look's accent to be read on it.
            colors: ClassicTheme.night
            text: ChatPhotoLabels.label("cameraCancel")
            enabled: !sheet.camera.shooting
            onClicked: sheet.camera.cancel()
        }

        AbstractButton {
            id: shutter
            objectName: "photo-camera-shutter"
            anchors.centerIn: parent
            width: 72
            height: 72
            enabled: sheet.camera.ready && !sheet.camera.shooting
            Accessible.role: Accessible.Button
            Accessible.name: ChatPhotoLabels.label("shoot")
            onClicked: sheet.camera.shoot()

            background: Rectangle {
                radius: width / 2
                color: "transparent"
                border.width: 4
                border.color: sheet.colors.tone(0xFFFFFF, 0xFFFFFF)
                opacity: shutter.enabled ? 1 : 0.4

                Rectangle {
                    anchors.centerIn: parent
                    width: parent.width - 14
                    height: parent.height - 14
                    radius: width / 2
                    color: shutter.down ? sheet.colors.tone(0xC8CDD3, 0xC8CDD3) : sheet.colors.tone(0xFFFFFF, 0xFFFFFF)
                }
            }
        }

        BusyIndicator {
            objectName: "photo-camera-busy"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            running: sheet.camera.shooting
            visible: sheet.camera.shooting
        }
    }
}
