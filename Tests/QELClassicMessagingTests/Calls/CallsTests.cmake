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
        Calls/VoiceSignalsTests.cpp
    LIBS QELClassicMessaging)
target_include_directories(ClassicCallsTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
