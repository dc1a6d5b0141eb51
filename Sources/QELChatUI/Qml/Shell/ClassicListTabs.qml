import QtQuick
import QEL.ChatUI

// Tab and Backtab through a list or a grid that makes only the rows near
// its view: Qt's own focus chain follows the order in which the rows were
// made and knows nothing of the rows not made, so from the list's header,
// a row or its footer the keys go on to the next row (or the previous one)
// that holds a stop, made and scrolled to first, and past the last one out
// of the list. Whatever takes the focus inside the list is scrolled into
// its view, whichever way the list scrolls (unless `keepsInView` is false).
// The keys are heard before the stop with the focus moves it itself.
// Coming to the list from outside it, Tab enters at its first stop and
// Backtab at its last, never at whichever row Qt's chain meets first.
// A list whose rows move the keyboard between them themselves leaves
// `handlesRows` false and has its entry and its view kept alone.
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
    // Whether the keys are moved from row to row here.
    property bool handlesRows: true
    // Whether whatever takes the focus inside the list, by the keys or
    // not, is scrolled into its view here; a list whose rows bring
    // themselves into the view as they take the focus leaves it false, so
    // that a row given the focus back (a menu or a viewer closing over it)
    // does not move under the pointer.
    property bool keepsInView: true

    // The focus moved to an item inside the list and the list scrolled to
    // it: to make the row, to bring it into the view, or both.
    signal revealed()
    // Whether the view's own follow told of this step's scroll already.
    property bool told: false
    // A step of the keys from where the list stood at (x, y): told as
    // revealed when the list scrolled for it and the follow did not tell.
    function stepped(x, y) {
        const moved = Math.abs(tabs.list.contentX - x) >= 0.5 || Math.abs(tabs.list.contentY - y) >= 0.5;
        if (moved && !tabs.told) tabs.revealed();
        tabs.told = false;
    }

    property ClassicTabKeys keys: ClassicTabKeys {
        within: tabs.handlesRows ? tabs.list : null
        onPressed: forward => {
            const from = tabs.list.Window.activeFocusItem;
            tabs.keys.taken = from !== null && tabs.move(from, forward);
        }
    }
    // Tab and Backtab anywhere in the window, for the way into the list.
    property ClassicTabKeys entry: ClassicTabKeys {
        within: tabs.list.Window.contentItem
        onPressed: forward => {
            const from = tabs.list.Window.activeFocusItem;
            tabs.entry.taken = from !== null && tabs.enter(from, forward);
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
    // footer, outside the list, or in a row the list has let go of (its
    // item not yet gone, and still on Qt's chain, yet no longer at an
    // index): inside the list, though at no place of it.
    function placeOf(item) {
        for (let at = item; at; at = at.parent) {
            if (at.parent !== tabs.list.contentItem) continue;
            if (at === tabs.rows.headerItem) return { part: 0, index: -1 };
            if (at === tabs.rows.footerItem) return { part: 2, index: tabs.rows.count };
            const index = tabs.rows.indexAt(at.x + at.width / 2, at.y + at.height / 2);
            return index < 0 ? { part: 4, index: -1 } : { part: 1, index: index };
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
            if (row === null) {
                // Placed where the list guesses the row lies, which may be
                // where it stands already: it lets its rows go then without
                // making the one asked for, which a second placing makes
                // once the list is laid out.
                tabs.rows.forceLayout();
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
    // The list's first stop (or, going back, its last): the header's, a
    // row's, the footer's.
    function edgeStop(forward) {
        const head = tabs.rows.headerItem;
        const foot = tabs.rows.footerItem;
        let stop = null;
        if (forward) {
            if (head !== null) stop = tabs.stopIn(head, true);
            if (stop === null) stop = tabs.rowStop(0, true);
            if (stop === null && foot !== null) stop = tabs.stopIn(foot, true);
        } else {
            if (foot !== null) stop = tabs.stopIn(foot, false);
            if (stop === null) stop = tabs.rowStop(tabs.rows.count - 1, false);
            if (stop === null && head !== null) stop = tabs.stopIn(head, false);
        }
        return stop;
    }
    // From a stop outside the list whose next one in Qt's chain lies inside
    // it: the list's edge instead; false when the keys do not enter it.
    function enter(from, forward) {
        if (!tabs.list.visible || tabs.placeOf(from).part !== 3) return false;
        const next = from.nextItemInFocusChain(forward);
        if (next === null || tabs.placeOf(next).part === 3) return false;
        const reason = forward ? Qt.TabFocusReason : Qt.BacktabFocusReason;
        const x = tabs.list.contentX;
        const y = tabs.list.contentY;
        tabs.told = false;
        const stop = tabs.edgeStop(forward);
        if (stop === null) {
            tabs.stepped(x, y);
            return false;
        }
        stop.forceActiveFocus(reason);
        // A list that lays its rows out again on the jump (a transcript
        // keeping its place) may let go of the row just made: the edge is
        // sought again once it has.
        if (!stop.activeFocus) {
            tabs.list.forceLayout();
            const again = tabs.edgeStop(forward);
            if (again !== null) again.forceActiveFocus(reason);
        }
        tabs.stepped(x, y);
        const now = tabs.list.Window.activeFocusItem;
        return now !== null && now !== tabs.list && tabs.placeOf(now).part !== 3;
    }
    // Moves the focus on from `from`; false when Qt's own chain is right.
    function move(from, forward) {
        const here = tabs.placeOf(from);
        if (here.part >= 3) return false;
        const next = from.nextItemInFocusChain(forward);
        const there = next === null ? { part: 3, index: -1 } : tabs.placeOf(next);
        // Inside one part Qt's chain is in order.
        if (there.part === here.part && there.index === here.index) return false;
        const x = tabs.list.contentX;
        const y = tabs.list.contentY;
        tabs.told = false;
        let stop = null;
        if (forward) {
            if (here.part < 2) stop = tabs.rowStop(here.index + 1, true);
            if (stop === null && here.part < 2 && tabs.rows.footerItem !== null) stop = tabs.stopIn(tabs.rows.footerItem, true);
        } else {
            if (here.part > 0) stop = tabs.rowStop(here.index - 1, false);
            if (stop === null && here.part > 0 && tabs.rows.headerItem !== null) stop = tabs.stopIn(tabs.rows.headerItem, false);
        }
        if (stop === null) stop = tabs.outside(from, forward);
        const taken = stop === null ? false : tabs.take(stop);
        tabs.stepped(x, y);
        return taken;
    }

    // Whatever has the focus inside the list is kept inside its view
    // (unless the rows keep themselves there).
    property ClassicFocusInView follow: ClassicFocusInView {
        flickable: tabs.keepsInView ? tabs.list : null
        margin: tabs.margin
        onRevealed: {
            tabs.told = true;
            tabs.revealed();
        }
    }
}
