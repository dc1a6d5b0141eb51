# The 44-point square icon button of the chat list and the page header, and
# the icons its callers name.
list(APPEND QEL_CHATUI_SOURCES
    Tool/ClassicToolRule.h Tool/ClassicToolRule.cpp
    Tool/ClassicToolIcon.h Tool/ClassicToolIcon.cpp)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Tool/chevron.left.svg
    Icons/Tool/gearshape.svg
    Icons/Tool/lock.svg
    Icons/Tool/phone.fill.svg
    Icons/Tool/plus.svg)
