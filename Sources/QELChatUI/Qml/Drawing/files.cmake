# The drawing sheet: header, zoomable ink sheet, notices and pen tools.
list(APPEND QEL_CHATUI_QML
    Qml/Drawing/ClassicDrawingSheet.qml)
