#pragma once

// Menus as a test reads them: the items of a popup menu, in order, without showing it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qorv::test
{

/** One item of a menu as a test reads it. */
struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, ticked, separator, header;
    const juce::PopupMenu* submenu;
};

/** The items of a menu, in order (its submenus are not entered). */
inline std::vector<MenuItem> menuItems (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked, i.isSeparator, i.isSectionHeader,
                           i.subMenu.get() });
    }
    return items;
}

/** The ids of a menu's items, in order. */
inline std::vector<int> menuIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (const auto& item : menuItems (menu))
        ids.push_back (item.id);
    return ids;
}

/** The id of the (last) ticked item of a menu; -1 when none is ticked. */
inline int tickedId (const juce::PopupMenu& menu)
{
    int ticked = -1;
    for (const auto& item : menuItems (menu))
        if (item.ticked)
            ticked = item.id;
    return ticked;
}

/** The item with this text; null when none. */
inline const MenuItem* findItem (const std::vector<MenuItem>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;
    return nullptr;
}

/** The submenu of the item with this text; null when none. */
inline const juce::PopupMenu* submenuOf (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto items = menuItems (menu);
    const auto* item = findItem (items, text);
    return item != nullptr ? item->submenu : nullptr;
}

} // namespace qorv::test
