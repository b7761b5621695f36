// Writes pictures of the skin and the widget kit for people to look at:
//   rondivo_screenshots <output folder>
// or the same in the light skin the contrast check uses:
//   rondivo_screenshots --light <output folder>
// or checks that all their text is readable in the dark and in a light skin (exit status 1 when not),
// leaving out the texts a list of known findings holds:
//   rondivo_screenshots --contrast [known findings file]

#include "ContrastProbe.h"
#include "Sheets.h"
#include "XErrors.h"

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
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

/** Text must stand out from what lies under it at least this much (WCAG's level for large text). */
constexpr double minimumContrast = 3.0;

juce::Image snapshot (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
    if (auto* probe = ContrastProbe::active())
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

    return sheets;
}

juce::Colour lightSeed()
{
    return juce::Colours::skyblue.withBrightness (0.7f);
}

/** Renders every sheet in the dark and in a light skin, measuring the contrast of all text; lists
    each hard-to-read text with its sheet and returns how many there were that the list of known
    ones (lines "<sheet> (<skin>): \"<text>\"", may be empty) does not hold. */
int checkContrast (const std::vector<Sheet>& sheets, const juce::StringArray& known)
{
    struct Skin { const char* name; juce::Colour seed; };
    const Skin skins[] = { { "dark", StyleSheet::defaultSeed() }, { "light", lightSeed() } };
    int found = 0, stillKnown = 0;
    for (const auto& skin : skins)
        for (const auto& sheet : sheets)
        {
            StyleSheet::get()->buildColors (skin.seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
            ContrastProbe probe (minimumContrast);
            sheet.render();
            for (const auto& f : probe.takeFindings())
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

int main (int argc, char** argv)
{
    // Windows that join the desktop (the message window does) raise X errors.
    rondivo::demo::installXErrorHandler();
    const bool contrastOnly = argc > 1 && juce::String (argv[1]) == "--contrast";
    juce::StringArray known;
    if (contrastOnly && argc > 2)
    {
        known.addLines (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).loadFileAsString());
        known.trim();
        known.removeEmptyStrings();
    }
    const bool light = argc > 1 && juce::String (argv[1]) == "--light";
    if (light)
    {
        --argc;
        ++argv;
    }
    const juce::File folder (argc > 1 && ! contrastOnly ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                      : juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots"));
    if (! contrastOnly)
        folder.createDirectory();

    juce::ScopedJuceInitialiser_GUI gui;
    // The shared state installs the skin; held for the whole run so every sheet draws with it.
    juce::SharedResourcePointer<MySharedData> shared;

    const auto sheets = allSheets();
    if (contrastOnly)
        return checkContrast (sheets, known) == 0 ? 0 : 1;

    int failures = 0;
    for (const auto& sheet : sheets)
    {
        if (light)
            StyleSheet::get()->buildColors (lightSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
        const auto file = folder.getChildFile (sheet.fileName);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (sheet.render(), out))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            ++failures;
            continue;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return failures == 0 ? 0 : 1;
}
