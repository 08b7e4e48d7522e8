// SHA-256 against FIPS 180 examples, and the item-by-item comparison of a
// device's report with what it was sent.
#include <gtest/gtest.h>

#include <string>

#include "production/sha256.h"
#include "production/verify.h"
#include "tests/common/defaults_block.h"

namespace kavesh::production {
namespace {

// Checks the digest function on known messages, then the comparison of a block sent to a device
// with the block it reports. item encodes one value and joined strings such items into a block, so
// a test can choose their order and leave some out; differing_items then takes the sent block
// first and the reported one second. text_bytes passes on the string's own pointer and length, so
// the string has to live until the digest is done.
Bytes text_bytes(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

TEST(Sha256, PublishedDigests) {
  EXPECT_EQ(sha256_hex(text_bytes("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // 56 bytes leave no room in a 64-byte block for the end mark and the 8-byte length, so the
  // padding spills into a second block.
  EXPECT_EQ(sha256_hex(text_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own.
  EXPECT_EQ(sha256_hex(text_bytes(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

std::vector<std::uint8_t> item(ItemType type, std::uint8_t index, std::vector<std::uint8_t> value) {
  std::vector<std::uint8_t> out(encoded_item_size(value.size()));
  encode_item(out, type, index, value);
  return out;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> items) {
  std::vector<std::uint8_t> out;
  for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}

TEST(DifferingItems, ItemByItemWithTheSkippedOnesLeftOut) {
  const auto comment = item(ItemType::text, 0, std::vector<std::uint8_t>(64, 'a'));
  const auto address = item(ItemType::ip_word, 0, {10, 0, 0, 5});
  const auto sent = joined({address, comment, item(ItemType::password, 0, std::vector<std::uint8_t>(10, 'p')),
                            item(ItemType::guid, 0, std::vector<std::uint8_t>(10, 1))});
  // The device reports its items in another order, its own GUID, a masked
  // password and an item of its own.
  const auto same = joined({item(ItemType::model_text, 0, std::vector<std::uint8_t>(16, 'm')), comment,
                            item(ItemType::guid, 0, std::vector<std::uint8_t>(10, 2)), address,
                            item(ItemType::password, 0, std::vector<std::uint8_t>(10, '*'))});
  EXPECT_TRUE(differing_items(sent, same).empty());

  const auto other = joined({item(ItemType::text, 0, std::vector<std::uint8_t>(64, 'b'))});
  const auto differences = differing_items(sent, other);
  // The password and the GUID are absent from the report as well but are skipped, which leaves two
  // entries, in the order of the sent block: the address, type 3, then the comment, type 7.
  ASSERT_EQ(differences.size(), 2u);
  EXPECT_EQ(differences[0].type, 3);
  EXPECT_EQ(differences[0].what, "missing");
  EXPECT_EQ(differences[1].type, 7);
  EXPECT_EQ(differences[1].what, "differs");

  const auto block = test::defaults_block(32, "x");
  EXPECT_TRUE(differing_items(block, block).empty());
  auto cut = block;
  // Losing 3 bytes breaks the last item. An empty list means a match, so a broken block must yield
  // at least one entry.
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(differing_items(cut, block).empty()) << "a block sent that cannot be walked is no match";
}

}  // namespace
}  // namespace kavesh::production
