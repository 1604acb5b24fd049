#pragma once
// The design measures of the hand hygiene grid (pixels), shared by its rows,
// its HCP groups and the screen.
namespace grid {
// a row of the compact (desktop) grid and of the touch (tablet) grid, whose
// buttons are at least 40 high; a group is four rows high
constexpr int kRowHeight = 34;
constexpr int kTouchRowHeight = 44;
constexpr int kGroupSpacing = 2;
// the left panel (type, letter, scratch pad) never narrower than this
constexpr int kLeftPanelMinimum = 170;
constexpr int kListItemHeight = 44;
// design widths of the row buttons; a longer caption (a configured moment
// abbreviation or label) widens its buttons so that it is not cut off
constexpr int kMomentWidth = 80;
constexpr int kMissWidth = 48;
constexpr int kRubWashWidth = 44;
}  // namespace grid
