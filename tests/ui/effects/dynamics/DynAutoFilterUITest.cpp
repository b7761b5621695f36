// The dynamic filter's editor: layout, the menus against the installed design, knob labels that
// follow the design, and the response display's handle and curve.

#include "effects/dynamics/DynAutoFilterUI.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "support/WidgetEvents.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rondivo::test;
using Dyn = DynFilterProcessor;

namespace
{
// Compares three things that must agree: the design installed in the unit, the two menus, and the
// knob names and display handle that follow from it. A test prepares the unit or picks a design
// first if it needs to, then calls open, which builds the panel the other helpers read. Menu picks
// are delivered synchronously and can be checked at once, while changes made on the unit itself
// reach the panel through the message loop, so those tests pump messages. The destructor drops the
// panel before the default look and feel is cleared.
struct DynFilterEditor : public ::testing::Test
{
    DynFilterEditor() { juce::LookAndFeel::setDefaultLookAndFeel (&skin); }
    ~DynFilterEditor() override
    {
        panel.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Creates the panel on demand, so that a test can set up the unit beforehand. The fixture
    // keeps ownership; a second call would delete the earlier panel and leave references to it
    // dangling.
    DynAutoFilterUI& open()
    {
        std::unique_ptr<juce::Component> made (unit.createNativeUI());
        auto* ui = dynamic_cast<DynAutoFilterUI*> (made.get());
        if (ui != nullptr)
            made.release();
        panel.reset (ui);
        return *panel;
    }

    // Lists the names in slider order, which is parameter order, so one comparison checks the
    // whole row. It needs a panel from open.
    juce::StringArray knobNames() const
    {
        juce::StringArray names;
        for (auto* knob : panel->sliders)
            names.add (knob->getName());
        return names;
    }

    /** A user's pick in a menu, delivered as the box delivers it. */
    static void pick (juce::ComboBox& box, int id)
    {
        // Synchronous, so the listeners have run when this returns. A combo box announces nothing
        // if the id is the one already selected.
        box.setSelectedId (id, juce::sendNotificationSync);
    }

    StyleSheet skin;
    Dyn unit;
    std::unique_ptr<DynAutoFilterUI> panel;
};

/** Counts the changes a combo box announces. */
struct ChoiceCounter : juce::ComboBox::Listener
{
    void comboBoxChanged (juce::ComboBox*) override { ++count; }
    int count = 0;
};

/** Pixels of the response curve's goldenrod (the spectrum stays empty without audio). */
int curvePixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // JUCE's hue runs from 0 to 1, so 0.03 is about 11 degrees either way. The saturation
            // limit keeps out greys, whose hue says nothing.
            n += c.getSaturation() > 0.6f && std::abs (c.getHue() - juce::Colours::goldenrod.getHue()) < 0.03f ? 1 : 0;
        }
    return n;
}
} // namespace

TEST_F (DynFilterEditor, OpensOnTheInstalledDesignWithItsKnobsAndDisplayInPlace)
{
    unit.prepareToPlay (44100.0, 256);
    ASSERT_TRUE (unit.selectDesign (4, FilterType::highPass));
    auto& ui = open();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (ui.getName(), "tt filter control");
    EXPECT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (ui.familyBox.getBounds(), juce::Rectangle<int> (5, 0, 100, 20));
    EXPECT_EQ (ui.typeBox.getBounds(), juce::Rectangle<int> (5, 35, 100, 20));
    EXPECT_EQ (ui.display->getBounds(), juce::Rectangle<int> (105, 0, 290, 200));
    ASSERT_EQ (ui.sliders.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        // The columns start at 5, 30, 55 and 80, and the last ends at 105, where the display
        // begins. 60 + 140 reaches the foot of the panel at 200.
        EXPECT_EQ (ui.sliders[i]->getBounds(), juce::Rectangle<int> (5 + 25 * i, 60, 25, 140)) << i;
        EXPECT_EQ (ui.sliders[i]->getMidiParam(), unit.getControlParameter (i)) << i;
        EXPECT_TRUE (ui.sliders[i]->isVisible()) << i;
    }

    // The menus show what the unit holds, and nothing is installed once the loop has run.
    pumpMessages (100);
    EXPECT_EQ (ui.familyBox.getText(), "Chebyshev II");
    EXPECT_EQ (ui.typeBox.getSelectedId(), FilterType::highPass);
    EXPECT_EQ (ui.typeBox.getNumItems(), 7);
    EXPECT_EQ (unit.getFamily(), 4);
    EXPECT_EQ (unit.getType(), FilterType::highPass);
    // The panel keeps four knobs whatever the design; one the design has no use for is named none.
    EXPECT_EQ (knobNames(), juce::StringArray ({ "Mix", "Fc", "Stop", "none" }));
}

TEST_F (DynFilterEditor, FreshUnitShowsItsStartDesignAndTheHandleOnFcAndBandwidth)
{
    auto& ui = open();
    pumpMessages (50);
    EXPECT_EQ (ui.familyBox.getText(), "RBJ Biquad");
    EXPECT_EQ (ui.typeBox.getText(), "Band Pass 2");
    EXPECT_EQ (unit.getType(), Dyn::startType) << "an editor opening installs nothing";
    EXPECT_EQ (knobNames(), juce::StringArray ({ "Mix", "Fc", "none", "BW" }));
    EXPECT_EQ (ui.display->xParam, unit.getControlParameter (Dyn::freqIndex));
    EXPECT_EQ (ui.display->yParam, unit.getControlParameter (Dyn::resIndex));
}

TEST_F (DynFilterEditor, MenuChoicesInstallOneDesignEachAndRelabelTheKnobs)
{
    unit.prepareToPlay (44100.0, 256);
    auto& ui = open();
    ChoiceCounter typeChoices;
    ui.typeBox.addListener (&typeChoices);

    struct Step
    {
        juce::ComboBox& box;
        int id;
        int family, type;
        juce::StringArray names;
        int vertical; // the handle's vertical parameter afterwards
    };
    // The steps run in order on one editor, and the expected types rest on the type remembered
    // from the step before. Type 4 carries over into family 2, the picked 6 into family 1, family
    // 5 has no 6 and falls back to 1, and family 8 keeps that 1.
    const Step steps[] {
        // The start design's type 4 exists in Butterworth's menu too.
        { ui.familyBox, 2, 2, 4, { "Mix", "Fc", "none", "BW" }, Dyn::resIndex },
        // Gain takes the handle from here.
        { ui.typeBox, 6, 2, 6, { "Mix", "Fc", "Gain", "none" }, Dyn::gainIndex },
        // RBJ keeps the remembered Low Shelf.
        { ui.familyBox, 1, 1, 6, { "Mix", "Fc", "Gain", "Slope" }, Dyn::gainIndex },
        // Elliptic has no shelf: its first type, and nothing named for the handle's vertical.
        { ui.familyBox, 5, 5, 1, { "Mix", "Fc", "Ripple", "none" }, Dyn::gainIndex },
        { ui.familyBox, 8, 8, 1, { "Mix", "Fc", "Gain", "none" }, Dyn::gainIndex },
    };
    for (const auto& s : steps)
    {
        const int before = typeChoices.count;
        pick (s.box, s.id);
        const auto where = juce::String (s.family) + "," + juce::String (s.type);
        EXPECT_EQ (unit.getFamily(), s.family) << where;
        EXPECT_EQ (unit.getType(), s.type) << where;
        EXPECT_EQ (ui.typeBox.getSelectedId(), s.type) << where;
        EXPECT_EQ (ui.getRememberedTypeId(), s.type) << where;
        EXPECT_EQ (knobNames(), s.names) << where;
        EXPECT_EQ (ui.display->yParam, unit.getControlParameter (s.vertical)) << where;
        EXPECT_EQ (ui.display->xParam, unit.getControlParameter (Dyn::freqIndex)) << where;

        // A family's own type selection is never announced as a second choice (a second install).
        pumpMessages (30);
        // A pick in the type menu is itself announced once, hence 1 there and 0 for a family pick.
        // The count is read after pumping so that a late, queued announcement would show up too.
        EXPECT_EQ (typeChoices.count, before + (&s.box == &ui.typeBox ? 1 : 0)) << where;
    }
    // The counter dies with the test body, but the box lives until the fixture's destructor, so it
    // must not keep the pointer.
    ui.typeBox.removeListener (&typeChoices);

    const auto& gain = *unit.getControlParameter (Dyn::gainIndex);
    pick (ui.familyBox, 1);
    EXPECT_EQ (ui.typeBox.getText(), "Low Pass") << "Custom's Two-Pole is remembered as type 1";
    pick (ui.typeBox, FilterType::lowShelf);
    // The design sets more than the knob's text: the parameter itself takes on the name, range and
    // unit of the shelf's gain.
    EXPECT_EQ (gain.getName (100), "Gain");
    EXPECT_EQ (gain.getSharedValue()->getCurrentRange().start, -24.0f);
    EXPECT_EQ (gain.getSharedValue()->getCurrentRange().end, 24.0f);
    EXPECT_EQ (gain.getLabel(), "dB");
}

TEST_F (DynFilterEditor, DesignChangedElsewhereReachesTheMenusThroughTheChangeMessage)
{
    unit.prepareToPlay (48000.0, 256);
    auto& ui = open();
    unit.selectDesign (3, FilterType::bandStop);
    // The unit was changed without the menus, so the panel learns of it only from a queued
    // message. The assert ends the test if that never arrives, since the checks below would then
    // read the old design.
    ASSERT_TRUE (pumpUntil ([&ui] { return ui.familyBox.getSelectedId() == 3; }));
    EXPECT_EQ (ui.typeBox.getText(), "Band Stop");
    EXPECT_EQ (knobNames(), juce::StringArray ({ "Mix", "Fc", "Ripple", "BW" }));
}

TEST_F (DynFilterEditor, UnpreparedUnitTakesTheDesignButKeepsItsLabels)
{
    auto& ui = open();
    // There is no prepareToPlay in this test. The unit still accepts the low shelf, but the knobs
    // keep the start design's names, where a prepared unit shows Gain and Slope for the same
    // family and type.
    pick (ui.familyBox, 1);
    pick (ui.typeBox, FilterType::lowShelf);
    EXPECT_EQ (unit.getType(), FilterType::lowShelf);
    EXPECT_DOUBLE_EQ (unit.getDesign().getSampleRate(), 44100.0);
    EXPECT_EQ (knobNames(), juce::StringArray ({ "Mix", "Fc", "none", "BW" }));
}

TEST_F (DynFilterEditor, HandleClicksAndDragsSetBothParameters)
{
    unit.prepareToPlay (48000.0, 256);
    auto& ui = open();
    auto& display = *ui.display;
    const float w = (float) display.getWidth(), h = (float) display.getHeight();
    const auto& freq = *unit.getControlParameter (Dyn::freqIndex);
    const auto& res = *unit.getControlParameter (Dyn::resIndex);

    // Values grow upwards while y grows downwards, so a press a quarter of the way down sets 1 -
    // 0.25 = 0.75.
    display.mouseDown (mouseAt (display, { 0.25f * w, 0.25f * h }));
    EXPECT_NEAR (freq.getValue(), 0.25f, 1.0e-4f);
    EXPECT_NEAR (res.getValue(), 0.75f, 1.0e-4f);
    EXPECT_NEAR (display.handleCentre().x, 0.25f * w, 0.01f);
    EXPECT_NEAR (display.handleCentre().y, 0.25f * h, 0.01f);

    // Dragged past the corner, both pin at their ends.
    display.mouseDrag (mouseAt (display, { w + 40.0f, h + 40.0f }, leftButton(), { 0.25f * w, 0.25f * h }));
    EXPECT_FLOAT_EQ (freq.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (res.getValue(), 0.0f);

    // The design follows the handle: Fc at the top of its travel.
    pumpMessages (50);
    const auto design = unit.getDesign();
    // The parameter is looked up by kind rather than by a fixed position in the design. The top of
    // the travel is 22040 Hz, below the 24000 Hz that is half the sample rate.
    EXPECT_NEAR (design.getParam (design.findParamId (FilterParamKind::frequency)), 22040.0, 1.0);
}

TEST_F (DynFilterEditor, CurveIsPaintedOverTheSpectrumUnlessTheDisplayIsTooNarrow)
{
    unit.prepareToPlay (48000.0, 256);
    auto& ui = open();
    auto& display = *ui.display;

    // Called by hand so that the curve is computed now, without waiting for the timer.
    display.timerCallback();
    EXPECT_FALSE (display.getResponse().getPath().isEmpty());
    EXPECT_GT (curvePixels (display.createComponentSnapshot (display.getLocalBounds())), 100);

    // A deep cut still fills the plot, drawn 50 times larger.
    FilterDesign cut (*findFilterDesign (2, FilterType::lowPass));
    // An eighth-order low pass falls by about 48 dB per octave, and with the corner at 10 Hz
    // nearly the whole audible range lies on that slope.
    cut.setParamOfKind (FilterParamKind::order, 8.0);
    cut.setParamOfKind (FilterParamKind::frequency, 10.0);
    unit.prepareToPlay (192000.0, 256);
    unit.setFilter (cut);
    display.update();
    EXPECT_FLOAT_EQ (display.getResponse().getVerticalScale(), 50.0f);

    display.setSize (8, 200);
    // The update after the resize must empty the path, not leave the curve made for the wider
    // display.
    display.update();
    EXPECT_TRUE (display.getResponse().getPath().isEmpty());
    EXPECT_EQ (curvePixels (display.createComponentSnapshot (display.getLocalBounds())), 0);
}
