# The registration screen: its stages and rules, over the account session's
# registration.
list(APPEND QEL_CHATUI_SOURCES
    Registration/ClassicRegistrationAccount.h Registration/ClassicRegistrationAccount.cpp
    Registration/ClassicRegistrationView.h Registration/ClassicRegistrationView.cpp)
