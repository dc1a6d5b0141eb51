set(QEL_LAN_FUZZ_DIR "${PROJECT_SOURCE_DIR}/Sources/QELClassicAccount/Lan")
find_package(nlohmann_json 3 REQUIRED)
qel_fuzz(lan_store_files LanStoreFilesFuzz.cpp QELAccountKeys QELWire nlohmann_json::nlohmann_json)
target_sources(lan_store_files PRIVATE
    "${QEL_LAN_FUZZ_DIR}/LanStore.cpp" "${QEL_LAN_FUZZ_DIR}/LanLinkError.cpp" "${QEL_LAN_FUZZ_DIR}/LanScalars.cpp")
qel_fuzz(lan_names LanNamesFuzz.cpp QELWire ICU::uc Asio::Asio)
target_sources(lan_names PRIVATE
    "${QEL_LAN_FUZZ_DIR}/LanFileNames.cpp" "${QEL_LAN_FUZZ_DIR}/LanLinkError.cpp" "${QEL_LAN_FUZZ_DIR}/LanScalars.cpp"
    "${QEL_LAN_FUZZ_DIR}/LanTCPHost.cpp")
qel_fuzz(lan_frame_bodies LanFrameBodiesFuzz.cpp QELAccountKeys QELAccountHello QELWire ICU::uc Asio::Asio nlohmann_json::nlohmann_json)
target_sources(lan_frame_bodies PRIVATE
    "${QEL_LAN_FUZZ_DIR}/LanFrames.cpp" "${QEL_LAN_FUZZ_DIR}/LanStore.cpp" "${QEL_LAN_FUZZ_DIR}/LanLinkError.cpp"
    "${QEL_LAN_FUZZ_DIR}/LanScalars.cpp" "${QEL_LAN_FUZZ_DIR}/LanFileNames.cpp" "${QEL_LAN_FUZZ_DIR}/LanTCPHost.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELClassicAccount/Calls/Wire/VoiceWireError.cpp")
qel_fuzz(lan_wire_units LanWireUnitsFuzz.cpp QELAccountKeys QELAccountHello QELWire ICU::uc Asio::Asio nlohmann_json::nlohmann_json)
target_sources(lan_wire_units PRIVATE
    "${QEL_LAN_FUZZ_DIR}/LanFrames.cpp" "${QEL_LAN_FUZZ_DIR}/LanStore.cpp" "${QEL_LAN_FUZZ_DIR}/LanLinkError.cpp"
    "${QEL_LAN_FUZZ_DIR}/LanScalars.cpp" "${QEL_LAN_FUZZ_DIR}/LanFileNames.cpp" "${QEL_LAN_FUZZ_DIR}/LanTCPHost.cpp"
    "${PROJECT_SOURCE_DIR}/Sources/QELClassicAccount/Calls/Wire/VoiceWireError.cpp")
