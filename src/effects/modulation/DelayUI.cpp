/*
 * Builds the delay's panel and lays it out again when the processor sends a change message. The
 * constructor fills sliders in parameter order and resized() looks them up by parameter index, so
 * that order must hold. The charts must exist before setSize(), which runs resized() at once and
 * dereferences them.
 */
#include "effects/modulation/DelayUI.h"

#include "effects/modulation/Delay.h"

DelayUI::DelayUI (DelayProcessor* p)
    : processor (p)
{
    for (int i = 0; i < p->getNumRegisteredParams(); ++i)
        addAndMakeVisible (sliders.add (new QV_Slider (p->getControlParameter (i))));

    for (int n = 0; n < DelayProcessor::numLines; ++n)
    {
        auto& chart = charts[(size_t) n];
        chart = std::make_unique<BrickWallChart> (&p->getLine (n).filter);
        addAndMakeVisible (*chart);
        chart->toFront (false);
        chart->refreshUI();
    }

    processor->addChangeListener (this);
    setSize (defaultWidth, defaultHeight);
}

DelayUI::~DelayUI()
{
    // Without this the processor would keep a pointer to a destroyed panel.
    processor->removeChangeListener (this);
}

void DelayUI::resized()
{
    const int w = getWidth(), h = getHeight();
    // The 50 pixels held back are for the faders: at 550 x 250, c is 125 and r is min (31, 20) =
    // 20.
    const int c = (w - 50) / 4, r = juce::jmin (h / 8, 20);
    auto place = [this] (int index, int x, int y, int width, int height) {
        if (index < sliders.size())
            sliders[index]->setBounds (x, y, width, height);
    };

    int right = 0;
    for (int n = 0; n < DelayProcessor::numLines; ++n)
    {
        // Later lines start at the first chart's right edge, set in the first pass: 250 at the
        // default width.
        const int x = n == 0 ? 0 : charts[0]->getRight();
        const int base = DelayProcessor::lineBase (n);
        place (base + DelayProcessor::gainParam, x, 0, c, r);
        place (base + DelayProcessor::feedbackParam, x + c, 0, c, r);
        place (base + DelayProcessor::panParam, x, r, c, r);
        place (base + DelayProcessor::timeParam, x + c, r, c, r);

        charts[(size_t) n]->setBounds (x, 2 * r, 2 * c, h - 4 * r);
        const int below = charts[(size_t) n]->getBottom();
        place (base + DelayProcessor::sweepParam, x, below, c, r);
        place (base + DelayProcessor::resParam, x + c, below, c, r);
        place (base + DelayProcessor::lfoFreqParam, x, below + r, c, r);
        place (base + DelayProcessor::lfoAmtParam, x + c, below + r, c, r);
        right = x + 2 * c;
    }

    place (DelayProcessor::dryIndex, right + 5, h / 8, 20, 3 * h / 4);
    place (DelayProcessor::wetIndex, right + 25, h / 8, 20, 3 * h / 4);
}
