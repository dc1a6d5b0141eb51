# Calls set up through a real qel-stand over loopback TLS: a "call" pairs the
# meetings, the tunnels open with the personas, and audio engines on WAV
# devices speak over each side's UDP path or the tunnel; the camera's frames
# cross a lossy relay; fifty calls with their engines at once.
qel_test(QELCallEndToEndTests
    SOURCES Calls/EndToEnd/VoiceThroughStandTests.cpp Calls/EndToEnd/CameraThroughStandTests.cpp
    LIBS QELClassicAccount QELLetters)
qel_test_paths(QELCallEndToEndTests QEL_STAND "$<TARGET_FILE:qel-stand>")
add_dependencies(QELCallEndToEndTests qel-stand)
# A load test of its own, labelled "load": scripts/test.sh runs it by itself
# once the rest of the suite and the fuzz build beside it are done, so the
# machine it measures is not shared; within a plain ctest run it runs alone
# too (RUN_SERIAL), though other work on the machine may still compete.
add_executable(QELCallLoadTests Calls/EndToEnd/CallLoadTests.cpp)
target_link_libraries(QELCallLoadTests PRIVATE QELClassicAccount QELLetters GTest::gtest GTest::gmock GTest::gtest_main)
target_include_directories(QELCallLoadTests PRIVATE "${PROJECT_SOURCE_DIR}/Tests/Support")
qel_target_warnings(QELCallLoadTests)
qel_test_paths(QELCallLoadTests
    QEL_TEST_DATA "${PROJECT_SOURCE_DIR}/Tests/Data"
    QEL_STAND "$<TARGET_FILE:qel-stand>")
add_dependencies(QELCallLoadTests qel-stand)
gtest_discover_tests(QELCallLoadTests TEST_PREFIX "QELCallLoadTests." DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE LABELS load)
