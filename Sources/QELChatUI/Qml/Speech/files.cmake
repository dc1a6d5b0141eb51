# The speech screens: the voice-note text row, the dictation button and
# strip, and the read-aloud strip, cards, voice menu, face and settings,
# with the strip's speaker mark.
list(APPEND QEL_CHATUI_QML
    Qml/Speech/VoiceTextRow.qml
    Qml/Speech/DictationButton.qml
    Qml/Speech/DictationStrip.qml
    Qml/Speech/ClassicSpeakFace.qml
    Qml/Speech/SpeakVoiceMenu.qml
    Qml/Speech/SpeakCards.qml
    Qml/Speech/SpeakStrip.qml
    Qml/Speech/ClassicSpeakSettings.qml)
list(APPEND QEL_CHATUI_RESOURCES
    Icons/Speech/speaker.wave.2.fill.svg)
