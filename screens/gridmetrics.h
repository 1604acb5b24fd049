#pragma once
// The design measures of the hand hygiene grid (pixels), shared by its rows,
// its HCP groups and the screen.
namespace grid {
constexpr int kGroupHeight = 136;
constexpr int kGroupMargin = 2;
constexpr int kRowHeight = 34;
constexpr int kListItemHeight = 44;
// design widths of the row buttons; a longer caption (a configured moment
// abbreviation or label) widens its buttons so that it is not cut off
constexpr int kMomentWidth = 80;
constexpr int kMissWidth = 48;
constexpr int kRubWashWidth = 44;
}  // namespace grid
