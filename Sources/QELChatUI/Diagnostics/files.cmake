# The background trial's record: the pure part of the tester's experiment.
list(APPEND QEL_CHATUI_SOURCES
    Diagnostics/BackgroundTrial.h Diagnostics/BackgroundTrial.cpp Diagnostics/BackgroundTrialStop.h)
