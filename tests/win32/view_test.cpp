// The Windows view's own forms, under Wine: the file dialogs' filter, the
// table's order, the log's trimming, the kept window place and the anchors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/device_list.h"
#include "win32/file_dialogs.h"
#include "win32/layout.h"
#include "win32/log_pane.h"
#include "win32/window_place.h"

namespace kavesh::win32 {
namespace {

// The expected strings need the `s` suffix: a plain literal would be converted up to its first NUL
// and lose every part after the label. The last case has a label without patterns, which must come
// out as `*.*`.
TEST(FileDialogs, PatternsAreJoinedBySemicolonsAndEveryPartEndsInANul) {
  using namespace std::string_literals;
  const struct {
    std::vector<station::FileFilter> filters;
    std::wstring expected;
  } cases[] = {
      {{{"Environment files (*.kfg *.bin)", {"*.kfg", "*.bin"}}},
       L"Environment files (*.kfg *.bin)\0*.kfg;*.bin\0\0"s},
      {{{"환경변수 파일", {"*.kfg"}}, {"Activity logs", {"*.jsonl"}}},
       L"환경변수 파일\0*.kfg\0Activity logs\0*.jsonl\0\0"s},
      {{{"Any", {}}}, L"Any\0*.*\0\0"s},
  };
  for (const auto& c : cases) {
    // The label names the failing case, so each case needs at least one filter for front() to be
    // valid.
    SCOPED_TRACE(c.filters.front().label);
    EXPECT_EQ(dialog_filter(c.filters), c.expected);
  }
}

// Fills only the cells and the number that the sort cases compare; the other cells stay empty and
// failed stays false.
DeviceLine line(const wchar_t* mac, std::uint32_t address, const wchar_t* comment) {
  DeviceLine l;
  l.cells[MAC_COLUMN] = mac;
  l.cells[COMMENT_COLUMN] = comment;
  l.address_order = address;
  return l;
}

TEST(DeviceList, AddressesSortAsNumbersAndTextsIgnoreCaseEqualOnesKeepTheirOrder) {
  // 10.0.0.9 before 10.0.0.10, which a text order would turn round.
  const std::vector<DeviceLine> lines = {line(L"00:1A:2B:00:00:03", 0x0A00000A, L"b"),
                                         line(L"00:1A:2B:00:00:01", 0x0A000009, L"B"),
                                         line(L"00:1A:2B:00:00:02", 0x0A00000B, L"a")};
  // Column -1 stands for no sort and keeps the rows as given. By comment, "a" (row 2) comes first
  // and "b" and "B" tie, giving 2, 0, 1. Descending gives 0, 1, 2 and not the mirror image 1, 0,
  // 2, because tied rows keep their order in both directions.
  const struct {
    int column;
    bool descending;
    std::vector<std::size_t> order;
  } cases[] = {{-1, false, {0, 1, 2}},           {ADDRESS_COLUMN, false, {1, 0, 2}},
               {ADDRESS_COLUMN, true, {2, 0, 1}}, {MAC_COLUMN, false, {1, 2, 0}},
               {COMMENT_COLUMN, false, {2, 0, 1}}, {COMMENT_COLUMN, true, {0, 1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + (c.descending ? " descending" : ""));
    EXPECT_EQ(sorted_order(lines, c.column, c.descending), c.order);
  }
}

TEST(LogPane, TrimsToThreeQuartersOfTheBoundOnlyOnceItIsPassed) {
  // With a bound of 1000, 990 + 10 reaches it exactly and trims nothing. 995 + 10 makes 1005, so
  // 255 go to leave 750. For 1000 + 2000 the sum would ask for 2250, but only the 1000 characters
  // already held can be removed.
  const struct {
    std::size_t length, adding, trimmed;
  } cases[] = {{0, 10, 0}, {990, 10, 0}, {995, 10, 255}, {1000, 2000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(characters_to_trim(c.length, c.adding, 1000), c.trimmed);
  }
}

TEST(WindowPlace, OnlyFourBelievableNumbersAreAPlace) {
  // A negative left edge has to pass, since a monitor left of the primary one has negative
  // coordinates. Missing, extra, empty, non-numeric and trailing text, a zero size and an absurdly
  // large number must all be refused.
  const struct {
    const char* setting;
    bool believed;
  } cases[] = {{"10,20,800,600", true},   {"-1920,0,800,600", true}, {"10,20,800", false},
               {"10,20,800,600,1", false}, {"10,20,0,600", false},    {"10,20,800,600x", false},
               {"", false},                {"a,b,c,d", false},        {"10,20,999999999,600", false},
               {"10,,800,600", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(parse_place(c.setting).has_value(), c.believed);
  }
  // Writing a parsed place back must give the same text, so a place survives being stored and read
  // repeatedly.
  const RECT kept = *parse_place("-1920,40,800,600");
  EXPECT_EQ(place_setting(kept), "-1920,40,800,600");
}

TEST(WindowPlace, APlaceOffTheScreenComesBackWithinTheWorkArea) {
  const RECT work{0, 0, 1366, 728};
  const SIZE least{700, 500};
  // The place keeps its size where it fits and is moved only as far as needed. In the third case
  // an 800 by 600 window ends at 1366 and 728, so it starts at 566 and 128. The last case grows
  // from 100 by 50 to the least size, 700 by 500, with its corner unmoved.
  const struct {
    RECT kept;
    RECT placed;
  } cases[] = {
      {{100, 50, 900, 650}, {100, 50, 900, 650}},       // already visible
      {{-1920, 40, -1120, 640}, {0, 40, 800, 640}},     // a monitor since unplugged, to the left
      {{1300, 700, 2100, 1300}, {566, 128, 1366, 728}},  // hanging off the bottom right
      {{0, 0, 3000, 2000}, {0, 0, 1366, 728}},          // larger than the screen
      {{10, 10, 110, 60}, {10, 10, 710, 510}},          // smaller than the window can be
  };
  for (const auto& c : cases) {
    const RECT r = place_within(c.kept, work, least);
    SCOPED_TRACE(place_setting(c.kept));
    // RECT has no equality operator, so both sides are compared as text, which also makes a
    // failure readable.
    EXPECT_EQ(place_setting(r), place_setting(c.placed));
  }
}

TEST(Layout, ControlsStretchOrFollowTheEdgeTheyAreAnchoredTo) {
  const RECT laid_out{10, 20, 110, 70};
  // dx and dy are the window's change in size. A far edge anchor shifts both sides (10 and 110
  // become 40 and 140 for 30), while stretch moves only the far side. With dx -150 the right side
  // would land at -40 and is held at the left side, 10.
  const struct {
    Anchor across, down;
    int dx, dy;
    RECT placed;
  } cases[] = {{Anchor::near_edge, Anchor::near_edge, 30, 50, {10, 20, 110, 70}},
               {Anchor::stretch, Anchor::near_edge, 30, 50, {10, 20, 140, 70}},
               {Anchor::far_edge, Anchor::stretch, 30, 50, {40, 20, 140, 120}},
               {Anchor::stretch, Anchor::far_edge, 30, 50, {10, 70, 140, 120}},
               // A window smaller than the template: a stretched control shrinks, never past nothing.
               {Anchor::stretch, Anchor::stretch, -150, -10, {10, 20, 10, 60}},
               {Anchor::far_edge, Anchor::far_edge, -5, -10, {5, 10, 105, 60}}};
  for (const auto& c : cases) {
    const RECT r = anchored(laid_out, {0, c.across, c.down}, c.dx, c.dy);
    EXPECT_EQ(place_setting(r), place_setting(c.placed));
  }
}

}  // namespace
}  // namespace kavesh::win32
