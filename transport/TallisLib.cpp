#include "transport/TallisLib.h"

#include "platform/storage/Storage.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/Ini.h"
#include "platform/OperatorMessage.h"
#include "platform/Path.h"
#include "platform/Trace.h"

namespace {

constexpr const char* kToolSettingPath = ".\\Configuration\\System\\MPToolSetting.ini";

CTallisLib* gTallisLib = nullptr;
ROOT_Device gRootDevice{};
std::shared_mutex gRootDeviceLock;

}  // namespace

ROOT_Device& ProgramRootDevice() { return gRootDevice; }

void PublishProgramRootDevice(const ROOT_Device& record) {
    std::unique_lock lock(gRootDeviceLock);
    if (&record != &gRootDevice) std::memcpy(&gRootDevice, &record, sizeof gRootDevice);
}

std::string ProgramMappingLink(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(ROOT_MAPPING_MAX)) return {};
    std::shared_lock lock(gRootDeviceLock);
    const char* link = gRootDevice.Mapping[index].SymbolicLink;
    // The record is filled by a separate library: never read past the field.
    return std::string(link, strnlen(link, ROOT_TEXT_MAX));
}

CTallisLib* CTallisLib::GetInstance() {
    if (!gTallisLib) gTallisLib = new CTallisLib();
    return gTallisLib;
}

void CTallisLib::DeleteInstance() {
    delete gTallisLib;
    gTallisLib = nullptr;
}

const char* CTallisLib::LibraryPathFor(int portType) {
    return portType == 1 ? kSataLibraryPath : kUsbLibraryPath;
}

CTallisLib::CTallisLib() {
    Load(LibraryPathFor(qp::IniReadInt("General Info", "PortType", 0, kToolSettingPath)));
}

CTallisLib::CTallisLib(const std::string& libraryPath) { Load(libraryPath); }

void CTallisLib::Load(const std::string& libraryPath) {
    const std::string file = qp::MapPath(libraryPath);
    // RTLD_LOCAL keeps the library's own symbols out of the program's scope.
    m_Module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_Module) {
        if (const char* why = dlerror()) qp::DebugOutput(std::string("dlopen: ") + why);
        qp::ShowOperatorMessage("ghDLL_Tallis is NULL");
        return;
    }
    dlerror();
    m_ListMvDevice = reinterpret_cast<ListMvDeviceFn>(dlsym(m_Module, kEntryName));
    if (!m_ListMvDevice) qp::ShowOperatorMessage("gLib_ListMvDevice is NULL");
}

CTallisLib::~CTallisLib() {
    m_ListMvDevice = nullptr;
    if (m_Module) dlclose(m_Module);
    m_Module = nullptr;
}

bool CTallisLib::ListMvDevice(ROOT_Device* record) const {
    if (!m_ListMvDevice || !record) return false;
    m_ListMvDevice(record);
    // A new mapping hands out the links anew: each binds again to the disk it
    // names at its next open. The tester boards' PhysicalDrive numbers keep
    // the disks the tester scan bound them to.
    qp::storage::InstalledBackend()->ForgetMappingBindings();
    return true;
}
