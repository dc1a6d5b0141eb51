# The device login and the list exchange with each greeted server.
list(APPEND QEL_MESSAGING_SOURCES
    session/NetworkLogin.h session/NetworkLogin.cpp
    session/ListStoreSync.h session/ListStoreSync.cpp)
