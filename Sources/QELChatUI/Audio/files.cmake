# The audio layer of the interface: the one-use arbiter with the recording
# meter, and the sound output of voice notes and read-aloud audio with its
# PulseAudio form and a virtual-clock form for tests.
list(APPEND QEL_CHATUI_SOURCES
    Audio/ClassicAudioUse.h
    Audio/ClassicAudioUse.cpp
    Audio/ClassicSoundPlayer.h
    Audio/ClassicVirtualSound.h
    Audio/ClassicVirtualSound.cpp
    Audio/PulseSoundOutput.cpp)
# The production output links libpulse-simple and SoundTouch; the library
# target is made after the parts are read, so the link is deferred.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QEL_CHATUI_SOUND REQUIRED IMPORTED_TARGET libpulse-simple libpulse soundtouch)
cmake_language(DEFER CALL target_link_libraries QELChatUI PRIVATE PkgConfig::QEL_CHATUI_SOUND)
# Sounds of other formats than WAV (the My data sound sheet) are decoded in
# memory through FFmpeg before they reach the output.
list(APPEND QEL_CHATUI_SOURCES
    Audio/ClassicSoundReader.h
    Audio/ClassicSoundReader.cpp
    Audio/ClassicSoundDecoder.h
    Audio/ClassicSoundDecoder.cpp)
pkg_check_modules(QEL_CHATUI_SOUND_READER REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
cmake_language(DEFER CALL target_link_libraries QELChatUI PRIVATE PkgConfig::QEL_CHATUI_SOUND_READER)
