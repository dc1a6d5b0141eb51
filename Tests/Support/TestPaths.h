#pragma once

// Where a test program finds its data and the programs it starts. The build
// writes the values a program uses into a small source of its own
// (cmake/QELTestPaths.cmake), so that no path sits on the command line of
// its other compilations; naming a path the program was not given fails at
// the link.

extern const char* const qelTestPath_QEL_TEST_DATA;
extern const char* const qelTestPath_QEL_STAND;
extern const char* const qelTestPath_QEL_PHRASE_WORDS_FILE;
extern const char* const qelTestPath_QEL_MAIL_PEER;
extern const char* const qelTestPath_QEL_PEERS_ROOT;
extern const char* const qelTestPath_QEL_LAN_PEER;
extern const char* const qelTestPath_QEL_AIR;
extern const char* const qelTestPath_QEL_AIR_PEER;
extern const char* const qelTestPath_QEL_GROUP_STORE_WRITER;
extern const char* const qelTestPath_QEL_CLOUD_LIBRARY_WRITER;
extern const char* const qelTestPath_QEL_ACTIONS_FIXTURES;
extern const char* const qelTestPath_QEL_NOTES_FIXTURES;
extern const char* const qelTestPath_QEL_SHELL_FIXTURES;
extern const char* const qelTestPath_QEL_CHAT;

#define QEL_TEST_DATA qelTestPath_QEL_TEST_DATA
#define QEL_STAND qelTestPath_QEL_STAND
#define QEL_PHRASE_WORDS_FILE qelTestPath_QEL_PHRASE_WORDS_FILE
#define QEL_MAIL_PEER qelTestPath_QEL_MAIL_PEER
#define QEL_PEERS_ROOT qelTestPath_QEL_PEERS_ROOT
#define QEL_LAN_PEER qelTestPath_QEL_LAN_PEER
#define QEL_AIR qelTestPath_QEL_AIR
#define QEL_AIR_PEER qelTestPath_QEL_AIR_PEER
#define QEL_GROUP_STORE_WRITER qelTestPath_QEL_GROUP_STORE_WRITER
#define QEL_CLOUD_LIBRARY_WRITER qelTestPath_QEL_CLOUD_LIBRARY_WRITER
#define QEL_ACTIONS_FIXTURES qelTestPath_QEL_ACTIONS_FIXTURES
#define QEL_NOTES_FIXTURES qelTestPath_QEL_NOTES_FIXTURES
#define QEL_SHELL_FIXTURES qelTestPath_QEL_SHELL_FIXTURES
#define QEL_CHAT qelTestPath_QEL_CHAT
