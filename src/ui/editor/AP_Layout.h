#pragma once

#include "ui/style/ColorShiftingComponent.h"

#include "framework/MySharedData.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;
class QV_Button;
class PresetsComboBox;
class CPU_Monitor;
class NotificationScreen;
class MetronomeWidget;
class PresetQuickLaunch;

/** The single child of the editor frame: the unit's content below a header strip with the
    enable and Live buttons, the preset row, the CPU meter and the menu button. Paints the
    editor's background, veils the content while the unit is disabled and sizes itself to the
    content (the frame scales it to the window). Message thread only. */
class AP_Layout : public ColorShiftingComponent,
                  public juce::Button::Listener,
                  public juce::AudioProcessorListener
{
public:
    /** Takes ownership of the content. The unit outlives the layout. */
    AP_Layout (juce::Component* content, juce::AudioPluginInstance* unit);
    ~AP_Layout() override;

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** True when the header leaves out the enable and Live buttons (instruments, standalone). */
    bool headerWithoutEnable() const;

    juce::Component* getContent() const noexcept { return content.get(); }

    // Header geometry: every control sits on one row.
    static constexpr int margin = 4;            ///< gap around the header controls and the content
    static constexpr int rowHeight = 18;        ///< height of every header control
    static constexpr int contentTop = 26;       ///< content top without the quick-launch bar
    static constexpr int quickLaunchTop = 25;   ///< the bar sits just under the header row
    static constexpr int quickLaunchHeight = 35;
    static constexpr int metronomeWidth = 130;
    static constexpr int headerVeilTop = 24;    ///< the disabled veil leaves the header row clear
    static constexpr int meterWidth = 50;
    static constexpr int pickerWidth = 100;
    static constexpr juce::uint8 disabledVeilAlpha = 0xbf;  ///< 75 %: a disabled unit reads as off
    static constexpr juce::uint8 liveVeilAlpha = 0x59;      ///< 35 %: Live units are off between gestures

    std::unique_ptr<juce::Component> content;
    std::unique_ptr<NotificationScreen> notificationScreen;
    std::unique_ptr<MetronomeWidget> metronome;
    std::unique_ptr<CPU_Monitor> cpuMonitor;
    std::unique_ptr<QV_Button> enableButton, liveButton;
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    juce::DrawableButton favoritesButton { "favorites", juce::DrawableButton::ImageFitted };

    juce::AudioPluginInstance* unit;
    InternalPlugin* internalUnit;
    juce::SharedResourcePointer<MySharedData> sharedData;

    std::unique_ptr<PresetsComboBox> presetPicker;
    juce::TextButton nextButton { ">" }, prevButton { "<" };
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::TextButton debugButton { "DEBUG" };
    /** Controls the content lends to the header row, in order; the content owns them, the
        header places the visible ones left of the meters. */
    juce::Array<juce::Component::SafePointer<juce::Component>> headerItems;

private:
    void setUpButtons();
    /** Places the visible header items right to left, ending at `right`. */
    void placeHeaderItems (int right);
    /** Centre of the monitor holding the layout minus the layout's centre, both on screen. */
    juce::Point<float> offsetToMonitorCentre() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
