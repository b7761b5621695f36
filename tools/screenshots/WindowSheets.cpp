// The editor's windows (settings window on its overlay, message window, a tooltip) and the kit's selectors
// (icon, wave-shape, plain and preset combo boxes, icon and preset menu rows).

#include "Sheets.h"

#include "framework/MySharedData.h"

#include "ui/editor/ColorShifter.h"
#include "ui/editor/DisplayWindow.h"
#include "ui/editor/Screen.h"
#include "ui/editor/SettingsWindow.h"
#include "ui/style/CustomMenuItem.h"
#include "ui/style/InWindowTooltip.h"
#include "ui/style/ParameterEditor.h"
#include "ui/style/PresetsComboBox.h"
#include "ui/style/QV_ComboBox.h"
#include "ui/style/QV_IconComboBox.h"
#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

namespace
{
/** The skin's background with the overlay's dimming over it, as a Screen shows it. */
struct DimmedDesk : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        // The order matters: the translucent black is blended over the skin colour, leaving each
        // channel at (1 - dimAlpha) of its value.
        g.fillAll (findColour (skinColour00));
        g.fillAll (juce::Colours::black.withAlpha (Screen::dimAlpha));
    }
};

juce::Image settingsWindowSheet()
{
    MidiParam param ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    // Narrows the range inside the full 20 to 20000, so that the editor has limits to show that
    // differ from the parameter's ends.
    param.setRange (200.0f, 8000.0f);
    // Three mappings on one parameter: the first two differ in nothing but their channel, the
    // third is a note instead of a controller.
    for (auto m : { juce::MidiMessage::controllerEvent (1, 7, 64), juce::MidiMessage::controllerEvent (2, 7, 64),
                    juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) })
    {
        MidiMessageParsed mapping (m, {});
        param.mapMidiCommand (mapping);
    }

    // Some incoming MIDI for the monitor, one controller of it picked.
    juce::SharedResourcePointer<MySharedData> shared;
    // Adds eight messages, controllers and notes in turn: controller values 0, 20, 40, 60 and
    // notes 60 to 63. The shared pointer above keeps the history alive until the sheet is drawn.
    for (int i = 0; i < 4; ++i)
    {
        shared->midiHistory.add (juce::MidiMessage::controllerEvent (1, 7, 20 * i));
        shared->midiHistory.add (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 90));
    }

    // Declared after the parameter and before the window, so that the window is destroyed first,
    // while the desk and the parameter being edited still exist.
    DimmedDesk desk;
    desk.setSize (560, 520);
    auto* editor = new ParameterEditor (&param);
    editor->getMapView().toggleFine (0);
    // Same channel, controller and value as the first message of the loop above (20 * 0 = 0), so
    // the pick matches an entry of the history.
    editor->getMonitor().selectedMessage = juce::MidiMessage::controllerEvent (1, 7, 0);
    SettingsWindow window ("Parameter", editor);
    desk.addAndMakeVisible (window);
    // Centring works from the window's current size, so it has to follow the window's
    // construction; the desk's centre is (280, 260).
    window.setCentrePosition (desk.getLocalBounds().getCentre());
    auto image = snapshot (desk);
    desk.removeChildComponent (&window);
    return image;
}

// Draws the same window at two moments of its fade, one below the other. Each window is snapped
// into an image of its own and copied onto the sheet, so it can be deleted within its round of the
// loop.
juce::Image messageWindowSheet()
{
    juce::Image sheet (juce::Image::ARGB, 460, 200, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour00));

    int y = 10;
    for (int ticks : { 0, 8 })
    {
        auto* window = new DisplayWindow (" Waiting for Midi ");
        // The callback is called by hand, so the fade advances by an exact number of steps and the
        // picture does not depend on how fast the machine is.
        for (int i = 0; i < ticks; ++i)
            window->timerCallback();
        // Stops the window's own timer before the snapshot, so that no further tick is added to
        // the counted ones.
        window->stopTimer();
        caption (g, ticks == 0 ? "message window, fresh" : "after 8 ticks of its fade", { 10, y, 400, 16 });
        g.drawImageAt (snapshot (*window), 10, y + 20);
        delete window;
        y += 90;
    }
    return sheet;
}

/** A processor with named programs, for the picker's hosted form. */
class ProgramList : public juce::AudioProcessor
{
public:
    // AudioProcessor's pure virtual methods need bodies, so most of these do nothing. What the
    // picker can draw on is the program count, the current index and the names.
    const juce::String getName() const override { return "Programs"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 3; }
    // Index 2 is the longest name, so the picker has to fit "Warm Pad Long Name" into its box.
    int getCurrentProgram() override { return 2; }
    void setCurrentProgram (int) override {}
    // The middle program has an empty name on purpose. An index outside 0 to 2 gives an empty
    // string too, as StringArray checks its bounds.
    const juce::String getProgramName (int i) override { return juce::StringArray ("Init", "", "Warm Pad Long Name")[i]; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Lays out the selectors in three captioned rows. Positions are fixed in the constructor and the
// captions in paint(), so the two must be moved together.
struct SelectorGallery : public ColorShiftingComponent
{
    SelectorGallery()
    {
        auto& skin = *StyleSheet::get();
        juce::DrawablePath* filterIcons[] = { &skin.skinIcon76, &skin.skinIcon77, &skin.skinIcon78, &skin.skinIcon79,
                                              &skin.skinIcon80, &skin.skinIcon81, &skin.skinIcon82 };
        for (int i = 0; i < 3; ++i)
        {
            auto* box = boxes.add (new QV_IconComboBox ("Filter"));
            for (auto* icon : filterIcons)
                box->addIconItem (*icon);
            // Picks 0, 3 and 6: the first, middle and last of the seven icons. With more boxes or
            // fewer icons this would run past the end of the list.
            box->selectedIndex = i * 3;
            addAndMakeVisible (box);
            box->setBounds (10 + 90 * i, 30, 80, 40);
        }
        // The boxes stand 70 apart, so shape 5 ends at 424 (10 + 350 + 64), inside the width of
        // 480. The caption's "0..5" is fixed text and does not follow numShapes.
        for (int shape = 0; shape < WaveformComboBox::numShapes; ++shape)
        {
            auto* wave = boxes.add (new WaveformComboBox());
            addAndMakeVisible (wave);
            wave->setBounds (10 + 70 * shape, 100, 64, 32);
            wave->selectedIndex = shape;
        }

        plain.addItemList ({ "1 bar", "2 bars", "4 bars" }, 1);
        // Item ids count from the 1 passed above, so id 2 is "2 bars"; this is an id, not an
        // index.
        plain.setSelectedId (2);
        addAndMakeVisible (plain);
        plain.setBounds (10, 170, 120, 24);
        // The name label becomes a child of the gallery, not of the box, so it needs its own
        // bounds: it spans 158 to 168, just above the box at 170.
        addAndMakeVisible (plain.nameLabel);
        plain.nameLabel.setVisible (true);
        plain.nameLabel.setBounds (10, 158, 120, 10);

        addAndMakeVisible (hosted);
        hosted.setBounds (150, 165, 180, 30);
        addAndMakeVisible (empty);
        empty.setBounds (340, 165, 120, 30);

        setSize (480, 210);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (skinColour00));
        caption (g, "icon combo boxes", { 10, 8, 300, 16 });
        caption (g, "wave shapes 0..5", { 10, 78, 300, 16 });
        caption (g, "plain, hosted programs, empty slot", { 10, 138, 300, 16 });
    }

    juce::OwnedArray<QV_IconComboBox> boxes;
    QV_ComboBox plain { "length" };
    // Declared before the picker that takes its address, so it is built first and destroyed last.
    ProgramList programs;
    PresetsComboBox hosted { &programs };
    // The cast gives the null pointer a type, so that the constructor taking a processor is the
    // one chosen. This is the slot with no processor in it.
    PresetsComboBox empty { static_cast<juce::AudioProcessor*> (nullptr) };
};

/** A menu's ground, with a row on it as the menu shows the row. */
struct MenuGround : public juce::Component
{
    void paint (juce::Graphics& g) override { getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight()); }
};

juce::Image menuRowsSheet()
{
    auto& skin = *StyleSheet::get();
    juce::Image sheet (juce::Image::ARGB, 380, 190, true);
    juce::Graphics g (sheet);
    g.fillAll (skin.findColour (juce::PopupMenu::backgroundColourId));

    // The first two rows differ in their last argument alone, so their pictures can be compared
    // directly; the third has an icon and no text.
    CustomMenuItem rows[] = { { &skin.skinIcon32, "Invert", 0 }, { &skin.skinIcon32, "Invert", 1 }, { &skin.skinIcon77, {}, 0 } };
    int y = 10;
    for (auto& row : rows)
    {
        MenuGround ground;
        ground.setSize (160, 25);
        ground.addAndMakeVisible (row);
        row.setBounds (ground.getLocalBounds());
        g.drawImageAt (snapshot (ground), 10, y);   // its text is measured on the menu's ground
        // The row outlives the ground, which ends with this round of the loop, so it is detached
        // first.
        ground.removeChildComponent (&row);
        y += 30;
    }

    // The two trees differ in name and price, 0 against 4, to show a free and a priced row. The
    // null argument means that no undo manager records the changes.
    juce::ValueTree free ("Preset"), priced ("Preset");
    free.setProperty ("name", "Free Pad", nullptr).setProperty ("price", 0, nullptr);
    priced.setProperty ("name", "Bought Lead", nullptr).setProperty ("price", 4, nullptr);
    PresetMenuItem presetRows[] = { PresetMenuItem (free), PresetMenuItem (priced) };
    // Back to the top for a second column, which ends at 370 (200 + 170) on a sheet 380 wide.
    y = 10;
    for (auto& row : presetRows)
    {
        row.setSize (170, 20);
        g.drawImageAt (snapshot (row, 1.0f), 200, y);   // the row fills its own ground; its text is measured
        y += 26;
    }
    return sheet;
}
/** The Standalone app's window as JUCE's app wrapper builds it: its title bar with the title, the
    minimise and close buttons and the "Options" button where the wrapper puts it, over a content. */
struct AppFrame : public juce::DocumentWindow
{
    // The last argument of the base constructor keeps the window off the desktop, so it can be
    // drawn like a plain component without opening on screen.
    AppFrame()
        : juce::DocumentWindow ("Rondivo", juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (false);
        setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);
        // ResizableWindow hides this method with its own, since children normally belong in the
        // content component. The qualified call puts the button on the frame itself, over the
        // title bar.
        juce::Component::addAndMakeVisible (options);
        // The content is a member, so the window must not delete it. False also stops the window
        // from taking its size from the content; the size is set below.
        setContentNonOwned (&content, false);
        content.setSize (360, 40);
        setSize (360, getTitleBarHeight() + 40);
    }

    void resized() override
    {
        // The base class goes first, as it lays out the title bar's buttons and the content. In a
        // title bar 26 high, the options button then spans 6 to 24.
        juce::DocumentWindow::resized();
        options.setBounds (8, 6, 60, getTitleBarHeight() - 8);   // where the app wrapper puts it
    }

    struct Content : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (findColour (skinColour00)); }
    };

    juce::TextButton options { "Options" };
    Content content;
};

/** The app's window frame in the sheet's skin and at both ends of the skin panel's brightness,
    each with its title bar hovered and not. */
juce::Image appFrameSheet()
{
    auto& style = *StyleSheet::get();
    // Taken before the loop rebuilds the skin: these three values are what the last buildColors()
    // needs to bring the sheet's skin back.
    const auto sheetSeed = style.findColour (skinColour22);
    const auto sat = style.getSat(), contrast = style.getContrast();
    // Three looks 96 apart plus a top margin of 10. Two frames of 360 stand side by side at 10 and
    // 390, ending at 750.
    juce::Image sheet (juce::Image::ARGB, 760, 3 * 96 + 10, true);
    juce::Graphics g (sheet);
    g.fillAll (style.findColour (skinColour00));

    struct Look { const char* name; float brightness; };
    // A negative brightness marks the look that keeps the current skin; it comes first, before any
    // rebuild has changed that skin.
    const Look looks[] = { { "the sheet's skin", -1.0f },
                           { "darkest brightness", (float) ColorShifter::minBrightness },
                           { "lightest brightness", (float) ColorShifter::maxBrightness } };
    int y = 10;
    for (const auto& look : looks)
    {
        // Captioned in the sheet's own skin, on its ground.
        caption (g, look.name, { 10, y, 400, 16 });
        // Keeps the seed's hue but replaces its brightness and sets its saturation to full; the
        // skin's own saturation and contrast are passed on unchanged.
        if (look.brightness >= 0.0f)
            style.buildColors (juce::Colour::fromHSV (sheetSeed.getHue(), 1.0f, look.brightness, 1.0f), sat, contrast);
        for (int hovered = 0; hovered < 2; ++hovered)
        {
            AppFrame frame;
            // Tells the frame and its children that the look has changed, so that those which keep
            // colours can take them again from the current skin.
            frame.sendLookAndFeelChange();
            // The state is set directly, with no pointer involved, and on the options button
            // alone; the minimise and close buttons are left as they are.
            frame.options.setState (hovered != 0 ? juce::Button::buttonOver : juce::Button::buttonNormal);
            g.drawImageAt (snapshot (frame), 10 + hovered * 380, y + 20);
        }
        y += 96;
    }
    // The style sheet is shared, so without this the sheets drawn later would start from the
    // lightest look.
    style.buildColors (sheetSeed, sat, contrast);
    return sheet;
}
/** A header row with the pointer resting on its ">" button until its tip shows, driven through a
    real window as the pointer drives it. */
juce::Image tooltipSheet()
{
    juce::Component window;
    window.setSize (360, 110);
    juce::TextButton previous { "<" }, next { ">" }, save { "Save" };
    previous.setTooltip ("Previous Preset");
    next.setTooltip ("Next Preset");
    save.setTooltip ("Save preset");
    // Each button starts 4 after the one before: 10 to 34, 38 to 62 and 66 to 126.
    int x = 10;
    for (auto* b : { &previous, &next, &save })
    {
        window.addAndMakeVisible (b);
        b->setBounds (x, 10, b == &save ? 60 : 24, 22);
        x = b->getRight() + 4;
    }
    SharedTick tick;
    // Declared last, so it is destroyed before the tick and the window it was given.
    InWindowTooltip tips (window, tick);
    // A component has a peer only while it is on the desktop, and the mouse events below are sent
    // through that peer.
    window.addToDesktop (0);
    window.setVisible (true);
    if (auto* peer = window.getPeer())
    {
        auto time = juce::Time::currentTimeMillis();
        // The pointer first moves over empty ground and then to the centre of the ">" button at
        // (50, 21), so it enters the button as a real one would. The time grows by 10 ms per event
        // to keep the events in order.
        for (auto at : { juce::Point<float> (300.0f, 90.0f), next.getBounds().getCentre().toFloat() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, time += 10);
        // Serves by hand as many ticks as the tip's delay is worth, so the delay passes without
        // waiting in real time.
        for (int i = 0; i < SharedTimer::ticksFor (InWindowTooltip::tipDelayMs); ++i)
            tick.serve();
    }
    auto image = snapshot (window);
    window.removeFromDesktop();
    return image;
}
} // namespace

// The app frame's entry alone passes a third value, its own contrast limit; the others leave that
// field at its default.
std::vector<Sheet> windowSheets()
{
    return {
        { "windows_settings_window.png", [] { return settingsWindowSheet(); } },
        { "windows_message_window.png", [] { return messageWindowSheet(); } },
        { "windows_selectors.png", [] { SelectorGallery gallery; return snapshot (gallery); } },
        { "windows_menu_rows.png", [] { return menuRowsSheet(); } },
        { "windows_app_frame.png", [] { return appFrameSheet(); }, minTitleContrast },
        { "windows_tooltip.png", [] { return tooltipSheet(); } },
    };
}
