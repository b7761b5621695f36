/*
 * Builds a JUCE combo box whose name label stays hidden until an owner shows it, and passes the
 * colours set on the box down to its children.
 */
#include "ui/style/QV_ComboBox.h"

#include "ui/style/SkinColours.h"

QV_ComboBox::QV_ComboBox (const juce::String& name)
    : juce::ComboBox (name), nameLabel ("SliderName-nameLabel", name)
{
    // Replaces the component name that the base class took from the argument; nameLabel keeps that
    // argument as its text.
    setName ("LT combobox");

    nameLabel.setName ("namelabel");
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (juce::Font (labelFontHeight, juce::Font::italic));
    nameLabel.setColour (juce::Label::textColourId, findColour (skinColour06));
    nameLabel.setBounds (nameLabel.getX(), nameLabel.getY(), getWidth(), labelHeight);
    nameLabel.setVisible (false);
    nameLabel.setWantsKeyboardFocus (false);
}

QV_ComboBox::~QV_ComboBox() = default;

void QV_ComboBox::colourChanged()
{
    juce::ComboBox::colourChanged();
    // Explicitly set colours live as "jcclr_<id in hex>" properties of the component.
    const auto& props = getProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        const auto key = props.getName (i).toString();
        if (! key.startsWith ("jcclr_"))
            continue;
        // Drops the six characters of the prefix and reads the rest as hex: "jcclr_1000b00" gives
        // id 0x1000b00.
        const int id = key.substring (6).getHexValue32();
        const auto colour = findColour (id);
        for (auto* child : getChildren())
            child->setColour (id, colour);
    }
}
