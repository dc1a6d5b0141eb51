import QtQuick

// A list inside a page that scrolls as a whole (a Flickable holding one
// column, the list one block of it): it stands as tall as all its rows, but
// only the rows in the page's view, and a margin above and below it, are
// made; the others are made as the page scrolls to them. The rows are a
// ListView's, so a keyed model's changes keep the items of the rows that
// stay, and with them an open menu. A delegate takes the list's width from
// `ListView.view.width`.
//   ClassicPageList { flickable: page; model: ClassicKeyedList { … }; Item { … } }
Item {
    id: slot

    // The Flickable of the page the list lies in.
    required property Flickable flickable
    property alias model: rows.model
    default property alias delegate: rows.delegate
    property alias spacing: rows.spacing
    readonly property alias count: rows.count
    // The rows made besides those in view, above and below it, in pixels.
    property alias margin: rows.cacheBuffer

    // Where the list stands on the page's content, followed through every
    // item it lies in.
    readonly property real place: {
        let y = 0;
        for (let at = slot; at && at !== slot.flickable.contentItem; at = at.parent)
            y += at.y;
        return y;
    }
    // The part of the list in the page's view.
    readonly property real viewFrom: Math.max(0, Math.min(slot.height, slot.flickable.contentY - slot.place))
    readonly property real viewTo: Math.max(slot.viewFrom,
                                            Math.min(slot.height, slot.flickable.contentY + slot.flickable.height - slot.place))

    // An empty list takes no place in its column, nor the column's spacing.
    visible: rows.count > 0
    implicitHeight: rows.count > 0 ? rows.contentHeight : 0

    // The list's own view is the part of it in the page's view, and scrolls
    // with the page. Its content follows a turn of the event loop later: the
    // rows it makes move its origin and the page, which would move it again
    // while it is being moved.
    // A view at the list's end keeps to the last row, whose place is known,
    // rather than to a place counted from the first row over rows not made.
    function follow() {
        if (slot.viewTo >= slot.height - 1 && slot.viewTo > slot.viewFrom)
            rows.contentY = rows.originY + rows.contentHeight - rows.height;
        else
            rows.contentY = rows.originY + slot.viewFrom;
    }
    Timer {
        id: following
        interval: 0
        onTriggered: slot.follow()
    }
    onViewFromChanged: following.restart()
    onViewToChanged: following.restart()
    Component.onCompleted: slot.follow()

    ListView {
        id: rows
        width: slot.width
        y: slot.viewFrom
        height: slot.viewTo - slot.viewFrom
        interactive: false
        onOriginYChanged: following.restart()
        onContentHeightChanged: following.restart()
        currentIndex: -1
        cacheBuffer: 320
    }
    // New rows are made at once, as a column's would be, not at the next
    // frame: once a keyed list has taken its new rows.
    Connections {
        target: rows.model
        ignoreUnknownSignals: true
        function onRowsChanged() { rows.forceLayout(); }
    }
}
