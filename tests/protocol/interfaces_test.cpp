// Local interfaces and their socket pairs, inside this test's own namespace.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>

#include "protocol/device_table.h"
#include "kavesh/error_codes.h"
#include "protocol/interfaces.h"
#include "tests/net/private_network.h"
#include "tests/common/process_state.h"

using namespace kavesh::detail;

namespace kavesh {
namespace {

using platform::Ipv4Octets;

// Asks the system which port the socket is bound to, instead of trusting the table. The port comes
// back in network byte order, hence ntohs.
std::uint16_t local_port_of(platform::SocketHandle s) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::string text_of(const LocalInterface& entry) { return entry.address_text.data(); }

TEST(Interfaces, OneEntryPerInterfaceWithItsFirstAddress) {
  test::add_dummy_interface("d0", "198.18.5.1/24");
  test::run_command({"ip", "addr", "add", "198.18.5.2/24", "dev", "d0"});
  ASSERT_EQ(enumerate_interfaces(process_interface_table(), {}), 0);
  // A reference to the table of the process, so it also shows the result of the second enumeration
  // below.
  const InterfaceTable& t = process_interface_table();
  ASSERT_EQ(t.count, 2);
  EXPECT_EQ(text_of(t.interfaces[0]), "127.0.0.1");
  EXPECT_EQ(text_of(t.interfaces[1]), "198.18.5.1");
  // Family 2 is AF_INET, the IPv4 family.
  EXPECT_EQ(t.addresses[1].family, 2);
  EXPECT_NE(t.interfaces[0].if_index, t.interfaces[1].if_index);
  // An address as filter leaves the interface that has it. The table is filled anew, so the match
  // moves to index 0.
  ASSERT_EQ(enumerate_interfaces(process_interface_table(), {198, 18, 5, 1}), 0);
  ASSERT_EQ(t.count, 1);
  EXPECT_EQ(text_of(t.interfaces[0]), "198.18.5.1");
}

TEST(Interfaces, OpenAllSetsDestinationsAndKeepsTheLocalPorts) {
  int error = -1;
  // The library counters run on for the whole process, so the test compares differences and not
  // absolute values.
  const auto counts = platform::socket_library_counts();
  ASSERT_EQ(open_all_interfaces(process_interfaces(), error, 0, {}, 0, {}), 1);
  EXPECT_EQ(error, 0);
  // The reference points into the table of the process and stays in use after closing and
  // reopening.
  LocalInterface& lo = process_interface_table().interfaces[0];
  // Mode 0 without a given port sends to the limited broadcast address, with the primary and the
  // secondary port as destinations.
  EXPECT_EQ(lo.primary_destination.address, (Ipv4Octets{255, 255, 255, 255}));
  EXPECT_EQ(lo.primary_destination.port, PRIMARY_PORT);
  EXPECT_EQ(lo.secondary_destination.port, SECONDARY_PORT);
  EXPECT_EQ(local_port_of(lo.primary_socket), PRIMARY_PORT);
  EXPECT_EQ(local_port_of(lo.secondary_socket), SECONDARY_PORT);
  // The wildcard listeners hear the answers that devices broadcast.
  const BroadcastListeners& listeners = process_interface_table().listeners;
  ASSERT_NE(listeners.primary, platform::NO_SOCKET);
  EXPECT_EQ(local_port_of(listeners.primary), PRIMARY_PORT);
  EXPECT_EQ(local_port_of(listeners.secondary), SECONDARY_PORT);
  // The value is the highest descriptor plus one, as select expects. It has to cover the wildcard
  // listeners as well as both sockets of each interface, or select would ignore the ones above it.
  int highest = std::max(listeners.primary, listeners.secondary);
  for (int i = 0; i < process_interface_table().count; ++i)
    highest = std::max({highest, process_interface_table().interfaces[i].primary_socket,
                        process_interface_table().interfaces[i].secondary_socket});
  EXPECT_EQ(highest_socket_plus_one(process_interface_table()), highest + 1);
  close_interfaces(process_interfaces());
  // Closing the interfaces does not stop the socket library. After a successful open the caller
  // does both, which is why two rounds give two starts and two stops.
  platform::stop_socket_library();

  // Mode 1 sends to the given address, and port 4000 replaces both destination ports. The local
  // sockets keep their usual ports, as the check on the secondary socket shows.
  ASSERT_EQ(open_all_interfaces(process_interfaces(), error, 1, {127, 0, 0, 9}, 4000, {}), 1);
  EXPECT_EQ(lo.primary_destination.address, (Ipv4Octets{127, 0, 0, 9}));
  EXPECT_EQ(lo.primary_destination.port, 4000);
  EXPECT_EQ(lo.secondary_destination.port, 4000);
  EXPECT_EQ(local_port_of(lo.secondary_socket), SECONDARY_PORT);
  close_interfaces(process_interfaces());
  platform::stop_socket_library();
  // Closing also resets the handles, so a later close or select does not touch a descriptor number
  // that the system has given to something else.
  EXPECT_EQ(lo.primary_socket, platform::NO_SOCKET);
  EXPECT_EQ(listeners.primary, platform::NO_SOCKET);
  const auto after = platform::socket_library_counts();
  EXPECT_EQ(after.starts - counts.starts, 2);
  EXPECT_EQ(after.stops - counts.stops, 2);
}

TEST(Interfaces, AFailedBindClosesEveryPairAndReportsTheSystemError) {
  test::add_dummy_interface("d1", "198.18.6.1/24");
  // Another program holds the second interface's 50007 without address reuse.
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(SECONDARY_PORT);
  inet_pton(AF_INET, "198.18.6.1", &at.sin_addr);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // Counted after the holder is open, so an equal count at the end means the failed call closed
  // what it had opened, including the pair for loopback.
  const int descriptors = platform::open_descriptor_count();
  const auto counts = platform::socket_library_counts();
  int error = 0;
  EXPECT_EQ(open_all_interfaces(process_interfaces(), error, 0, {}, 0, {}), -1);
  EXPECT_EQ(error, EADDRINUSE);
  EXPECT_EQ(platform::open_descriptor_count(), descriptors);
  const auto after = platform::socket_library_counts();
  EXPECT_EQ(after.starts - counts.starts, 1);
  // On failure the open call stops the library itself. The caller must not stop it again, unlike
  // after a success.
  EXPECT_EQ(after.stops - counts.stops, 1);
  close(holder);
}

TEST(Interfaces, NoAddressMeansNoInterface) {
  // A namespace whose loopback was never brought up has no IPv4 address at all.
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(10);
    int error = 0;
    const int result = open_all_interfaces(process_interfaces(), error, 0, {}, 0, {});
    // The result travels as exit status: 0 for the expected error, 11 for another outcome and 10
    // when no namespace could be made. _exit skips the exit handlers and buffers inherited from
    // the parent.
    _exit(result == -1 && error == ERR_NO_INTERFACE ? 0 : 11);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  int error = 0;
  EXPECT_EQ(open_all_interfaces(process_interfaces(), error, 0, {}, 0, {203, 0, 113, 1}), -1)
      << "a filter that matches nothing";
  EXPECT_EQ(error, ERR_NO_INTERFACE);
}

TEST(Interfaces, ADeviceIsServedThroughTheInterfaceItWasFoundOn) {
  test::add_dummy_interface("d2", "198.18.8.1/24");
  DeviceEntry entry{};
  const std::string found_on = "198.18.8.1";
  // Copies the text without a terminator; the zeros from the entry's initialisation end it.
  std::copy(found_on.begin(), found_on.end(), entry.local_interface.begin());
  int error = -1, index = -1;
  // The entry's local interface, not the destination address, decides which table entry is opened.
  // Its position comes back in index.
  ASSERT_EQ(open_device_interface(process_interfaces(), error, 1, {198, 18, 8, 2}, 0, entry, index, {}), 1);
  ASSERT_GE(index, 1) << "loopback comes first in the system's order";
  EXPECT_EQ(text_of(process_interface_table().interfaces[index]), found_on);
  EXPECT_NE(process_interface_table().interfaces[index].primary_socket, platform::NO_SOCKET);
  EXPECT_EQ(process_interface_table().interfaces[0].primary_socket, platform::NO_SOCKET)
      << "only that interface is opened";
  close_interfaces(process_interfaces());
  platform::stop_socket_library();

  const std::string elsewhere = "198.18.9.1";
  // Both texts have ten characters, so the new one fully replaces the old and leaves no remains
  // behind.
  std::copy(elsewhere.begin(), elsewhere.end(), entry.local_interface.begin());
  // No interface has this address. The call reports that instead of falling back on another
  // interface.
  EXPECT_EQ(open_device_interface(process_interfaces(), error, 1, {}, 0, entry, index, {}), -1);
  EXPECT_EQ(error, ERR_NO_INTERFACE);
}

}  // namespace
}  // namespace kavesh
