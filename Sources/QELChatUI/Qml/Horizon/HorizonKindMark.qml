import QtQuick
import QEL.ChatUI

// The picture of a tile without a thumbnail: a square in the tint of its
// kind with the kind's mark; a copy not yet looked into shows a box.
Rectangle {
    id: mark

    property string kind: "other"
    property bool unknown: false
    property classicPalette colors: ClassicTheme.day
    // What the tile lies on (its zone's ground).
    property color ground: mark.colors.page

    readonly property color tint: {
        switch (mark.kind) {
        case "photo": return "#2F7BF6";
        case "video": return "#8E44CF";
        case "audio": return "#F28C1B";
        case "document": return "#2E9E4F";
        default: return "#8A8F98";
        }
    }

    color: Qt.alpha(mark.tint, 0.22)

    Text {
        objectName: "horizon-kind-mark"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: {
            if (mark.unknown) return "▤";
            switch (mark.kind) {
            case "photo": return "▣";
            case "video": return "▶";
            case "audio": return "♪";
            case "document": return "≡";
            case "message": return "✉";
            default: return "□";
            }
        }
        // The title-2 style at the user's text size.
        font.pixelSize: 22 * ClassicTextScale.scale
        // The kind's hue, made to read on the square it stands on.
        color: mark.colors.legibleOn(mark.tint, Qt.tint(mark.ground, mark.color))
    }
}
