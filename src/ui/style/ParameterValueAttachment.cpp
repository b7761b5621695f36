/*
 * Relays a parameter's value changes to a widget's callback: a change made on the message thread
 * runs it at once, one from another thread goes through an async update. A binding owns at most
 * one such relay, replaced on each bind, and keeps the widget's change listener registered beside
 * it.
 */
#include "ui/style/ParameterValueAttachment.h"

ParameterValueAttachment::ParameterValueAttachment (MidiParam& p, std::function<void()> onChange)
    : parameter (&p), callback (std::move (onChange))
{
    p.addListener (this);
}

ParameterValueAttachment::~ParameterValueAttachment()
{
    cancelPendingUpdate();
    if (auto* p = parameter.get())
        p->removeListener (this);
}

void ParameterValueAttachment::sendInitialUpdate()
{
    if (callback != nullptr)
        callback();
}

void ParameterValueAttachment::parameterValueChanged (int, float)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Drops an update still queued from another thread, so the callback does not run again for
        // it.
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

//==============================================================================
ParameterBinding::ParameterBinding (juce::ChangeListener& l, juce::String name, std::function<void()> onChange)
    : listener (l), placeholderName (std::move (name)), onValueChange (std::move (onChange))
{
}

ParameterBinding::~ParameterBinding() { unbind(); }

MidiParam& ParameterBinding::bind (MidiParam* parameter)
{
    unbind();
    if (parameter == nullptr)
    {
        // Kept once made, so later null binds reuse it.
        if (placeholder == nullptr)
            placeholder = std::make_unique<MidiParam> (placeholderName, juce::NormalisableRange<float> (0.0f, 1.0f));
        parameter = placeholder.get();
    }
    bound = parameter;
    attachment = std::make_unique<ParameterValueAttachment> (*parameter, onValueChange);
    attachment->sendInitialUpdate();
    parameter->addChangeListener (&listener);
    return *parameter;
}

void ParameterBinding::unbind()
{
    if (auto* p = bound.get())
        p->removeChangeListener (&listener);
    bound = nullptr;
    attachment.reset();
}

void ParameterValueAttachment::handleAsyncUpdate()
{
    // The parameter may be deleted while an update is queued; the callback is then skipped.
    if (callback != nullptr && parameter != nullptr)
        callback();
}
