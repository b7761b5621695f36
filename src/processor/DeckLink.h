#pragma once

#include <atomic>
#include <functional>

class MidiParam;

/** The deck controls and flags that the deck's speed inputs (mouse scratcher, MIDI platter)
    read and drive. The deck fills one in with its own parameters when it builds its inputs;
    a null parameter is treated as absent (its value reads 0 and writes go nowhere). */
struct DeckLink
{
    MidiParam* play = nullptr;        // "Play": on when not 0
    MidiParam* playSpeed = nullptr;   // "Play Speed", semitones
    MidiParam* touch = nullptr;       // "Touch": a hand holds the platter
    MidiParam* scratch = nullptr;     // "Scratch" (id freqTarget): the hand's speed
    MidiParam* tickForward = nullptr; // "Tick Forward"
    MidiParam* tickBack = nullptr;    // "Tick Back"
    MidiParam* sensitivity = nullptr; // "Sensitivity"
    MidiParam* friction = nullptr;    // "Friction"
    MidiParam* freqShift = nullptr;   // the deck's current output speed

    std::atomic<bool>* mouseHold = nullptr;     // the mouse holds the platter
    std::atomic<bool>* platterActive = nullptr; // the MIDI platter steers the speed

    /** Points the deck's effect-rack proxies at the deck's chain (on a grab of the record). */
    std::function<void()> focusEffects;
};
