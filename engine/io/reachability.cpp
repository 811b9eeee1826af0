/*
 * Reports whether the machine seems to have a network, judged by its interfaces. A value set as
 * override wins; otherwise the probe runs afresh on each call, so nothing is cached.
 */
#include "engine/io/reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace engine {

const char* NetworkReachabilityName(NetworkReachability reachability) {
  switch (reachability) {
    case NetworkReachability::NotReachable:
      return "NotReachable";
    case NetworkReachability::ReachableViaCarrier:
      return "ReachableViaCarrier";
    case NetworkReachability::ReachableViaLocalArea:
      return "ReachableViaLocalArea";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "?";
}

// An interface that is up does not prove that a host can be reached. The result is never
// ReachableViaCarrier, as the kind of interface is not examined.
NetworkReachability ProbeInterfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return NetworkReachability::NotReachable;
  bool found = false;
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address.
    if (!entry->ifa_addr) continue;
    int family = entry->ifa_addr->sa_family;
    unsigned flags = entry->ifa_flags;
    found = (family == AF_INET || family == AF_INET6) && (flags & IFF_UP) && (flags & IFF_RUNNING) &&
            !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return found ? NetworkReachability::ReachableViaLocalArea : NetworkReachability::NotReachable;
}

Network::Network(World&) : Network(ProbeInterfaces) {}

Network::Network(Probe probe) : probe_(std::move(probe)) {}

NetworkReachability Network::Reachability() const {
  if (override_) return *override_;
  // Calling an empty std::function would throw, so a missing probe counts as no network.
  return probe_ ? probe_() : NetworkReachability::NotReachable;
}

}  // namespace engine
