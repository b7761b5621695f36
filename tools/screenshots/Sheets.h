#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** One picture the screenshot program writes: a file name and the painter that makes it. */
struct Sheet
{
    juce::String fileName;
    std::function<juce::Image()> render;
    /** The least contrast its text may have (the contrast check's rule, unless a sheet asks more). */
    double minimumContrast = 3.0;
};

/** Sheets of the skin: palettes, icons, JUCE's standard widgets. */
std::vector<Sheet> skinSheets();

/** Draws a component with its children on the skin's background into an image of its size
    times scale, holding still what they would show of the moment they are drawn in: every unit's
    load meter shows one figure, blinking buttons one phase. */
juce::Image snapshot (juce::Component& component, float scale = 1.0f);

/** Builds again the skin the sheet is drawn in (dark or light) and tells a component and its
    children: an editor that installs a skin of its own when it is made draws in the sheet's. */
void applySheetSkin (juce::Component& component);

/** Puts every knob's label of a component into the state a person sees a second after opening
    it: the parameter's name instead of its value. */
void showKnobNames (juce::Component& component);

/** An effect's editor as a person sees it once its knobs stop flashing their values: a snapshot
    with every knob showing its name. */
juce::Image editorSnapshot (juce::Component& editor, float scale = 1.0f);

class RondivoProcessor;

/** A master processor as the plug-in makes one, its state loaded. */
std::unique_ptr<RondivoProcessor> startMaster();

/** Makes a master processor ready to run at 120 bpm in 4/4, the host a little into its first
    bar and playing. */
void startProcessor (RondivoProcessor& processor, double sampleRate, int blockSize);

/** Eight seconds of a tone in swelling beats, looping on the first player of a started
    processor, run for a while. */
void playClip (RondivoProcessor& processor);

class Turntable;

/** Draws a component showing a deck's views once, lets the clip overviews those views asked
    for arrive, and draws it again. */
juce::Image settledSnapshot (juce::Component& component, Turntable& deck);

class InternalPlugin;

/** Runs a unit for some seconds at 48 kHz in 480-sample blocks under a play head that reports
    nothing, feeding both channels the signal's value for each sample index (silence without one),
    so that its meters, graphs and generators have something to show. */
void runUnit (InternalPlugin& unit, double seconds, const std::function<float (int)>& signal = {});

/** A titled caption drawn in the skin's text colour. */
void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area);

class PluginReferencer;

/** The shared effects list's entry of an internal effect (the list is filled when empty). */
juce::PluginDescription nativeEffect (int typeCode);

/** Loads an internal effect into a slot on the spot rather than on the next message. */
void loadNow (PluginReferencer& slot, int typeCode);

/** Opens a menu from a control and draws the window it opened in. */
juce::Image openedMenu (juce::PopupMenu menu, juce::Component& from, juce::PopupMenu::Options options = {});

/** Lets posted messages (change messages, async updates) run for a moment. */
void letMessagesRun();
