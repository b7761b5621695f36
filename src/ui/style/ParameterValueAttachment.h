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

/** A widget's hold on its parameter: the parameter (or a placeholder of its own when given
    none), a value attachment, and the widget's registration for the learner's change messages.
    Unregisters only from a parameter that is still alive. Message thread only. */
class ParameterBinding
{
public:
    ParameterBinding (juce::ChangeListener& listener, juce::String placeholderName, std::function<void()> onValueChange);
    ~ParameterBinding();

    /** Binds a parameter (null: the placeholder, made on first need, range 0..1), leaving the
        previous one, and sends the value callback once. Returns the bound parameter. */
    MidiParam& bind (MidiParam* parameter);
    /** Leaves the bound parameter. */
    void unbind();
    /** True while the placeholder is bound. */
    bool isPlaceholderBound() const { return placeholder != nullptr && bound.get() == placeholder.get(); }

private:
    juce::ChangeListener& listener;
    juce::String placeholderName;
    std::function<void()> onValueChange;
    juce::WeakReference<MidiParam> bound;
    std::unique_ptr<MidiParam> placeholder;
    std::unique_ptr<ParameterValueAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE (ParameterBinding)
};
