// The compressor's curve graph (in the Compressor, Overdrive and Caverlume editors): its level
// scale is written clear of the detector's bar.

#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** Where each glyph of a paint lands, in the image's pixels. */
class GlyphBoxes : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphBoxes (const juce::Image& target) : LowLevelGraphicsSoftwareRenderer (target) {}

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        const auto& font = stack->font;
        if (auto typeface = font.getTypefacePtr(); typeface != nullptr && stack->clip != nullptr)
        {
            const float h = font.getHeight();
            const auto toDevice = stack->transform.getTransformWith (
                juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));
            juce::Path outline;
            typeface->getOutlineForGlyph (glyph, outline);
            const auto box = outline.getBoundsTransformed (toDevice).getSmallestIntegerContainer()
                                 .getIntersection (stack->clip->getClipBounds());
            if (! box.isEmpty())
                boxes.push_back (box);
        }
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    std::vector<juce::Rectangle<int>> boxes;
};
} // namespace

TEST (DynamicsCurveGraph, ItsLevelScaleIsWrittenClearOfTheDetectorsBar)
{
    StyleSheet skin;
    juce::LookAndFeel::setDefaultLookAndFeel (&skin);
    for (const auto size : { juce::Point<int> (200, 200), juce::Point<int> (120, 90), juce::Point<int> (400, 160) })
    {
        CompressorProcessor compressor;
        DynamicsCurveGraph graph (&compressor);
        graph.setSize (size.x, size.y);

        // The bar reaches from top to bottom while the detector hears nothing, and is gone at full
        // level: the pixels that differ between the two are the bar.
        auto paint = [&] (float detector, std::vector<juce::Rectangle<int>>* glyphs)
        {
            compressor.detectorEnvelope[0] = detector;
            compressor.detectorEnvelope[1] = detector;
            juce::Image image (juce::Image::ARGB, size.x, size.y, true);
            GlyphBoxes renderer (image);
            {
                juce::Graphics g (renderer);
                graph.paintEntireComponent (g, true);
            }
            if (glyphs != nullptr)
                *glyphs = renderer.boxes;
            return image;
        };
        std::vector<juce::Rectangle<int>> glyphs;
        const auto silent = paint (0.0f, &glyphs);
        const auto loud = paint (1.0f, nullptr);

        juce::Rectangle<int> bar;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                if (silent.getPixelAt (x, y) != loud.getPixelAt (x, y))
                    bar = bar.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bar.getUnion ({ x, y, 1, 1 });
        ASSERT_GT (bar.getHeight(), size.y / 2) << size.toString() << ": the detector's bar was not seen";

        // "0" at the top and "-60 dB" at the bottom, beside the bar.
        ASSERT_GE (glyphs.size(), 5u) << size.toString();
        for (const auto& box : glyphs)
            EXPECT_FALSE (box.intersects (bar)) << size.toString() << ": a glyph at " << box.toString()
                                                << " stands on the bar at " << bar.toString();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
