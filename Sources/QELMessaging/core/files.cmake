# The core's vocabulary, its seams and the per-account parts.
list(APPEND QEL_MESSAGING_SOURCES
    core/MessagingState.h core/MessagingState.cpp
    core/ChatsCommand.h core/ChatsCommand.cpp
    core/NetworkPathState.h
    core/MessagingSeams.h core/MessagingSeams.cpp
    core/MessagingEnvironment.h core/MessagingEnvironment.cpp
    core/MessagingParts.h core/MessagingParts.cpp
    core/MessagingVerdict.h core/MessagingVerdict.cpp
    core/MessagingRounds.h core/MessagingRounds.cpp
    core/CoreEventStream.h core/CoreEventStream.cpp
    core/CoreTask.h
    core/MessagingCore.h core/MessagingCore.cpp core/CoreSession.cpp core/CoreScene.cpp core/CoreDaily.cpp
    core/CoreChats.cpp
    core/OutgoingVault.h core/OutgoingVault.cpp)
