// Serial exports shared by both libraries: one helper object per call.
#include "portmap/ComPort.h"
#include "portmap/Tallis.h"

extern "C" {

// The C++ bool becomes 1 or 0, so C callers need no C++ type. The helper object is gone when the
// call returns; the caller keeps the handle slot and passes it to the later calls.
unsigned char ComPort_Connect(const char* portName, const char* mode, void** handle, signed char readTimeout,
                              signed char writeTimeout) {
  tallis::ComPort port;
  return port.Connect(portName, mode, handle, readTimeout, writeTimeout) ? 1 : 0;
}

unsigned char ComPort_Disconnect(void** handle) {
  tallis::ComPort port;
  return port.Disconnect(handle) ? 1 : 0;
}

unsigned char ComPort_Tx(void** handle, char* text) {
  tallis::ComPort port;
  return port.Write(handle, text) ? 1 : 0;
}

unsigned char ComPort_Rx(void** handle, char* buffer) {
  tallis::ComPort port;
  return port.Read(handle, buffer) ? 1 : 0;
}

}  // extern "C"
