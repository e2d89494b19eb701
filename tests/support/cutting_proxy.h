// A loopback relay between one client and the device that cuts the link once
// exactly N bytes have passed in one direction, by an orderly close or by a
// reset, as a pulled cable or a dying peer would.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/platform.h"

enum class cut_direction { to_device, to_client };
enum class cut_kind { clean, reset };

class cutting_proxy {
 public:
  cutting_proxy() = default;
  ~cutting_proxy();
  cutting_proxy(const cutting_proxy &) = delete;
  cutting_proxy &operator=(const cutting_proxy &) = delete;

  // Listens on a free loopback port (port()) and relays the first client
  // that connects to 127.0.0.1:device_port. Once `after` bytes have gone
  // towards `dir`, nothing more passes and both connections are closed as
  // `how` says. false when no port could be opened.
  bool start(std::uint16_t device_port, cut_direction dir, std::uint64_t after, cut_kind how);
  std::uint16_t port() const { return port_; }

  // Waits until the relayed connection has ended (cut, or closed by a side).
  void join();
  // Valid after join(): the bytes that passed each way, and whether the cut
  // was made (false when a side closed first).
  std::uint64_t passed_to_device() const { return passed_[0]; }
  std::uint64_t passed_to_client() const { return passed_[1]; }
  bool cut_made() const { return cut_made_; }

 private:
  void relay();

  plat_socket listener_ = PLAT_INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::uint16_t device_port_ = 0;
  cut_direction dir_ = cut_direction::to_device;
  std::uint64_t after_ = 0;
  cut_kind how_ = cut_kind::clean;
  std::thread runner_;
  std::atomic<bool> stop_{false};
  std::uint64_t passed_[2] = {0, 0};
  bool cut_made_ = false;
};
