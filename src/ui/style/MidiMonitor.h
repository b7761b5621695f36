#pragma once

#include "framework/MySharedData.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The most recent incoming MIDI messages, newest on top, from which the user picks one to map.

    Reads the shared MIDI history (written by the audio thread) on every paint through its
    consistent snapshot, so a row never shows a half-written message. Only messages that really
    arrived are shown (a hint until the first one). Below oneLineHeight only the newest message is
    shown; taller, up to the ten newest, one row each, as many as fit: a description wider than the
    row goes on over further lines of the row, so every text reads whole. A click picks the message
    drawn under the pointer into selectedMessage; rows of the same controller, or the same note, on the
    same channel as the picked one are drawn in the accent colour. Message thread only. */
class MidiMonitor : public juce::Component,
                    private SharedTimer
{
public:
    MidiMonitor();
    ~MidiMonitor() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The message last picked; an empty system-exclusive message until a pick. */
    juce::MidiMessage selectedMessage;

    /** One row as painted: the message, where its text goes and whether it is highlighted, and
        its text broken into the lines drawn rowPitch apart from the top of the area. */
    struct Row
    {
        juce::MidiMessage message;
        juce::Rectangle<int> area;
        bool highlighted = false;
        juce::StringArray lines;
    };
    /** The lines the next paint draws, newest first (one in one-line mode, else up to visibleRows). */
    juce::Array<Row> currentRows() const;

    /** True when row and picked address the same thing: both controllers, or both notes (on or
        off), on the same channel with the same first data byte. */
    static bool sameControl (const juce::MidiMessage& row, const juce::MidiMessage& picked) noexcept;

    /** Rows drawn at most in list mode, the pitch of their lines and a line's height (a line
        overlaps the next by two pixels). */
    static constexpr int visibleRows = 10, rowPitch = 20, rowHeight = 22;
    /** The rows' text. */
    static juce::Font rowFont();
    /** Below this height only the newest message fits. */
    static constexpr int oneLineHeight = 26;
    /** Repaint period: the history changes with every incoming message. */
    static constexpr int refreshMs = 100;

private:
    void timerCallback() override { repaint(); }
    bool isOneLine() const noexcept { return getHeight() < oneLineHeight; }

    juce::SharedResourcePointer<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
