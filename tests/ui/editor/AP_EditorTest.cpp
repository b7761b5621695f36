// The editor frame on the real master processor and Gain unit: opening size from the user tree,
// the settings written at close, the skin restore, momentary Live and the scale for small screens.

#include "ui/editor/AP_Editor.h"

#include "effects/GainProcessor.h"
#include "processor/PluginProcessor.h"
#include "support/WidgetEvents.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include "support/KeptUnitSettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace rondivo::test;

namespace
{
// Lets a test describe its screens as braced rectangles in one line, in the order given, for
// DisplayInfo::ScopedOverride and AP_Editor::globalScaleFor.
juce::Array<juce::Rectangle<int>> areas (std::initializer_list<juce::Rectangle<int>> list)
{
    juce::Array<juce::Rectangle<int>> result;
    for (auto& r : list)
        result.add (r);
    return result;
}

// The editors keep their state in process-wide places: the shared user tree, the installed style
// sheet and the desktop's scale. The fixture empties the tree on both sides of each test, so a
// size or skin stored by one test cannot decide how the editor opens in the next.
class AP_EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sheet has to exist before the test body runs, because the tests use
        // StyleSheet::get() without checking it for null.
        StyleSheet::installIfNeeded();
        shared->userTree.removeAllChildren (nullptr);
    }

    void TearDown() override
    {
        shared->userTree.removeAllChildren (nullptr);
        // The scale belongs to the Desktop object and outlives the editor that set it.
        // NarrowestScreenSetsTheGlobalScale leaves it at 0.8, which would distort sizes in later
        // tests.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    // The processor is made master before its parameters are initialised, then given up to five
    // seconds to finish loading. A timeout is recorded as a failure, but the processor is still
    // returned and the test goes on.
    static std::unique_ptr<RondivoProcessor> startMaster()
    {
        auto p = std::make_unique<RondivoProcessor>();
        p->setAsMasterProcessor();
        p->initParams();
        EXPECT_TRUE (p->waitForLoadSaveIdle (5000));
        return p;
    }

    // Creates a single unit by its type code, without any master. The raw pointer goes straight
    // into a unique_ptr, so the test owns the unit.
    static std::unique_ptr<InternalPlugin> startGain()
    {
        return std::unique_ptr<InternalPlugin> (InternalPlugin::CreatePluginInstance (GainProcessor::typeCode));
    }

    // createEditor() hands its caller a raw pointer to own, which moves into the unique_ptr here.
    // Callers declare the editor after its unit, so that it is destroyed first; resetting the
    // pointer or leaving its scope is how a test closes the editor. An editor of another type
    // fails the expectation and gives an empty pointer.
    static std::unique_ptr<AP_Editor> open (juce::AudioProcessor& unit)
    {
        auto* editor = dynamic_cast<AP_Editor*> (unit.createEditor());
        EXPECT_NE (editor, nullptr);
        return std::unique_ptr<AP_Editor> (editor);
    }

    // Looks the node up without creating it and gives an invalid tree when it is absent, so a test
    // can tell whether an editor made it. Tests that want to write settings before opening use
    // shared->getProductNode() instead.
    juce::ValueTree productNode() { return shared->userTree.getChildWithName (MySharedData::getFilteredProductName()); }

    // Holds a reference for the whole test, so the tree that is cleared, written and read here is
    // the same object that the editors use.
    juce::SharedResourcePointer<MySharedData> shared;
    /** The deck screen's effects rack grows the deck chain, which the units store. */
    KeptUnitSettings kept;
};
} // namespace

// With an empty user tree there is no stored width, so the frame must open at exactly the layout's
// own size. Both kinds of unit are tried, since the master and a single unit do not treat the
// stored settings alike.
TEST_F (AP_EditorTest, FirstOpeningTakesTheNaturalSizeAndCreatesTheNodes)
{
    auto master = startMaster();
    auto gain = startGain();
    // The casts give both list elements one pointer type; without them the compiler could not
    // deduce the type of the braced list.
    for (juce::AudioProcessor* unit : { (juce::AudioProcessor*) master.get(), (juce::AudioProcessor*) gain.get() })
    {
        SCOPED_TRACE (unit->getName().toStdString());
        auto editor = open (*unit);
        EXPECT_EQ (editor->getWidth(), editor->layout.getWidth());
        EXPECT_EQ (editor->getHeight(), editor->layout.getHeight());
        // Guards the two comparisons above, which would also pass if the frame and the layout were
        // both empty.
        EXPECT_GT (editor->getWidth(), 100);
        EXPECT_TRUE (editor->getUnitNode().isValid());
        EXPECT_TRUE (productNode().isValid());
        EXPECT_EQ (editor->layout.getContent()->getPosition(), juce::Point<int> (AP_Layout::margin, AP_Layout::contentTop));
    }
    // The unit's node hangs directly under the user tree beside the product's node, and it is
    // still there after the editor has closed.
    EXPECT_TRUE (shared->userTree.getChildWithName ("Gain").isValid());
}

// The settings are written by the editor's destructor, so the editor lives in an inner scope and
// the tree is read after it. The second opening then shows that the written width is also the one
// read back.
TEST_F (AP_EditorTest, ClosingStoresSizeAndSkinOfTheMaster)
{
    auto master = startMaster();
    {
        auto editor = open (*master);
        // The colours are changed while the editor is open, so the values found later can only
        // have been taken at close. 0.25 and 0.5 are exact in binary, which lets the stored
        // numbers be compared as doubles after passing through float.
        StyleSheet::get()->buildColors (juce::Colour (0xff102030), 0.25f, 0.5f);
        EXPECT_FALSE (editor->isOpenGLAttached()) << "GL is opt-in on Linux";
        EXPECT_EQ (editor->openGLButton.getParentComponent(), editor.get());
        EXPECT_FALSE (editor->openGLButton.getToggleState());
        // The size must differ from the natural one, or reopening could not tell a restored size
        // from a default. Multiplying before dividing keeps the integer arithmetic close: a width
        // of 401 becomes 501, where 401 / 4 * 5 would give 500.
        editor->setSize (editor->getWidth() * 5 / 4, editor->getHeight() * 5 / 4);
    }
    const auto node = productNode();
    EXPECT_GT ((int) node["width"], 0);
    EXPECT_GT ((int) node["height"], 0);
    const auto seed = node["UISeedColor"].toString();
    // Eight digits are expected because this colour is opaque: its alpha ff comes first. The
    // format does not pad, so a colour with a small alpha would give a shorter text.
    EXPECT_EQ (seed.length(), 8);
    EXPECT_EQ (seed, seed.toLowerCase());
    EXPECT_EQ (AP_Editor::parseSeedColour (seed), juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour22));
    EXPECT_DOUBLE_EQ ((double) node["sat"], 0.25);
    EXPECT_DOUBLE_EQ ((double) node["contrast"], 0.5);
    EXPECT_FALSE ((bool) node["useGL"]);

    // Reopening gives the stored size back.
    const int storedWidth = node["width"];
    // The width was copied into an int beforehand because node shares its data with the user tree
    // and would show whatever a later editor writes there.
    auto again = open (*master);
    EXPECT_EQ (again->getWidth(), storedWidth);
}

// Parsing skips characters that are not hex digits and reads the rest as one number. So the
// leading # does no harm, "zz" leaves nothing and gives 0, and "80ab" fills just the low 16 bits,
// which leaves the colour fully transparent.
TEST_F (AP_EditorTest, SeedColourTextToleratesNonHexCharacters)
{
    struct Case { const char* text; juce::uint32 argb; };
    for (auto c : { Case { "#ff102030", 0xff102030 }, Case { "ff102030", 0xff102030 }, Case { "zz", 0 }, Case { "80ab", 0x80ab } })
        EXPECT_EQ (AP_Editor::parseSeedColour (c.text).getARGB(), c.argb) << c.text;
    EXPECT_EQ (AP_Editor::formatSeedColour (juce::Colour (0xff0a0b0c)), "ff0a0b0c");
    // Leading zeros are dropped: 0x000a0b0c is written as the five characters a0b0c. Parsing that
    // text still gives the same number, so the round trip holds.
    EXPECT_EQ (AP_Editor::formatSeedColour (juce::Colour (0x000a0b0c)), "a0b0c");
}

// Both editors open on the same stored skin, the single unit's first. The sheet is shared by the
// whole process, so a restore by the single unit would show as a changed colour before the
// master's editor is opened.
TEST_F (AP_EditorTest, MasterRestoresTheStoredSkinAndAGainUnitDoesNot)
{
    auto master = startMaster();
    auto gain = startGain();
    auto* skin = StyleSheet::get();
    // A neutral grey with no saturation or contrast is the starting point, so any restored value
    // stands out from it.
    skin->buildColors (juce::Colour (0xff808080), 0.0f, 0.0f);
    const auto before = skin->findColour (skinColour22);

    auto product = shared->getProductNode();
    product.setProperty ("UISeedColor", "#ff102030", nullptr);
    product.setProperty ("sat", 0.3, nullptr);
    product.setProperty ("contrast", 0.1, nullptr);

    {
        auto gainEditor = open (*gain);
        EXPECT_EQ (skin->findColour (skinColour22), before);
        EXPECT_EQ (gainEditor->openGLButton.getParentComponent(), nullptr);
        EXPECT_FALSE (gainEditor->isOpenGLAttached());
    }
    // useGL is the property to look for, because the test itself wrote the seed colour, saturation
    // and contrast into this node. The check comes after the inner scope, once the unit's editor
    // has closed and had its chance to write.
    EXPECT_FALSE (productNode().hasProperty ("useGL")) << "a single unit never writes the skin";

    auto editor = open (*master);
    EXPECT_EQ (skin->findColour (skinColour22), juce::Colour (0xff102030));
    EXPECT_FLOAT_EQ (skin->getSat(), 0.3f);
    EXPECT_FLOAT_EQ (skin->getContrast(), 0.1f);
}

// The stored flag is true at first, so the editor must attach while opening. The click then has to
// undo both the attachment and the stored flag, the latter at close.
TEST_F (AP_EditorTest, OpenGLToggleAttachesAndDetaches)
{
    auto master = startMaster();
    shared->getProductNode().setProperty ("useGL", true, nullptr);
    auto editor = open (*master);
    EXPECT_TRUE (editor->isOpenGLAttached());
    EXPECT_TRUE (editor->openGLButton.getToggleState());

    editor->openGLButton.triggerClick();
    // triggerClick() posts a message instead of acting at once, so the button keeps its old state
    // until the message loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (editor->openGLButton.getToggleState());
    EXPECT_FALSE (editor->isOpenGLAttached());
    // The flag in the tree is still the true set above until the editor is destroyed, so closing
    // has to come before the check.
    editor.reset();
    EXPECT_FALSE ((bool) productNode()["useGL"]);
}

// A stored size is cut to 95 % of the tallest screen's height, keeping the layout's shape. With a
// layout of 400 x 200 the tallest screen is 300 high; a saved width of 720 would need a height of
// 360, so the height is cut to 285 and the width to 570.
TEST_F (AP_EditorTest, SavedSizeIsLimitedToTheTallestScreen)
{
    auto gain = startGain();
    int lw = 0, lh = 0;
    {
        // This first opening measures the layout and also creates the "Gain" node, which the test
        // looks up below to store its width in.
        auto editor = open (*gain);
        lw = editor->layout.getWidth();
        lh = editor->layout.getHeight();
    }
    const int tallest = (3 * lh) / 2;  // shorter than 1.8 lh, the saved size's height
    // The low screen comes first in the list, so a limit taken from the first or the lowest screen
    // would give far too small a frame. The override has to stand before the second opening, which
    // reads the screens.
    DisplayInfo::ScopedOverride screens (areas ({ { 0, 0, 1280, 200 }, { 1280, 0, 1280, tallest } }));
    shared->userTree.getChildWithName ("Gain").setProperty ("width", (lw * 9) / 5, nullptr);

    auto editor = open (*gain);
    const double r = (double) lw / lh;
    // The frame truncates the height it derives from the width, which can lose a pixel.
    EXPECT_NEAR (editor->getHeight(), (int) (0.95 * tallest), 1);
    EXPECT_LE (editor->getHeight(), (int) (0.95 * tallest));
    EXPECT_NEAR (editor->getWidth(), r * 0.95 * tallest, 1.0);
}

// A negative width, a text that converts to 0 and a width of 1073741824 must each still give a
// frame that can be seen. The first two would collapse the frame if used as they are, the last
// would exceed the screen.
TEST_F (AP_EditorTest, BadSavedWidthsFallBackOrStayWithinLimits)
{
    auto gain = startGain();
    for (auto width : { juce::var (-5), juce::var ("garbage"), juce::var (1 << 30) })
    {
        shared->getProductNode();
        // The node may not exist yet in the first round, since no editor has been opened before
        // it; hence getOrCreate. The width is set anew in each round before opening.
        shared->userTree.getOrCreateChildWithName ("Gain", nullptr).setProperty ("width", width, nullptr);
        auto editor = open (*gain);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        EXPECT_LE (editor->getHeight(), 1080) << "never taller than the screen";
    }
}

// The narrowest screen decides even when a wider one stands beside it, because the window may be
// moved there. A wide screen does not enlarge anything: 2560 pixels still give 1.0.
TEST_F (AP_EditorTest, NarrowestScreenSetsTheGlobalScale)
{
    EXPECT_FLOAT_EQ (AP_Editor::globalScaleFor (areas ({ { 0, 0, 1024, 700 }, { 1024, 0, 1920, 1080 } })), 0.8f);
    EXPECT_FLOAT_EQ (AP_Editor::globalScaleFor (areas ({ { 0, 0, 2560, 1440 } })), 1.0f);

    DisplayInfo::ScopedOverride screens (areas ({ { 0, 0, 1024, 700 } }));
    auto gain = startGain();
    // Opening an editor applies the scale to the whole desktop, not just to this window, which is
    // why TearDown() sets it back.
    auto editor = open (*gain);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.8f);
}

// With Live on, a press switches the unit on and the release switches it off again. The events are
// handed to the editor directly, as if forwarded from the content, so no window or message loop is
// needed.
TEST_F (AP_EditorTest, HeldMouseEnablesALiveUnitOnlyWhileHeld)
{
    auto gain = startGain();
    auto* unit = gain.get();
    auto editor = open (*gain);
    auto& target = *editor->layout.getContent();

    unit->enabledParam.setParamValue (0.0f);
    unit->liveParam.setParamValue (0.0f);
    editor->mouseDown (mouseAt (target, { 5.0f, 5.0f }));
    EXPECT_EQ (unit->enabledParam.getValue(), 0.0f) << "Live off: presses change nothing";

    unit->liveParam.setParamValue (1.0f);
    editor->mouseDown (mouseAt (target, { 5.0f, 5.0f }));
    EXPECT_EQ (unit->enabledParam.getValue(), 1.0f);
    editor->mouseUp (mouseAt (target, { 5.0f, 5.0f }));
    EXPECT_EQ (unit->enabledParam.getValue(), 0.0f);
}

// The content grows after the editor has opened. The layout must grow with it, and the window must
// keep its width and take its height from the layout's new shape.
TEST_F (AP_EditorTest, ContentResizeMakesTheWindowFollowAndMovesRepaint)
{
    auto gain = startGain();
    auto editor = open (*gain);
    const int w = editor->getWidth();
    auto* content = editor->layout.getContent();
    content->setSize (content->getWidth(), content->getHeight() + 40);
    // With a margin of 4 and the content starting at 26, a content grown from 200 to 240 ends at
    // 266, so the layout becomes 274 high.
    EXPECT_EQ (editor->layout.getHeight(), content->getBottom() + 2 * AP_Layout::margin);
    EXPECT_EQ (editor->getWidth(), w);
    EXPECT_EQ (editor->getHeight(), (int) ((float) editor->layout.getHeight() * w / editor->layout.getWidth()));

    editor->setTopLeftPosition (30, 40);
    // The move alone does not update the remembered position; the timer callback compares and
    // stores it. It is called by hand, so the test does not wait for a real tick.
    editor->timerCallback();
    EXPECT_EQ (editor->lastScreenX, 30);
    EXPECT_EQ (editor->lastScreenY, 40);
}

// A layout of 400 x 200 widened to 600 has an exact height of 300. Once filling is switched on,
// 298, 300 and 302 are taken as they are and the layout is stretched over them, while 340 is
// treated as another shape and brought back to about 300.
TEST_F (AP_EditorTest, AWindowSizeAPixelOrSoOffTheShapeIsFilledWholeWhereAskedAndFittedInsideOtherwise)
{
    auto gain = startGain();
    auto editor = open (*gain);
    const int lw = editor->layout.getWidth(), lh = editor->layout.getHeight();
    ASSERT_GT (lw, 0);
    ASSERT_GT (lh, 0);
    const int w = 3 * lw / 2;
    const int exactH = juce::roundToInt (w * (double) lh / lw);

    // Until asked, a size off the shape is fitted inside the asked one, as a host's window wants.
    editor->setBoundsConstrained ({ 0, 0, w, exactH + 2 });
    EXPECT_NE (editor->getBounds(), juce::Rectangle<int> (0, 0, w, exactH + 2));
    editor->fillSizesNearItsShape();

    struct Case { int height; bool filledWhole; };
    // A window manager keeping the shape rounds a height a pixel or two off it; a height far off
    // is another shape.
    for (auto c : { Case { exactH, true }, Case { exactH - 2, true }, Case { exactH + 2, true }, Case { exactH + 40, false } })
    {
        // Each case starts from the natural size, so its result does not depend on the bounds the
        // case before left behind.
        editor->setSize (lw, lh);
        editor->setBoundsConstrained ({ 0, 0, w, c.height });
        const auto drawn = editor->layout.getBoundsInParent();
        if (c.filledWhole)
        {
            EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, w, c.height)) << c.height;
            EXPECT_EQ (drawn, editor->getLocalBounds()) << c.height << ": the layout does not fill the editor";
        }
        else
        {
            // The width is kept and the height is derived from it. Rounding may differ from exactH
            // by one pixel, and the layout may then leave a narrow strip uncovered, so it needs
            // only to lie inside the editor.
            EXPECT_EQ (editor->getWidth(), w) << c.height;
            EXPECT_LE (std::abs (editor->getHeight() - exactH), 1) << c.height;
            EXPECT_TRUE (editor->getLocalBounds().contains (drawn)) << c.height;
        }
        // What the constrainer keeps, the editor fills: no size it keeps is bent back.
        EXPECT_EQ (editor->constrainer.isNearTheRatio (w, c.height), c.filledWhole) << c.height;
    }
}

TEST_F (AP_EditorTest, DisplaysThatReportNoRefreshRateGetTheFallbackAsTheEditorOpensAndAfterJuceReadsThemAgain)
{
    // The desktop hands its displays out as const. The test edits that list in place, since the
    // editor reads and corrects the rates there.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    ASSERT_FALSE (displays.displays.isEmpty()) << "the editor tests run on an X server";

    struct Case { std::optional<double> reported; double taken; };
    const Case cases[] = {
        { std::nullopt, DisplayInfo::fallbackFrameRateHz },
        { 0.0, DisplayInfo::fallbackFrameRateHz },
        { 0.4, DisplayInfo::fallbackFrameRateHz },
        { std::numeric_limits<double>::quiet_NaN(), DisplayInfo::fallbackFrameRateHz },
        { 59.94, 59.94 },
        { 144.0, 144.0 },
    };
    // getFirst() returns a copy, so the real display's data survive the clearing below. Each case
    // is that display with only its rate replaced, which keeps the area and scale valid for
    // opening the editor.
    const auto first = displays.displays.getFirst();
    displays.displays.clearQuick();
    for (const auto& c : cases)
    {
        auto d = first;
        d.verticalFrequencyHz = c.reported;
        displays.displays.add (d);
    }

    auto gain = startGain();
    auto editor = open (*gain);
    // A missing rate is read as -1, which matches no expected value, so an entry the editor
    // skipped fails the check instead of throwing.
    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (displays.displays[i].verticalFrequencyHz.value_or (-1.0), cases[i].taken) << i;

    // JUCE reads the displays again when they change, and forgets the rate given.
    displays.refresh();
    // The system may report a real rate after the refresh, so the rates are removed by hand to
    // bring back the case of displays without one. The next tick, not a new opening, has to fill
    // them in.
    for (auto& d : displays.displays)
        d.verticalFrequencyHz.reset();
    editor->timerCallback();
    for (const auto& d : displays.displays)
        EXPECT_EQ (d.verticalFrequencyHz.value_or (-1.0), DisplayInfo::fallbackFrameRateHz);

    editor.reset();
    // The displays belong to the whole process. With the editor gone, this refresh replaces the
    // edited list by what the system reports, so later tests do not inherit changed rates.
    displays.refresh();
}
