// Text that the device sends, made safe to print.
#pragma once

#include <string>
#include <string_view>

// Control bytes (0x00-0x1f, 0x7f) as \xNN in lower-case hex, so that a
// device's text cannot start a line of its own or steer the terminal; every
// other byte is kept.
std::string printable(std::string_view device_text);
