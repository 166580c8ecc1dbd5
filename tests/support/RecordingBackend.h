#pragma once
// A storage backend for tests: keeps every request that reaches a drive, and
// answers from a script (queued replies, or a handler) so that a test can make
// any request fail on demand. Without a script every open succeeds, every SCSI
// request ends GOOD and every ATA request returns status 50h.
//
// With an inner backend (ForwardTo, e.g. the simulated world) the recorder
// sits in front of it: opens and requests go on to the inner drive, so a test
// asserts both the result and what reached the drive, in order. Queued
// replies and a handler still answer first (the request then stops there).
//
//   auto backend = std::make_shared<qtest::RecordingBackend>();
//   qtest::ScopedBackend installed(backend);
//   backend->QueueScsi(qtest::ScsiReply::Error(qp::kErrorGenFailure));
//   ... run the code under test ...
//   EXPECT_EQ(backend->ScsiCalls().size(), 2u);
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/Storage.h"

namespace qtest {

using qp::storage::AtaRequest;
using qp::storage::ScsiRequest;
using qp::storage::TaskFile;

struct ScsiReply {
    uint32_t osError = qp::kErrorSuccess;
    uint8_t scsiStatus = 0;
    std::vector<uint8_t> data;   // copied into the caller's buffer on data-in
    std::vector<uint8_t> sense;
    bool fault = false;          // throw from inside the request

    static ScsiReply Error(uint32_t osError) { ScsiReply r; r.osError = osError; return r; }
    static ScsiReply Status(uint8_t status, std::vector<uint8_t> sense = {}) {
        ScsiReply r;
        r.scsiStatus = status;
        r.sense = std::move(sense);
        return r;
    }
    static ScsiReply Data(std::vector<uint8_t> data) { ScsiReply r; r.data = std::move(data); return r; }
    static ScsiReply Fault() { ScsiReply r; r.fault = true; return r; }
};

struct AtaReply {
    uint32_t osError = qp::kErrorSuccess;
    TaskFile current{0, 0, 0, 0, 0, 0, 0x50, 0};  // status 50h: ready
    TaskFile previous;
    std::vector<uint8_t> data;
    bool fault = false;
    bool registersReturned = true;  // false: a path that sent no registers back

    static AtaReply Error(uint32_t osError) { AtaReply r; r.osError = osError; return r; }
    static AtaReply Status(uint8_t status) { AtaReply r; r.current.command = status; return r; }
    static AtaReply Fault() { AtaReply r; r.fault = true; return r; }
};

// One request as the drive received it. Data sent to the drive is copied.
struct ScsiCall {
    std::string path;
    ScsiRequest request;         // buffer pointer kept as given
    std::vector<uint8_t> dataOut;
};
struct AtaCall {
    std::string path;
    AtaRequest request;
    std::vector<uint8_t> dataOut;
};

// Everything in order, for tests that check the sequence.
enum class Event { Open, OpenFailed, Scsi, Ata, DeviceNumber, Geometry, Lock, Dismount, Unlock,
                   DeleteLayout, Close };
struct EventRecord {
    Event event;
    std::string path;
};

class RecordingBackend : public qp::storage::Backend {
public:
    std::string Name() const override { return "recording"; }
    std::unique_ptr<qp::storage::Drive> Open(std::string_view path, uint32_t& osError) override;
    // The inner backend's volumes (none without one).
    std::vector<VolumeInfo> ListVolumes() override;
    // Ownership and identity go to the inner backend as they stand (with
    // none: what a backend that keeps nothing answers).
    std::shared_ptr<void> Hold(std::string_view path, uint32_t& osError) override;
    void Rebind(std::string_view path) override;
    void ForgetMappingBindings() override;
    void ForgetTesterBindings() override;
    bool MayBeTester(std::string_view path) override;

    // Scripting. Queued replies are used first, in order; then the handler;
    // then the default reply.
    void QueueScsi(ScsiReply reply);
    void QueueAta(AtaReply reply);
    void SetScsiHandler(std::function<ScsiReply(const ScsiRequest&)> handler);
    void SetAtaHandler(std::function<AtaReply(const AtaRequest&)> handler);
    // The next `count` opens fail with `error` (count < 0: every open fails).
    void FailOpens(int count, uint32_t error = qp::kErrorFileNotFound);
    // Opens of paths other than this one fail (empty: any path opens).
    void OnlyPath(std::string path);
    // Passes opens and unscripted requests on to `inner` (null: answer alone).
    void ForwardTo(std::shared_ptr<qp::storage::Backend> inner);
    // Keeps at most `bytes` of the data each request sends (its start). Whole
    // station runs send hundreds of megabytes of copy-compare data that no
    // test reads back; by default everything is kept.
    void KeepDataOutUpTo(std::size_t bytes);
    // Runs after every request has been answered, on the requesting thread
    // (e.g. to hold that thread up while the clock moves on).
    void AfterEachRequest(std::function<void()> hook);

    // What happened.
    std::vector<ScsiCall> ScsiCalls() const;
    std::vector<AtaCall> AtaCalls() const;
    std::vector<EventRecord> Events() const;
    int Count(Event event) const;
    std::vector<std::string> OpenedPaths() const;  // successful opens, in order
    void Clear();                                  // forget the record, keep the script

private:
    friend class RecordingDrive;
    friend class AfterRequest;
    // The scripted reply, or nothing when the request goes to the inner drive.
    std::optional<ScsiReply> NextScsi(const ScsiRequest& request, bool forwarding);
    std::optional<AtaReply> NextAta(const AtaRequest& request, bool forwarding);
    void Record(Event event, const std::string& path);
    void RunAfterHook();
    std::shared_ptr<qp::storage::Backend> Inner() const;

    mutable std::mutex mutex_;
    std::deque<ScsiReply> scsiQueue_;
    std::deque<AtaReply> ataQueue_;
    std::function<ScsiReply(const ScsiRequest&)> scsiHandler_;
    std::function<AtaReply(const AtaRequest&)> ataHandler_;
    int failOpens_ = 0;
    uint32_t failOpenError_ = qp::kErrorFileNotFound;
    std::string onlyPath_;
    std::shared_ptr<qp::storage::Backend> inner_;
    std::size_t dataOutLimit_ = SIZE_MAX;
    std::function<void()> afterHook_;
    std::vector<ScsiCall> scsiCalls_;
    std::vector<AtaCall> ataCalls_;
    std::vector<EventRecord> events_;
};

// Installs a backend for the scope of a test and puts the previous one back.
class ScopedBackend {
public:
    explicit ScopedBackend(std::shared_ptr<qp::storage::Backend> backend);
    ~ScopedBackend();
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

private:
    std::shared_ptr<qp::storage::Backend> previous_;
};

}  // namespace qtest
