# The production seams of the core.
list(APPEND QEL_MESSAGING_SOURCES
    adapters/ListServers.h adapters/ListServers.cpp
    adapters/SystemMessaging.h adapters/SystemMessaging.cpp
    adapters/NetlinkMessages.h adapters/NetlinkMessages.cpp
    adapters/SystemNetworkPath.h adapters/SystemNetworkPath.cpp
    adapters/TLSChannelOpener.h adapters/TLSChannelOpener.cpp)
