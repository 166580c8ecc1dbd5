#pragma once
// Runs part of a test in a forked child, for what must not touch the test
// process itself: a file-size limit (a full disk without a mount), a process
// without the right to override file permissions, a writer to be killed.
#include <functional>

namespace qtest {

// Runs `body` in a child and returns its exit code: 0 when the body ran to
// its end with no failed expectation (failures print as usual), 1 when one
// failed, 128+n when signal n ended it. Fork only while the test has no
// threads of its own.
int RunInChild(const std::function<void()>& body);

// In a child: limits every file it writes to `bytes` and ignores SIGXFSZ, so
// a write beyond the limit fails with EFBIG as on a full disk.
void LimitFileSize(long bytes);

// In a child: drops the capabilities that let root write anywhere, so file
// permissions apply to it as to any user.
void DropFilePermissionOverride();

}  // namespace qtest
