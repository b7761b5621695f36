#pragma once

/** Colour ids of the skin palette, looked up with findColour on any component or on the default
    look-and-feel (the StyleSheet). Id 10000 + NN is skinColourNN.

    Only these entries are part of the palette: 00, 01, 02, 05-10, 17, 20-34. The others (03, 04,
    11-16, 18, 19) are never stored, so a lookup answers opaque black, as for any unknown id.

    Roles: 00 main background, 01 raised surfaces, 02 strong tinted foreground (outlines), 05 the
    accent, 06 main text and lines, 07 text at brightness 0.75, 08 translucent text, 09 and 10 text
    mixed a half and three quarters toward the accent, 17 darkened 01, 20 widget bodies and borders,
    21 the seed at the chosen saturation (its brightness tells a dark skin from a light one), 22 the
    seed itself, 23 hyperlinks, 24-30 fixed red, green, blue, grey, yellow, lightblue, orangered,
    31 and 32 accent variants for section headers, 33 white, 34 wells (graphs, lists, combo boxes).
*/
enum SkinColourIds
{
    skinColour00 = 10000 + 0,
    skinColour01 = 10000 + 1,
    skinColour02 = 10000 + 2,
    skinColour03 = 10000 + 3,
    skinColour04 = 10000 + 4,
    skinColour05 = 10000 + 5,
    skinColour06 = 10000 + 6,
    skinColour07 = 10000 + 7,
    skinColour08 = 10000 + 8,
    skinColour09 = 10000 + 9,
    skinColour10 = 10000 + 10,
    skinColour11 = 10000 + 11,
    skinColour12 = 10000 + 12,
    skinColour13 = 10000 + 13,
    skinColour14 = 10000 + 14,
    skinColour15 = 10000 + 15,
    skinColour16 = 10000 + 16,
    skinColour17 = 10000 + 17,
    skinColour18 = 10000 + 18,
    skinColour19 = 10000 + 19,
    skinColour20 = 10000 + 20,
    skinColour21 = 10000 + 21,
    skinColour22 = 10000 + 22,
    skinColour23 = 10000 + 23,
    skinColour24 = 10000 + 24,
    skinColour25 = 10000 + 25,
    skinColour26 = 10000 + 26,
    skinColour27 = 10000 + 27,
    skinColour28 = 10000 + 28,
    skinColour29 = 10000 + 29,
    skinColour30 = 10000 + 30,
    skinColour31 = 10000 + 31,
    skinColour32 = 10000 + 32,
    skinColour33 = 10000 + 33,
    skinColour34 = 10000 + 34,
};
