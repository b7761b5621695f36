/*
 * Holds the menu tables and the rules that keep the chosen pair consistent. Each change of family
 * or type is checked by offersType against the table of that family, so the type is either one its
 * menu lists or 0. The remembered type outlives family changes and steers the next one. Selecting
 * only changes this object's state; the unit is touched in createFilter alone.
 */
#include "effects/filters/FilterDesignMenus.h"

#include "effects/dynamics/DynFilterProcessor.h"

#include <algorithm>

namespace
{
// Selection compares ids, not list positions, and hands them to the unit unchanged, so they have
// to equal the FilterType constants.
const std::vector<FilterDesignMenus::Item> rbjTypes {
    { 1, "Low Pass" }, { 2, "High Pass" }, { 3, "Band Pass 1" }, { 4, "Band Pass 2" }, { 5, "Band Stop" },
    { 6, "Low Shelf" }, { 7, "High Shelf" }, { 8, "Band Shelf" }, { 9, "All Pass" },
};
// The analog families: no "Band Pass 1" (id 3); shelves only where the family designs them.
const std::vector<FilterDesignMenus::Item> shelvingTypes {
    { 1, "Low Pass" }, { 2, "High Pass" }, { 4, "Band Pass" }, { 5, "Band Stop" },
    { 6, "Low Shelf" }, { 7, "High Shelf" }, { 8, "Band Shelf" },
};
const std::vector<FilterDesignMenus::Item> passTypes {
    { 1, "Low Pass" }, { 2, "High Pass" }, { 4, "Band Pass" }, { 5, "Band Stop" },
};
// Ids 1 and 2 are reused with another meaning here: a remembered Low Pass (1) comes up as
// Two-Pole.
const std::vector<FilterDesignMenus::Item> customTypes { { 1, "Two-Pole" }, { 2, "One-Pole" } };

/** Type selected when a family does not offer the remembered one. */
constexpr int fallbackType = 1;
} // namespace

const std::vector<FilterDesignMenus::Item>& FilterDesignMenus::familyItems()
{
    static const std::vector<Item> items {
        { 1, "RBJ Biquad" }, { 2, "Butterworth" }, { 3, "Chebyshev I" }, { 4, "Chebyshev II" },
        { 5, "Elliptic" }, { 6, "Bessel" }, { 7, "Legendre" }, { 8, "Custom" },
    };
    return items;
}

std::vector<FilterDesignMenus::Item> FilterDesignMenus::typeItems (int f)
{
    switch (f)
    {
        case 1: return rbjTypes;
        case 2: case 3: case 4: return shelvingTypes;
        case 5: case 6: case 7: return passTypes;
        case 8: return customTypes;
        // The empty list makes offersType false for every type, which is how an unknown family
        // ends up with type 0.
        default: return {};
    }
}

bool FilterDesignMenus::offersType (int f, int t)
{
    const auto items = typeItems (f);
    return std::any_of (items.begin(), items.end(), [t] (const Item& item) { return item.id == t; });
}

int FilterDesignMenus::selectFamily (int newFamily)
{
    family = newFamily;
    // With 6 (Low Shelf) remembered, going from family 2 to 5 gives type 1, and 1 replaces 6
    // below, so returning to family 2 selects 1.
    type = rememberedType != 0 && offersType (family, rememberedType) ? rememberedType : fallbackType;
    // Id 1 is in every table, so this only catches a family without a menu; the remembered type
    // then survives for the next family.
    if (! offersType (family, type))
        type = 0;
    // The type menu's own change then remembers what it shows.
    if (type != 0)
        rememberedType = type;
    return type;
}

void FilterDesignMenus::selectType (int newType)
{
    type = offersType (family, newType) ? newType : 0;
    if (type != 0)
        rememberedType = type;
}

bool FilterDesignMenus::createFilter (DynFilterProcessor& unit) const
{
    return unit.selectDesign (family, type);
}

void FilterDesignMenus::showInstalled (const DynFilterProcessor& unit)
{
    family = unit.getFamily();
    // Unlike the selections, this overwrites the remembered type even with 0, after which
    // selectFamily starts from the fallback.
    type = offersType (family, unit.getType()) ? unit.getType() : 0;
    rememberedType = type;
}
