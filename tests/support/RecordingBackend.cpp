/*
 * Acts as a storage backend that logs opens, requests and drive calls, and answers them from a
 * script or through an inner backend. Open hands out a drive that holds a reference to the
 * backend, so the backend must outlive its drives. A request is logged first, then answered by a
 * queued reply, the handler, the inner drive or a default reply, in that order. One mutex guards
 * the settings and logs; it is released before handlers, hooks and inner backends run, so these
 * can call back into the backend. A scoped helper installs a backend and later restores the
 * previous one.
 */
#include "tests/support/RecordingBackend.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qtest {

// Runs the backend's after-request hook when a request returns.
class AfterRequest {
public:
    explicit AfterRequest(RecordingBackend& owner) : owner_(owner) {}
    // Running in the destructor covers every way out of a request, including a scripted fault that
    // throws. The hook itself must not throw, because an exception leaving a destructor ends the
    // program.
    ~AfterRequest() { owner_.RunAfterHook(); }
    AfterRequest(const AfterRequest&) = delete;
    AfterRequest& operator=(const AfterRequest&) = delete;

private:
    RecordingBackend& owner_;
};

// A drive as seen by the code under test. With a null inner_ the script alone answers; otherwise
// inner_ takes what the script leaves open.
class RecordingDrive final : public qp::storage::Drive {
public:
    RecordingDrive(RecordingBackend& owner, std::string path, std::unique_ptr<qp::storage::Drive> inner)
        : owner_(owner), path_(std::move(path)), inner_(std::move(inner)) {}
    // The body runs before the members are destroyed, so Close is logged before the inner drive
    // goes away.
    ~RecordingDrive() override { owner_.Record(Event::Close, path_); }

    qp::storage::ScsiResult Scsi(const ScsiRequest& request) override {
        // Declared first so that it is destroyed last: the hook runs once the reply is complete
        // and the lock below has been released.
        AfterRequest after(owner_);
        {
            std::lock_guard lock(owner_.mutex_);
            // The outgoing bytes are copied because the buffer belongs to the caller. At most
            // dataOutLimit_ bytes are kept: with a limit of 512, a 4096-byte write leaves 512 in
            // dataOut, while the request is still answered with its full length.
            ScsiCall call{path_, request, {}};
            if (request.direction == qp::storage::DataDirection::Out && request.buffer)
                call.dataOut.assign(request.buffer,
                                    request.buffer + std::min<std::size_t>(request.length, owner_.dataOutLimit_));
            // Call and event go in under the same lock, so both logs show concurrent requests in
            // the same order.
            owner_.scsiCalls_.push_back(std::move(call));
            owner_.events_.push_back({Event::Scsi, path_});
        }
        std::optional<ScsiReply> scripted = owner_.NextScsi(request, inner_ != nullptr);
        // NextScsi returns nothing only when it was told that inner_ exists, so the pointer is set
        // here.
        if (!scripted) return inner_->Scsi(request);
        ScsiReply& reply = *scripted;
        // The request is already logged at this point, so a test can still find the call that
        // faulted.
        if (reply.fault) throw std::runtime_error("scripted fault");
        qp::storage::ScsiResult result;
        result.osError = reply.osError;
        result.scsiStatus = reply.scsiStatus;
        result.senseLength =
            static_cast<uint8_t>(std::min<std::size_t>(reply.sense.size(), sizeof result.sense));
        if (result.senseLength) std::memcpy(result.sense, reply.sense.data(), result.senseLength);
        if (request.direction == qp::storage::DataDirection::In && request.buffer) {
            // The shorter of reply and request counts: a 36-byte reply to a 512-byte read fills 36
            // bytes, reports 36 as transferred and leaves the rest of the buffer untouched.
            std::size_t n = std::min<std::size_t>(reply.data.size(), request.length);
            if (n) std::memcpy(request.buffer, reply.data.data(), n);
            result.transferred = static_cast<uint32_t>(n);
        } else if (request.direction == qp::storage::DataDirection::Out) {
            result.transferred = request.length;
        }
        return result;
    }

    // Follows the same path as Scsi, but the direction comes from flag bits, and the result
    // carries register values instead of a transfer count.
    qp::storage::AtaResult Ata(const AtaRequest& request) override {
        AfterRequest after(owner_);
        {
            std::lock_guard lock(owner_.mutex_);
            AtaCall call{path_, request, {}};
            if ((request.flags & qp::storage::kAtaFlagsDataOut) && request.buffer)
                call.dataOut.assign(request.buffer,
                                    request.buffer + std::min<std::size_t>(request.length, owner_.dataOutLimit_));
            owner_.ataCalls_.push_back(std::move(call));
            owner_.events_.push_back({Event::Ata, path_});
        }
        std::optional<AtaReply> scripted = owner_.NextAta(request, inner_ != nullptr);
        if (!scripted) return inner_->Ata(request);
        AtaReply& reply = *scripted;
        if (reply.fault) throw std::runtime_error("scripted fault");
        const std::size_t n = std::min<std::size_t>(reply.data.size(), request.length);
        if ((request.flags & qp::storage::kAtaFlagsDataIn) && request.buffer && n)
            std::memcpy(request.buffer, reply.data.data(), n);
        qp::storage::AtaResult result;
        result.osError = reply.osError;
        result.current = reply.current;
        result.previous = reply.previous;
        result.registersReturned = reply.registersReturned;
        return result;
    }

    // Like the calls below, this logs the attempt before forwarding it, so the event is there even
    // if the inner drive fails. Without an inner drive it reports success with a zeroed result.
    uint32_t GetDeviceNumber(qp::storage::DeviceNumber& out) override {
        owner_.Record(Event::DeviceNumber, path_);
        if (inner_) return inner_->GetDeviceNumber(out);
        out = {};
        return qp::kErrorSuccess;
    }
    uint32_t GetGeometryEx(uint8_t (&out)[40]) override {
        owner_.Record(Event::Geometry, path_);
        if (inner_) return inner_->GetGeometryEx(out);
        // The parameter is a reference to an array, so sizeof gives all 40 bytes and not the size
        // of a pointer.
        std::memset(out, 0, sizeof out);
        return qp::kErrorSuccess;
    }
    uint32_t LockVolume() override {
        owner_.Record(Event::Lock, path_);
        return inner_ ? inner_->LockVolume() : qp::kErrorSuccess;
    }
    uint32_t DismountVolume() override {
        owner_.Record(Event::Dismount, path_);
        return inner_ ? inner_->DismountVolume() : qp::kErrorSuccess;
    }
    uint32_t UnlockVolume() override {
        owner_.Record(Event::Unlock, path_);
        return inner_ ? inner_->UnlockVolume() : qp::kErrorSuccess;
    }
    uint32_t DeleteDriveLayout() override {
        owner_.Record(Event::DeleteLayout, path_);
        return inner_ ? inner_->DeleteDriveLayout() : qp::kErrorSuccess;
    }

private:
    RecordingBackend& owner_;
    std::string path_;
    std::unique_ptr<qp::storage::Drive> inner_;
};

std::unique_ptr<qp::storage::Drive> RecordingBackend::Open(std::string_view path,
                                                           uint32_t& osError) {
    std::string text(path);
    std::shared_ptr<qp::storage::Backend> inner;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and used after it, so a concurrent ForwardTo can't destroy the
        // inner backend during the open.
        inner = inner_;
        uint32_t error = qp::kErrorSuccess;
        if (failOpens_ != 0) {
            // A positive count is used up by one per open, while a negative one stays and fails
            // each open until FailOpens is called again. This comes before the path check, so an
            // open of another path uses up the count too.
            if (failOpens_ > 0) --failOpens_;
            error = failOpenError_;
        } else if (!onlyPath_.empty() && text != onlyPath_) {
            error = qp::kErrorFileNotFound;
        }
        if (error != qp::kErrorSuccess) {
            // Appended directly because Record would lock mutex_, which is already held here.
            events_.push_back({Event::OpenFailed, text});
            osError = error;
            return nullptr;
        }
    }
    std::unique_ptr<qp::storage::Drive> innerDrive;
    if (inner) {
        uint32_t error = qp::kErrorSuccess;
        innerDrive = inner->Open(text, error);
        if (!innerDrive) {
            Record(Event::OpenFailed, text);
            // An inner backend that returns no drive and sets no error is reported as file not
            // found, so a null result does not come with a success code.
            osError = error != qp::kErrorSuccess ? error : qp::kErrorFileNotFound;
            return nullptr;
        }
    }
    Record(Event::Open, text);
    osError = qp::kErrorSuccess;
    // Text is moved only now, after Record has used it.
    return std::make_unique<RecordingDrive>(*this, std::move(text), std::move(innerDrive));
}

void RecordingBackend::QueueScsi(ScsiReply reply) {
    std::lock_guard lock(mutex_);
    scsiQueue_.push_back(std::move(reply));
}
void RecordingBackend::QueueAta(AtaReply reply) {
    std::lock_guard lock(mutex_);
    ataQueue_.push_back(std::move(reply));
}
void RecordingBackend::SetScsiHandler(std::function<ScsiReply(const ScsiRequest&)> handler) {
    std::lock_guard lock(mutex_);
    scsiHandler_ = std::move(handler);
}
void RecordingBackend::SetAtaHandler(std::function<AtaReply(const AtaRequest&)> handler) {
    std::lock_guard lock(mutex_);
    ataHandler_ = std::move(handler);
}
// With a count of 2 the next two opens fail with this error and the third goes on normally; 0 ends
// the failures.
void RecordingBackend::FailOpens(int count, uint32_t error) {
    std::lock_guard lock(mutex_);
    failOpens_ = count;
    failOpenError_ = error;
}
void RecordingBackend::OnlyPath(std::string path) {
    std::lock_guard lock(mutex_);
    onlyPath_ = std::move(path);
}
// Affects later opens only: a drive that is already open keeps the inner drive it was given, or
// none.
void RecordingBackend::ForwardTo(std::shared_ptr<qp::storage::Backend> inner) {
    std::lock_guard lock(mutex_);
    inner_ = std::move(inner);
}

void RecordingBackend::KeepDataOutUpTo(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    dataOutLimit_ = bytes;
}

// Queued replies go first, each used once, in the order queued. After that a handler, if set,
// answers every request, so nothing reaches the inner drive until the handler is cleared. An empty
// result means "forward this".
std::optional<ScsiReply> RecordingBackend::NextScsi(const ScsiRequest& request, bool forwarding) {
    std::function<ScsiReply(const ScsiRequest&)> handler;
    {
        std::lock_guard lock(mutex_);
        if (!scsiQueue_.empty()) {
            ScsiReply reply = std::move(scsiQueue_.front());
            scsiQueue_.pop_front();
            return reply;
        }
        // Copied so that it can be called without the lock; a handler may then queue replies or
        // read the logs.
        handler = scsiHandler_;
    }
    if (handler) return handler(request);
    if (forwarding) return std::nullopt;
    return ScsiReply{};
}

// The ATA side has its own queue and handler, so scripted SCSI replies are not used up by ATA
// requests.
std::optional<AtaReply> RecordingBackend::NextAta(const AtaRequest& request, bool forwarding) {
    std::function<AtaReply(const AtaRequest&)> handler;
    {
        std::lock_guard lock(mutex_);
        if (!ataQueue_.empty()) {
            AtaReply reply = std::move(ataQueue_.front());
            ataQueue_.pop_front();
            return reply;
        }
        handler = ataHandler_;
    }
    if (handler) return handler(request);
    if (forwarding) return std::nullopt;
    return AtaReply{};
}

void RecordingBackend::AfterEachRequest(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    afterHook_ = std::move(hook);
}

void RecordingBackend::RunAfterHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Taking a copy lets the hook replace itself through AfterEachRequest while it runs.
        hook = afterHook_;
    }
    if (hook) hook();
}

// Takes the lock itself, so callers must not hold mutex_.
void RecordingBackend::Record(Event event, const std::string& path) {
    std::lock_guard lock(mutex_);
    events_.push_back({event, path});
}

// Returns a copy, as the other log readers do, so a test can walk through it while requests go on.
std::vector<ScsiCall> RecordingBackend::ScsiCalls() const {
    std::lock_guard lock(mutex_);
    return scsiCalls_;
}
std::vector<AtaCall> RecordingBackend::AtaCalls() const {
    std::lock_guard lock(mutex_);
    return ataCalls_;
}
std::vector<EventRecord> RecordingBackend::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}
int RecordingBackend::Count(Event event) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const EventRecord& r) { return r.event == event; }));
}
// Leaves out failed opens and keeps repeats, in the order the opens succeeded.
std::vector<std::string> RecordingBackend::OpenedPaths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (auto& record : events_)
        if (record.event == Event::Open) paths.push_back(record.path);
    return paths;
}
// Empties the logs only; queued replies, handlers, the hook, open failures and the inner backend
// stay in force.
void RecordingBackend::Clear() {
    std::lock_guard lock(mutex_);
    scsiCalls_.clear();
    ataCalls_.clear();
    events_.clear();
}

// The previous backend is read in the initialiser, before the new one replaces it. Nested scopes
// have to end in reverse order, or an older backend is put back too early.
ScopedBackend::ScopedBackend(std::shared_ptr<qp::storage::Backend> backend)
    : previous_(qp::storage::InstalledBackend()) {
    qp::storage::InstallBackend(std::move(backend));
}
ScopedBackend::~ScopedBackend() { qp::storage::InstallBackend(std::move(previous_)); }

std::vector<qp::storage::Backend::VolumeInfo> RecordingBackend::ListVolumes() {
    std::shared_ptr<qp::storage::Backend> inner;
    {
        std::lock_guard lock(mutex_);
        inner = inner_;
    }
    return inner ? inner->ListVolumes() : std::vector<VolumeInfo>{};
}

// The returned pointer shares ownership, which keeps the inner backend alive for the calls below
// after the lock is gone.
std::shared_ptr<qp::storage::Backend> RecordingBackend::Inner() const {
    std::lock_guard lock(mutex_);
    return inner_;
}

// Without an inner backend the base class answers. Neither this nor the binding calls below are
// logged as events.
std::shared_ptr<void> RecordingBackend::Hold(std::string_view path, uint32_t& osError) {
    if (auto inner = Inner()) return inner->Hold(path, osError);
    return Backend::Hold(path, osError);
}
void RecordingBackend::Rebind(std::string_view path) {
    if (auto inner = Inner()) inner->Rebind(path);
}
void RecordingBackend::ForgetMappingBindings() {
    if (auto inner = Inner()) inner->ForgetMappingBindings();
}
void RecordingBackend::ForgetTesterBindings() {
    if (auto inner = Inner()) inner->ForgetTesterBindings();
}
bool RecordingBackend::MayBeTester(std::string_view path) {
    auto inner = Inner();
    return inner ? inner->MayBeTester(path) : Backend::MayBeTester(path);
}

}  // namespace qtest
