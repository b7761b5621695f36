#pragma once

#include <vector>

class DynFilterProcessor;

/** The family and type menus that choose a design of the filter-design table, without the
    widgets: their items, the selection rules and the installation of the chosen design. Editor
    panels mirror it in their combo boxes.

    A type id picked once is remembered across family changes: a family whose menu offers it
    selects it again, any other falls back to its first type. */
class FilterDesignMenus
{
public:
    struct Item
    {
        int id;
        const char* text;
    };

    /** "RBJ Biquad" 1 … "Custom" 8. */
    static const std::vector<Item>& familyItems();
    /** The type items of a family; empty for an id outside 1..8. */
    static std::vector<Item> typeItems (int family);
    static bool offersType (int family, int type);

    int getFamily() const noexcept { return family; }
    int getType() const noexcept { return type; }
    int getRememberedType() const noexcept { return rememberedType; }

    /** A family was chosen: selects the remembered type when the family offers it, else type
        1 (which is remembered from then on), and returns the selected type. */
    int selectFamily (int newFamily);
    /** A type was chosen (and is remembered); 0 for one the family does not offer. */
    void selectType (int newType);

    /** Installs the selected pair's design into the unit, carrying its values over. False, and
        nothing installed, when the pair has no design. */
    bool createFilter (DynFilterProcessor& unit) const;

    /** Shows the unit's installed design (an editor opening must not replace it). */
    void showInstalled (const DynFilterProcessor& unit);

private:
    int family = 0, type = 0, rememberedType = 0;
};
