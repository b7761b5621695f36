// Every effect of the effect menu, loaded into a slot of the details row at the size the editor
// gives that row in its default and in an enlarged window: the effect's editor shows whole,
// reachable by scrolling where the row is smaller, never drawn smaller than its own size, with
// no knob name cut short and no text drawn tiny or ended with an ellipsis.

#include "framework/ChainTestHelpers.h"
#include "framework/InternalPlugin.h"
#include "support/TestSupport.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/PadDetailsRow.h"
#include "ui/deck/effectRow.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <map>

using namespace rondivo::test;

namespace
{
/** The editor gives the details row its lower half; these are the window sizes a user meets
    first (the default window) and after enlarging it. */
struct WindowSize { int width, height; };
constexpr WindowSize windowSizes[] { { 916, 398 }, { 1824, 732 } };

/** Text may come out this much lower than the same editor draws it at its own size (pixels of
    capital height: about one pixel of font height, as layouts round). */
constexpr float capHeightTolerance = 0.6f;

/** A chain that builds its rows as the deck's does: the control picker, then one row per slot. */
struct DeckLikeChain : public EffectsHost
{
    juce::StringArray getListOfControls() override { return { "Mixing", "Transport", "Effects Rack" }; }
    juce::Component* createCustomControl (int) override { return nullptr; }
    juce::Array<juce::Component*> buildUIArray() override
    {
        juce::Array<juce::Component*> rows;
        rows.add (new ControlsContainer (this));
        for (auto& slot : getSlots())
            rows.add (slot->getEffectRowItem());
        return rows;
    }
};

/** Text as it lands on screen: each glyph's capital height after every transform, and runs of
    three dots, which is how a text too long for its box is cut short. */
class TextRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit TextRecorder (const juce::Image& target) : LowLevelGraphicsSoftwareRenderer (target) {}

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        record (glyph, t);
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    float smallestCap = std::numeric_limits<float>::max();
    int ellipses = 0;

private:
    void record (int glyph, const juce::AffineTransform& t)
    {
        const auto& font = stack->font;
        auto typeface = font.getTypefacePtr();
        if (typeface == nullptr || stack->clip == nullptr)
            return;
        const float h = font.getHeight();
        const auto toDevice = stack->transform.getTransformWith (juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));

        juce::Path outline;
        typeface->getOutlineForGlyph (glyph, outline);
        const auto box = outline.getBoundsTransformed (toDevice);
        if (box.isEmpty() || box.getIntersection (stack->clip->getClipBounds().toFloat()).isEmpty())
            return;   // a blank, or text nobody sees

        const auto& marks = marksOf (font);
        if (glyph != marks.dot)
        {
            // Measured along the glyph's own upright, so that text turned on its side counts the same.
            juce::Path capital;
            typeface->getOutlineForGlyph (marks.capital, capital);
            const auto b = capital.getBounds();
            const auto top = juce::Point<float> (0.0f, b.getY()).transformedBy (toDevice);
            const auto bottom = juce::Point<float> (0.0f, b.getBottom()).transformedBy (toDevice);
            smallestCap = juce::jmin (smallestCap, top.getDistanceFrom (bottom));
            dotsInARow = 0;
        }
        else if (++dotsInARow == 3)
        {
            ++ellipses;
        }
    }

    struct Marks { int capital = -1, dot = -1; };
    const Marks& marksOf (const juce::Font& font)
    {
        const auto key = font.getTypefaceName() + font.getTypefaceStyle();
        auto found = marks.find (key);
        if (found != marks.end())
            return found->second;
        juce::Array<int> glyphs;
        juce::Array<float> xs;
        font.getGlyphPositions ("H.", glyphs, xs);
        Marks m;
        if (glyphs.size() >= 2)
            m = { glyphs[0], glyphs[1] };
        return marks.emplace (key, m).first->second;
    }

    std::map<juce::String, Marks> marks;
    int dotsInARow = 0;
};

/** The height of a capital H of a font, in pixels. */
float capHeightOf (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds().getHeight();
}

struct TextSeen { float smallestCap; int ellipses; };

/** Paints a component with its children and reports its text as it lands on the image. */
TextSeen textOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    TextRecorder text (image);
    {
        juce::Graphics g (text);
        c.paintEntireComponent (g, true);
    }
    return { text.smallestCap, text.ellipses };
}

/** True when c or one of its ancestors up to (not including) top draws its content scaled. */
bool drawnScaled (juce::Component& c, juce::Component& top)
{
    for (auto* p = &c; p != nullptr && p != &top; p = p->getParentComponent())
        if (p->isTransformed() && ! p->getTransform().isOnlyTranslation())
            return true;
    return false;
}

/** Names of shown descendants of editor that reach outside it (where no scrolling reaches them). */
juce::StringArray controlsOutside (juce::Component& editor, juce::Component& c)
{
    juce::StringArray out;
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        if (! editor.getLocalBounds().contains (editor.getLocalArea (child, child->getLocalBounds())))
            out.add (child->getName() + " " + editor.getLocalArea (child, child->getLocalBounds()).toString());
        else
            out.addArray (controlsOutside (editor, *child));
    }
    return out;
}

/** Knobs and faders whose names their labels cut short. */
juce::StringArray cutNames (juce::Component& c)
{
    juce::StringArray out;
    // Sliders an editor gives no room are not seen at all.
    if (auto* slider = dynamic_cast<QV_Slider*> (&c); slider != nullptr && slider->isVisible() && ! slider->getBounds().isEmpty())
        if (auto* label = slider->getLabel(); label != nullptr && label->isVisible() && ! label->getBounds().isEmpty()
            && slider->getProperties()["nameTooltip"].toString().isNotEmpty())
            out.add (label->getShownName() + " " + slider->getBounds().toString());
    for (auto* child : c.getChildren())
        if (child->isVisible())
            out.addArray (cutNames (*child));
    return out;
}

/** Lets every knob show its name, as it does a moment after the editor opens. */
void showNames (juce::Component& c)
{
    if (auto* label = dynamic_cast<NameAndValueLabel*> (&c))
        label->showName();
    for (auto* child : c.getChildren())
        showNames (*child);
}
} // namespace

TEST (EffectRowLegibility, EveryMenuEffectReadsWholeInTheDetailsRowAtBothWindowSizes)
{
    StyleSheet::installIfNeeded();
    SharedWithNativeEffects native;
    const auto menu = native.shared->getEffectsList();
    ASSERT_EQ (menu.size(), 20) << "the effect menu";

    for (const auto& effect : menu)
        for (const auto size : windowSizes)
        {
            SCOPED_TRACE (effect.name + " in a window of " + juce::String (size.width) + " x " + juce::String (size.height));
            DeckLikeChain chain;
            chain.setName ("Deck I");
            chain.addEffect();
            auto slot = chain.getSlot (0);
            slot->loadPlugin (effect, true);
            ASSERT_TRUE (waitUntilLoaded (*slot));
            settle();

            EffectsReferencer::Ptr focus = new EffectsReferencer();
            focus->setEffectsHost (&chain);
            PadDetailsRow details (focus);
            details.setSize (size.width, size.height / 2);
            settle();

            EffectRowUI* row = nullptr;
            for (auto* item : details.collapsingRow.getItems())
                if (auto* r = dynamic_cast<EffectRowUI*> (item); r != nullptr && r->inlineEditor != nullptr)
                    row = r;
            ASSERT_NE (row, nullptr) << "no editor shown";
            auto& editor = *row->inlineEditor;

            // At its own size or more, never drawn smaller, and all of it within reach.
            EXPECT_GE (editor.getWidth(), row->inlineEditorSize.getWidth());
            EXPECT_GE (editor.getHeight(), row->inlineEditorSize.getHeight());
            EXPECT_FALSE (drawnScaled (editor, details));
            EXPECT_EQ (row->editorView.getViewedComponent(), &editor);
            EXPECT_TRUE (row->getLocalBounds().contains (row->editorView.getBounds())) << row->editorView.getBounds().toString();
            EXPECT_TRUE (details.collapsingRow.getLocalBounds().contains (row->getBounds())) << row->getBounds().toString();
            const auto outside = controlsOutside (editor, editor);
            EXPECT_TRUE (outside.isEmpty()) << outside.joinIntoString (", ");

            // The names read whole, the effect's beside the preset picker included.
            showNames (details);
            const auto cut = cutNames (editor);
            EXPECT_TRUE (cut.isEmpty()) << cut.joinIntoString (", ");
            EXPECT_GE ((float) row->titleArea().getWidth(), DynamicControl::titleFont().getStringWidthFloat (row->getName()));
            EXPECT_LE (row->titleArea().getRight(), row->presets.getX());

            // The row as a person sees it and the editor whole as scrolling shows it, against
            // the same editor drawn alone at its own size.
            std::unique_ptr<juce::Component> alone (unitIn (*slot)->createNativeUI());
            ASSERT_NE (alone, nullptr);
            showNames (*alone);
            const auto reference = textOf (*alone);
            EXPECT_EQ (reference.ellipses, 0) << "at its own size";
            for (auto* shown : { (juce::Component*) &details, &editor })
            {
                const auto inRow = textOf (*shown);
                // The row's own names are as small as the row draws them anywhere.
                const float floor = shown == &editor ? reference.smallestCap : juce::jmin (reference.smallestCap, capHeightOf (DynamicControl::titleFont()));
                EXPECT_GE (inRow.smallestCap, floor - capHeightTolerance)
                    << shown->getName();
                EXPECT_EQ (inRow.ellipses, 0) << shown->getName();
            }
        }
}
