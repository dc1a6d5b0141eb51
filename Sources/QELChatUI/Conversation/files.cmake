# The conversation's rules and value types, then its desks (Qt objects over
# the mailbox interface). All rules but SystemChatClipboard use
# ICU and the standard library only, never Qt, so the fuzz build compiles
# the text rules directly.
list(APPEND QEL_CHATUI_SOURCES
    Conversation/ClassicMessageCopy.h Conversation/ClassicMessageCopy.cpp
    Conversation/ClassicReplyCopy.h Conversation/ClassicReplyCopy.cpp
    Conversation/ClassicBubbleRules.h Conversation/ClassicBubbleRules.cpp
    Conversation/ChatTailFollow.h Conversation/ChatTailFollow.cpp
    Conversation/ConversationPaging.h Conversation/ConversationPaging.cpp
    Conversation/ConversationValues.h Conversation/ConversationValues.cpp
    Conversation/ConversationComposerRules.h Conversation/ConversationComposerRules.cpp
    Conversation/ClassicMessageClipboard.h Conversation/ClassicMessageClipboard.cpp
    Conversation/SystemChatClipboard.h Conversation/SystemChatClipboard.cpp
    Conversation/ConversationMailbox.h Conversation/ConversationMailbox.cpp
    Conversation/ConversationActions.h Conversation/ConversationActions.cpp
    Conversation/ClassicNewChat.h Conversation/ClassicNewChat.cpp
    Conversation/ClassicConversationView.h Conversation/ClassicConversationView.cpp
    Conversation/ClassicConversationActions.cpp
    Conversation/ConversationNotes.cpp
    Conversation/ConversationSpeech.cpp
    Conversation/ClassicChatTranscript.h Conversation/ClassicChatTranscript.cpp
    Conversation/ConversationComposer.h Conversation/ConversationComposer.cpp)
