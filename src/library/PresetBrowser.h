#pragma once

#include "framework/InternalPlugin.h"
#include "framework/MySharedData.h"
#include "library/ImageBox.h"
#include "library/SearchLayout.h"
#include "online/UserBox.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class InternalPlugin;

/** The details of a chosen row: its author's profile box. */
class PropertiesBox : public ColorShiftingComponent
{
public:
    PropertiesBox();

    /** Shows a row; asks for its author's profile when the row names one ("userId"). */
    void setItem (juce::ValueTree newItem);
    void resized() override;

    juce::ValueTree item;
    UserInfoBox userBox;
    juce::SharedResourcePointer<MySharedData> sharedData;
    ImageBox firstImage, secondImage;
};

/*  The floating preset browser of one unit: a search view under a free band at the top, with a
    details box and a "Load" button that its layout keeps hidden. A timer hands the row chosen in
    the search view's table to the details box. Message thread only. */
class PresetBrowserLayout : public ColorShiftingComponent,
                            public juce::Button::Listener,
                            public juce::DeletedAtShutdown,
                            public SharedTimer
{
public:
    explicit PresetBrowserLayout (InternalPlugin* unit);
    ~PresetBrowserLayout() override;

    /** Builds a browser for the unit and shows it titled "<unit> Presets" on the overlay screen. */
    static void open (InternalPlugin* unit);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override {}

    /** The unit browsed; when it goes, the browser closes. */
    juce::WeakReference<InternalPlugin> unit;
    juce::ValueTree currentItem { "preset" };
    juce::TextButton loadButton { "Load" };
    SearchLayout searchView;
    PropertiesBox details;

    static constexpr int width = 450, height = 700, topBand = 30;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserLayout)
};
