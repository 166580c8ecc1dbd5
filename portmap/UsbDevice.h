// The enumeration context of one port-mapping call: the trace switch, the
// system-kind decision and the trace file dout.log.
//
// dout.log lives in the working folder of the call. The library never creates
// it: creating an empty dout.log switches tracing on, deleting it switches it
// off at the next line. Every line is appended as the text plus "\n".
#pragma once

#include <cstdint>
#include <string>

namespace tallis {

class UsbDevice {
 public:
  // workFolder: the folder that holds dout.log ("." for the process's own).
  // Writes the two start lines "Ver 1.1" and the system line whenever
  // dout.log exists, whatever the trace switch says.
  explicit UsbDevice(std::string workFolder = ".");

  std::uint32_t NotXP = 0;
  std::uint8_t TraceOn = 0;

  // Appends one line when dout.log exists; no-op otherwise.
  void WriteTraceLine(const std::string& text) const;
  // The same, only when TraceOn is set.
  void Trace(const std::string& text) const {
    if (TraceOn) WriteTraceLine(text);
  }

  const std::string& WorkFolder() const { return workFolder_; }

 private:
  std::string workFolder_;
};

// The system's product description, as one line of text.
std::string GetOsVersionText();

}  // namespace tallis
