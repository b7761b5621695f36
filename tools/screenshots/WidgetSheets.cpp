// The parameter widgets of the kit (sliders, buttons, meters).

#include "Sheets.h"

std::vector<Sheet> widgetSheets()
{
    return {};
}
