# The one-line build label of the settings page and the diagnostics screen.
list(APPEND QEL_CHATUI_SOURCES
    BuildLabel/QELBuildLabel.h BuildLabel/QELBuildLabel.cpp)
