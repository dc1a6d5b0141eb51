list(APPEND QEL_CHATUI_SOURCES Tasks/MainExecutor.h)
