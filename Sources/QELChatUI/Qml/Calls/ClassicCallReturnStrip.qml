import QtQuick
import QtQuick.Controls
import QEL.ChatUI

// The strip above a call's chat that leads back to the call: its title
// and icon, read out by its title. Icon and title stand centred side by
// side; where the strip is too narrow for the title at a large text size,
// the title breaks onto more lines and the strip grows, instead of being
// cut.
Button {
    id: control

    // The icon's name among the call icons.
    property string iconName: ""

    // The icon beside a title that wraps, the pair centred in the strip.
    component StripLabel: Item {
        id: content

        property alias text: title.text
        property alias font: title.font
        property alias color: title.color
        property alias iconSource: glyph.source
        property bool hasIcon: false
        property real iconWidth: 24
        property real iconHeight: 24
        property real spacing: 6
        readonly property real iconPart: content.hasIcon ? content.iconWidth + content.spacing : 0

        implicitWidth: content.iconPart + title.implicitWidth
        implicitHeight: Math.max(content.hasIcon ? content.iconHeight : 0, title.implicitHeight)

        ClassicToolIcon {
            id: glyph
            visible: content.hasIcon
            x: (content.width - content.iconPart - title.width) / 2
            anchors.verticalCenter: parent.verticalCenter
            width: content.iconWidth
            height: content.iconHeight
            color: title.color
        }
        Text {
            id: title
            x: (content.width - content.iconPart - title.width) / 2 + content.iconPart
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(title.implicitWidth, content.width - content.iconPart)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    height: visible ? Math.max(44, implicitHeight) : 0
    flat: true
    Accessible.name: text
    icon.source: iconName === "" ? "" : "qrc:/qt/qml/QEL/ChatUI/Icons/Calls/" + iconName + ".svg"

    contentItem: StripLabel {
        text: control.text
        font: control.font
        color: control.flat && !control.down
               ? (control.visualFocus ? control.palette.highlight : control.palette.windowText)
               : control.palette.buttonText
        hasIcon: control.iconName !== ""
        iconSource: control.icon.source
        iconWidth: control.icon.width
        iconHeight: control.icon.height
        spacing: control.spacing
    }
}
