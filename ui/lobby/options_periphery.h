// What the options window's voice and keyboard-lighting controls call outside the interface: the voice service
// and the lighting controller fill the table at start-up. A null entry changes only the option's bit. Main thread.
#pragma once

struct OptionsPeriphery {
    // "VoIP" switched on: sets voice up (asks the server for the voice login).
    void (*enableVoice)() = nullptr;
    // "VoIP" switched off: logs out of the voice service; false when that failed.
    bool (*voiceLogout)() = nullptr;
    // "Push To Talk": mutes the microphone when on, unmutes it when off.
    void (*muteLocalMic)(bool mute) = nullptr;
    // The Audio page's "Speaker:" and "Microphone:" sliders (0..65).
    void (*setSpeakerVolume)(int level) = nullptr;
    void (*setMicVolume)(int level) = nullptr;
    // Keyboard lighting switched on (starts the controller) or off (resets the lighting).
    void (*lightingStart)() = nullptr;
    void (*lightingStop)() = nullptr;
};

OptionsPeriphery& OptionsPeripheryTable();
