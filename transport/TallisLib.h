#pragma once
// CTallisLib: the one program-wide loader of the port-mapping library.
//
// The library is ".\Configuration\System\libtallis.so", or
// ".\Configuration\System\libtallissata.so" when MPToolSetting.ini
// [General Info] "PortType" is 1, loaded with dlopen. Its entry is looked up
// by the plain C symbol "ListMvDevice": the original platform's decorated
// export name "@ListMvDevice$qp11ROOT_Device" (ListMvDevice taking a
// ROOT_Device*) is not a valid ELF export of a C-linkage function, so both of
// our libraries export `extern "C" void ListMvDevice(ROOT_Device*)` and that
// is the name the loader binds.
//
// A missing library or entry shows "ghDLL_Tallis is NULL" or
// "gLib_ListMvDevice is NULL" and leaves the entry empty; callers skip the
// call then (ListMvDevice returns false).
#include <string>

#include "portmap/RootDevice.h"

// The program's one port-mapping record: read by the command object (drive n
// of bridge and SATA-port mode opens the link of mapping entry n-1). The
// port-map service enumerates into a record of its own and publishes it here
// with PublishProgramRootDevice, under the lock that DrivePathText takes, so
// a reader never sees half a record while jobs run. (Tests that set the
// record directly do so before any worker starts.)
ROOT_Device& ProgramRootDevice();
// Copies `record` into ProgramRootDevice() under the record's lock.
void PublishProgramRootDevice(const ROOT_Device& record);
// The link text of mapping entry `index` (0-based) under the record's lock;
// empty outside the table.
std::string ProgramMappingLink(int32_t index);

class CTallisLib {
public:
    static constexpr const char* kUsbLibraryPath = ".\\Configuration\\System\\libtallis.so";
    static constexpr const char* kSataLibraryPath = ".\\Configuration\\System\\libtallissata.so";
    static constexpr const char* kEntryName = "ListMvDevice";

    // The instance, created (and the library loaded) on the first call. The
    // first call happens on the UI thread at start-up, before workers exist.
    static CTallisLib* GetInstance();
    // Frees the instance at program exit.
    static void DeleteInstance();

    // Loads the library chosen by "PortType" and binds the entry.
    CTallisLib();
    // Loads the given library file (a program path text) and binds the entry.
    explicit CTallisLib(const std::string& libraryPath);
    ~CTallisLib();
    CTallisLib(const CTallisLib&) = delete;
    CTallisLib& operator=(const CTallisLib&) = delete;

    // The bound entry, or null.
    ListMvDeviceFn Entry() const { return m_ListMvDevice; }
    bool IsLoaded() const { return m_Module != nullptr; }

    // Calls the entry synchronously with the record; false when unbound.
    bool ListMvDevice(ROOT_Device* record) const;

    // The library file for a PortType value.
    static const char* LibraryPathFor(int portType);

private:
    void Load(const std::string& libraryPath);

    ListMvDeviceFn m_ListMvDevice = nullptr;
    void* m_Module = nullptr;
};
