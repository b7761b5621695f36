#include "ui/editor/AP_Editor.h"

#include "framework/InternalPlugin.h"
#include "ui/editor/EmbeddedWindowSize.h"
#include "ui/editor/NoPanelContent.h"
#include "ui/style/DisplayInfo.h"
#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <utility>

namespace
{
// Keys of the shared user tree kept by the frame.
const juce::Identifier seedKey ("UISeedColor"), satKey ("sat"), contrastKey ("contrast"), useGLKey ("useGL");
const juce::Identifier widthKey ("width"), heightKey ("height");

#if JUCE_LINUX
/** Linux drivers under remote or virtual displays often lack a usable GL: opt in, not out. */
constexpr bool useGLByDefault = false;
#else
constexpr bool useGLByDefault = true;
#endif

/** Position and size of the "openGL" toggle while the debug flag is set. */
constexpr int glToggleWidth = 60, glToggleHeight = 20, glToggleTop = 30;

juce::Component* contentOrNoPanel (juce::Component* content, juce::AudioPluginInstance* unit)
{
    if (content != nullptr)
        return content;
    return new NoPanelContent (unit != nullptr ? unit->getName() : juce::String ("Unit"),
                               NoPanelContent::unitWidth, NoPanelContent::unitHeight);
}
} // namespace

void AP_Editor::CustomOpenGlRenderer::renderOpenGL()
{
    if (juce::OpenGLContext::getCurrentContext() != nullptr)
        juce::OpenGLHelpers::clear (juce::Colours::black);
}

AP_Editor::AP_Editor (juce::Component* content, juce::AudioPluginInstance* u)
    : juce::AudioProcessorEditor (u), layout (contentOrNoPanel (content, u), u), unit (u)
{
    openGLContext.setRenderer (&renderer);
    openGLContext.setComponentPaintingEnabled (true);
    addAndMakeVisible (layout);

    if (isMasterUnit())
    {
        restoreSkin();
        addOpenGLToggle (isOpenGLAttached());
    }

    DisplayInfo::settleFrameRates();
    juce::Desktop::getInstance().setGlobalScaleFactor (globalScaleFor (DisplayInfo::getUserAreas()));
    applyOpeningSize();

    addMouseListener (this, true);
    startTimer (movePollMs);
    if (whenMade)
        whenMade (*this);
}

std::function<void (AP_Editor&)> AP_Editor::whenMade;

AP_Editor::~AP_Editor()
{
    stopTimer();
    removeMouseListener (this);
    setConstrainer (nullptr);
    storeSettings();
    openGLContext.detach();
}

InternalPlugin* AP_Editor::internalUnit() const { return dynamic_cast<InternalPlugin*> (unit); }

bool AP_Editor::isOpenGLAttached() const
{
    // The native context exists only while the window is on screen; the choice is the attachment.
    return openGLContext.getTargetComponent() != nullptr;
}

bool AP_Editor::isMasterUnit() const
{
    auto* u = internalUnit();
    return u != nullptr && u->isMasterProcessor();
}

juce::ValueTree AP_Editor::getUnitNode()
{
    const auto type = MySharedData::filterName (unit != nullptr ? unit->getName() : juce::String());
    if (type.isEmpty() || type == MySharedData::getFilteredProductName())
        return sharedData->getProductNode();
    return sharedData->userTree.getOrCreateChildWithName (type, nullptr);
}

float AP_Editor::globalScaleFor (const juce::Array<juce::Rectangle<int>>& userAreas)
{
    int narrowest = referenceScreenWidth;
    for (auto& area : userAreas)
        if (area.getWidth() > 0)
            narrowest = juce::jmin (narrowest, area.getWidth());
    return (float) narrowest / (float) referenceScreenWidth;
}

juce::Colour AP_Editor::parseSeedColour (const juce::String& text)
{
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

juce::String AP_Editor::formatSeedColour (juce::Colour colour)
{
    return juce::String::toHexString ((juce::int64) colour.getARGB());
}

void AP_Editor::restoreSkin()
{
    auto node = sharedData->getProductNode();
    auto* skin = StyleSheet::get();
    if (! node.isValid() || skin == nullptr)
        return;

    const auto current = skin->findColour (skinColour22);
    const auto seed = node.hasProperty (seedKey) ? parseSeedColour (node[seedKey].toString()) : current;
    // What the user never stored keeps the skin the unit built.
    const auto sat = (float) static_cast<double> (node.getProperty (satKey, skin->getSat()));
    const auto contrast = (float) static_cast<double> (node.getProperty (contrastKey, skin->getContrast()));
    skin->buildColors (seed, std::isfinite (sat) ? sat : 0.0f, std::isfinite (contrast) ? contrast : 0.0f);
    skin->refreshComponentColors();

    if ((bool) node.getProperty (useGLKey, useGLByDefault))
        openGLContext.attachTo (*this);

    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

void AP_Editor::addOpenGLToggle (bool attached)
{
    openGLButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgreen);
    openGLButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green);
    openGLButton.setColour (skinColour20, juce::Colours::green);
    openGLButton.setClickingTogglesState (true);
    openGLButton.setToggleState (attached, juce::dontSendNotification);
    openGLButton.onClick = [this]
    {
        if (openGLButton.getToggleState())
            openGLContext.attachTo (*this);
        else
            openGLContext.detach();
    };
    addChildComponent (openGLButton);
}

void AP_Editor::applyOpeningSize()
{
    const int lw = layout.getWidth(), lh = layout.getHeight();
    lastLayoutSize = { lw, lh };
    if (lw > 0 && lh > 0)
    {
        constrainer.setSizeLimits ((2 * lw) / 3, (2 * lh) / 3, 2 * lw, 2 * lh);
        constrainer.setFixedAspectRatio ((double) lw / (double) lh);
        setConstrainer (&constrainer);
        setResizable (true, true);
    }

    const int saved = (int) getUnitNode().getProperty (widthKey, 0);
    if (saved < 1 || lw <= 0 || lh <= 0)
    {
        setSize (lw > 0 && lh > 0 ? lw : fallbackSize, lw > 0 && lh > 0 ? lh : fallbackSize);
        return;
    }

    const double r = (double) lw / (double) lh;
    int tallest = 0;
    for (auto& area : DisplayInfo::getUserAreas())
        tallest = juce::jmax (tallest, area.getHeight());
    // In double first: a huge saved width must not overflow on its way to the screen limit.
    const double h = saved / r;
    if (h > tallest)
        setSize ((int) (r * maxScreenHeightShare * tallest), (int) (maxScreenHeightShare * tallest));
    else
        setSize (saved, (int) h);
}

void AP_Editor::keepTextFullSize()
{
    const int lw = layout.getWidth(), lh = layout.getHeight();
    if (lw <= 0 || lh <= 0)
        return;
    constrainer.setMinimumSize (lw, lh);
    if (getWidth() < lw || getHeight() < lh)
        setSize (lw, lh);
}

void AP_Editor::fillSizesNearItsShape()
{
    fillsSizesNearShape = true;
    constrainer.keepSizesNearTheRatio (lastLayoutSize.y);
    resized();
}

void AP_Editor::paint (juce::Graphics& g)
{
    // Only the strip beside the layout shows, where a host gives a wider window than the ratio;
    // the opaque layout paints the rest.
    g.excludeClipRegion (getLocalArea (&layout, layout.getLocalBounds()).reduced (1));
    g.fillAll (findColour (skinColour00));
}

void AP_Editor::resized()
{
    const int lw = layout.getWidth(), lh = layout.getHeight();
    if (lw <= 0 || lh <= 0 || getWidth() <= 0 || getHeight() <= 0)
        return;

    const float byWidth = (float) getWidth() / (float) lw, byHeight = (float) getHeight() / (float) lh;
    // A size a pixel or so off the layout's shape is filled whole, each side scaled on its own:
    // the difference is too small to see, and no band is left empty.
    if (constrainer.isNearTheRatio (getWidth(), getHeight()))
    {
        layout.setTransform (juce::AffineTransform::scale (byWidth, byHeight));
        layout.setBounds (0, 0, lw, lh);
        showOpenGLToggleIfAsked();
        return;
    }

    // The layout is scaled to fit both sides, so a window of another shape never cuts it.
    const float k = juce::jmin (byWidth, byHeight);
    const float spareWidth = juce::jmax (0.0f, (float) getWidth() - (float) lw * k);
    layout.setTransform (juce::AffineTransform::scale (k).translated (std::floor (spareWidth / 2.0f), 0.0f));
    layout.setBounds (0, 0, lw, lh);

    // Where the width binds, the window's height follows it.
    if (byWidth <= byHeight)
    {
        const int wantedH = (int) ((float) lh * k);
        if (wantedH != getHeight())
            setSize (getWidth(), wantedH);
    }

    showOpenGLToggleIfAsked();
}

void AP_Editor::showOpenGLToggleIfAsked()
{
    if (sharedData->debugViewShown.load() && openGLButton.getParentComponent() == this)
    {
        openGLButton.setVisible (true);
        openGLButton.setBounds (getWidth() / 2 - 50, glToggleTop, glToggleWidth, glToggleHeight);
        layout.resized();
    }
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child != &layout)
        return;
    const int lw = layout.getWidth(), lh = layout.getHeight();
    if (lh > 0)
        if (auto* c = getConstrainer())
            c->setFixedAspectRatio (juce::jmax (0.0, (double) lw / (double) lh));
    if (fillsSizesNearShape && lh > 0)
        constrainer.keepSizesNearTheRatio (lh);

    // The layout grew or shrank (the quick-launch bar): the window keeps its width and its
    // height follows, which a host hears of as the editor's own resize.
    const bool layoutResized = lw != lastLayoutSize.x || lh != lastLayoutSize.y;
    lastLayoutSize = { lw, lh };
    if (layoutResized && lw > 0 && lh > 0 && getWidth() > 0)
    {
        const int followingH = (int) ((float) lh * (float) getWidth() / (float) lw);
        if (followingH != getHeight())
        {
            setSize (getWidth(), followingH);
            return;
        }
    }
    resized();
}

void AP_Editor::timerCallback()
{
    // JUCE's LV2 host can miss the window's size while it opens and then shows none of it.
    if (embeddingChecksLeft > 0 && processor.wrapperType == juce::AudioProcessor::wrapperType_LV2 && isShowing())
    {
        --embeddingChecksLeft;
        if (auto* top = getTopLevelComponent())
        {
            if (EmbeddedWindowSize::isCutByParent (*top))
            {
                EmbeddedWindowSize::announceAgain (*top);
                toldSizeAgain = true;
            }
            else if (std::exchange (toldSizeAgain, false))
            {
                // What was painted while the host's window cut the editor off never reached the
                // screen, and the server's exposure of the rest is not always heard in time:
                // once the host follows, the whole editor is drawn again.
                top->repaint();
            }
        }
    }

    DisplayInfo::settleFrameRates();

    const auto pos = getScreenPosition();
    if (pos.x != lastScreenX || pos.y != lastScreenY)
    {
        lastScreenX = pos.x;
        lastScreenY = pos.y;
        repaint();
    }
}

void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    if (auto* u = internalUnit(); u != nullptr && u->liveParam.getValue() != 0.0f)
        u->enabledParam.setParamValue (1.0f);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    if (auto* u = internalUnit(); u != nullptr && u->liveParam.getValue() != 0.0f)
        u->enabledParam.setParamValue (0.0f);
}

void AP_Editor::storeSettings()
{
    auto unitNode = getUnitNode();
    unitNode.setProperty (widthKey, getWidth(), nullptr);
    unitNode.setProperty (heightKey, getHeight(), nullptr);

    if (! isMasterUnit())
        return;
    auto product = sharedData->getProductNode();
    const auto seed = juce::LookAndFeel::getDefaultLookAndFeel().findColour (skinColour22);
    product.setProperty (seedKey, formatSeedColour (seed), nullptr);
    if (auto* skin = StyleSheet::get())
    {
        product.setProperty (contrastKey, (double) skin->getContrast(), nullptr);
        product.setProperty (satKey, (double) skin->getSat(), nullptr);
    }
    product.setProperty (useGLKey, isOpenGLAttached(), nullptr);
}
