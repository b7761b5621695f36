#pragma once

#include "params/MidiParam.h"

#include <functional>

/** Calls back on the message thread whenever a parameter's value changes, from any thread.

    Like juce::ParameterAttachment, but it never reaches into a parameter that has gone: it
    holds the parameter weakly and only unregisters from one that is still alive. */
class ParameterValueAttachment : private juce::AudioProcessorParameter::Listener,
                                 private juce::AsyncUpdater
{
public:
    ParameterValueAttachment (MidiParam& parameter, std::function<void()> onChange);
    ~ParameterValueAttachment() override;

    /** Calls the callback now (message thread). */
    void sendInitialUpdate();

    /** The watched parameter, or null once it has been deleted. */
    MidiParam* getParameter() const { return parameter.get(); }

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;

    juce::WeakReference<MidiParam> parameter;
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (ParameterValueAttachment)
};
