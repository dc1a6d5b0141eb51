import QtQuick

// Keeps the item with the keyboard inside the view of the Flickable it lies
// in: whatever takes the focus there (by Tab, Backtab, an arrow or a click)
// is scrolled into the view, `margin` inside its edges, each way the
// flickable scrolls; an item taller (or wider) than the view shows its
// start. A ScrollView's flickable is its content item.
//   Flickable { id: page; ClassicFocusInView { flickable: page } }
//   ScrollView { id: page; ClassicFocusInView { flickable: page.contentItem as Flickable } }
QtObject {
    id: follow

    required property Flickable flickable
    // The room kept between a revealed item and the view's edge, in pixels.
    property real margin: 8

    // The view moved to show the item that took the focus.
    signal revealed()

    readonly property Item focused: follow.flickable !== null ? follow.flickable.Window.activeFocusItem : null
    onFocusedChanged: follow.reveal()

    function holds(item: Item): bool {
        for (let at = item; at !== null; at = at.parent) {
            if (at === follow.flickable.contentItem) return true;
        }
        return false;
    }
    // Where the view stands along one way so that the span from `from` to
    // `to` is inside it: `at` where it already is, else the nearest place,
    // within `low` and `high`.
    function placed(at: real, extent: real, from: real, to: real, low: real, high: real): real {
        let place = at;
        if (to - from + 2 * follow.margin > extent || from < at + follow.margin)
            place = from - follow.margin;
        else if (to > at + extent - follow.margin)
            place = to + follow.margin - extent;
        return Math.max(low, Math.min(place, high));
    }
    function reveal() {
        const item = follow.focused;
        const view = follow.flickable;
        if (item === null || view === null || !follow.holds(item)) return;
        const area = item.mapToItem(view.contentItem, 0, 0, item.width, item.height);
        let moved = false;
        if (view.contentHeight > view.height) {
            const low = view.originY - view.topMargin;
            const high = Math.max(low, view.originY + view.contentHeight + view.bottomMargin - view.height);
            const y = follow.placed(view.contentY, view.height, area.y, area.y + area.height, low, high);
            if (Math.abs(y - view.contentY) >= 0.5) {
                view.contentY = y;
                moved = true;
            }
        }
        if (view.contentWidth > view.width) {
            const low = view.originX - view.leftMargin;
            const high = Math.max(low, view.originX + view.contentWidth + view.rightMargin - view.width);
            const x = follow.placed(view.contentX, view.width, area.x, area.x + area.width, low, high);
            if (Math.abs(x - view.contentX) >= 0.5) {
                view.contentX = x;
                moved = true;
            }
        }
        if (moved) follow.revealed();
    }
}
