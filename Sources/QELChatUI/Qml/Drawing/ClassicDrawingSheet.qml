import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QEL.ChatUI

// The drawing sheet over one chat: header with close and send, the
// zoomable sheet, the notices and the pen tools. It only draws `canvas`
// and forwards input to it.
//
// Object names (tests find items by them):
//   drawing-sheet           this item
//   drawing-close           "Закрыть холст"
//   drawing-title           "Холст" (text)
//   drawing-peer            "@login" (text)
//   drawing-send            "Отправить"
//   drawing-viewport        the zoom holder, with drawing-surface (the ink)
//   drawing-full            the full-sheet notice (text)
//   drawing-error           the last failure (text)
//   drawing-color-<index>   the colour buttons (accessible name: the colour's name)
//   drawing-pen-<index>     the pen buttons (accessible name: the pen's name)
//   drawing-undo, drawing-redo, drawing-fit
//   drawing-progress        while a submission runs
//   drawing-discard         the discard question, with drawing-discard-yes and drawing-discard-no
Rectangle {
    id: sheet
    objectName: "drawing-sheet"

    required property ClassicDrawingCanvas canvas
    required property classicPalette colors

    readonly property color ink: sheet.colors.tone(0x152439, 0xE9EEF7)
    readonly property color muted: sheet.colors.tone(0x43566B, 0xCAD7E7)
    readonly property color panel: sheet.colors.tone(0xFFFFFF, 0x142032)
    readonly property color quiet: sheet.colors.tone(0xE3EBF2, 0x22334A)

    color: sheet.colors.tone(0xF8FAFC, 0x0B1421)
    // Modal for the keyboard too: a field under the sheet that held the
    // focus (the conversation's composer) takes no key while it is up.
    Component.onCompleted: sheet.forceActiveFocus()

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 6
        enabled: !sheet.canvas.sending

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight
            color: sheet.panel

            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 6
                anchors.rightMargin: 6

                ToolButton {
                    objectName: "drawing-close"
                    // A 44 square, grown with its symbol at a large text
                    // size, which it would cut.
                    implicitWidth: Math.max(44, implicitContentWidth + leftPadding + rightPadding)
                    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
                    text: "←"
                    // A symbol at the body size, as large as the text size.
                    font.pixelSize: 22 * ClassicTextScale.scale
                    Accessible.name: sheet.canvas.closeLabel
                    onClicked: sheet.canvas.close()
                }
                // The title and the login take the row's free width and
                // break their lines there, so that at a large text size
                // they never run under the send button.
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        objectName: "drawing-title"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: sheet.canvas.titleText
                        // The title-3 style, semibold, at the user's text size.
                        font.pixelSize: 20 * ClassicTextScale.scale
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        color: sheet.ink
                    }
                    Text {
                        objectName: "drawing-peer"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: sheet.canvas.peerLine
                        // The caption style at the user's text size.
                        font.pixelSize: 12 * ClassicTextScale.scale
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        color: sheet.muted
                    }
                }
                Button {
                    id: send
                    objectName: "drawing-send"
                    enabled: sheet.canvas.sendEnabled
                    // The face below draws the title; the button itself
                    // carries it too, so that it is read out by it.
                    text: sheet.canvas.sendText
                    Accessible.name: sheet.canvas.sendText
                    leftPadding: 12
                    rightPadding: 12
                    implicitHeight: Math.max(44, implicitContentHeight + topPadding + bottomPadding)
                    onClicked: sheet.canvas.submit()
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: send.text
                        // The body style, medium, at the user's text size.
                        font.pixelSize: 17 * ClassicTextScale.scale
                        font.weight: Font.Medium
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: send.enabled ? Qt.rgba(34 / 255, 21 / 255, 3 / 255, 1) : sheet.muted
                    }
                    background: Rectangle {
                        radius: 16
                        color: send.enabled ? Qt.rgba(1, 180 / 255, 84 / 255, 1) : sheet.quiet
                    }
                }
            }
        }

        ChatInkViewport {
            id: viewport
            objectName: "drawing-viewport"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            fit: sheet.canvas.fit
            paper: surface
            Accessible.name: sheet.canvas.sheetLabel

            // Around a sheet smaller than the view.
            Rectangle {
                anchors.fill: parent
                z: -1
                color: sheet.colors.tone(0xF2F2F7, 0x1C1C1E)
            }

            ChatInkSurface {
                id: surface
                objectName: "drawing-surface"
                document: sheet.canvas.document
            }
        }

        Text {
            objectName: "drawing-full"
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: sheet.canvas.showsFull
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.canvas.fullText
            // The caption style at the user's text size, as the failure.
            font.pixelSize: 12 * ClassicTextScale.scale
            color: sheet.ink
        }

        Text {
            objectName: "drawing-error"
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            visible: sheet.canvas.error !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.canvas.error
            font.pixelSize: 12 * ClassicTextScale.scale
            color: sheet.ink
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            implicitHeight: tools.implicitHeight + 10
            radius: 20
            color: sheet.panel
            border.width: 1
            border.color: sheet.colors.tone(0xB6C6D5, 0x293A51)

            ColumnLayout {
                id: tools
                anchors.fill: parent
                anchors.margins: 5
                spacing: 0

                // qmllint disable unqualified
                RowLayout {
                    Layout.fillWidth: true
                    Repeater {
                        model: sheet.canvas.colorNames
                        delegate: ToolButton {
                            id: swatch
                            required property int index
                            required property string modelData
                            objectName: "drawing-color-" + swatch.index
                            Layout.fillWidth: true
                            implicitHeight: 42
                            Accessible.name: swatch.modelData
                            onClicked: sheet.canvas.chooseColor(swatch.index)
                            contentItem: Item {
                                implicitWidth: 29
                                implicitHeight: 29
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 29
                                    height: 29
                                    radius: 14.5
                                    color: "transparent"
                                    border.width: sheet.canvas.color === swatch.index ? 2 : 0
                                    border.color: sheet.ink
                                }
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 23
                                    height: 23
                                    radius: 11.5
                                    color: sheet.canvas.colorValues[swatch.index]
                                    // A ring marks each colour out on the
                                    // sheet, the darker ones in the dark look
                                    // too.
                                    border.width: 1
                                    border.color: sheet.colors.outline
                                }
                            }
                            background: Item {}
                        }
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Repeater {
                        model: sheet.canvas.penNames
                        delegate: ToolButton {
                            id: pen
                            required property int index
                            required property string modelData
                            objectName: "drawing-pen-" + pen.index
                            Layout.fillWidth: true
                            implicitHeight: 44
                            Accessible.name: pen.modelData
                            onClicked: sheet.canvas.chooseWidth(pen.index)
                            contentItem: Item {
                                implicitWidth: 24
                                implicitHeight: 24
                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 20
                                    height: 2 + 2 * pen.index
                                    radius: height / 2
                                    rotation: -23
                                    color: sheet.ink
                                }
                            }
                            background: Rectangle {
                                radius: 10
                                color: sheet.canvas.width === pen.index ? sheet.quiet : "transparent"
                            }
                        }
                    }
                    // qmllint enable unqualified
                    Rectangle {
                        implicitWidth: 1
                        implicitHeight: 24
                        color: sheet.muted
                    }
                    ToolButton {
                        objectName: "drawing-undo"
                        Layout.fillWidth: true
                        implicitHeight: 44
                        text: "↶"
                        font.pixelSize: 20 * ClassicTextScale.scale
                        enabled: sheet.canvas.undoEnabled
                        Accessible.name: sheet.canvas.undoLabel
                        onClicked: sheet.canvas.undo()
                    }
                    ToolButton {
                        objectName: "drawing-redo"
                        Layout.fillWidth: true
                        implicitHeight: 44
                        text: "↷"
                        font.pixelSize: 20 * ClassicTextScale.scale
                        enabled: sheet.canvas.redoEnabled
                        Accessible.name: sheet.canvas.redoLabel
                        onClicked: sheet.canvas.redo()
                    }
                    ToolButton {
                        objectName: "drawing-fit"
                        text: "⤡"
                        font.pixelSize: 20 * ClassicTextScale.scale
                        Accessible.name: sheet.canvas.fitLabel
                        onClicked: sheet.canvas.requestFit()
                    }
                }
            }
        }

        BusyIndicator {
            objectName: "drawing-progress"
            visible: sheet.canvas.sending
            running: sheet.canvas.sending
            Layout.alignment: Qt.AlignHCenter
        }
    }

    // While the question is open only it is read, in the whole window: the
    // drawing under it leaves the accessibility tree.
    ClassicAccessibleCover {
        alone: discard
        covered: discard.visible
    }

    Dialog {
        id: discard
        objectName: "drawing-discard"
        // Body text at the user's text size for the stock controls inside
        // (a popup takes no font from the items it is declared in).
        font.pixelSize: 17 * ClassicTextScale.scale
        anchors.centerIn: parent
        modal: true
        title: sheet.canvas.discardTitle
        ClassicModalName.text: title
        // The title wraps whole, however long it is at the user's text size.
        header: ClassicDialogTitle { dialog: discard }
        // As wide as its words, but no wider than the window can show.
        width: parent ? Math.min(implicitWidth, parent.width - 32) : implicitWidth
        // Escape answers as "Продолжить рисовать" does.
        closePolicy: Popup.CloseOnEscape
        visible: sheet.canvas.confirm
        onClosed: if (sheet.canvas) sheet.canvas.keepDrawing()
        // A popup does not take the sheet's palette: the look's colours are
        // its own.
        palette.window: sheet.colors.surface
        palette.windowText: sheet.colors.ink
        palette.button: sheet.colors.fill
        palette.buttonText: sheet.colors.ink
        palette.mid: sheet.colors.border
        // The two answers side by side while both labels fit on one line;
        // else (at a large text size) under each other, each as wide as
        // the question and its label wrapping there.
        footer: GridLayout {
            id: answers
            // The widest the question may be (its footer spans it).
            readonly property real room: discard.parent ? discard.parent.width - 32 : discard.implicitWidth
            readonly property bool side: discardYes.implicitWidth + columnSpacing + discardNo.implicitWidth
                                         <= answers.room
            columns: answers.side ? 2 : 1
            columnSpacing: 8
            rowSpacing: 8
            ClassicWrappingButton {
                id: discardYes
                objectName: "drawing-discard-yes"
                Layout.fillWidth: true
                text: sheet.canvas.discardText
                // It throws the drawing away: drawn as destructive.
                palette.buttonText: sheet.colors.danger
                onClicked: sheet.canvas.discard()
            }
            ClassicWrappingButton {
                id: discardNo
                objectName: "drawing-discard-no"
                Layout.fillWidth: true
                text: sheet.canvas.keepText
                onClicked: sheet.canvas.keepDrawing()
            }
        }
    }
}
