// Palettes, icons and JUCE's standard widgets as the skin draws them.

#include "Sheets.h"

#include "ui/style/PaintHelpers.h"
#include "ui/style/StyleSheet.h"

namespace
{
// Each function here repaints the shared StyleSheet's palette and then draws one picture from it:
// a grid of colours, a grid of icons, or a panel of live widgets. skinSheets() pairs these
// functions with file names as callbacks, so nothing is drawn until a callback runs. Because the
// StyleSheet is shared, a palette stays in force after its sheet is done; each sheet therefore
// builds its own first and does not depend on the order of the calls.
constexpr int swatch = 56, gap = 6;

juce::Image paletteSheet (juce::Colour seed, float sat, float contrast)
{
    auto& skin = *StyleSheet::get();
    // Has to precede every colour lookup below, and isDark() too, since the caption reports on the
    // palette just built.
    skin.buildColors (seed, sat, contrast);

    const int columns = 7, rows = 5;
    // Each swatch has a 16 pixel strip under it for its number, and 24 pixels on top hold the
    // caption: 7 * 62 + 6 = 440 wide, 5 * 78 + 30 = 420 high.
    juce::Image image (juce::Image::ARGB, columns * (swatch + gap) + gap, rows * (swatch + 16 + gap) + gap + 24, true);
    juce::Graphics g (image);
    g.fillAll (skin.findColour (skinColour00));
    caption (g, "seed " + seed.toDisplayString (false) + (skin.isDark() ? "  dark" : "  light"),
             { gap, 2, image.getWidth(), 20 });

    // Counts on 35 consecutive colour ids from skinColour00, filling the 7 by 5 grid row by row.
    // Swatch 8 lands in column 1, row 1, at x = 68, y = 108.
    for (int n = 0; n < 35; ++n)
    {
        const int x = gap + (n % columns) * (swatch + gap), y = 24 + gap + (n / columns) * (swatch + 16 + gap);
        g.setColour (skin.findColour (skinColour00 + n));
        g.fillRect (x, y, swatch, swatch);
        // The outline keeps a swatch visible when it matches the sheet; swatch 00 has the very
        // colour of the background.
        g.setColour (skin.findColour (skinColour06).withAlpha (0.4f));
        g.drawRect (x, y, swatch, swatch);
        caption (g, juce::String (n).paddedLeft ('0', 2), { x, y + swatch, swatch, 16 });
    }
    return image;
}

juce::Image iconSheet()
{
    auto& skin = *StyleSheet::get();
    skin.buildColors (StyleSheet::defaultSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);

    const int columns = 10, cell = 64;
    // Rounds up so that a part-filled last row gets its space: 23 icons would need (23 + 9) / 10 =
    // 3 rows.
    const int rows = (StyleSheet::numIcons + columns - 1) / columns;
    juce::Image image (juce::Image::ARGB, columns * cell, rows * (cell + 14), true);
    juce::Graphics g (image);
    g.fillAll (skin.findColour (skinColour00));
    for (int i = 0; i < StyleSheet::numIcons; ++i)
    {
        const juce::Rectangle<int> area ((i % columns) * cell, (i / columns) * (cell + 14), cell, cell);
        g.setColour (skin.findColour (skinColour34));
        g.fillRect (area.reduced (3));
        auto copy = skin.getIcon (i)->createCopy();
        copy->drawWithin (g, area.reduced (12).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        // The number starts 60 pixels down the cell and ends at 76, inside the 78 pixel row pitch.
        caption (g, juce::String (i).paddedLeft ('0', 2), area.translated (0, cell - 4).withHeight (16).reduced (4, 0));
    }
    return image;
}

/** The standard JUCE widgets on one panel. */
struct StandardWidgets : public juce::Component
{
    StandardWidgets()
    {
        text.setButtonText ("Text button");
        on.setButtonText ("Toggled on");
        on.setClickingTogglesState (true);
        on.setToggleState (true, juce::dontSendNotification);
        toggle.setButtonText ("Toggle");
        toggleOn.setButtonText ("Toggle on");
        toggleOn.setToggleState (true, juce::dontSendNotification);
        // Item ids count up from 1, as JUCE keeps 0 for "nothing selected"; "First" is therefore
        // id 1.
        combo.addItemList ({ "First", "Second" }, 1);
        combo.setSelectedId (1);
        label.setText ("A label", juce::dontSendNotification);
        password.setText ("secret", juce::dontSendNotification);
        editor.setText ("Text editor");
        for (auto* s : { &horizontal, &vertical, &twoValue })
            s->setRange (0.0, 1.0);
        horizontal.setValue (0.3);
        vertical.setValue (0.7);
        twoValue.setMinAndMaxValues (0.2, 0.6);
        header.addColumn ("user_name", 1, 120);
        header.addColumn ("price", 2, 100);
        header.setSortColumnId (2, true);
        // Limits come first because a scroll bar confines its current range to them. The second
        // argument below is a size, so the thumb spans 20 to 50.
        bar.setRangeLimits (0.0, 100.0);
        bar.setCurrentRange (20.0, 30.0);
        icon.setImages (&StyleSheet::get()->skinIcon08);

        for (auto* c : std::initializer_list<juce::Component*> { &text, &on, &toggle, &toggleOn, &combo, &label, &password,
                                                                 &editor, &horizontal, &vertical, &twoValue, &header, &bar, &icon })
            addAndMakeVisible (c);
        // Changing the size calls resized(), so the children have their bounds when the
        // constructor returns.
        setSize (520, 300);
    }

    void resized() override
    {
        text.setBounds (10, 10, 110, 30);
        on.setBounds (130, 10, 110, 30);
        icon.setBounds (250, 10, 40, 30);
        toggle.setBounds (10, 50, 110, 24);
        toggleOn.setBounds (130, 50, 110, 24);
        combo.setBounds (10, 84, 160, 26);
        label.setBounds (10, 120, 110, 24);
        password.setBounds (130, 120, 110, 24);
        editor.setBounds (10, 154, 230, 26);
        horizontal.setBounds (10, 190, 230, 30);
        twoValue.setBounds (10, 226, 230, 30);
        vertical.setBounds (250, 50, 40, 200);
        header.setBounds (300, 10, 220, 24);
        bar.setBounds (300, 50, 10, 200);
    }

    // Draws skin parts that have no child widget here, in the free space right of the scroll bar.
    // The menu is painted directly, without opening a popup.
    void paintOverChildren (juce::Graphics& g) override
    {
        auto& skin = *StyleSheet::get();
        auto menu = juce::Rectangle<int> (320, 50, 190, 110);
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (menu.getPosition());
        skin.drawPopupMenuBackground (g, menu.getWidth(), menu.getHeight());
        skin.drawPopupMenuSectionHeader (g, { 0, 4, menu.getWidth(), 22 }, "Mapped:");
        // Origins add up: this one is relative to the menu's corner, which puts the button face at
        // (320, 190) on the panel.
        g.setOrigin ({ 0, 140 });
        // Never added to the panel; it only lends its size and button colour to the paint helpers.
        juce::Component face;
        face.setBounds (0, 0, 190, 40);
        face.setColour (juce::TextButton::buttonColourId, juce::Colours::gold);
        paintAsButton (g, face, false, false, true);
        paintShine (g, &face);
    }

    juce::TextButton text, on;
    juce::ToggleButton toggle, toggleOn;
    juce::ComboBox combo;
    // The string given to password is its component name; the text it shows is set in the
    // constructor.
    juce::Label label, password { "password box" };
    juce::TextEditor editor;
    juce::Slider horizontal { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox },
                 vertical { juce::Slider::LinearVertical, juce::Slider::NoTextBox },
                 twoValue { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::TableHeaderComponent header;
    juce::ScrollBar bar { true };
    juce::DrawableButton icon { "icon", juce::DrawableButton::ImageFitted };
};

juce::Image widgetsSheet (juce::Colour seed)
{
    // The palette goes in before the panel exists, so its widgets are both set up and painted
    // under it.
    StyleSheet::get()->buildColors (seed, 1.0f, 0.0f);
    StandardWidgets panel;
    return snapshot (panel);
}
} // namespace

std::vector<Sheet> skinSheets()
{
    // Both light sheets share a seed, but the palette one uses saturation 0.2 and contrast 0.3
    // where widgetsSheet() fixes 1.0 and 0.0, so their colours need not match.
    return {
        { "palette-dark.png", [] { return paletteSheet (StyleSheet::defaultSeed(), 1.0f, 0.0f); } },
        { "palette-seagreen.png", [] { return paletteSheet (juce::Colours::seagreen.withBrightness (0.12f), 1.0f, 0.0f); } },
        { "palette-light.png", [] { return paletteSheet (juce::Colour (0xffd8c8a8), 0.2f, 0.3f); } },
        { "icons.png", [] { return iconSheet(); } },
        { "standard-widgets-dark.png", [] { return widgetsSheet (StyleSheet::defaultSeed()); } },
        { "standard-widgets-light.png", [] { return widgetsSheet (juce::Colour (0xffd8c8a8)); } },
    };
}
