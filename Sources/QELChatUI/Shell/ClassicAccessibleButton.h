#pragma once

// Buttons as assistive technology meets them. Qt Quick 6.4 gives an item's
// element no disabled state, and an item's press action runs its handler
// whether the item is enabled or not. Once installed, the element of every
// item (a button, and anything else) reports itself disabled while the item
// is, offers no focus then, and refuses every action; everything else it
// reads from Qt Quick's own element of the item. Every control a tap
// presses offers the press action, whatever its role (Qt Quick gives one
// to buttons only), and the press clicks it. An item that has a
// function openContextMenu() offers the show-menu action, which calls it;
// one that has a property accessibleValue reads it as its value text.
// Main thread.

namespace qel {

// Installs these elements for the whole application; a second call
// does nothing.
void installAccessibleButtons();

}  // namespace qel
