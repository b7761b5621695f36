#pragma once

#include "ui/style/SkinColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The skin: the process-wide look-and-feel that every editor of every instance draws with.

    It holds the palette (colour ids skinColour00..skinColour34, see SkinColours.h) derived from a
    seed colour, a saturation and a contrast; it maps the palette onto JUCE's standard colour ids;
    it sets every text in one of two embedded faces (Poppins SemiBold and SemiBold Italic, shared
    by all skins of the process); it carries 83 vector icons, skinIcon00..skinIcon82; and it draws
    JUCE's standard widgets in the skin's manner.

    Who makes one: the shared data object always makes one and installs it as the default
    look-and-feel; units and output stages make one only when the default is not a StyleSheet
    (installIfNeeded). Nobody deletes a skin: JUCE's shutdown list does.

    Reach it as the default look-and-feel: StyleSheet::get() (null when the default is something
    else). Message thread only.
*/
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    /** The hues of the signs on a title bar's close, minimise and maximise buttons: fixed like the
        palette's red and green, each drawn toward the bar's opposite brightness as far as the bar
        asks (drawn by the buttons createDocumentWindowButton makes). */
    enum TitleBarSignColourIds
    {
        closeSignColourId = 10110,
        minimiseSignColourId = 10111,
        maximiseSignColourId = 10112
    };

    /** The two typefaces, parsed once per process and shared by every skin while one lives. */
    struct Typefaces
    {
        Typefaces();
        ~Typefaces();

        juce::Typeface::Ptr semiBold, semiBoldItalic;
        /** Number of Typefaces objects alive in the process (tests). */
        static int liveCount();
    };

    StyleSheet();
    ~StyleSheet() override;

    //==============================================================================
    /** The default look-and-feel when it is a StyleSheet, else null. */
    static StyleSheet* get();
    /** Makes a new skin and installs it as the default look-and-feel. */
    static StyleSheet* installNew();
    /** Installs a new skin only when the default look-and-feel is not a StyleSheet; returns the
        skin in force afterwards. */
    static StyleSheet& installIfNeeded();

    //==============================================================================
    /** Derives the palette from a seed, a saturation and a contrast, rebuilds the icons and maps
        the palette onto the standard ids. Tells nobody: the caller sends the look-and-feel change.
        Non-finite sat or contrast count (and are remembered) as 0; the seed is taken opaque. */
    void buildColors (juce::Colour seed, float sat, float contrast);
    /** Maps the palette onto JUCE's standard colour ids. */
    void refreshComponentColors();
    /** Rebuilds every icon from the palette in force. */
    void buildIcons();

    /** The sat and contrast of the last buildColors, as passed (both 0 before the first). */
    float getSat() const noexcept { return lastSat; }
    float getContrast() const noexcept { return lastContrast; }
    /** True when the palette was built from a seed of brightness below 0.5. */
    bool isDark() const noexcept { return dark; }
    /** Starts the noise icon's random points over from a seed, so that the icons built next come
        out the same each time (pictures and tests). */
    void seedIconNoise (juce::int64 seed) { iconNoise.setSeed (seed); }

    /** The seed of the start-up palette, and its sat and contrast. */
    static juce::Colour defaultSeed();
    static constexpr float defaultSat = 1.0f;
    static constexpr float defaultContrast = 0.0f;
    /** A popup menu's ground shades from the raised surface at its top-left corner to the
        background colour with each channel scaled by this, at the far corner. */
    static constexpr float menuGroundDarkening = 5.0f / 7.0f;

    //==============================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    /** True when a font style names an italic face (the whole word "Italic" or "Oblique"). */
    static bool isItalicStyle (const juce::String& style);

    const Typefaces& getTypefaces() const noexcept { return *typefaces; }

    //==============================================================================
    // Drawing of JUCE's standard widgets in the skin.
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    void playAlertSound() override {}
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override;
    /** A tick box (the device selector's channel lists draw theirs), its box and mark standing
        out from the list or panel under it as signs do. */
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool highlighted, bool down) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool, bool) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    /** Every menu window, as it goes, has the windows under it drawn again where it lay: without
        a compositing manager nothing else does when an entry opens a panel, and the menu's
        picture stays on the window behind it. */
    void preparePopupMenuWindow (juce::Component& menuWindow) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    /** The hint of a box with nothing chosen: fainter than a choice, yet readable on the box. */
    void drawComboBoxTextWhenNothingSelected (juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    /** A window's own title bar in the skin's raised surface, its title (and the buttons on it,
        see drawButtonText) standing out at least minTitleContrast from it. */
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    /** The title bar's minimise, maximise and close buttons, on the bar's colour. */
    juce::Button* createDocumentWindowButton (int buttonType) override;
    /** The colour a window's title bar is painted in. */
    static juce::Colour titleBarColour (const juce::Component& window);
    /** The window whose title bar a component (a button the window carries there) sits on, or null. */
    static juce::DocumentWindow* titleBarHolding (const juce::Component& c);
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver,
                                bool isMouseDown, int columnFlags) override;

    /** The title a table column shows for its name: first letter upper-cased, "user_name" as "User". */
    static juce::String columnTitle (const juce::String& columnName);

    //==============================================================================
    /** Number of icons, skinIcon00..skinIcon82. */
    static constexpr int numIcons = 83;
    /** Icon i (skinIcon00 + i), or null outside 0..numIcons - 1. */
    juce::DrawablePath* getIcon (int index);

    /** The icons, in this order; see buildIcons for their shapes. Users copy them (or their
        paths): copies keep the colours of the moment they were taken. */
    juce::DrawablePath skinIcon00, skinIcon01, skinIcon02, skinIcon03, skinIcon04, skinIcon05, skinIcon06, skinIcon07, skinIcon08, skinIcon09;
    juce::DrawablePath skinIcon10, skinIcon11, skinIcon12, skinIcon13, skinIcon14, skinIcon15, skinIcon16, skinIcon17, skinIcon18, skinIcon19;
    juce::DrawablePath skinIcon20, skinIcon21, skinIcon22, skinIcon23, skinIcon24, skinIcon25, skinIcon26, skinIcon27, skinIcon28, skinIcon29;
    juce::DrawablePath skinIcon30, skinIcon31, skinIcon32, skinIcon33, skinIcon34, skinIcon35, skinIcon36, skinIcon37, skinIcon38, skinIcon39;
    juce::DrawablePath skinIcon40, skinIcon41, skinIcon42, skinIcon43, skinIcon44, skinIcon45, skinIcon46, skinIcon47, skinIcon48, skinIcon49;
    juce::DrawablePath skinIcon50, skinIcon51, skinIcon52, skinIcon53, skinIcon54, skinIcon55, skinIcon56, skinIcon57, skinIcon58, skinIcon59;
    juce::DrawablePath skinIcon60, skinIcon61, skinIcon62, skinIcon63, skinIcon64, skinIcon65, skinIcon66, skinIcon67, skinIcon68, skinIcon69;
    juce::DrawablePath skinIcon70, skinIcon71, skinIcon72, skinIcon73, skinIcon74, skinIcon75, skinIcon76, skinIcon77, skinIcon78, skinIcon79;
    juce::DrawablePath skinIcon80, skinIcon81, skinIcon82;

private:
    void storePalette (juce::Colour seed, float sat, float contrast);
    juce::Colour skin (int id) const { return findColour (id); }

    juce::SharedResourcePointer<Typefaces> typefaces;
    float lastSat = 0.0f, lastContrast = 0.0f;
    bool dark = true;
    /** Where the noise icon's points come from: new ones at every build. */
    juce::Random iconNoise;

    JUCE_DECLARE_NON_COPYABLE (StyleSheet)
};
