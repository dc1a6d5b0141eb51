qel_test(ClassicCallsTests
    SOURCES
        Calls/CallScreenTests.cpp
        Calls/CallVideoMailboxTests.cpp
        Calls/CallVideoTests.cpp
        Calls/ScreenMediaTests.cpp
        Calls/VideoMediaTests.cpp
        Calls/VideoQualityTests.cpp
        Calls/VideoSignalsTests.cpp
        Calls/VoiceCallTests.cpp
        Calls/VoiceNetworkSettingsTests.cpp
        Calls/VoiceSignalsTests.cpp
    LIBS QELClassicMessaging)
target_include_directories(ClassicCallsTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")

# Two clients calling each other through a real stand-in server, with media.
qel_test(ClassicCallsStandTests
    SOURCES
        Calls/CallsThroughStandTests.cpp
    LIBS QELClassicMessaging)
target_include_directories(ClassicCallsStandTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
qel_test_paths(ClassicCallsStandTests
    QEL_PHRASE_WORDS_FILE "${QEL_PHRASE_WORDS_FILE}"
    QEL_STAND "$<TARGET_FILE:qel-stand>")
add_dependencies(ClassicCallsStandTests qel-stand)
