import QtQuick

// The diagnostics page: the tester screen the application supplies. The
// desk names the screen's QML, which takes the desk and the client model;
// the screen is built anew each time the page shows and dropped when it
// goes, and learns whether the app is in front.
//
// Object name: "page-diagnostics".
Loader {
    id: page
    objectName: "page-diagnostics"

    // The client model's diagnostics desk, an object of the application's
    // own type (null: the page stays empty).
    property var desk: null
    property QtObject client: null
    property bool shown: false
    property bool sceneActive: true

    readonly property bool wanted: shown && desk !== null

    onWantedChanged: show()
    onDeskChanged: show()
    Component.onCompleted: show()
    onLoaded: item.sceneActive = Qt.binding(() => page.sceneActive)

    // The desk the shown screen was built for. The page's completion and
    // the first values of its desk and showing each ask for the screen as
    // the page is made: the first builds it, the others find it built.
    property var builtFor: null

    function show() {
        if (wanted) {
            if (builtFor === desk) return
            builtFor = desk
            setSource(desk.screen, { "desk": desk, "client": client })
        } else {
            builtFor = null
            source = ""
        }
    }
}
