// The main of every test program that opens sockets: the whole process moves
// into a fresh network namespace first.
#include <gtest/gtest.h>

#include "tests/net/private_network.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does) opens nothing.
  if (!GTEST_FLAG_GET(list_tests)) kavesh::test::enter_private_network();
  return RUN_ALL_TESTS();
}
