# The channels page: its state and actions over the mailbox's channel
# operations.
list(APPEND QEL_CHATUI_SOURCES
    Channels/ChannelsMailbox.h Channels/ChannelsMailbox.cpp
    Channels/ClassicChannelsView.h Channels/ClassicChannelsView.cpp)
