# The page transition over the home page with its one-finger swipe-back:
# the layers' state and rules, the swipe region pages declare, the pan
# recogniser on the window, the settle clock and the lattice edge.
list(APPEND QEL_CHATUI_SOURCES
    Transition/ConversationSettleClock.h Transition/ConversationSettleClock.cpp
    Transition/ChatSwipeArea.h Transition/ChatSwipeArea.cpp
    Transition/ChatSwipeRegion.h Transition/ChatSwipeRegion.cpp
    Transition/ConversationPan.h Transition/ConversationPan.cpp
    Transition/ConversationTransition.h Transition/ConversationTransition.cpp
    Transition/GrapheneLattice.h Transition/GrapheneLattice.cpp)
