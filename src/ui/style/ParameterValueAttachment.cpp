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
        cancelPendingUpdate();
        handleAsyncUpdate();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void ParameterValueAttachment::handleAsyncUpdate()
{
    if (callback != nullptr && parameter != nullptr)
        callback();
}
