// Serial ports for callers that keep the port handle themselves.
//
// A handle is the port's file descriptor stored in a pointer-sized variable:
// null means "not connected", (void*)-1 is the invalid handle left by a failed
// open. Read and write time-outs follow the classic five-value serial time-out
// record (milliseconds): read interval between bytes, read total multiplier
// (per byte asked for), read total constant, write total multiplier, write
// total constant; zero totals mean "no total limit".
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>

namespace tallis {

struct CommTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
};

inline void* const kInvalidPortHandle = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
inline constexpr std::size_t kComPortReadMax = 1024;

// Updates a terminal state from a mode text in the standard serial mode
// syntax: "9600,N,8,1[,x|p]" (two-digit speed abbreviations such as "96"
// accepted) or "baud=9600 parity=N data=8 stop=1 [xon=on] [octs=on]", with an
// optional leading "COM<n>:". False (state untouched) for a text it cannot read.
bool ApplyModeText(termios& state, const std::string& mode);

class ComPort {
 public:
  bool Connect(const char* portName, const char* mode, void** handle, std::int8_t readTimeout,
               std::int8_t writeTimeout);
  bool Disconnect(void** handle);
  bool Write(void** handle, const char* text);
  bool Read(void** handle, char* buffer);

  // The time-outs in force on a connected handle; false for an unknown one.
  static bool CurrentTimeouts(void* handle, CommTimeouts& out);
};

}  // namespace tallis
