// The main of every test program that opens sockets: the whole process moves
// into a fresh network namespace first, with a data folder of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/common/temp_dir.h"
#include "tests/net/private_network.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The station's record of the writes the tests make is the test
  // process's, not the user's (the programs it starts inherit it).
  const kavesh::test::TempDir data;
  setenv("XDG_DATA_HOME", data.dir().c_str(), 1);
  // Listing the tests (as the build does) opens nothing.
  if (!GTEST_FLAG_GET(list_tests)) kavesh::test::enter_private_network();
  return RUN_ALL_TESTS();
}
