#include "transport/SsdCommand.h"

#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Trace.h"
#include "platform/storage/LinuxBackend.h"
#include "transport/VendorCommandBlock.h"

using qp::storage::AtaRequest;
using qp::storage::AtaResult;
using qp::storage::DataDirection;
using qp::storage::ScsiRequest;
using qp::storage::ScsiResult;

namespace {

constexpr uint8_t kAtaStatusReady = 0x50;
constexpr uint8_t kAtaStatusReadyNoSeek = 0x40;
constexpr uint8_t kDeviceLba = 0x40;
constexpr uint8_t kSatPassThrough16 = 0x85;
constexpr uint8_t kSatPassThrough12 = 0xA1;
constexpr uint8_t kSatCheckCondition = 0x20;  // byte 2 bit 5: CK_COND

void CopyRegisters(const qp::storage::TaskFile& file, uint8_t (&out)[7]) {
    out[0] = file.features;  // error on return
    out[1] = file.count;
    out[2] = file.lbaLow;
    out[3] = file.lbaMid;
    out[4] = file.lbaHigh;
    out[5] = file.device;
    out[6] = file.command;   // status on return
}

bool IsDmaKind(const uint8_t* cdb) {
    return vcb::IsForm(cdb, vcb::kFormAtaCommand) &&
           (cdb[3] == vcb::kKindDmaIn || cdb[3] == vcb::kKindDmaOut);
}

// The ATA command a block carries: ATA PASS-THROUGH(12) or (16), a vendor
// 48-bit block, or a form-71h block.
uint8_t CarriedCommand(const uint8_t* cdb) {
    if (cdb[0] == vcb::kOpcodeAtaPassThrough12) return cdb[9];
    if (cdb[0] == vcb::kOpcodeAtaPassThrough16) return cdb[14];
    if (vcb::IsForm(cdb, vcb::kForm48Bit)) return cdb[3];
    if (vcb::IsForm(cdb, vcb::kFormAtaCommand)) return cdb[4];
    return 0;
}

// Reads of the standard command set: sending one again changes nothing.
bool IsStandardRead(const uint8_t* cdb) {
    switch (CarriedCommand(cdb)) {
    case 0xEC: case 0x20: case 0x24: case 0xC8: case 0x25: return true;
    default: return false;
    }
}

// A block that reaches ATA pass-through still in a vendor 48-bit layout
// (forms 48h and 50h) is a 48-bit command; a translated block is 28-bit.
bool Is48BitLayout(const uint8_t* cdb) {
    return vcb::IsForm(cdb, vcb::kForm48Bit) || vcb::IsForm(cdb, vcb::kFormTesterQuery);
}

}  // namespace

CSsdCommand::CSsdCommand(int32_t driveNumber) : m_DriveNumber(driveNumber) { BoundPath(driveNumber); }

std::string CSsdCommand::BoundPath(int32_t driveNumber) {
    if (driveNumber != m_DriveNumber) return DrivePathText(driveNumber);
    const TransportMode mode = CurrentTransportMode();
    if (m_BoundPath.empty() || mode != m_BoundMode) {
        m_BoundPath = DrivePathText(driveNumber);
        m_BoundMode = mode;
    }
    return m_BoundPath;
}

uint8_t* CSsdCommand::BeginCdb() {
    std::memset(m_Cdb, 0, sizeof m_Cdb);
    return m_Cdb;
}

CSsdCommand::DriveHandle CSsdCommand::OpenDrive(int32_t driveNumber) {
    uint32_t error = qp::kErrorFileNotFound;
    const auto backend = qp::storage::InstalledBackend();
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) qp::SleepMs(kOpenRetryWaitMs);
        const std::string path = BoundPath(driveNumber);
        if (path.empty()) continue;
        if (!m_Hold && driveNumber == m_DriveNumber) {
            uint32_t holdError = 0;
            m_Hold = backend->Hold(path, holdError);
            if (holdError == qp::kErrorLockViolation) {
                error = holdError;
                break;
            }
        }
        DriveHandle handle = backend->Open(path, error);
        if (handle) return handle;
        // The backend already waited its bound for the disk's lock: trying
        // again would only multiply that wait.
        if (error == qp::kErrorLockViolation) break;
        if (error != qp::kErrorDeviceChanged) continue;
        if (m_ReattachExpected && CurrentTransportMode() == TransportMode::SataPort) {
            // libata re-added the disk on its port after its identity
            // changed: the port's link is the slot, bind it to the disk now there.
            qp::DebugOutput(qp::Format("port-%d: disk re-added on its port, bound anew", driveNumber));
            m_ReattachExpected = false;
            m_Hold.reset();
            backend->Rebind(path);
            continue;
        }
        break;  // another disk is there now: never followed
    }
    // The report prints the last error after a failed command: let it be why
    // the drive could not be opened rather than a stale value.
    m_LastError = error;
    return nullptr;
}

void CSsdCommand::CloseDrive(DriveHandle& handle) {
    if (!handle) return;
    handle->DismountVolume();
    handle.reset();
}

// Up to ten tries, each with its own open and close: ERROR_GEN_FAILURE waits
// 50 ms and tries again, any other error ends at once, a fault inside the
// call ends with `faultResult`. A reset under the command (kErrorBusReset)
// ends it too, except for a standard read, which is sent again as it stands:
// it changes nothing, while a vendor command may have run and its unlock may
// be gone, which the step must learn.
template <class Issue>
int32_t CSsdCommand::SendWithRetries(int32_t driveNumber, int32_t faultResult, Issue issue) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        DriveHandle handle = OpenDrive(driveNumber);
        if (!handle) return kCannotOpen;
        TryOutcome outcome;
        try {
            outcome = issue(*handle);
        } catch (...) {
            CloseDrive(handle);
            return faultResult;
        }
        m_LastError = outcome.osError;
        CloseDrive(handle);
        if (outcome.osError == qp::kErrorGenFailure ||
            (outcome.osError == qp::kErrorBusReset && IsStandardRead(m_Cdb))) {
            if (attempt + 1 < kTries) qp::SleepMs(kGenFailureWaitMs);
            continue;
        }
        if (outcome.osError != qp::kErrorSuccess) return static_cast<int32_t>(outcome.osError);
        return outcome.result;
    }
    return kRetriesExhausted;
}

int32_t CSsdCommand::ScsiPassThrough(int32_t driveNumber, const uint8_t* cdb, uint8_t dataIn,
                                     uint8_t* buffer, uint32_t length, uint32_t timeoutSeconds) {
    if (cdb != m_Cdb) std::memmove(m_Cdb, cdb, sizeof m_Cdb);
    if (timeoutSeconds == 0) timeoutSeconds = DefaultTimeoutSeconds();

    ScsiRequest request;
    std::memcpy(request.cdb, m_Cdb, sizeof request.cdb);
    request.cdbLength = 16;
    request.direction = length == 0 ? DataDirection::None
                        : dataIn    ? DataDirection::In
                                    : DataDirection::Out;
    request.buffer = length == 0 ? nullptr : buffer;
    request.length = length;
    request.timeoutSeconds = timeoutSeconds;

    m_LastWasAta = false;
    // An ATA pass-through block with CK_COND: its answer is the registers of
    // the returned sense, and the CHECK CONDITION that carries them is success.
    const bool askRegisters = (m_Cdb[0] == kSatPassThrough16 || m_Cdb[0] == kSatPassThrough12) &&
                              (m_Cdb[2] & kSatCheckCondition) != 0;
    if (askRegisters) {
        std::memset(m_ReturnedRegisters, 0, sizeof m_ReturnedRegisters);
        m_LastWasAta = true;
        m_RegistersReturned = false;
    }
    return SendWithRetries(driveNumber, kRetriesExhausted, [&](qp::storage::Drive& drive) {
        // A reply that never came must not pass for one: data-in starts clear.
        if (request.direction == DataDirection::In && request.buffer)
            std::memset(request.buffer, 0, request.length);
        ScsiResult result = drive.Scsi(request);
        if (askRegisters && result.osError == qp::kErrorSuccess) {
            qp::storage::AtaResult registers;
            if (qp::storage::sgio::DecodeAtaRegisters(result.sense, result.senseLength, registers)) {
                m_RegistersReturned = true;
                CopyRegisters(registers.current, m_ReturnedRegisters);
                const uint8_t status = m_ReturnedRegisters[6];
                if (status == kAtaStatusReady || status == kAtaStatusReadyNoSeek)
                    return TryOutcome{result.osError, 0};
            }
        }
        return TryOutcome{result.osError, result.scsiStatus};
    });
}

int32_t CSsdCommand::AtaPassThrough(int32_t driveNumber, const uint8_t* cdb, uint8_t direction,
                                    uint8_t* buffer, uint32_t length, bool is48Bit, bool dma,
                                    uint32_t timeoutSeconds) {
    if (cdb != m_Cdb) std::memmove(m_Cdb, cdb, sizeof m_Cdb);

    AtaRequest request;
    if (is48Bit) {
        // Vendor 48-bit layout: command in byte 3, count in 4/5, LBA in 6..11.
        request.current = {0, m_Cdb[4], m_Cdb[6], m_Cdb[7], m_Cdb[8], kDeviceLba, m_Cdb[3], 0};
        request.previous = {0, m_Cdb[5], m_Cdb[9], m_Cdb[10], m_Cdb[11], kDeviceLba, m_Cdb[3], 0};
    } else {
        // SAT layout of ATA PASS-THROUGH(12), bytes 3 to 10.
        request.current = {m_Cdb[3], m_Cdb[4], m_Cdb[5], m_Cdb[6],
                           m_Cdb[7], m_Cdb[8], m_Cdb[9], m_Cdb[10]};
    }
    if (timeoutSeconds == 0) timeoutSeconds = DefaultTimeoutSeconds();
    std::memset(m_ReturnedRegisters, 0, sizeof m_ReturnedRegisters);
    std::memset(m_ReturnedPreviousRegisters, 0, sizeof m_ReturnedPreviousRegisters);

    uint16_t flags = qp::storage::kAtaFlagsDrdyRequired;
    if (direction == 1) flags |= qp::storage::kAtaFlagsDataIn;
    if (direction == 2) flags |= qp::storage::kAtaFlagsDataOut;
    if (dma && (direction == 1 || direction == 2)) flags |= qp::storage::kAtaFlagsUseDma;
    if (is48Bit) flags |= qp::storage::kAtaFlags48BitCommand;
    request.flags = flags;
    request.buffer = length == 0 ? nullptr : buffer;
    request.length = length;
    request.timeoutSeconds = timeoutSeconds;

    m_LastWasAta = true;
    m_LastAtaCompleted = false;
    m_RegistersReturned = false;
    return SendWithRetries(driveNumber & 0xFF, kAtaFault, [&](qp::storage::Drive& drive) {
        if (direction == 1 && request.buffer) std::memset(request.buffer, 0, request.length);
        AtaResult result = drive.Ata(request);
        m_LastAtaCompleted = result.osError == qp::kErrorSuccess;
        m_RegistersReturned = result.registersReturned;
        CopyRegisters(result.current, m_ReturnedRegisters);
        if (is48Bit) CopyRegisters(result.previous, m_ReturnedPreviousRegisters);
        const uint8_t status = m_ReturnedRegisters[6];
        int32_t outcome = status != 0 ? status : kAtaNoStatus;
        if (status == kAtaStatusReady || status == kAtaStatusReadyNoSeek) outcome = 0;
        return TryOutcome{result.osError, outcome};
    });
}

bool CSsdCommand::LastCommandMayHaveRun() const {
    if (!m_LastCommandSent || m_LastSendResult == kCannotOpen) return false;
    switch (m_LastError) {
    case qp::kErrorSemTimeout:
    case qp::kErrorBusReset:
    case qp::kErrorDevNotExist:
    case qp::kErrorIoDevice: return true;
    default: return false;
    }
}

void CSsdCommand::GetLastCdb(uint8_t* cdb16, uint32_t& lastError) const {
    std::memcpy(cdb16, m_Cdb, sizeof m_Cdb);
    lastError = m_LastError;
}

bool CSsdCommand::TranslateCdb(uint8_t* cdb16) const {
    return vcb::Translate(cdb16, DriveUsesAtaPassThrough(m_DriveNumber));
}

bool CSsdCommand::RegisterAnswerPresent() {
    if (!m_LastCommandSent || !m_LastWasAta || m_RegistersReturned) return true;
    m_LastError = qp::kErrorRegistersUnavailable;
    m_LastSendResult = static_cast<int32_t>(qp::kErrorRegistersUnavailable);
    qp::DebugOutput(qp::Format("port-%d: registers unavailable", m_DriveNumber));
    return false;
}

int32_t CSsdCommand::SendScsi(const DataPhase& phase) {
    return ScsiPassThrough(m_DriveNumber, m_Cdb, phase.direction == Direction::In ? 1 : 0,
                           phase.buffer, phase.length, phase.timeoutSeconds);
}

int32_t CSsdCommand::SendAta(const DataPhase& phase, bool dma) {
    return AtaPassThrough(m_DriveNumber, m_Cdb, static_cast<uint8_t>(phase.direction), phase.buffer,
                          phase.length, Is48BitLayout(m_Cdb), dma, phase.timeoutSeconds);
}

bool CSsdCommand::SendByClass(PathClass pathClass, const DataPhase& phase,
                              const DataPhase* testerPhase) {
    const TransportMode mode = CurrentTransportMode();
    const bool ataPort = mode == TransportMode::SataPort && DriveUsesAtaPassThrough(m_DriveNumber);
    const bool dma = phase.dma || IsDmaKind(m_Cdb);

    enum class Route { Nothing, ScsiAsBuilt, ScsiTranslated, AtaAsBuilt, AtaTranslated };
    Route route = Route::Nothing;
    const DataPhase* used = &phase;
    switch (pathClass) {
    case PathClass::Raw: route = Route::ScsiAsBuilt; break;
    case PathClass::TesterOnly:
        route = mode == TransportMode::Tester ? Route::ScsiAsBuilt : Route::Nothing;
        break;
    case PathClass::Drive:
        // A tester board understands the vendor blocks itself, so in tester
        // mode the block goes to it as built rather than being skipped.
        route = mode == TransportMode::Tester ? Route::ScsiAsBuilt
                : ataPort                     ? Route::AtaTranslated
                                              : Route::ScsiTranslated;
        break;
    case PathClass::DriveUntranslated:
        route = ataPort ? Route::AtaAsBuilt : Route::ScsiAsBuilt;
        break;
    case PathClass::DriveAndTester:
        if (mode == TransportMode::Tester) {
            route = Route::ScsiTranslated;
            if (testerPhase) used = testerPhase;
        } else {
            route = ataPort ? Route::AtaTranslated : Route::ScsiTranslated;
        }
        break;
    case PathClass::Bridge:
        route = mode == TransportMode::Tester ? Route::ScsiAsBuilt : Route::ScsiTranslated;
        break;
    case PathClass::AtaOnly: route = Route::AtaAsBuilt; break;
    }

    m_LastSendResult = 0;
    m_LastCommandSent = route != Route::Nothing;
    if ((route == Route::ScsiTranslated || route == Route::AtaTranslated) && !TranslateCdb(m_Cdb)) {
        // No SAT protocol for this kind: protocol 0 would reset the drive.
        qp::DebugOutput(qp::Format("port-%d: block kind %02X has no SAT form; not sent",
                                   m_DriveNumber, m_Cdb[3]));
        m_LastCommandSent = false;
        m_LastError = qp::kErrorNotSupported;
        m_LastSendResult = static_cast<int32_t>(qp::kErrorNotSupported);
        return false;
    }
    // A SATA port's SAT block whose answer is in the registers asks for them
    // back (CK_COND); the port's presence probe fills no record to read later.
    if (route == Route::ScsiTranslated && m_AskRegisters && mode == TransportMode::SataPort &&
        (m_Cdb[0] == kSatPassThrough16 || m_Cdb[0] == kSatPassThrough12))
        m_Cdb[2] |= kSatCheckCondition;
    switch (route) {
    case Route::Nothing: return true;
    case Route::ScsiAsBuilt: m_LastSendResult = SendScsi(*used); break;
    case Route::ScsiTranslated: m_LastSendResult = SendScsi(*used); break;
    case Route::AtaAsBuilt: m_LastSendResult = SendAta(*used, dma); break;
    case Route::AtaTranslated: m_LastSendResult = SendAta(*used, dma); break;
    }
    return m_LastSendResult == 0;
}
