/*
 * Turns a seed colour, a saturation and a contrast into the skin's colours, supplies the two
 * typefaces and looks after which skin is the default look-and-feel. storePalette writes the
 * skinColour ids from the three inputs; refreshComponentColors reads them back from the same
 * colour table and writes JUCE's standard ids, so it must run after it. buildColors keeps that
 * order and rebuilds the icons in between. The constructor runs the whole chain with the start-up
 * values, so a skin can draw as soon as installNew has made it the default.
 */
#include "ui/style/StyleSheet.h"

#include "ui/style/TextContrast.h"

#include "RondivoFonts.h"

#include <atomic>
#include <cmath>

namespace
{
// Counted up and down by the constructor and destructor of Typefaces. It is atomic so that
// liveCount may be read while another thread makes or drops one.
std::atomic<int> typefacesAlive { 0 };

/** The 0.4 step of JUCE's darker/brighter: channels scaled by 1 / 1.4. */
constexpr float stepAmount = 0.4f;

/** Brightness at which a seed stops counting as dark. */
constexpr float darkSkinLimit = 0.5f;

/** A light skin's wells (combo boxes, lists, meters) are this much brighter than its background:
    their dark text, small and italic at times, then stands out 4.5:1 even where its thin strokes
    never reach their full colour on screen. */
constexpr float lightWellBrightness = 1.25f;

// A NaN would pass straight through jlimit, whose comparisons are all false for it, and spread
// into every colour derived from it.
float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

// Lets a sum be worked out in double and rounded to float once, at the end.
float narrow (double v) noexcept { return (float) v; }
} // namespace

//==============================================================================
StyleSheet::Typefaces::Typefaces()
{
    // Both faces come from font data built into the binary, so the skin does not depend on fonts
    // installed on the machine.
    semiBold = juce::Typeface::createSystemTypefaceFor (RondivoFonts::Poppins_600SemiBold_ttf,
                                                        (size_t) RondivoFonts::Poppins_600SemiBold_ttfSize);
    semiBoldItalic = juce::Typeface::createSystemTypefaceFor (RondivoFonts::Poppins_600SemiBold_Italic_ttf,
                                                              (size_t) RondivoFonts::Poppins_600SemiBold_Italic_ttfSize);
    ++typefacesAlive;
}

StyleSheet::Typefaces::~Typefaces() { --typefacesAlive; }

int StyleSheet::Typefaces::liveCount() { return typefacesAlive.load(); }

//==============================================================================
StyleSheet::StyleSheet()
{
    // buildColors fills the colour table, which starts without any skinColour entries, so it has
    // to come before anything that looks one up.
    buildColors (defaultSeed(), defaultSat, defaultContrast);
    buildIcons();
    setDefaultSansSerifTypeface (typefaces->semiBold);
}

StyleSheet::~StyleSheet() = default;

juce::Colour StyleSheet::defaultSeed()
{
    // The hue and saturation of sky blue at about a tenth of full brightness. That is below
    // darkSkinLimit, so the start-up skin is a dark one.
    return juce::Colours::skyblue.withBrightness (0.1f);
}

StyleSheet* StyleSheet::get()
{
    // The cast gives null when the default is JUCE's own or another look-and-feel, which is how
    // installIfNeeded decides whether to make a skin.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

StyleSheet* StyleSheet::installNew()
{
    // A skin that was the default before is not deleted here: it stays alive, and components that
    // were given it directly keep a valid pointer.
    auto* skin = new StyleSheet();
    juce::LookAndFeel::setDefaultLookAndFeel (skin);
    // Fonts looked up under the previous default stay cached otherwise.
    juce::Typeface::clearTypefaceCache();
    return skin;
}

StyleSheet& StyleSheet::installIfNeeded()
{
    // A skin already in force keeps its palette; the start-up colours are not applied to it again.
    if (auto* skin = get())
        return *skin;
    return *installNew();
}

//==============================================================================
juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    // The font's family and weight are ignored: every font gets the upright or the italic face,
    // and bold text looks the same as plain.
    return isItalicStyle (font.getTypefaceStyle()) ? typefaces->semiBoldItalic : typefaces->semiBold;
}

bool StyleSheet::isItalicStyle (const juce::String& style)
{
    // Split at spaces, hyphens and underscores, and compared without regard to case. "SemiBold
    // Italic" and "Bold-Oblique" count as italic, while "SemiBoldItalic" is a single word and does
    // not.
    const auto words = juce::StringArray::fromTokens (style, " -_", "");
    return words.contains ("italic", true) || words.contains ("oblique", true);
}

//==============================================================================
void StyleSheet::buildColors (juce::Colour seed, float sat, float contrast)
{
    // The order matters: refreshComponentColors looks colours up by id, so run first it would map
    // the previous palette.
    storePalette (seed, sat, contrast);
    buildIcons();
    refreshComponentColors();
}

void StyleSheet::storePalette (juce::Colour seed, float sat, float contrast)
{
    using namespace juce;

    // Remembered before any limiting, so that getSat and getContrast return what the caller asked
    // for. A saturation of 1 stays 1 here although it is used as 0.25 below.
    lastSat = finiteOrZero (sat);
    lastContrast = finiteOrZero (contrast);
    // A translucent seed would make the whole interface see-through.
    seed = seed.withAlpha ((uint8) 0xff);

    // Dark or light is decided from the seed's real brightness, while B is the limited value the
    // derived surfaces build on. A seed at 0.9 is light and gives B = 0.7; a black one is dark and
    // gives B = 0.1.
    const float b = seed.getBrightness();
    const float B = jlimit (0.1f, 0.7f, b);
    dark = b < darkSkinLimit;

    setColour (skinColour22, seed);

    const float S = jlimit (0.05f, 0.25f, lastSat);
    setColour (skinColour21, seed.withSaturation (S));

    // The brighter the surfaces, the less saturation they may carry: the cap is 0.23 at B = 0.1
    // and 0.11 at B = 0.7. With a saturation of 1, S is 0.25 and the cap decides.
    const float S2 = jmin (narrow (0.25 - 0.2 * (double) B), S);
    const auto c00 = seed.withSaturation (S2);
    setColour (skinColour00, c00);
    // Wells start from the seed's own brightness, not from B. Brightening stops at full, so a very
    // light seed gives wells that differ little from the background.
    setColour (skinColour34, c00.withMultipliedBrightness (dark ? 0.25f : lightWellBrightness));

    // Two raised surfaces, 0.1 and 0.3 brighter than B: 0.2 and 0.4 for B = 0.1, 0.8 and 1.0 for B
    // = 0.7. The upper limit on B keeps the second within range.
    const auto c01 = seed.withBrightness (narrow ((double) B + 0.1)).withSaturation (S2);
    const auto c20 = seed.withBrightness (narrow ((double) B + 0.3)).withSaturation (S2);
    setColour (skinColour01, c01);
    setColour (skinColour20, c20);

    // Brightness of text and lines, at the far end from the surfaces. A dark skin with B = 0.1
    // gets 0.8; a light one with B = 0.7 gets 0.04, and with B = 0.5 it gets 0.
    const float T = dark ? jlimit (0.7f, 1.0f, narrow ((double) B + 0.7))
                         : jlimit (0.0f, 0.5f, narrow ((double) B - 0.66));
    const auto F = seed.withBrightness (T);
    // Scales the seed's own saturation, so a grey seed stays grey here. Where the saturation is
    // set outright, a grey seed takes on a faint red tint, because its hue counts as 0.
    setColour (skinColour02, F.withMultipliedSaturation (S2 * 1.1f));
    const auto c06 = F.withSaturation (dark ? 0.07f : 0.05f);
    setColour (skinColour06, c06);
    setColour (skinColour08, c06.withAlpha ((uint8) 0xcc));

    // The accent starts from the opposite side of the colour wheel. The contrast setting is added
    // to its saturation: 0.23 with a contrast of 0.5 gives 0.73, and a negative contrast drains it
    // toward grey.
    const auto accent = c20.withRotatedHue (0.5f)
                           .withSaturation (jlimit (0.0f, 1.0f, S2 + lastContrast))
                           .withBrightness (0.5f);
    const auto c05 = accent.interpolatedWith (Colours::gold, 0.5f);
    setColour (skinColour05, c05);
    // Two steps between the text colour and the accent: halfway, then three quarters of the way.
    setColour (skinColour09, c06.interpolatedWith (c05, 0.5f));
    setColour (skinColour10, c06.interpolatedWith (c05, 0.75f));
    setColour (skinColour07, c06.withBrightness (0.75f));
    setColour (skinColour33, Colours::white);
    setColour (skinColour23, Colour (0xffaaaaee).interpolatedWith (c06, 0.3f));

    // These stay the same whatever the seed is.
    setColour (skinColour24, Colours::red);
    setColour (skinColour30, Colours::orangered);
    setColour (skinColour25, Colours::green);
    setColour (skinColour26, Colours::blue);
    setColour (skinColour27, Colours::grey);
    setColour (skinColour28, Colours::yellow);
    setColour (skinColour29, Colours::lightblue);

    // A subdued form of the accent, moved toward the skin's own background: darker in a dark skin,
    // paler in a light one. skinColour32 goes the other way, toward the text end.
    setColour (skinColour31, dark ? c05.withMultipliedBrightness (0.33f).withSaturation (0.6f)
                                  : c05.withMultipliedBrightness (1.5f).withSaturation (0.2f));
    setColour (skinColour32, c05.interpolatedWith (dark ? Colours::white : Colours::black, 0.55f));
    setColour (skinColour17, c01.darker (stepAmount));

    // Stored under the class's own ids because createDocumentWindowButton looks them up with
    // findColour, which needs an entry in this table.
    setColour (closeSignColourId, Colour (0xff9a131d));
    setColour (minimiseSignColourId, Colour (0xffaa8811));
    setColour (maximiseSignColourId, Colour (0xff0a830a));
}

void StyleSheet::refreshComponentColors()
{
    using namespace juce;

    // Read from the table once, so that the whole mapping is made from one palette.
    const auto c00 = skin (skinColour00), c01 = skin (skinColour01), c02 = skin (skinColour02);
    const auto c05 = skin (skinColour05), c06 = skin (skinColour06), c20 = skin (skinColour20);
    const auto c34 = skin (skinColour34);
    const auto none = Colours::transparentBlack;
    // The front tab's accent text where it reads on the tab faces; else the plain text colour.
    auto readsOnFaces = [&] (Colour text)
    {
        // One failing face is enough to reject the colour. The last face is the same brightened
        // surface that the mapping uses for the front tab's outline.
        for (auto face : { c00, c01, c20, c01.withMultipliedBrightness (1.3f) })
            if (contrastRatio (text, face) < minTextContrast)
                return false;
        return true;
    };
    const auto frontTabText = readsOnFaces (c05) ? c05 : c06;

    // A menu's highlighted row lies on the highlight over the menu's ground, which runs from the
    // raised surface to the darkened background (drawPopupMenuBackground): its text reads on both.
    const auto menuHighlight = c02.withAlpha ((uint8) 0x80);
    // Each ground is made opaque before the highlight is laid over it, since contrast can only be
    // judged against the colour that finally shows.
    const auto highlightedMenuText = clearlyReadableOnAll (c06.brighter (stepAmount),
                                                           { c01.withAlpha (1.0f).overlaidWith (menuHighlight),
                                                             c00.withMultipliedBrightness (menuGroundDarkening).withAlpha (1.0f).overlaidWith (menuHighlight) },
                                                           c06, c00);

    // Pairs of a standard id and its colour. An id that a widget looks up but that is absent here
    // keeps the value LookAndFeel_V4 gave it, which does not follow the palette.
    const std::pair<int, Colour> mapping[] = {
        { ResizableWindow::backgroundColourId, c20 },
        { DocumentWindow::textColourId, c06 },
        { AlertWindow::backgroundColourId, c00 },
        { AlertWindow::textColourId, c06 },
        { AlertWindow::outlineColourId, c20 },
        { ProgressBar::backgroundColourId, c00 },
        { CaretComponent::caretColourId, c06 },
        { TextEditor::backgroundColourId, c00 },
        { TextEditor::textColourId, c06 },
        { TextEditor::highlightColourId, c06.withAlpha ((uint8) 0x66) },
        { TextEditor::highlightedTextColourId, c06 },
        { TextEditor::outlineColourId, c20 },
        { TextEditor::focusedOutlineColourId, c02 },
        { ListBox::backgroundColourId, c34 },
        { ListBox::outlineColourId, c02 },
        { ListBox::textColourId, c06 },
        { FileChooserDialogBox::titleTextColourId, c06 },
        { TreeView::backgroundColourId, c01 },
        { TreeView::selectedItemBackgroundColourId, c20 },
        { TreeView::oddItemsColourId, c01.withRotatedHue (0.02f) },
        { TreeView::evenItemsColourId, c01.withRotatedHue (-0.02f) },
        { DirectoryContentsDisplayComponent::highlightColourId, c01 },
        { DirectoryContentsDisplayComponent::textColourId, c06.withBrightness (0.8f) },
        { ScrollBar::backgroundColourId, none },
        { ScrollBar::thumbColourId, c20 },
        { ScrollBar::trackColourId, none },
        { ComboBox::backgroundColourId, c34 },
        { ComboBox::textColourId, c06.withBrightness (0.8f) },
        { ComboBox::outlineColourId, c02 },
        { ComboBox::buttonColourId, c02 },
        { ComboBox::arrowColourId, c20 },
        { TabbedButtonBar::tabOutlineColourId, c01 },
        { TabbedButtonBar::tabTextColourId, c06 },
        { TabbedButtonBar::frontOutlineColourId, c01.withMultipliedBrightness (1.3f) },
        { TabbedButtonBar::frontTextColourId, frontTabText },
        { TabbedComponent::backgroundColourId, none },
        { TabbedComponent::outlineColourId, none },
        { Label::backgroundColourId, c00 },
        { Label::textColourId, c06 },
        { Label::outlineColourId, none },
        { PopupMenu::backgroundColourId, none },
        { PopupMenu::textColourId, c06 },
        { PopupMenu::headerTextColourId, c06.brighter (stepAmount) },
        { PopupMenu::highlightedBackgroundColourId, menuHighlight },
        { PopupMenu::highlightedTextColourId, highlightedMenuText },
        { Slider::thumbColourId, c00.withBrightness (0.8f) },
        { Slider::trackColourId, c00.withBrightness (0.66f) },
        { Slider::rotarySliderFillColourId, c01.brighter (stepAmount) },
        { Slider::rotarySliderOutlineColourId, c01.brighter (stepAmount) },
        { Slider::textBoxTextColourId, c06.darker (stepAmount) },
        { Slider::textBoxBackgroundColourId, c00.darker (stepAmount) },
        { Slider::textBoxHighlightColourId, c06.darker (stepAmount) },
        { Slider::textBoxOutlineColourId, c20.darker (stepAmount) },
        { TextButton::buttonColourId, c20.withAlpha ((uint8) 0x54) },
        { TextButton::buttonOnColourId, c20.withAlpha ((uint8) 0xa8) },
        { TextButton::textColourOffId, c06 },
        { TextButton::textColourOnId, c06 },
        { FileSearchPathListComponent::backgroundColourId, c20 },
        { TooltipWindow::backgroundColourId, c00 },
        { TooltipWindow::textColourId, c06 },
        { TooltipWindow::outlineColourId, c06 },
        { HyperlinkButton::textColourId, skin (skinColour23) },
    };

    // setColour replaces an existing entry, so this can run again after each palette change. A
    // colour set on a component itself still wins over the table.
    for (const auto& [id, colour] : mapping)
        setColour (id, colour);
}

//==============================================================================
juce::DrawablePath* StyleSheet::getIcon (int index)
{
    // Member pointers rather than addresses, so one static table serves every skin. Entry i has to
    // be skinIcon i, and the list must hold numIcons entries: any left out would be null member
    // pointers.
    static juce::DrawablePath StyleSheet::* const icons[numIcons] = {
        &StyleSheet::skinIcon00, &StyleSheet::skinIcon01, &StyleSheet::skinIcon02, &StyleSheet::skinIcon03,
        &StyleSheet::skinIcon04, &StyleSheet::skinIcon05, &StyleSheet::skinIcon06, &StyleSheet::skinIcon07,
        &StyleSheet::skinIcon08, &StyleSheet::skinIcon09, &StyleSheet::skinIcon10, &StyleSheet::skinIcon11,
        &StyleSheet::skinIcon12, &StyleSheet::skinIcon13, &StyleSheet::skinIcon14, &StyleSheet::skinIcon15,
        &StyleSheet::skinIcon16, &StyleSheet::skinIcon17, &StyleSheet::skinIcon18, &StyleSheet::skinIcon19,
        &StyleSheet::skinIcon20, &StyleSheet::skinIcon21, &StyleSheet::skinIcon22, &StyleSheet::skinIcon23,
        &StyleSheet::skinIcon24, &StyleSheet::skinIcon25, &StyleSheet::skinIcon26, &StyleSheet::skinIcon27,
        &StyleSheet::skinIcon28, &StyleSheet::skinIcon29, &StyleSheet::skinIcon30, &StyleSheet::skinIcon31,
        &StyleSheet::skinIcon32, &StyleSheet::skinIcon33, &StyleSheet::skinIcon34, &StyleSheet::skinIcon35,
        &StyleSheet::skinIcon36, &StyleSheet::skinIcon37, &StyleSheet::skinIcon38, &StyleSheet::skinIcon39,
        &StyleSheet::skinIcon40, &StyleSheet::skinIcon41, &StyleSheet::skinIcon42, &StyleSheet::skinIcon43,
        &StyleSheet::skinIcon44, &StyleSheet::skinIcon45, &StyleSheet::skinIcon46, &StyleSheet::skinIcon47,
        &StyleSheet::skinIcon48, &StyleSheet::skinIcon49, &StyleSheet::skinIcon50, &StyleSheet::skinIcon51,
        &StyleSheet::skinIcon52, &StyleSheet::skinIcon53, &StyleSheet::skinIcon54, &StyleSheet::skinIcon55,
        &StyleSheet::skinIcon56, &StyleSheet::skinIcon57, &StyleSheet::skinIcon58, &StyleSheet::skinIcon59,
        &StyleSheet::skinIcon60, &StyleSheet::skinIcon61, &StyleSheet::skinIcon62, &StyleSheet::skinIcon63,
        &StyleSheet::skinIcon64, &StyleSheet::skinIcon65, &StyleSheet::skinIcon66, &StyleSheet::skinIcon67,
        &StyleSheet::skinIcon68, &StyleSheet::skinIcon69, &StyleSheet::skinIcon70, &StyleSheet::skinIcon71,
        &StyleSheet::skinIcon72, &StyleSheet::skinIcon73, &StyleSheet::skinIcon74, &StyleSheet::skinIcon75,
        &StyleSheet::skinIcon76, &StyleSheet::skinIcon77, &StyleSheet::skinIcon78, &StyleSheet::skinIcon79,
        &StyleSheet::skinIcon80, &StyleSheet::skinIcon81, &StyleSheet::skinIcon82,
    };
    // The range is tested before the table is read, so a negative or too large index gives null.
    return (index >= 0 && index < numIcons) ? &(this->*icons[index]) : nullptr;
}
