// The skin's palette, its mapping onto JUCE's colour ids, its fonts and its icons.

#include "ui/style/StyleSheet.h"
#include "ui/style/TextContrast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

/** Every colour id of the palette range, so whole palettes can be compared. */
std::vector<juce::uint32> paletteOf (const StyleSheet& skin)
{
    std::vector<juce::uint32> argb;
    // Needs the ids to run without a gap from skinColour00 to skinColour34, so that an entry's
    // position plus skinColour00 is its id again.
    for (int id = skinColour00; id <= skinColour34; ++id)
        argb.push_back (skin.findColour (id).getARGB());
    return argb;
}

// Both lists must come from paletteOf and so have the same length, since b is read at a's indexes.
// The ids come out in ascending order, and an expected list has to be written that way.
std::vector<int> changedIds (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b)
{
    std::vector<int> ids;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            ids.push_back (skinColour00 + (int) i);
    return ids;
}
} // namespace

TEST (StyleSheetPalette, SeedDecidesDarkOrLightAndTheTextColour)
{
    struct Case { juce::uint32 seed; bool dark; float textBrightness; };
    const Case cases[] = {
        { 0xff7f0000, true, 1.0f },   // largest channel 127: dark, text at full brightness
        { 0xff800000, false, 0.0f },  // 128: light, text black
        { 0xff000000, true, 0.8f },   // black counts as brightness 0.1: T = 0.8
        { 0xffffffff, false, 0.04f }, // white: B = 0.7, T = 0.04
    };

    // One skin goes through the cases in turn, so each build must also wipe out the dark or light
    // state of the one before.
    StyleSheet skin;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.seed).toStdString());
        skin.buildColors (juce::Colour (c.seed), 1.0f, 0.0f);
        EXPECT_EQ (skin.isDark(), c.dark);
        // Channels have 256 steps, so a brightness is met only to about 0.004. For white 0.04
        // becomes 10 of 255, or 0.039, which the tolerance lets pass.
        EXPECT_NEAR (skin.findColour (skinColour06).getBrightness(), c.textBrightness, 0.005f);
        // This entry holds the seed itself, unlike the text colour, whose brightness is worked out
        // from it.
        EXPECT_EQ (skin.findColour (skinColour22).getARGB(), c.seed);
    }
}

TEST (StyleSheetPalette, RebuildsAreRepeatableAndRememberTheirArguments)
{
    StyleSheet skin;
    skin.buildColors (juce::Colour (0xff336699), 1.0f, 0.0f);
    const auto first = paletteOf (skin);
    skin.buildColors (juce::Colour (0xff336699), 1.0f, 0.0f);
    // The palette depends on the arguments alone. A build that started from the present colours
    // would drift a little further each time.
    EXPECT_EQ (paletteOf (skin), first);
    EXPECT_EQ (skin.getSat(), 1.0f);
    EXPECT_EQ (skin.getContrast(), 0.0f);

    skin.buildColors (juce::Colour (0xff336699), 7.5f, -3.0f);
    // The getters give back what was passed in, though only 0.25 of this saturation has any
    // effect.
    EXPECT_EQ (skin.getSat(), 7.5f);
    EXPECT_EQ (skin.getContrast(), -3.0f);
}

TEST (StyleSheetPalette, ContrastMovesOnlyTheAccentFamily)
{
    StyleSheet skin;
    skin.buildColors (juce::Colour (0xff225544), 1.0f, 0.0f);
    const auto before = paletteOf (skin);
    skin.buildColors (juce::Colour (0xff225544), 1.0f, 0.6f);
    // Works in both directions: the five accent entries must change, and the others must keep
    // their exact value. Seed and saturation are the same in both builds, so contrast is the only
    // cause.
    EXPECT_EQ (changedIds (before, paletteOf (skin)),
               (std::vector<int> { skinColour05, skinColour09, skinColour10, skinColour31, skinColour32 }));
}

TEST (StyleSheetPalette, IdsOutsideThePaletteAreOpaqueBlack)
{
    StyleSheet skin;
    // An id that has no colour must give opaque black, not a transparent colour with which a
    // widget would vanish.
    for (int id : { 10003, 10004, 10011, 10016, 10018, 10019 })
        EXPECT_EQ (skin.findColour (id).getARGB(), 0xff000000u) << id;
}

TEST (StyleSheetPalette, StandardIdsFollowThePalette)
{
    StyleSheet skin;
    skin.buildColors (juce::Colour (0xff7a3f10), 0.2f, 0.1f);
    const auto c20 = skin.findColour (skinColour20);

    EXPECT_EQ (skin.findColour (juce::ComboBox::backgroundColourId), skin.findColour (skinColour34));
    EXPECT_EQ (skin.findColour (juce::HyperlinkButton::textColourId), skin.findColour (skinColour23));
    // The same palette entry serves twice, at alpha 0x54, about a third, as the button colour and
    // unchanged as the window's background. The cast again picks the overload with alpha as a
    // byte.
    EXPECT_EQ (skin.findColour (juce::TextButton::buttonColourId), c20.withAlpha ((juce::uint8) 0x54));
    EXPECT_EQ (skin.findColour (juce::ResizableWindow::backgroundColourId), c20);
}

// A menu's highlighted row lies on the highlight over a ground that shades from the raised
// surface to the darkened background: its text reads on both ends in every skin.
TEST (StyleSheetPalette, AHighlightedMenuRowsTextReadsOnTheWholeMenuGround)
{
    const struct { juce::uint32 seed; float sat, contrast; } cases[] = {
        { 0xff7a3f10, 0.2f, 0.1f }, { 0xff0a0a14, 1.0f, 0.0f }, { 0xfff0f0ff, 1.0f, 0.0f },
        { 0xffffee00, 1.0f, 0.0f }, { 0xff2040ff, 1.0f, 0.8f },
    };
    for (const auto& c : cases)
    {
        StyleSheet skin;
        skin.buildColors (juce::Colour (c.seed), c.sat, c.contrast);
        const auto highlight = skin.findColour (juce::PopupMenu::highlightedBackgroundColourId);
        const auto text = skin.findColour (juce::PopupMenu::highlightedTextColourId);
        // The highlight is translucent or may be, so it is laid over an opaque ground first:
        // contrast needs the colour that ends up on the screen.
        const auto near = skin.findColour (skinColour01).withAlpha (1.0f).overlaidWith (highlight);
        // The darkening comes before the highlight, as in the menu, where the highlighted row is
        // painted over a ground already shaded.
        const auto far = skin.findColour (skinColour00).withMultipliedBrightness (StyleSheet::menuGroundDarkening)
                             .withAlpha (1.0f).overlaidWith (highlight);
        // The shades between lie within these two, so the ends stand for the whole ground.
        for (auto ground : { near, far })
            EXPECT_GE (contrastRatio (text, ground), minTitleContrast)
                << juce::String::toHexString ((int) c.seed) << ": " << text.toDisplayString (false) << " on " << ground.toDisplayString (false);
    }
}

TEST (StyleSheetPalette, BadArgumentsStillGiveAValidPalette)
{
    StyleSheet reference, skin;
    const auto seed = juce::Colour (0xff446688);

    // Non-finite values count as 0 and are remembered as 0.
    reference.buildColors (seed, 0.0f, 0.0f);
    // Infinity counts as 0 and not as a very large number: it gives the palette of saturation 0,
    // while the finite 1.0e30 below gives that of 0.25. The getters return 0 too, so a bad value
    // is not kept for a later rebuild.
    for (float bad : { notANumber, inf, -inf })
    {
        skin.buildColors (seed, bad, bad);
        EXPECT_EQ (paletteOf (skin), paletteOf (reference));
        EXPECT_EQ (skin.getSat(), 0.0f);
        EXPECT_EQ (skin.getContrast(), 0.0f);
    }

    // Out-of-range values are limited where they act (sat to 0.05..0.25, accent to 0..1).
    reference.buildColors (seed, 0.25f, 1.0f);
    skin.buildColors (seed, 1.0e30f, 1.0e30f);
    EXPECT_EQ (paletteOf (skin), paletteOf (reference));
    // Below zero the size of the contrast makes no difference, so -1 and -1.0e30 must end in the
    // same palette.
    reference.buildColors (seed, 0.05f, -1.0f);
    skin.buildColors (seed, -5.0f, -1.0e30f);
    EXPECT_EQ (paletteOf (skin), paletteOf (reference));

    // A transparent seed would hide the whole interface: it is taken opaque.
    reference.buildColors (seed, 1.0f, 0.0f);
    // Only the alpha differs from the reference seed. Equal palettes show that it is dropped and
    // the three colour channels are kept.
    skin.buildColors (seed.withAlpha ((juce::uint8) 0), 1.0f, 0.0f);
    EXPECT_EQ (paletteOf (skin), paletteOf (reference));
    EXPECT_TRUE (skin.findColour (skinColour00).isOpaque());
}

//==============================================================================
TEST (StyleSheetFonts, StylesMapOntoTheTwoFaces)
{
    struct Case { const char* style; bool italic; };
    // The style is searched for whole words in any case: "OBLIQUE" counts as italic, "Italicised"
    // does not. Weight plays no part, so "Regular" and "Bold" share the upright face.
    const Case cases[] = {
        { "Bold Italic", true }, { "OBLIQUE", true }, { "italic", true },
        { "Regular", false }, { "Bold", false }, { "", false }, { "Italicised", false },
    };

    StyleSheet skin;
    const auto& faces = skin.getTypefaces();
    // Checked first because two null faces would compare equal and let the loop pass without any
    // font.
    ASSERT_NE (faces.semiBold, nullptr);
    ASSERT_NE (faces.semiBoldItalic, nullptr);
    for (const auto& c : cases)
    {
        // The family name stands for no real font, as the style alone decides.
        juce::Font font ("Some Face", c.style, 14.0f);
        EXPECT_EQ (skin.getTypefaceForFont (font), c.italic ? faces.semiBoldItalic : faces.semiBold) << c.style;
    }
}

TEST (StyleSheetFonts, GlyphsComeFromTheEmbeddedFace)
{
    StyleSheet skin;
    auto face = skin.getTypefaces().semiBold;
    juce::Path missing;
    // Keeps whatever the face draws for a character it does not have, for the comparison below.
    face->getOutlineForGlyph (0xe000, missing); // a private-use code point the face lacks

    for (int c : { 0x221e, (int) '$', 0x2026 })
    {
        juce::Path glyph;
        EXPECT_TRUE (face->getOutlineForGlyph (c, glyph)) << c;
        EXPECT_FALSE (glyph.isEmpty()) << c;
        // A placeholder shape could be reported as found and not be empty, so the outline must
        // also differ from that of a missing character.
        EXPECT_FALSE (glyph == missing) << c;
    }
}

TEST (StyleSheetFonts, SkinsShareOneTypefacesObjectFreedWithTheLast)
{
    // Run in a fresh process, where no other skin keeps the faces alive.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The block runs in a child process, which answers through its exit code: 0 only if no faces
    // existed at first, both skins shared one object, it outlived the first skin and went with the
    // second. The block has to end in std::exit, since merely reaching its end would count as a
    // failure.
    EXPECT_EXIT (
        {
            const int before = StyleSheet::Typefaces::liveCount();
            auto* first = new StyleSheet();
            auto* second = new StyleSheet();
            const bool shared = &first->getTypefaces() == &second->getTypefaces();
            delete first;
            const bool keptForSecond = StyleSheet::Typefaces::liveCount() == 1
                                       && second->getTypefaces().semiBold != nullptr;
            delete second;
            const bool freed = StyleSheet::Typefaces::liveCount() == 0;
            std::exit (before == 0 && shared && keptForSecond && freed ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

//==============================================================================
TEST (StyleSheetIcons, ThereAreEightyThreeAndOnlyTheSeventyFifthIsEmpty)
{
    StyleSheet skin;
    EXPECT_EQ (StyleSheet::numIcons, 83);
    // The index is checked at both ends: -1 and 83 lie just outside the valid 0 to 82 and give
    // null.
    EXPECT_EQ (skin.getIcon (-1), nullptr);
    EXPECT_EQ (skin.getIcon (83), nullptr);
    // The address of the member itself comes back, not a copy, so an icon fetched once also shows
    // the colours of later rebuilds.
    EXPECT_EQ (skin.getIcon (0), &skin.skinIcon00);
    EXPECT_EQ (skin.getIcon (82), &skin.skinIcon82);
    // The index counts from 0, and the one at 75 must be empty: a path there fails the test just
    // as a missing one elsewhere does.
    for (int i = 0; i < StyleSheet::numIcons; ++i)
        EXPECT_EQ (skin.getIcon (i)->getPath().isEmpty(), i == 75) << i;
}

TEST (StyleSheetIcons, PaletteIconsFollowARebuildOthersKeepTheirColours)
{
    StyleSheet skin;
    // A copy of the path, taken before the rebuild; a reference would follow the icon and always
    // compare equal.
    const auto noiseBefore = skin.skinIcon69.getPath();

    skin.buildColors (juce::Colour (0xffe0d0a0), 0.2f, 0.0f);
    EXPECT_EQ (skin.skinIcon09.getStrokeFill().colour, skin.findColour (skinColour06));
    EXPECT_EQ (skin.skinIcon30.getStrokeFill().colour, skin.findColour (skinColour20));
    EXPECT_EQ (skin.skinIcon20.getFill().colour, skin.findColour (skinColour00));
    // These colours are fixed and survive a rebuild, while the three icons above take theirs from
    // the new palette.
    EXPECT_EQ (skin.skinIcon08.getStrokeFill().colour, juce::Colours::green);
    EXPECT_EQ (skin.skinIcon08.getFill().colour, juce::Colours::darkgreen);
    // A rebuild makes this icon's path anew and does not merely recolour it, so code must not rely
    // on its shape staying the same.
    EXPECT_FALSE (skin.skinIcon69.getPath() == noiseBefore);
}
