#pragma once
// Network reachability: whether the device can reach a network, and over what.
//
// The answer comes from an injected override when one is set (tests, hosts), else from a probe.
// The desktop probe reads the machine's interfaces: any interface other than loopback that is up
// and running with an IPv4 or IPv6 address counts as a local network. A desktop has no carrier
// network, so ReachableViaCarrier comes only from an override or another probe. Frame loop only.

#include <functional>
#include <optional>

namespace engine {

class World;

enum class NetworkReachability {
  NotReachable,
  ReachableViaCarrier,    // mobile data
  ReachableViaLocalArea,  // Wi-Fi or cable
};

const char* NetworkReachabilityName(NetworkReachability reachability);

// The desktop probe (getifaddrs).
NetworkReachability ProbeInterfaces();

class Network {
 public:
  using Probe = std::function<NetworkReachability()>;

  explicit Network(World& world);
  explicit Network(Probe probe = ProbeInterfaces);

  // Asks the probe afresh on every call unless an override is set.
  NetworkReachability Reachability() const;
  // nullopt goes back to the probe.
  void SetReachability(std::optional<NetworkReachability> reachability) { override_ = reachability; }
  void SetProbe(Probe probe) { probe_ = std::move(probe); }

 private:
  Probe probe_;
  std::optional<NetworkReachability> override_;
};

}  // namespace engine
