# The root view: its view state and rules, the screens and pages it shows.
list(APPEND QEL_CHATUI_SOURCES
    Root/ClassicClientPage.h Root/ClassicClientPage.cpp
    Root/ClassicClientRules.h Root/ClassicClientRules.cpp
    Root/ClassicClientViewState.h Root/ClassicClientViewState.cpp
    Root/ClassicClockChanges.h Root/ClassicClockChanges.cpp
    Root/ClassicSignInForm.h Root/ClassicSignInForm.cpp
    Root/ClassicClientView.h Root/ClassicClientView.cpp
    Root/ClassicClientCalls.cpp
    Root/ClassicClientHorizon.cpp)
