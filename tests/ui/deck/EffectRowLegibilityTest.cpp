// Every effect of the effect menu, loaded into a slot of the details row at the size the editor
// gives that row in its default and in larger windows: the effect's editor shows whole, reachable
// by scrolling where the row is smaller (the view and its scroll bars in sight at once), never
// drawn smaller than its own size, with no knob name cut short and no text smaller than at the
// editor's own size or ended with an ellipsis.

#include "effects/filters/GraphicEQUI.h"
#include "framework/ChainTestHelpers.h"
#include "framework/InternalPlugin.h"
#include "support/TestSupport.h"
#include "ui/TextSeen.h"
#include "ui/deck/AudioNodeRow.h"
#include "ui/deck/CollapsingRow.h"
#include "ui/deck/ControlsContainer.h"
#include "ui/deck/DynamicControl.h"
#include "ui/deck/PadDetailsRow.h"
#include "ui/deck/effectRow.h"
#include "ui/style/BarsBesideViewport.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>


using namespace rondivo::test;

namespace
{
/** The editor's content gives the details row its lower half: the content of the window a user
    meets first (916 x 398), and the content of the enlarged window (1824 x 732) laid out at that
    size rather than drawn scaled. */
struct WindowSize { int width, height; };
constexpr WindowSize windowSizes[] { { 916, 336 }, { 1824, 669 }, { 3840, 2000 } };

/** Text may come out this much lower than the same editor draws it at its own size (pixels of
    capital height: about one pixel of font height, as layouts round). */
constexpr float capHeightTolerance = 0.6f;

/** A chain that builds its rows as the deck's does: the output stage, the control picker, then
    one row per slot. */
struct DeckLikeChain : public EffectsHost
{
    AudioNode outputNode;

    juce::StringArray getListOfControls() override { return { "Mixing", "Transport", "Effects Rack" }; }
    juce::Component* createCustomControl (int) override { return nullptr; }
    juce::Array<juce::Component*> buildUIArray() override
    {
        juce::Array<juce::Component*> rows;
        rows.add (new AudioNodeUI (&outputNode, getName()));
        rows.add (new ControlsContainer (this));
        for (auto& slot : getSlots())
            rows.add (slot->getEffectRowItem());
        return rows;
    }
};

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

/** What the lower row's view shows of a component under it, in the row's coordinates. */
juce::Rectangle<int> inSight (PadDetailsRow& details, juce::Component& c)
{
    const auto sight = details.getLocalArea (&details.viewport, details.viewport.getLocalBounds());
    return details.getLocalArea (&c, c.getLocalBounds()).getIntersection (sight);
}

/** Controls under c that the editor's view cannot bring into sight: reaching past what the lower
    row shows of the view in a direction the view does not scroll. */
juce::StringArray outOfReach (PadDetailsRow& details, juce::Viewport& view, juce::Component& c)
{
    juce::StringArray out;
    const auto window = inSight (details, view);
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        const auto area = details.getLocalArea (child, child->getLocalBounds());
        const bool cutAcross = area.getX() < window.getX() || area.getRight() > window.getRight();
        const bool cutAlong = area.getY() < window.getY() || area.getBottom() > window.getBottom();
        if ((cutAcross && ! view.canScrollHorizontally()) || (cutAlong && ! view.canScrollVertically()))
            out.add (child->getName() + " " + area.toString());
        out.addArray (outOfReach (details, view, *child));
    }
    return out;
}

/** What a view shows of an editor's controls: the knobs, faders, buttons and pickers, and apart
    from them the bars of a graphic equaliser's panel, which the panel plays as one curve drawn
    across it (a person looks for the knobs beside such a panel). */
struct ControlsShown
{
    int controls = 0, graphBars = 0;

    /** Shows more of the knobs and buttons, or as many and more of the bars. */
    bool operator< (const ControlsShown& o) const
    {
        return controls != o.controls ? controls < o.controls : graphBars < o.graphBars;
    }
};

/** The controls under c the view shows at least half of (of as much of a control as the view
    could show: half of the view's height for a control taller than the view). */
ControlsShown controlsInView (juce::Viewport& view, juce::Component& c)
{
    ControlsShown n;
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible() || child->getBounds().isEmpty())
            continue;
        if (BarsBesideViewport::isControl (*child))
        {
            const auto area = view.getLocalArea (child, child->getLocalBounds());
            const auto seen = area.getIntersection (view.getLocalBounds());
            const auto most = juce::jmin (area.getWidth(), view.getMaximumVisibleWidth()) * juce::jmin (area.getHeight(), view.getMaximumVisibleHeight());
            if (2 * seen.getWidth() * seen.getHeight() >= most && most > 0)
                ++(dynamic_cast<GraphicEQUI::EQSlider*> (child) != nullptr ? n.graphBars : n.controls);
        }
        else
        {
            const auto under = controlsInView (view, *child);
            n.controls += under.controls;
            n.graphBars += under.graphBars;
        }
    }
    return n;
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

            // At its own size or more (a little lower where it still reads whole, see the text
            // checks below), never drawn smaller, and all of it within reach.
            EXPECT_GE (editor.getWidth(), row->inlineEditorSize.getWidth());
            EXPECT_GE (editor.getHeight(), juce::roundToInt (0.8 * row->inlineEditorSize.getHeight()));
            EXPECT_FALSE (drawnScaled (editor, details));
            EXPECT_EQ (row->editorView.getViewedComponent(), &editor);
            EXPECT_TRUE (row->getLocalBounds().contains (row->editorView.getBounds())) << row->editorView.getBounds().toString();
            EXPECT_TRUE (details.collapsingRow.getLocalBounds().contains (row->getBounds())) << row->getBounds().toString();
            const auto outside = controlsOutside (editor, editor);
            EXPECT_TRUE (outside.isEmpty()) << outside.joinIntoString (", ");
            // The view comes into sight whole, with the bars that scroll it, and scrolls every way
            // its editor reaches past what it shows.
            auto& view = row->editorView;
            for (auto* part : std::initializer_list<juce::Component*> { &view, &view.across, &view.along })
            {
                if (! part->isVisible())
                    continue;
                EXPECT_EQ (inSight (details, *part).toString(), details.getLocalArea (part, part->getLocalBounds()).toString())
                    << part->getName();
            }
            const auto unreachable = outOfReach (details, view, editor);
            EXPECT_TRUE (unreachable.isEmpty()) << unreachable.joinIntoString (", ");
            // A wheel over the editor stays in the editor's view: the rows around it hear it too,
            // as listeners of their children, and must not scroll the lower row with it.
            {
                details.viewport.setViewPosition (details.viewport.getViewPosition().withX (10));
                const auto rowBefore = details.viewport.getViewPosition();
                const auto now = juce::Time::getCurrentTime();
                const juce::MouseEvent overEditor (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {},
                                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                                   juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                                   juce::MouseInputSource::defaultTiltY, &editor, &editor, now, { 5.0f, 5.0f }, now, 0, false);
                juce::MouseWheelDetails wheel {};
                wheel.deltaY = -1.0f;
                for (auto* p = editor.getParentComponent(); p != nullptr && p != &details; p = p->getParentComponent())
                    if (dynamic_cast<CollapsingRowUI*> (p) != nullptr || dynamic_cast<DynamicControl*> (p) != nullptr)
                        p->mouseWheelMove (overEditor, wheel);
                EXPECT_EQ (details.viewport.getViewPosition(), rowBefore) << "the lower row scrolled with the editor's wheel";
                details.viewport.setViewPosition (details.viewport.getViewPosition().withX (0));
            }

            // A view smaller than its editor first shows controls to use, not only a graph: at
            // least as many knobs and buttons as it would show at any corner of the editor, and
            // where as many, as many of a graphic equaliser's bars (Vovozad's row shows the
            // switches and knobs beside its equaliser, the equaliser's own row its bars).
            {
                const auto first = view.getViewPosition();
                const auto shownFirst = controlsInView (view, editor);
                const int maxX = juce::jmax (0, editor.getWidth() - view.getMaximumVisibleWidth());
                const int maxY = juce::jmax (0, editor.getHeight() - view.getMaximumVisibleHeight());
                for (auto corner : { juce::Point<int> (0, 0), juce::Point<int> (maxX, 0), juce::Point<int> (0, maxY), juce::Point<int> (maxX, maxY) })
                {
                    view.setViewPosition (corner);
                    const auto atCorner = controlsInView (view, editor);
                    EXPECT_FALSE (shownFirst < atCorner)
                        << "the view first shows " << shownFirst.controls << " controls and " << shownFirst.graphBars << " bars at "
                        << first.toString() << ", at " << corner.toString() << " " << atCorner.controls << " and " << atCorner.graphBars;
                }
                view.setViewPosition (first);
                EXPECT_GT (shownFirst.controls + shownFirst.graphBars, 0) << "the view first shows " << view.getViewArea().toString();
            }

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

TEST (EffectRowLegibility, TheTextProbeSeesShrunkTextAndCutNames)
{
    StyleSheet::installIfNeeded();
    struct Caption : public juce::Component
    {
        juce::Rectangle<int> box;
        void paint (juce::Graphics& g) override
        {
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            g.drawFittedText ("Glitch Machine", box, juce::Justification::centredLeft, 1, 1.0f);
        }
    } caption;
    caption.setSize (200, 40);

    caption.box = { 0, 0, 200, 20 };
    const auto whole = textOf (caption);
    EXPECT_EQ (whole.ellipses, 0);
    EXPECT_NEAR (whole.smallestCap, capHeightOf (juce::Font (12.0f, juce::Font::italic)), 0.5f);

    caption.box = { 0, 0, 40, 20 };
    EXPECT_EQ (textOf (caption).ellipses, 1);

    // Drawn at half size by its parent.
    juce::Component parent;
    parent.setSize (200, 40);
    parent.addAndMakeVisible (caption);
    caption.box = { 0, 0, 200, 20 };
    caption.setTransform (juce::AffineTransform::scale (0.5f));
    EXPECT_NEAR (textOf (parent).smallestCap, whole.smallestCap / 2.0f, 0.5f);
}
