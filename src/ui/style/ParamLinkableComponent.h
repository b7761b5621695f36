#pragma once

#include <juce_core/juce_core.h>

class ObjectWithParamArray;

/** What a parameter-bound control knows about where it may be linked: the unit whose parameters
    it may be linked to (set by the editor that builds it; every effect editor sets its unit) and
    a link name. Shared by QV_Slider and QV_Button. */
class ParamLinkableComponent
{
public:
    virtual ~ParamLinkableComponent() = default;

    /** The unit whose parameters this control may be linked to; null until an editor sets it. */
    ObjectWithParamArray* linkOwner = nullptr;
    /** The control's link name. */
    juce::String linkName { "noname" };
};
