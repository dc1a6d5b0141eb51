# The root view's screens and pages.
list(APPEND QEL_CHATUI_QML
    Qml/Root/ClassicClientView.qml
    Qml/Root/ClassicClientContent.qml
    Qml/Root/ClassicOpeningScreen.qml
    Qml/Root/ClassicLockedScreen.qml
    Qml/Root/ClassicProtectedDataScreen.qml
    Qml/Root/ClassicSignOutConfirmation.qml
    Qml/Root/ClassicPageArea.qml
    Qml/Root/ClassicPageHeader.qml
    Qml/Root/ClassicPageHeading.qml
    Qml/Root/ClassicPageDetail.qml
    Qml/Root/ClassicDiagnosticsPage.qml
    Qml/Root/ClassicPageIcon.qml
    Qml/Root/ClassicHomePage.qml
    Qml/Root/ClassicTransportButton.qml
    Qml/Root/ClassicTransportRow.qml
    Qml/Root/ClassicMeshButton.qml
    Qml/Root/ClassicSignInForm.qml
    Qml/Root/ClassicSettingsPage.qml)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Root/antenna.svg
    Icons/Root/checkmark-shield.svg
    Icons/Root/icloud.svg
    Icons/Root/lock-fill.svg
    Icons/Root/megaphone.svg
    Icons/Root/person-3.svg
    Icons/Root/qel-mark.svg
    Icons/Root/wifi.svg)
