# The catalog of the user's cloud copies, sealed on the device.
target_sources(QELPrivateCloud PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/HorizonCatalog.cpp")
