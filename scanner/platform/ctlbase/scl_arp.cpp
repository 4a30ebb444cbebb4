// Device backend: the address-overlap check as an ARP probe (RFC 5227).
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app_cls_scl_cmn.h"
#include "scl_internal.h"

namespace {

// Builds and judges ARP packets, and uses both to find out whether another host holds the
// interface's IPv4 address. addressOverlap() reads the address, hardware address and index through
// a control socket, then sends up to two broadcast probes on a packet socket and examines what
// arrives until a conflict is seen or the wait ends. Multi-byte header fields go through the
// 16-bit helpers in network order, while the IPv4 address stays in network order throughout and is
// copied as bytes. A false result covers failures too, which are told apart by the Error.
void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// High byte first: 0x08 0x00 reads as 0x0800, which is ETHERTYPE_IP.
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Monotonic time keeps the probe schedule unaffected when the system clock is set.
long nowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

}  // namespace

// Layout: hardware type, protocol type, their lengths, operation, sender
// hardware and protocol address, target hardware and protocol address.
size_t scl_arp_build_probe(unsigned char* out, const unsigned char* mac, uint32_t ip) {
  // Clearing first supplies the two fields that are never written: the sender address at offset 14
  // and the target hardware address at offset 18.
  std::memset(out, 0, SCL_ARP_PACKET_SIZE);
  put16(out, ARPHRD_ETHER);
  put16(out + 2, ETHERTYPE_IP);
  out[4] = 6;
  out[5] = 4;
  put16(out + 6, ARPOP_REQUEST);
  std::memcpy(out + 8, mac, 6);
  // sender protocol address 0.0.0.0: a probe teaches nobody's cache
  // target hardware address zero, unknown
  std::memcpy(out + 24, &ip, 4);
  return SCL_ARP_PACKET_SIZE;
}

bool scl_arp_is_conflict(const unsigned char* packet, size_t size, const unsigned char* mac, uint32_t ip) {
  // Longer packets are accepted because short Ethernet frames arrive padded; only the first 28
  // bytes are examined.
  if (packet == nullptr || size < SCL_ARP_PACKET_SIZE) return false;
  if (get16(packet) != ARPHRD_ETHER || get16(packet + 2) != ETHERTYPE_IP || packet[4] != 6 || packet[5] != 4) {
    return false;
  }
  uint16_t op = get16(packet + 6);
  // Requests count as well as replies, since a host using the address names itself as sender in
  // both.
  if (op != ARPOP_REQUEST && op != ARPOP_REPLY) return false;
  if (std::memcmp(packet + 14, &ip, 4) != 0) return false;
  // A packet carrying our own hardware address is this interface speaking, not another host.
  return std::memcmp(packet + 8, mac, 6) != 0;
}

namespace scl {

bool addressOverlap(Error* e) {
  char name[SCL_IF_NAME_MAX + 1];
  if (!configuredIfName(name, e)) return false;
  struct ifreq ifr {};
  std::memcpy(ifr.ifr_name, name, std::strlen(name) + 1);
  int ctl = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (ctl < 0) {
    e->set(kErrSystem, -errno, __LINE__);
    return false;
  }
  uint32_t ip = 0;
  unsigned char mac[6];
  int index = 0;
  bool ok = true;
  // The ioctl results share one union inside ifreq, so each must be copied out before the next
  // call overwrites it. The name lies outside the union and stays valid for all three.
  if (ioctl(ctl, SIOCGIFADDR, &ifr) != 0) {
    e->set(errno == EADDRNOTAVAIL ? kErrNoAddress : kErrSystem, -errno, __LINE__);
    ok = false;
  } else {
    std::memcpy(&ip, &reinterpret_cast<sockaddr_in*>(&ifr.ifr_addr)->sin_addr, 4);
    if (ioctl(ctl, SIOCGIFHWADDR, &ifr) != 0) {
      e->set(kErrSystem, -errno, __LINE__);
      ok = false;
    } else {
      std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
      if (ioctl(ctl, SIOCGIFINDEX, &ifr) != 0) {
        e->set(kErrSystem, -errno, __LINE__);
        ok = false;
      } else {
        index = ifr.ifr_ifindex;
      }
    }
  }
  // The one close for success and failure alike; the errors above saved errno before it could
  // change.
  close(ctl);
  if (!ok) return false;
  if (ip == 0) {
    e->set(kErrNoAddress, 0, __LINE__);
    return false;
  }

  // Protocol 0 at creation: the socket receives nothing until bind() ties it
  // to ARP on this interface, so no packet of another interface is queued.
  int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    e->set(kErrSystem, -errno, __LINE__);  // EPERM without CAP_NET_RAW
    return false;
  }
  struct sockaddr_ll ll {};
  ll.sll_family = AF_PACKET;
  ll.sll_protocol = htons(ETH_P_ARP);
  ll.sll_ifindex = index;
  if (bind(fd, reinterpret_cast<sockaddr*>(&ll), sizeof(ll)) != 0) {
    e->set(kErrSystem, -errno, __LINE__);
    close(fd);
    return false;
  }
  // The copy keeps the protocol and interface index. With SOCK_DGRAM the kernel builds the link
  // header from this address, here the broadcast one.
  struct sockaddr_ll to = ll;
  to.sll_halen = 6;
  std::memset(to.sll_addr, 0xff, 6);
  unsigned char probe[SCL_ARP_PACKET_SIZE];
  scl_arp_build_probe(probe, mac, ip);

  const long start = nowMs();
  int sent = 0;
  bool conflict = false;
  while (!conflict) {
    long elapsed = nowMs() - start;
    if (elapsed >= SCL_ARP_WAIT_MS) break;
    // The first probe is due at 0 ms and the second at 300 ms; after that the loop only listens
    // until 1000 ms.
    if (sent < 2 && elapsed >= sent * SCL_ARP_PROBE_GAP_MS) {
      if (sendto(fd, probe, sizeof(probe), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0 && errno != EINTR) {
        e->set(kErrSystem, -errno, __LINE__);
        break;
      }
      ++sent;
      continue;
    }
    // Sleep only until the next event: with one probe sent and 120 ms elapsed, poll waits 180 ms.
    // The remainder is recomputed each round, so unrelated ARP traffic cannot extend the total
    // wait.
    long until = sent < 2 ? sent * SCL_ARP_PROBE_GAP_MS : SCL_ARP_WAIT_MS;
    struct pollfd p {fd, POLLIN, 0};
    int pr = poll(&p, 1, static_cast<int>(until - elapsed > 0 ? until - elapsed : 0));
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) {
      e->set(kErrSystem, -errno, __LINE__);
      break;
    }
    // A timeout returns to the loop head, which then sends the second probe or ends the wait.
    if (pr == 0) continue;
    unsigned char buf[128];
    struct sockaddr_ll from {};
    socklen_t fromLen = sizeof(from);
    ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // Only what arrived on this interface; our own packets going out are
    // not an answer.
    if (n > 0 && from.sll_ifindex == index && from.sll_pkttype != PACKET_OUTGOING) {
      conflict = scl_arp_is_conflict(buf, static_cast<size_t>(n), mac, ip);
    }
  }
  close(fd);
  return conflict;
}

}  // namespace scl
