import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The full-screen viewer: the bar ("Закрыть", the "Действия" menu), the
// title and counter, then the file preview or the picture with its zoom,
// move, double tap and swipes. Every rule is the viewer's.
Rectangle {
    id: viewerRoot

    required property ChatAttachmentViewer viewer
    required property bool night
    // Reduced motion: the curtain settles at once.
    property bool reducedMotion: false
    property classicPalette colors: ClassicTheme.palette(night)

    objectName: "attachment-viewer"
    color: colors.page

    // An entry of the actions menu, its label wrapping where the menu is
    // narrower than it (at a large text size in a narrow window).
    component ViewerMenuEntry: MenuItem {
        id: entry
        contentItem: Text {
            textFormat: Text.PlainText
            text: entry.text
            font: entry.font
            color: entry.palette.windowText
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
            // The entry says its label.
            Accessible.ignored: true
        }
    }
    // The arrow keys turn the album as the swipes do.
    focus: true
    Keys.onLeftPressed: if (viewerRoot.viewer.isPicture) viewerRoot.viewer.turn(-1)
    Keys.onRightPressed: if (viewerRoot.viewer.isPicture) viewerRoot.viewer.turn(1)
    Component.onCompleted: viewerRoot.viewer.appeared()
    Component.onDestruction: viewerRoot.viewer.disappeared()

    // A picture may turn the interface to landscape while it is shown.
    QELTurnsModifier {
        enabled: viewerRoot.viewer.isPicture
    }

    Column {
        anchors.fill: parent

        Item {
            id: bar
            width: parent.width
            height: 52
            Button {
                objectName: "attachment-viewer-close"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: "Закрыть"
                onClicked: viewerRoot.viewer.closeNow()
            }
            Button {
                id: actions
                objectName: "attachment-viewer-actions"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: "Действия"
                onClicked: menu.open()
                Menu {
                    id: menu
                    objectName: "attachment-viewer-menu"
                    // Body text at the user's text size for the stock controls inside
                    // (a popup takes no font from the items it is declared in).
                    font.pixelSize: 17 * ClassicTextScale.scale
                    // As wide as its widest entry, but no wider than the
                    // window: there an entry's words wrap.
                    width: Math.min(Math.max(implicitWidth, saveEntry.implicitWidth, drawEntry.implicitWidth),
                                    Overlay.overlay ? Overlay.overlay.width : viewerRoot.width)
                    ViewerMenuEntry {
                        id: saveEntry
                        objectName: "attachment-viewer-save"
                        text: "Сохранить в…"
                        onTriggered: viewerRoot.viewer.saveNow()
                    }
                    ViewerMenuEntry {
                        id: drawEntry
                        objectName: "attachment-viewer-draw"
                        text: "Открыть на холсте"
                        visible: viewerRoot.viewer.isPicture
                        height: visible ? implicitHeight : 0
                        onTriggered: viewerRoot.viewer.drawNow()
                    }
                }
                // While the menu is open only it is read, in the whole
                // window: the viewer under it too.
                ClassicAccessibleCover {
                    alone: menu
                    covered: menu.visible
                }
            }
        }

        Label {
            objectName: "attachment-viewer-title"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            text: viewerRoot.viewer.title
            // The subheadline style, at the user's text size.
            font.pixelSize: 15 * ClassicTextScale.scale
            color: viewerRoot.colors.ink
        }

        Label {
            objectName: "attachment-viewer-counter"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: viewerRoot.viewer.counter.length > 0
            text: viewerRoot.viewer.counter
            // The caption style, at the user's text size.
            font.pixelSize: 12 * ClassicTextScale.scale
            color: viewerRoot.colors.muted
            Accessible.name: viewerRoot.viewer.counterLabel
        }

        Item {
            id: content
            width: parent.width
            height: Math.max(1, viewerRoot.height - bar.height - y)
            clip: true

            // qmllint disable unqualified
            Loader {
                anchors.fill: parent
                active: !viewerRoot.viewer.isPicture && viewerRoot.viewer.filePreview !== null
                sourceComponent: ChatFilePreviewView {
                    preview: viewerRoot.viewer.filePreview
                    colors: viewerRoot.colors
                }
            }
            // qmllint enable unqualified

            ChatPictureCurtainState {
                id: curtain
                objectName: "attachment-viewer-curtain"
                reduced: viewerRoot.reducedMotion
                enabled: viewerRoot.viewer.isPicture
                zoom: viewerRoot.viewer.scale
                hasPrevious: viewerRoot.viewer.hasPrevious
                hasNext: viewerRoot.viewer.hasNext
                areaWidth: content.width
                areaHeight: content.height
                onTurnRequested: step => viewerRoot.viewer.turn(step)
                onCloseRequested: viewerRoot.viewer.curtainClosed()
            }

            // The pulled page's shadow on what lies behind it: black,
            // radius 10, while the page is moved without its lattice edge
            // (so always with reduced motion). Only its left side shows.
            Rectangle {
                objectName: "attachment-viewer-curtain-shadow"
                x: frame.x - width
                width: 10
                height: frame.height
                visible: frame.visible && curtain.strength === 0 && curtain.offset > 0
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0) }
                    GradientStop { position: 0.6; color: Qt.rgba(0, 0, 0, 0.22 * 0.25) }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.22 * 0.6) }
                }
            }

            // One accessible element, "Изображение", with the actions
            // "Следующее фото" and "Предыдущее фото"; the role puts it in
            // the tree, the rest of its interface is the frame's own.
            ChatViewerPicture {
                id: frame
                objectName: "attachment-viewer-picture"
                width: parent.width
                height: parent.height
                x: curtain.offset
                visible: viewerRoot.viewer.isPicture
                readonly property real viewWidth: Math.max(width, 1)
                readonly property real viewHeight: Math.max(height, 1)
                readonly property real fitK: picture.pictureWidth >= 1 && picture.pictureHeight >= 1
                                             ? Math.min(viewWidth / picture.pictureWidth, viewHeight / picture.pictureHeight) : 0
                readonly property real fitWidth: fitK > 0 ? picture.pictureWidth * fitK : viewWidth
                readonly property real fitHeight: fitK > 0 ? picture.pictureHeight * fitK : viewHeight
                Accessible.role: Accessible.Graphic
                onNextPhoto: viewerRoot.viewer.turn(1)
                onPreviousPhoto: viewerRoot.viewer.turn(-1)

                Rectangle {
                    anchors.fill: parent
                    color: viewerRoot.colors.page
                }

                // Behind the picture: it watches the fingers wherever they
                // are over the frame and leaves them to the handlers below.
                ChatPhotoPinch {
                    anchors.fill: parent
                    enabled: !viewerRoot.viewer.turning
                    onBegan: point => {
                        curtain.pinching = true
                        viewerRoot.viewer.pinchBegan(point.x, point.y, frame.fitWidth, frame.fitHeight, frame.width, frame.height)
                    }
                    onChanged: (scale, point) => viewerRoot.viewer.pinchChanged(scale, point.x, point.y, frame.fitWidth,
                                                                                frame.fitHeight, frame.width, frame.height)
                    onEnded: {
                        curtain.pinching = false
                        viewerRoot.viewer.pinchEnded()
                    }
                }

                ChatPictureView {
                    id: picture
                    image: viewerRoot.viewer.picture
                    width: Math.max(frame.fitWidth * viewerRoot.viewer.scale, 1)
                    height: Math.max(frame.fitHeight * viewerRoot.viewer.scale, 1)
                    x: (frame.width - width) / 2 + viewerRoot.viewer.shiftX
                    y: (frame.height - height) / 2 + viewerRoot.viewer.shiftY
                }

                BusyIndicator {
                    anchors.centerIn: parent
                    running: viewerRoot.viewer.turning
                    visible: running
                }

                TapHandler {
                    onDoubleTapped: viewerRoot.viewer.doubleTap(frame.fitWidth, frame.fitHeight, frame.width, frame.height)
                }
                DragHandler {
                    target: null
                    // A zoomed picture moves after 4; the curtain starts at 10.
                    dragThreshold: viewerRoot.viewer.scale > 1 ? 4 : 10
                    onTranslationChanged: {
                        if (viewerRoot.viewer.scale > 1)
                            viewerRoot.viewer.panChanged(translation.x, translation.y,
                                                         frame.fitWidth, frame.fitHeight, frame.width, frame.height)
                        else
                            curtain.dragChanged(translation.x, translation.y, frame.width)
                    }
                    onActiveChanged: {
                        if (active) {
                            curtain.touchBegan()
                            return
                        }
                        viewerRoot.viewer.panEnded()
                        curtain.dragEnded(translation.x, translation.y,
                                          translation.x + centroid.velocity.x * 0.25, frame.width)
                        curtain.touchEnded()
                    }
                }

                GraphenePaper {
                    anchors.fill: parent
                    strength: curtain.strength
                    tip: curtain.tip
                    color: viewerRoot.colors.page
                    visible: curtain.strength > 0
                }
                GrapheneBonds {
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    width: 27
                    strength: curtain.strength
                    tip: curtain.tip
                    night: viewerRoot.night
                    visible: curtain.strength > 0
                }
            }
        }
    }
}
