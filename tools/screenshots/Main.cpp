// Writes pictures of the skin and the widget kit for people to look at:
//   rondivo_screenshots <output folder>
// or the same in the light skin the contrast check uses:
//   rondivo_screenshots --light <output folder>
// or checks that all their text is readable in the dark and in a light skin (exit status 1 when not),
// leaving out the texts a list of known findings holds:
//   rondivo_screenshots --contrast [known findings file]
// or checks that all their text can be read whole in both skins (exit status 1 when not): no
// smaller than the screens ever set text, neither clipped nor shortened with dots (a file may list
// the texts written with dots), not over other text, not crossing onto a ground it does not read
// on, no control reaching outside its parent:
//   rondivo_screenshots --legibility [texts written with dots]
// or runs that check on sheets that plant one of each of those faults, which it must report:
//   rondivo_screenshots --legibility-planted

#include "TextProbe.h"
#include "Sheets.h"
#include "XErrors.h"

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "ui/deck/PlayerTransportButtons.h"
#include "ui/editor/AP_Layout.h"
#include "ui/style/NameAndValueLabel.h"
#include "ui/style/StyleSheet.h"

#include <cstdlib>
#include <iostream>

std::vector<Sheet> widgetSheets();
std::vector<Sheet> dynamicsSheets();
std::vector<Sheet> distortionSheets();
std::vector<Sheet> deckSheets();
std::vector<Sheet> setupSheets();
std::vector<Sheet> waveformSheets();
std::vector<Sheet> windowSheets();
std::vector<Sheet> equaliserSheets();
std::vector<Sheet> shellSheets();
std::vector<Sheet> rowSheets();
std::vector<Sheet> playerControlSheets();
std::vector<Sheet> modulationSheets();
std::vector<Sheet> playerSheets();
std::vector<Sheet> deckControlSheets();
std::vector<Sheet> rackSheets();
std::vector<Sheet> menuSheets();
std::vector<Sheet> echoGlitchSheets();
std::vector<Sheet> librarySheets();
std::vector<Sheet> marketTableSheets();
std::vector<Sheet> marketBrowserSheets();
std::vector<Sheet> accountSheets();
std::vector<Sheet> effectRowSheets();
std::vector<Sheet> plantedFaultSheets();

namespace
{
/** The share of real time every unit's load meter shows on the sheets: a measured figure would
    change from run to run and with the machine's load. */
constexpr float heldProcessingLoad = 0.12f;

/** Where the skin's noise icon starts its random points at each sheet, so every run draws the same. */
constexpr juce::int64 iconNoiseSeed = 1;

/** The time the launch buttons' blink reads on the sheets, in milliseconds. */
constexpr juce::uint32 heldBlinkClock = 0;

/** Holds still what a component and its children would show of the moment they are drawn in. */
void holdLiveFigures (juce::Component& component)
{
    if (auto* layout = dynamic_cast<AP_Layout*> (&component); layout != nullptr && layout->internalUnit != nullptr)
        layout->internalUnit->cpuLoad.store (heldProcessingLoad);
    if (auto* launch = dynamic_cast<LaunchButton*> (&component))
        launch->clock = [] { return heldBlinkClock; };
    for (auto* child : component.getChildren())
        holdLiveFigures (*child);
}
} // namespace

juce::Image snapshot (juce::Component& component, float scale)
{
    holdLiveFigures (component);
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
    if (auto* probe = TextProbe::active())
    {
        probe->paint (component, image, scale, component.findColour (skinColour00));
        return image;
    }
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (component.findColour (skinColour00));
    component.paintEntireComponent (g, true);
    return image;
}

void showKnobNames (juce::Component& component)
{
    if (auto* label = dynamic_cast<NameAndValueLabel*> (&component))
        label->showName();
    for (auto* child : component.getChildren())
        showKnobNames (*child);
}

juce::Image editorSnapshot (juce::Component& editor, float scale)
{
    showKnobNames (editor);
    return snapshot (editor, scale);
}

void runUnit (InternalPlugin& unit, double seconds, const std::function<float (int)>& signal)
{
    struct StillHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
    };
    static StillHead head;  // outlives every unit that keeps a pointer to it

    constexpr double rate = 48000.0;
    constexpr int block = 480;
    unit.prepareToPlay (rate, block);
    unit.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int n = 0; n < (int) (seconds * rate); n += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const float v = signal ? signal (n + i) : 0.0f;
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        unit.processBlock (buffer, midi);
    }
}

void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour06));
    g.setFont (13.0f);
    g.drawFittedText (text, area, juce::Justification::centredLeft, 1);
}

std::vector<Sheet> allSheets()
{
    auto sheets = skinSheets();
    for (auto& s : widgetSheets())
        sheets.push_back (std::move (s));
    for (auto& s : deckSheets())
        sheets.push_back (std::move (s));
    for (auto& s : setupSheets())
        sheets.push_back (std::move (s));
    for (auto& s : waveformSheets())
        sheets.push_back (std::move (s));
    for (auto& s : dynamicsSheets())
        sheets.push_back (std::move (s));
    for (auto& s : distortionSheets())
        sheets.push_back (std::move (s));
    for (auto& s : windowSheets())
        sheets.push_back (std::move (s));
    for (auto& s : equaliserSheets())
        sheets.push_back (std::move (s));
    for (auto& s : shellSheets())
        sheets.push_back (std::move (s));
    for (auto& s : rowSheets())
        sheets.push_back (std::move (s));
    for (auto& s : playerControlSheets())
        sheets.push_back (std::move (s));
    for (auto& s : modulationSheets())
        sheets.push_back (std::move (s));
    for (auto& s : playerSheets())
        sheets.push_back (std::move (s));
    for (auto& s : deckControlSheets())
        sheets.push_back (std::move (s));
    for (auto& s : rackSheets())
        sheets.push_back (std::move (s));
    for (auto& s : menuSheets())
        sheets.push_back (std::move (s));
    for (auto& s : echoGlitchSheets())
        sheets.push_back (std::move (s));
    for (auto& s : librarySheets())
        sheets.push_back (std::move (s));
    for (auto& s : marketTableSheets())
        sheets.push_back (std::move (s));
    for (auto& s : marketBrowserSheets())
        sheets.push_back (std::move (s));
    for (auto& s : accountSheets())
        sheets.push_back (std::move (s));
    for (auto& s : effectRowSheets())
        sheets.push_back (std::move (s));

    return sheets;
}

juce::Colour lightSeed()
{
    return juce::Colours::skyblue.withBrightness (0.7f);
}

/** A skin by its seed colour, which is made when asked for: the list of skins is set up before
    main() runs, and JUCE's named colours the seeds come from may not have been set up by then. */
struct Skin
{
    const char* name;
    juce::Colour (*seed)();
};

const Skin checkedSkins[] = { { "dark", &StyleSheet::defaultSeed }, { "light", &lightSeed } };

/** The skin the sheet being drawn is drawn in. */
const Skin* sheetSkin = &checkedSkins[0];

void applySheetSkin (juce::Component& component)
{
    StyleSheet::get()->buildColors (sheetSkin->seed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
    component.sendLookAndFeelChange();
}

/** Draws a sheet in a skin, and puts the skin back when the sheet set another. */
juce::Image renderIn (const Skin& skin, const Sheet& sheet)
{
    sheetSkin = &skin;
    auto& style = *StyleSheet::get();
    style.seedIconNoise (iconNoiseSeed);
    style.buildColors (skin.seed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
    const auto ground = style.findColour (skinColour00), text = style.findColour (skinColour06);
    auto image = sheet.render();
    if (style.findColour (skinColour00) != ground || style.findColour (skinColour06) != text)
        style.buildColors (skin.seed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
    return image;
}

/** Renders every sheet in the dark and in a light skin, measuring the contrast of all text; lists
    each hard-to-read text with its sheet and returns how many there were that the list of known
    ones (lines "<sheet> (<skin>): \"<text>\"", may be empty) does not hold. */
int checkContrast (const std::vector<Sheet>& sheets, const juce::StringArray& known)
{
    int found = 0, stillKnown = 0;
    for (const auto& skin : checkedSkins)
        for (const auto& sheet : sheets)
        {
            TextRules rules;
            rules.minimumContrast = sheet.minimumContrast;
            TextProbe probe (rules);
            renderIn (skin, sheet);
            for (const auto& f : probe.takeContrastFindings())
            {
                const auto key = juce::String (sheet.fileName) + " (" + skin.name + "): \"" + f.text + "\"";
                const bool isKnown = known.contains (key);
                (isKnown ? stillKnown : found) += 1;
                std::cout << (isKnown ? "known: " : "") << key << " " << f.ink.toDisplayString (true) << " on "
                          << f.ground.toDisplayString (false) << ", ratio " << juce::String (f.ratio, 2) << " at "
                          << f.area.toString() << "\n";
            }
        }
    std::cout << found << " hard-to-read texts, " << stillKnown << " known ones\n";
    return found;
}

/** Renders every sheet in the dark and in a light skin, looking at whether each text can be read
    whole; lists each fault as "<sheet> (<skin>): <kind> \"<text>\"<tab><detail> at <area>" and
    returns how many there were. */
int checkLegibility (const std::vector<Sheet>& sheets, const juce::StringArray& dottedTexts)
{
    TextRules rules;
    rules.dottedTexts = dottedTexts;
    int found = 0;
    for (const auto& skin : checkedSkins)
        for (const auto& sheet : sheets)
        {
            TextProbe probe (rules);
            renderIn (skin, sheet);
            for (const auto& f : probe.takeLegibilityFindings())
            {
                ++found;
                std::cout << sheet.fileName << " (" << skin.name << "): " << LegibilityFinding::nameOf (f.kind) << " \""
                          << f.what << "\"\t" << f.detail << " at " << f.area.toString() << "\n";
            }
        }
    std::cout << found << " texts or controls that cannot be read whole\n";
    return found;
}

juce::StringArray linesOf (const char* path)
{
    juce::StringArray lines;
    lines.addLines (juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsString());
    lines.trim();
    lines.removeEmptyStrings();
    return lines;
}

int main (int argc, char** argv)
{
    // Windows that join the desktop (the message window does) raise X errors.
    rondivo::demo::installXErrorHandler();
    const juce::String mode (argc > 1 ? argv[1] : "");
    const char* argument = argc > 2 ? argv[2] : nullptr;
    const bool light = mode == "--light";
    const bool checking = mode == "--contrast" || mode == "--legibility" || mode == "--legibility-planted";
    const char* folderName = light ? argument : (argc > 1 && ! checking ? argv[1] : nullptr);
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (folderName != nullptr ? folderName : "screenshots");

    juce::ScopedJuceInitialiser_GUI gui;
    // The shared state installs the skin; held for the whole run so every sheet draws with it.
    juce::SharedResourcePointer<MySharedData> shared;

    if (mode == "--legibility-planted")
        return checkLegibility (plantedFaultSheets(), {}) == 0 ? 0 : 1;
    const auto sheets = allSheets();
    if (mode == "--contrast")
        return checkContrast (sheets, argument != nullptr ? linesOf (argument) : juce::StringArray()) == 0 ? 0 : 1;
    if (mode == "--legibility")
        return checkLegibility (sheets, argument != nullptr ? linesOf (argument) : juce::StringArray()) == 0 ? 0 : 1;

    folder.createDirectory();
    int failures = 0;
    for (const auto& sheet : sheets)
    {
        const auto file = folder.getChildFile (sheet.fileName);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (renderIn (checkedSkins[light ? 1 : 0], sheet), out))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            ++failures;
            continue;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return failures == 0 ? 0 : 1;
}
