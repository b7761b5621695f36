#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Text that is hard to read: its colour against the colour already painted under it. */
struct ContrastFinding
{
    juce::String text;
    juce::Colour ink, ground;
    double ratio;
    juce::Rectangle<int> area;
};

/** Something on a sheet a person cannot read whole. */
struct LegibilityFinding
{
    enum class Kind
    {
        small,            // capitals shorter than the rules allow
        cut,              // glyphs partly or wholly clipped away while the rest of the text shows
        ellipsis,         // text shortened with dots to fit its box
        overlap,          // glyphs drawn over the glyphs of another text
        clippedControl,   // a control reaching outside its parent, so part of it is never drawn
        twoGrounds        // glyphs that cross from a ground they read on to one they do not
    };

    Kind kind;
    juce::String what;     // the text, or the control
    juce::String detail;
    juce::Rectangle<int> area;

    /** The kind's name in the check's report: "small", "cut", "ellipsis", "overlap",
        "clipped control", "two grounds". */
    static juce::String nameOf (Kind kind);
};

/** What text on a sheet is held to. */
struct TextRules
{
    /** The smallest font height the screens ask for any text (deck captions, meter scales). */
    static constexpr float smallestTextHeight = 8.0f;

    /** How tall the skin typeface's capitals are at the smallest font height the screens ask for:
        the smallest capitals a screen draws unless something shrank its text (an editor painted at
        a scale below its own size, a font squeezed to fit a box). The skin must be installed. */
    static float smallestScreenCapHeight();

    /** Text must stand out from what lies under it at least this much (WCAG's level for large text). */
    double minimumContrast = 3.0;
    /** Capitals shorter than this, in the component's own pixels (before any scale the sheet is
        drawn at), were shrunk below any size the screens ask for. */
    float minimumCapHeight = smallestScreenCapHeight();
    /** Of the glyph pixels of a text, at least this share on a ground under the minimum contrast
        makes it a text that loses part of itself there (less is an anti-aliased edge). */
    float lostShare = 0.15f;
    /** Texts that end in dots as they are written (blanks ignored), not because they were shortened. */
    juce::StringArray dottedTexts;
};

/** While one of these lives, snapshot() paints through a renderer that looks at every glyph it
    draws: the text colour (blended over what lies under it) against the mean colour painted under
    the glyphs before them, as the WCAG contrast ratio, and whether the text can be read whole (its
    size, its glyphs clipped or over other text, shortened with dots, crossing onto a ground it does
    not read on). It also finds controls that reach outside their parents. Message thread only. */
class TextProbe
{
public:
    explicit TextProbe (TextRules rules);
    ~TextProbe();

    /** The live probe, or null. */
    static TextProbe* active();

    /** Paints a component on a background into an image (as snapshot() does) while looking at its text. */
    void paint (juce::Component& component, juce::Image& image, float scale, juce::Colour background);

    std::vector<ContrastFinding> takeContrastFindings();
    std::vector<LegibilityFinding> takeLegibilityFindings();

    /** WCAG relative luminance contrast of two opaque colours, 1 … 21. */
    static double ratio (juce::Colour a, juce::Colour b);

    const TextRules rules;

private:
    friend class ProbingRenderer;
    /** What may show of a component's children, in the sheet's component's coordinates: the area
        its ancestors leave (fixed), and within it the window of the innermost scrolling view, with
        the ways that view scrolls. */
    struct Clip
    {
        juce::Rectangle<int> fixed, window;
        juce::String fixedBy, windowBy;
        bool scrollsAcross, scrollsAlong;
    };
    void findClippedControls (juce::Component& root, juce::Component& c, const Clip& clip, float scale);

    std::vector<ContrastFinding> contrast;
    std::vector<LegibilityFinding> legibility;
};
