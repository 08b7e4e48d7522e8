// Per-device values laid into a block: the items named change, checks and
// all, and every other byte (items the tool does not know too) stays.
#include <gtest/gtest.h>

#include "kavesh/env_item.h"
#include "kavesh/env_reader.h"
#include "production/device_values.h"
#include "tests/common/defaults_block.h"

namespace kavesh::production {
namespace {

// Follows per-device values from setting text to encoded block. parse_value_setting reads one
// "name=value" text, values_for turns the settings into the values for one device from its
// position and hardware address, and lay_values writes such values into a copy of a block and
// lists what changed. The helpers put an item of type 99 in front of a normal block and walk a
// finished block to test each item's check.
std::vector<std::uint8_t> with_unknown_item(std::vector<std::uint8_t> block) {
  std::vector<std::uint8_t> item(encoded_item_size(5));
  encode_item(item, static_cast<ItemType>(99), 1, std::vector<std::uint8_t>{1, 2, 3, 4, 5});
  block.insert(block.begin(), item.begin(), item.end());
  return block;
}

// Steps from item to item by the size each one gives. An item that cannot be read or whose check
// fails ends the walk with false; an empty block passes.
bool every_check_holds(Bytes block) {
  for (std::size_t offset = 0; offset < block.size();) {
    const auto item = item_at(block, offset);
    if (!item || !item_check_ok(*item, item->size() - ITEM_CHECK_SIZE)) return false;
    offset += item->size();
  }
  return true;
}

TEST(LayValues, ChangesOnlyTheNamedItems) {
  const auto block = with_unknown_item(test::defaults_block(32, "old comment"));
  const DeviceValues values{.ip = Ipv4{198, 18, 1, 7}, .mask = Ipv4{255, 255, 255, 0}, .comment = "new", .password = std::nullopt};
  std::vector<std::uint8_t> laid;
  std::vector<ValueChange> changes;
  std::string error;
  ASSERT_TRUE(lay_values(block, values, laid, changes, error)) << error;
  // Values go into the items already there, so a shorter comment such as "new" must not shrink the
  // block.
  ASSERT_EQ(laid.size(), block.size());
  EXPECT_TRUE(every_check_holds(laid));
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 12, laid.begin())) << "the unknown item is untouched";
  auto record = std::make_unique<ScratchEnvTarget>();
  ASSERT_EQ(parse_env_block(laid, record->target()), 1);
  EXPECT_EQ(record->record.local_ip, (Ipv4{198, 18, 1, 7}));
  EXPECT_EQ(record->record.subnet_mask, (Ipv4{255, 255, 255, 0}));
  EXPECT_STREQ(reinterpret_cast<const char*>(record->record.comment.data()), "new");
  // Changes come in the order address, mask, comment. The password was not set and adds no entry.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].before, "10.1.0.1");
  EXPECT_EQ(changes[2].before, "old comment");
  // Nothing asked, nothing changed.
  ASSERT_TRUE(lay_values(block, {}, laid, changes, error));
  EXPECT_EQ(laid, block);
  // laid and changes still held the first call's results, so this also shows that lay_values
  // replaces both.
  EXPECT_TRUE(changes.empty());
}

TEST(LayValues, ABlockWithoutTheItemIsRefused) {
  std::vector<std::uint8_t> only_comment(encoded_item_size(64));
  encode_item(only_comment, ItemType::text, 0, std::vector<std::uint8_t>(64, 'x'));
  std::vector<std::uint8_t> laid;
  std::vector<ValueChange> changes;
  std::string error;
  DeviceValues values;
  values.ip = Ipv4{10, 0, 0, 9};
  EXPECT_FALSE(lay_values(only_comment, values, laid, changes, error));
  // 3/0 is the type and index of the address item, which this block of one comment lacks.
  EXPECT_NE(error.find("3/0"), std::string::npos) << error;
}

TEST(ValueSettings, ParsedAndCountedInOrder) {
  // A trailing + makes an address count up per device; a mask may not have one. Comments stop at
  // 63 bytes, one less than the 64-byte item. The last three texts are bad UTF-8: a lead byte with
  // nothing after it, an overlong form and a surrogate.
  const struct {
    std::string text;
    bool ok;
  } cases[] = {{"ip=198.18.1.100+", true}, {"mask=255.255.0.0", true}, {"comment=unit #{n} #{mac}", true},
               {"ip=198.18.1", false},     {"mask=1.2.3.4+", false},  {"gateway=10.0.0.1", false},
               {"colour=red", false},      {"ip", false},             {"comment=" + std::string(64, 'c'), false},
               {"comment=" + std::string(63, 'c'), true},
               // Masks: ones then zeros, /1 to /31.
               {"mask=255.255.255.252", true}, {"mask=128.0.0.0", true}, {"mask=1.2.3.4", false},
               {"mask=0.0.0.0", false},        {"mask=255.255.255.255", false}, {"mask=255.0.255.0", false},
               // Comments a device and a terminal can take.
               {"comment=Zeile 7 \xC3\xBC", true}, {"comment=a\nb", false}, {"comment=a\x1b[2Jb", false},
               {"comment=a\x7f", false},  {"comment=\xC3", false},  {"comment=\xC0\xAF", false},
               {"comment=\xED\xA0\x80", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ValueSetting setting;
    std::string error;
    EXPECT_EQ(parse_value_setting(c.text, setting, error), c.ok) << error;
    // The error text must be empty exactly when the parse succeeds, so a refusal without a reason
    // fails too.
    EXPECT_EQ(error.empty(), c.ok);
  }
  std::vector<ValueSetting> settings(2);
  std::string error;
  ASSERT_TRUE(parse_value_setting("ip=10.0.0.254+", settings[0], error));
  ASSERT_TRUE(parse_value_setting("comment=unit #{n} #{mac}", settings[1], error));
  DeviceValues values;
  ASSERT_TRUE(values_for(settings, 2, {2, 0, 0, 0, 0, 0x0a}, values, error));
  EXPECT_EQ(values.ip, (Ipv4{10, 0, 1, 0})) << "counting carries into the next octet";
  EXPECT_EQ(values.comment, "unit 3 02:00:00:00:00:0a");
  ASSERT_TRUE(parse_value_setting("ip=255.255.255.255+", settings[0], error));
  EXPECT_FALSE(values_for(settings, 1, {}, values, error)) << "past the last address";
  // A comment that fits as given but not once its hardware address is in is
  // refused, not cut.
  settings.resize(1);
  // As given the comment has 50 + 6 = 56 bytes and parses. With the 17-character hardware address
  // in place it has 67, over the limit of 63.
  ASSERT_TRUE(parse_value_setting("comment=" + std::string(50, 'x') + "#{mac}", settings[0], error));
  // The overflow above left its text in error, so it is emptied to make the next message count.
  error.clear();
  EXPECT_FALSE(values_for(settings, 0, {2, 0, 0, 0, 0, 1}, values, error));
  EXPECT_NE(error.find("longer than 63"), std::string::npos) << error;
}

}  // namespace
}  // namespace kavesh::production
