import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The shared canvas with one contact. It only draws `view` and forwards
// input to it; it tells the view when it appears and leaves, and
// `view.dismiss` asks the conversation to close it.
//
// Object names (tests find items by them):
//   canvas-screen              this item
//   canvas-back                "К переписке"
//   canvas-title               "Совместный холст" (text)
//   canvas-peer                "@login" (text)
//   canvas-close               the close mark while a room is open ("Закрыть общий холст")
//   canvas-message             the result or failure line (text)
//   canvas-status              the room's status line (text)
//   canvas-paper               the paper ("Поле общего рисунка"), with
//     canvas-paper-notice      the notice over it (text)
//     canvas-touches           the touch surface
//   canvas-color-<n>           the colour buttons, canvas-width-<n> the pen widths
//   canvas-eraser              "Ластик" / "✓ Ластик"
//   canvas-retry               "Войти снова" after a room failure
//   canvas-invitation          the invitation block: canvas-invitation-text (text),
//                              canvas-invite, canvas-decline "Отклонить",
//                              canvas-fingerprint (text), canvas-confirm-key
//                              "Подтвердить ключ и добавить контакт", canvas-check-key
//                              "Проверить ключ контакта"
//   canvas-loading             the activity indicator before the first look-up ends
//   canvas-leave-dialog        the leave confirmation, with canvas-leave-title (text), canvas-leave-confirm and
//                              canvas-leave-cancel "Отмена"
Rectangle {
    id: screen
    objectName: "canvas-screen"

    required property ClassicSharedCanvasView view
    property classicPalette colors: ClassicTheme.day

    color: screen.colors.surface

    // The keyboard stays with the canvas: a field under it (the
    // conversation's composer) takes no key while it is up.
    Component.onCompleted: {
        screen.forceActiveFocus();
        screen.view.appear();
    }
    Component.onDestruction: if (screen.view) screen.view.disappear()

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12
        enabled: !screen.view.busy

        // The back button, the title with the login, and the close mark in
        // one row; when the back button and the title's longest word no
        // longer fit beside each other (a large text size), the back button
        // takes a row of its own above the title, so that no word of the
        // title is ever broken.
        GridLayout {
            id: header
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            columnSpacing: 8
            rowSpacing: 4
            readonly property bool stacked: backButton.implicitWidth + columnSpacing
                                            + titleWords.widestWord(titleText.text) + columnSpacing
                                            + (closeButton.visible ? closeButton.implicitWidth : 0) > width
            columns: stacked ? 2 : 3

            FontMetrics {
                id: titleWords
                font: titleText.font
                // How wide the text's widest word is drawn.
                function widestWord(text: string): real {
                    let widest = 0;
                    for (const word of text.split(" ")) widest = Math.max(widest, titleWords.advanceWidth(word));
                    return widest;
                }
            }

            AbstractButton {
                id: backButton
                Layout.columnSpan: header.stacked ? 2 : 1
                objectName: "canvas-back"
                implicitWidth: backRow.implicitWidth
                implicitHeight: Math.max(backRow.implicitHeight, 44)
                text: ClassicCanvasLabels.label("back")
                Accessible.name: ClassicCanvasLabels.label("back")
                onClicked: screen.view.back()

                RowLayout {
                    id: backRow
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    ClassicToolIcon {
                        implicitWidth: 16
                        implicitHeight: 16
                        source: "qrc:/qt/qml/QEL/ChatUI/Icons/Tool/chevron.left.svg"
                        color: screen.colors.accent
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: ClassicCanvasLabels.label("back")
                        // The back button's label at the user's text size.
                        font.pixelSize: 15 * ClassicTextScale.scale
                        color: screen.colors.accent
                    }
                }
            }

            // The title and the login take the row's free width and break
            // their lines there, so that at a large text size they never
            // run under the close mark.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    id: titleText
                    objectName: "canvas-title"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: ClassicCanvasLabels.label("title")
                    // The headline style at the user's text size.
                    font.pixelSize: 17 * ClassicTextScale.scale
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    color: screen.colors.ink
                }
                Text {
                    objectName: "canvas-peer"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: screen.view.peerHandle
                    // The caption style at the user's text size.
                    font.pixelSize: 12 * ClassicTextScale.scale
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    color: screen.colors.muted
                }
            }

            Button {
                id: closeButton
                objectName: "canvas-close"
                visible: screen.view.hasRoom
                flat: true
                text: "✕"
                Accessible.name: ClassicCanvasLabels.label("close")
                onClicked: screen.view.confirmLeave = true
            }
        }

        Text {
            objectName: "canvas-message"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            visible: screen.view.message !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: screen.view.message
            wrapMode: Text.Wrap
            // The message at the user's text size.
            font.pixelSize: 13 * ClassicTextScale.scale
            color: screen.colors.muted
        }

        Text {
            objectName: "canvas-status"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            visible: screen.view.hasRoom
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: screen.view.status
            wrapMode: Text.Wrap
            // The subheadline style at the user's text size.
            font.pixelSize: 15 * ClassicTextScale.scale
            color: screen.colors.ink
        }

        Item {
            id: paperArea
            visible: screen.view.hasRoom
            Layout.fillWidth: true
            Layout.fillHeight: true

            readonly property real paperWidth: Math.min(paperArea.height * 4 / 3, paperArea.width)

            SharedCanvasPaper {
                id: paper
                objectName: "canvas-paper"
                view: screen.view
                width: paperArea.paperWidth
                height: paperArea.paperWidth * 3 / 4
                anchors.centerIn: parent
                clip: true
                Accessible.name: ClassicCanvasLabels.label("field")

                Rectangle {
                    anchors.fill: parent
                    visible: screen.view.paperNotice !== ""
                    color: Qt.rgba(1, 1, 1, 0.78)
                    Text {
                        objectName: "canvas-paper-notice"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        anchors.fill: parent
                        anchors.margins: 16
                        text: screen.view.paperNotice
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        // The headline style at the user's text size.
                        font.pixelSize: 17 * ClassicTextScale.scale
                        font.weight: Font.DemiBold
                        color: "black"
                    }
                }

                SharedCanvasTouches {
                    objectName: "canvas-touches"
                    anchors.fill: parent
                    view: screen.view
                }
            }
        }

        Rectangle {
            visible: screen.view.hasRoom
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: tools.implicitWidth + 8
            implicitHeight: tools.implicitHeight + 8
            radius: 16
            color: Qt.alpha(screen.colors.muted, 0.1)

            Column {
                id: tools
                anchors.centerIn: parent
                spacing: 0

                Row {
                    spacing: 4
                    Repeater {
                        model: screen.view.colors
                        // qmllint disable unqualified
                        delegate: AbstractButton {
                            id: swatch
                            required property int index
                            required property string modelData
                            objectName: "canvas-color-" + swatch.index
                            width: 44
                            height: 44
                            Accessible.name: screen.view.colorNames[swatch.index]
                            onClicked: screen.view.pickColor(swatch.index)
                            contentItem: Item {
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 31
                                    height: 31
                                    radius: 15.5
                                    color: "transparent"
                                    border.width: 2
                                    border.color: screen.view.colorIndex === swatch.index ? screen.colors.ink : "transparent"
                                }
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 25
                                    height: 25
                                    radius: 12.5
                                    color: swatch.modelData
                                    // A ring marks each colour out on the
                                    // toolbar, the darker ones in the dark
                                    // look too.
                                    border.width: 1
                                    border.color: screen.colors.outline
                                }
                            }
                            background: Item {}
                        }
                        // qmllint enable unqualified
                    }
                }

                Row {
                    spacing: 4
                    Repeater {
                        model: screen.view.widths
                        // qmllint disable unqualified
                        delegate: AbstractButton {
                            id: pen
                            required property int index
                            required property int modelData
                            objectName: "canvas-width-" + pen.index
                            width: 44
                            height: 44
                            Accessible.name: screen.view.widthNames[pen.index]
                            onClicked: screen.view.pickWidth(pen.index)
                            contentItem: Item {
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 26
                                    height: Math.max(1, pen.modelData / 14)
                                    radius: height / 2
                                    color: screen.colors.ink
                                }
                            }
                            background: Rectangle {
                                radius: 10
                                color: screen.view.widthIndex === pen.index ? Qt.alpha(screen.colors.accent, 0.2) : "transparent"
                            }
                        }
                        // qmllint enable unqualified
                    }
                    Button {
                        objectName: "canvas-eraser"
                        flat: true
                        height: 44
                        text: screen.view.eraserTitle
                        onClicked: screen.view.toggleEraser()
                    }
                }
            }
        }

        Button {
            objectName: "canvas-retry"
            visible: screen.view.showsRetry
            Layout.alignment: Qt.AlignHCenter
            text: ClassicCanvasLabels.label("signInAgain")
            onClicked: screen.view.retry()
        }

        Item {
            visible: !screen.view.hasRoom && screen.view.loaded
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Each button as wide as its label, never wider than the
            // block, which is 360 wide or as wide as its widest button
            // within the screen's margins: at a large text size a label
            // wraps there instead.
            ColumnLayout {
                id: invitationBlock
                objectName: "canvas-invitation"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, Math.max(360, invitationBlock.widestButton()))
                spacing: 10

                function widestButton(): real {
                    let widest = 0;
                    for (const button of [inviteButton, declineButton, confirmKeyButton, checkKeyButton]) {
                        if (button.visible) widest = Math.max(widest, button.implicitWidth);
                    }
                    return widest;
                }

                Text {
                    objectName: "canvas-invitation-text"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: screen.view.invitationDescription
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    // The invitation at the user's text size.
                    font.pixelSize: 15 * ClassicTextScale.scale
                    color: screen.colors.ink
                }
                ClassicWrappingButton {
                    id: inviteButton
                    objectName: "canvas-invite"
                    Layout.maximumWidth: invitationBlock.width
                    Layout.alignment: Qt.AlignHCenter
                    text: screen.view.invitationButtonTitle
                    onClicked: screen.view.invite()
                }
                ClassicWrappingButton {
                    id: declineButton
                    objectName: "canvas-decline"
                    Layout.maximumWidth: invitationBlock.width
                    visible: screen.view.showsDecline
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: ClassicCanvasLabels.label("decline")
                    onClicked: screen.view.decline()
                }
                Text {
                    objectName: "canvas-fingerprint"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    textFormat: Text.PlainText
                    visible: screen.view.fingerprint !== ""
                    Layout.fillWidth: true
                    text: screen.view.fingerprint
                    wrapMode: Text.WrapAnywhere
                    horizontalAlignment: Text.AlignHCenter
                    // The caption style, monospaced, at the user's text size.
                    font.family: "monospace"
                    font.pixelSize: 12 * ClassicTextScale.scale
                    color: screen.colors.ink
                }
                ClassicWrappingButton {
                    id: confirmKeyButton
                    objectName: "canvas-confirm-key"
                    Layout.maximumWidth: invitationBlock.width
                    visible: screen.view.fingerprint !== ""
                    Layout.alignment: Qt.AlignHCenter
                    text: ClassicCanvasLabels.label("confirmKey")
                    onClicked: screen.view.confirmKey()
                }
                ClassicWrappingButton {
                    id: checkKeyButton
                    objectName: "canvas-check-key"
                    Layout.maximumWidth: invitationBlock.width
                    visible: screen.view.showsKeyCheck
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: ClassicCanvasLabels.label("checkKey")
                    onClicked: screen.view.checkKey()
                }
            }
        }

        BusyIndicator {
            objectName: "canvas-loading"
            visible: !screen.view.hasRoom && !screen.view.loaded
            running: visible
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
        }
    }

    // While the leave question is open only it is read, in the whole
    // window: the canvas under it leaves the accessibility tree.
    ClassicAccessibleCover {
        alone: leaveDialog
        covered: leaveDialog.visible
    }

    Dialog {
        id: leaveDialog
        objectName: "canvas-leave-dialog"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        modal: true
        title: screen.view.leaveTitle
        ClassicModalName.text: title
        // The title wraps whole, however long it is at the user's text size.
        header: ClassicDialogTitle { dialog: leaveDialog }
        anchors.centerIn: Overlay.overlay
        width: Math.min(340, Overlay.overlay ? Overlay.overlay.width - 32 : 340)
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        readonly property bool asked: screen.view.confirmLeave
        onAskedChanged: leaveDialog.asked ? leaveDialog.open() : leaveDialog.close()
        onClosed: screen.view.confirmLeave = false

        Column {
            width: parent.width
            spacing: 8
            Button {
                objectName: "canvas-leave-confirm"
                width: parent.width
                text: screen.view.leaveButton
                palette.buttonText: screen.colors.danger
                onClicked: screen.view.leave()
            }
            Button {
                objectName: "canvas-leave-cancel"
                width: parent.width
                flat: true
                text: ClassicCanvasLabels.label("cancel")
                onClicked: leaveDialog.close()
            }
        }
    }
}
