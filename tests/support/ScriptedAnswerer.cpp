/*
 * Registers a callback for the lifetime of the object; it records each message, then answers with
 * the front of the queue or, once that is empty, the fallback. One mutex guards queue and record,
 * so Push may run while another thread asks.
 */
#include "tests/support/ScriptedAnswerer.h"

namespace qtest {

ScriptedAnswerer::ScriptedAnswerer(std::initializer_list<qp::MessageAnswer> answers,
                                   qp::MessageAnswer fallback)
    : script_(answers), fallback_(fallback) {
    qp::SetMessageAnswerer([this](const qp::OperatorMessage& message) { return Answer(message); });
}

// The callback captures `this`, so it is replaced before the members go away.
ScriptedAnswerer::~ScriptedAnswerer() { qp::SetMessageAnswerer({}); }

void ScriptedAnswerer::Push(qp::MessageAnswer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(answer);
}

std::vector<qp::OperatorMessage> ScriptedAnswerer::Messages() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

std::size_t ScriptedAnswerer::Count() const {
    std::lock_guard lock(mutex_);
    return asked_.size();
}

qp::MessageAnswer ScriptedAnswerer::Answer(const qp::OperatorMessage& message) {
    std::lock_guard lock(mutex_);
    asked_.push_back(message);
    if (script_.empty()) return fallback_;
    const qp::MessageAnswer answer = script_.front();
    script_.pop_front();
    return answer;
}

}  // namespace qtest
