/*
 * Turns settings into the values of one device and lays them into a copy of an environment block.
 * A setting is first parsed and checked, then worked out for a device from its position and
 * hardware address, and at last written over the item of the matching type and index. An item is
 * written back at its old length, so nothing behind it moves. Failures return false with the
 * reason in `error`; the output may then hold part of the work and must not be used.
 */
#include "production/device_values.h"

#include <algorithm>

#include "kavesh/env_item.h"
#include "kavesh/net.h"
#include "kavesh/device_summary.h"

namespace kavesh::production {
namespace {


// The search resumes behind the inserted text, so a replacement is not itself expanded again.
// `what` must hold at least one character.
void replace_all(std::string& text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The value length of an item of `item_length` bytes (its padding depends on it).
std::optional<std::size_t> value_length_of(std::size_t item_length) {
  // Values of different lengths may encode to the same size. Trying the smallest padding first
  // picks the longest of them, so what counts as the value may include old padding. The loop's
  // second condition keeps the subtraction from going below zero.
  for (std::size_t pad = 0; pad < 4 && pad + ITEM_OVERHEAD <= item_length; ++pad) {
    const std::size_t value = item_length - ITEM_OVERHEAD - pad;
    if (encoded_item_size(value) == item_length) return value;
  }
  return std::nullopt;
}

// Where the item of this type and index starts in `block`, walking from the
// first item; none past an item that cannot be walked.
std::optional<std::size_t> item_offset(Bytes block, ItemType type, std::uint8_t index) {
  for (std::size_t offset = 0; offset < block.size();) {
    const auto item = item_at(block, offset);
    if (!item) return std::nullopt;
    // An item begins with its type and then its index. If two items match, the first is taken.
    if (static_cast<ItemType>((*item)[0]) == type && (*item)[1] == index) return offset;
    offset += item->size();
  }
  return std::nullopt;
}

// A value shorter than its item is followed by zeros, so the text ends at the first NUL, or with
// the value if it has none.
std::string text_of(Bytes value) {
  const auto end = std::find(value.begin(), value.end(), std::uint8_t{0});
  return std::string(value.begin(), end);
}

// Writes `value` (cut or zero-filled to the item's own value length) into
// the item, and its check.
bool replace_item(std::vector<std::uint8_t>& block, ItemType type, std::uint8_t index, Bytes value,
                  std::string& before) {
  const auto offset = item_offset(block, type, index);
  if (!offset) return false;
  const std::size_t length = item_at(block, *offset)->size();
  const auto value_length = value_length_of(length);
  if (!value_length) return false;
  const MutableBytes item = MutableBytes(block).subspan(*offset, length);
  // The old value must be copied out before the item is encoded over it. The copy is raw bytes,
  // zero fill included.
  before.assign(item.begin() + ITEM_HEADER_SIZE, item.begin() + ITEM_HEADER_SIZE + *value_length);
  // A shorter value leaves zeros behind it: four address bytes in a value of eight are followed by
  // four zeros. A longer one is cut without an error, so callers check lengths beforehand.
  std::vector<std::uint8_t> fitted(*value_length);
  std::copy_n(value.begin(), std::min(value.size(), fitted.size()), fitted.begin());
  return encode_item(item, type, index, fitted) == length;
}

// The item is written even when the address stays the same, but a change is recorded only when old
// and new differ.
bool lay_address(std::vector<std::uint8_t>& block, std::uint8_t index, const char* name, const Ipv4& address,
                 std::vector<ValueChange>& changes, std::string& error) {
  std::string before;
  if (!replace_item(block, ItemType::ip_word, index, address, before))
    return error = std::string("the block has no ") + name + " item (3/" + std::to_string(index) + ")", false;
  // The address is the first four bytes of the item's value.
  Ipv4 old{};
  for (std::size_t i = 0; i < old.size() && i < before.size(); ++i) old[i] = static_cast<std::uint8_t>(before[i]);
  if (old != address) changes.push_back({name, platform::dotted(old), platform::dotted(address)});
  return true;
}

}  // namespace

bool usable_mask(const Ipv4& mask) {
  const std::uint32_t bits = address_number(mask);
  const std::uint32_t hosts = ~bits;
  // Ones then zeros: the host part plus one is a power of two.
  return bits != 0 && hosts != 0 && (hosts & (hosts + 1)) == 0;
}

bool acceptable_comment(const std::string& comment, std::string& error) {
  if (comment.size() > COMMENT_LIMIT)
    return error = "the comment is longer than " + std::to_string(COMMENT_LIMIT) + " bytes", false;
  if (!valid_utf8(comment)) return error = "the comment is not valid UTF-8", false;
  const bool control = std::any_of(comment.begin(), comment.end(), [](char c) {
    // Where char is signed, the bytes of a multi-byte character are negative and would count as
    // below 0x20 without this cast.
    const auto b = static_cast<std::uint8_t>(c);
    return b < 0x20 || b == 0x7F;
  });
  if (control) return error = "the comment holds a control character (a line end, a tab, a NUL)", false;
  return true;
}

bool parse_value_setting(const std::string& text, ValueSetting& out, std::string& error) {
  // The first equals sign splits the setting, so a comment may hold more of them: "comment=a=b"
  // gives the value "a=b".
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return error = "--set wants NAME=VALUE, not " + quoted_text(text), false;
  out = ValueSetting{text.substr(0, equals), text.substr(equals + 1)};
  // This checks the comment with its placeholders still in it; values_for checks it again once
  // they are replaced.
  if (out.name == "comment") return acceptable_comment(out.value, error) || (error = "comment=: " + error, false);
  if (out.name == "ip" || out.name == "mask") {
    std::string address = out.value;
    out.counting = out.name == "ip" && !address.empty() && address.back() == '+';
    if (out.counting) address.pop_back();
    if (!platform::parse_dotted(address, out.address))
      return error = out.name + "= wants a dotted IPv4 address" + (out.name == "ip" ? " (A, or A+ to count up)" : "") +
                     ", not " + quoted_text(out.value),
             false;
    if (out.name == "mask" && !usable_mask(out.address))
      return error = "mask= wants ones followed by zeros, from /1 to /31 (255.255.255.0), not " +
                         quoted_text(out.value),
                     false;
    return true;
  }
  if (out.name == "gateway")
    return error = "gateway: the environment names no gateway field this tool can set", false;
  return error = "--set knows ip, mask and comment, not " + quoted_text(out.name), false;
}

bool values_for(const std::vector<ValueSetting>& settings, std::size_t position, const MacAddress& mac,
                DeviceValues& out, std::string& error) {
  out = DeviceValues{};
  // When a name is given more than once, the last setting wins.
  for (const ValueSetting& s : settings) {
    if (s.name == "ip") {
      const std::uint64_t n = std::uint64_t{address_number(s.address)} + (s.counting ? position : 0);
      if (n > 0xFFFFFFFFu) return error = "the addresses counted up run past 255.255.255.255", false;
      out.ip = address_from_number(static_cast<std::uint32_t>(n));
    } else if (s.name == "mask") {
      out.mask = s.address;
    } else if (s.name == "comment") {
      std::string comment = s.value;
      replace_all(comment, "#{n}", std::to_string(position + 1));
      replace_all(comment, "#{mac}", mac_text(mac));
      // Expansion can lengthen the comment: "#{mac}" is 6 bytes and an address with its colons 17,
      // so a comment of 63 bytes may become 74.
      if (!acceptable_comment(comment, error)) return error = "comment=, once expanded: " + error, false;
      out.comment = comment;
    }
  }
  return true;
}

bool lay_values(Bytes block, const DeviceValues& values, std::vector<std::uint8_t>& out,
                std::vector<ValueChange>& changes, std::string& error) {
  // `block` must not be a view of `out`, which is overwritten here.
  out.assign(block.begin(), block.end());
  changes.clear();
  if (values.ip && !lay_address(out, 0, "ip", *values.ip, changes, error)) return false;
  if (values.mask && !lay_address(out, 1, "mask", *values.mask, changes, error)) return false;
  // An empty comment is still a value: it fills the item with zeros, while an unset one leaves the
  // item alone.
  if (values.comment) {
    std::string before;
    const Bytes text(reinterpret_cast<const std::uint8_t*>(values.comment->data()), values.comment->size());
    if (!replace_item(out, ItemType::text, 0, text, before)) return error = "the block has no comment item (7/0)", false;
    const std::string old = text_of(Bytes(reinterpret_cast<const std::uint8_t*>(before.data()), before.size()));
    if (old != *values.comment) changes.push_back({"comment", old, *values.comment});
  }
  // No entry goes into `changes` here, so neither the old password nor the new one reaches a
  // listing of changes.
  if (values.password) {
    std::string before;
    const bool laid = replace_item(out, ItemType::password, 0, *values.password, before);
    std::fill(before.begin(), before.end(), '\0');
    if (!laid) return error = "the block has no password item (6/0)", false;
  }
  return true;
}

std::uint32_t address_number(const Ipv4& a) {
  return std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 | a[3];
}

Ipv4 address_from_number(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}

}  // namespace kavesh::production
