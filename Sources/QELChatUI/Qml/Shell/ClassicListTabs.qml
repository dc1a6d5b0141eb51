import QtQuick
import QEL.ChatUI

// Tab and Backtab through a list or a grid that makes only the rows near
// its view: Qt's own focus chain follows the order in which the rows were
// made and knows nothing of the rows not made, so from the list's header,
// a row or its footer the keys go on to the next row (or the previous one)
// that holds a stop, made and scrolled to first, and past the last one out
// of the list. Whatever takes the focus inside the list is scrolled into
// its view, whichever way the list scrolls.
// The keys are heard before the stop with the focus moves it itself.
//   ListView { id: page; ClassicListTabs { list: page } }
//   GridView { id: shelf; ClassicListTabs { list: shelf } }
QtObject {
    id: tabs

    // The ListView or GridView.
    required property Flickable list
    // The same as an item view, for its rows.
    readonly property var rows: tabs.list
    // The room kept between a revealed item and the view's edge, in pixels.
    property real margin: 8
    // Whether the row of an index may hold a stop, told without making it
    // (a function of the index); unset, every row is made to be asked.
    property var rowHolds: null

    // The focus moved to an item inside the list and the list scrolled to it.
    signal revealed()

    property ClassicTabKeys keys: ClassicTabKeys {
        within: tabs.list
        onPressed: forward => {
            const from = tabs.list.Window.activeFocusItem;
            tabs.keys.taken = from !== null && tabs.move(from, forward);
        }
    }

    function canTake(item) {
        return item.activeFocusOnTab && item.visible && item.enabled;
    }
    // The first (or, going back, the last) stop of Tab inside `item`.
    function stopIn(item, forward) {
        if (!item.visible) return null;
        if (forward && tabs.canTake(item)) return item;
        const kids = item.children;
        for (let i = 0; i < kids.length; ++i) {
            const found = tabs.stopIn(kids[forward ? i : kids.length - 1 - i], forward);
            if (found !== null) return found;
        }
        if (!forward && tabs.canTake(item)) return item;
        return null;
    }
    // Where an item lies: in the header, a row (with its index), the
    // footer, or outside the list.
    function placeOf(item) {
        for (let at = item; at; at = at.parent) {
            if (at.parent !== tabs.list.contentItem) continue;
            if (at === tabs.rows.headerItem) return { part: 0, index: -1 };
            if (at === tabs.rows.footerItem) return { part: 2, index: tabs.rows.count };
            const index = tabs.rows.indexAt(at.x + at.width / 2, at.y + at.height / 2);
            return index < 0 ? { part: 3, index: -1 } : { part: 1, index: index };
        }
        return { part: 3, index: -1 };
    }
    function take(stop) {
        stop.forceActiveFocus(Qt.TabFocusReason);
        return true;
    }
    // The first stop of the rows from `index` on (or back), each made and
    // brought into the view as it is tried.
    function rowStop(index, forward) {
        for (let i = index; i >= 0 && i < tabs.rows.count; i += forward ? 1 : -1) {
            if (tabs.rowHolds !== null && !tabs.rowHolds(i)) continue;
            let row = tabs.rows.itemAtIndex(i);
            if (row === null) {
                // A grid takes the same place by the same number.
                tabs.rows.positionViewAtIndex(i, ListView.Contain);
                row = tabs.rows.itemAtIndex(i);
            }
            const stop = row === null ? null : tabs.stopIn(row, forward);
            if (stop !== null) return stop;
        }
        return null;
    }
    // The first stop outside the list after it (or before it).
    function outside(from, forward) {
        let next = from;
        for (let step = 0; step < 1000; ++step) {
            next = next.nextItemInFocusChain(forward);
            if (next === null || next === from) return null;
            if (tabs.placeOf(next).part === 3) return next;
        }
        return null;
    }
    // Moves the focus on from `from`; false when Qt's own chain is right.
    function move(from, forward) {
        const here = tabs.placeOf(from);
        if (here.part === 3) return false;
        const next = from.nextItemInFocusChain(forward);
        const there = next === null ? { part: 3, index: -1 } : tabs.placeOf(next);
        // Inside one part Qt's chain is in order.
        if (there.part === here.part && there.index === here.index) return false;
        let stop = null;
        if (forward) {
            if (here.part < 2) stop = tabs.rowStop(here.index + 1, true);
            if (stop === null && here.part < 2 && tabs.rows.footerItem !== null) stop = tabs.stopIn(tabs.rows.footerItem, true);
        } else {
            if (here.part > 0) stop = tabs.rowStop(here.index - 1, false);
            if (stop === null && here.part > 0 && tabs.rows.headerItem !== null) stop = tabs.stopIn(tabs.rows.headerItem, false);
        }
        if (stop === null) stop = tabs.outside(from, forward);
        return stop === null ? false : tabs.take(stop);
    }

    // Whatever has the focus inside the list is kept inside its view.
    property ClassicFocusInView follow: ClassicFocusInView {
        flickable: tabs.list
        margin: tabs.margin
        onRevealed: tabs.revealed()
    }
}
